// The HWID on the clipboard after the window. A selection is served by its owner, so the text the
// window put there would go with the program. A small holder of ours (get-my-tarnik-id-holder,
// built from holder/) takes it over and serves it until another program copies, the display goes,
// or a signal.
//
// On X11 the holder takes the CLIPBOARD from the window before the application object goes, and
// hands the text to a clipboard manager where one runs (SAVE_TARGETS), waiting a second for it.
// Qt 6.4 would hand it over itself as the application object goes, waiting up to five seconds for
// a manager that does not answer, and only where one runs: once the holder has the CLIPBOARD, Qt
// has nothing left to hand over.
//
// On Wayland the holder starts once the program's connection is gone, and takes the selection
// through wlroots' data-control protocol where the compositor offers it (sway) and nobody has
// the selection by then; a compositor that keeps the selection itself (weston, GNOME's) does not
// offer it, and the holder ends at once there.
#pragma once

#include <cstdint>
#include <string>

class QString;

namespace tarnik {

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

// Starts the holder in a session of its own and waits, at most a second, until it holds the text
// or has seen that someone else does. On X11 while the application object exists, on Wayland once
// it is gone. Returns why the text could not be kept, or an empty text.
std::string Keep(const Handover& handover);

// X11, after Keep. Qt hands what it still owns to a clipboard manager as the application object
// goes, waiting up to five seconds for one that does not answer: here it lets go of PRIMARY (a
// selection made in the field, which nobody keeps after the window) and, once the holder has the
// text (`held`), waits at most a second for Qt to see that the CLIPBOARD is no longer its own.
// Returns what it gave up on, or an empty text.
std::string LetGo(bool held);

} // namespace KeptClipboard

} // namespace tarnik
