// The HWID on the clipboard after the window. On X11 a selection is served by its owner, so the
// text the window put there would go with the program. As the program ends Qt offers it to a
// clipboard manager where one runs (SAVE_TARGETS, when the application object goes); then a small
// holder of ours (get-my-tarnik-id-holder, built from holder/) takes the CLIPBOARD if nobody has
// it, and serves the text until another program copies, the X server goes, or a signal. On
// Wayland the holder does the same through wlroots' data-control protocol where the compositor
// offers it (sway); a compositor that keeps the selection itself (weston, GNOME's) does not, and
// the holder ends at once there.
#pragma once

#include <cstdint>
#include <string>

class QString;

namespace KeptClipboard {

// What the window hands on as it closes; nothing when Text is empty.
struct Handover {
    std::string Text;
    bool Wayland = false;
    std::uint32_t Owner = 0; // X11: the window that owned the CLIPBOARD for the program
};

// After the event loop, while the application object exists: `owned` is the text the window still
// has on the clipboard (null when it has none, or another program has copied since).
Handover Take(const QString& owned);

// Once the application object is gone: starts the holder in a session of its own and waits, at
// most a second, until it holds the text or has seen that someone else does. Returns why the text
// could not be kept, or an empty text.
std::string Keep(const Handover& handover);

} // namespace KeptClipboard
