// Putting a text on the clipboard.
#pragma once

class QString;

// Replaces the clipboard's content with `text`, offered as text only. Throws Exception when the
// clipboard cannot be taken.
void PutOnClipboard(const QString& text);
