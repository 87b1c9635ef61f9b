// The window program's start-up: its command line, the display it opens, and what it says and
// returns when either fails. main() in GetMyTARNIK_ID.cpp puts these together.
#pragma once

#include "ui/qt/ExitStatus.h"
#include "ui/qt/clipboard/KeptClipboard.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class QApplication;

namespace tarnik {

namespace Startup {

// Exit statuses of get-my-tarnik-id, the same numbers as its holder's (ExitStatus.h). scripts/run.sh
// falls back to the console tool on NoDisplay only.
enum ExitStatus : int {
    Done = TARNIK_STATUS_DONE,            // the window was closed, or --help or --version was answered
    Failed = TARNIK_STATUS_FAILED,        // start-up failed, or the text asked for could not be written
    WrongArgument = TARNIK_STATUS_WRONG_INPUT,
    NoDisplay = TARNIK_STATUS_NO_DISPLAY, // no display could be opened; what was tried has been said
};

// --help and --version are answered here and anything else refused, before Qt sees the command
// line: QApplication would otherwise act on its own options (-platform, -qwindowtitle, -display ...).
// Returns the exit status, or -1 to go on.
int CommandLine(int argc, char** argv);

// Before the application object is made: designed pixel sizes on every screen, and the platform
// plugin's failure to open a display turned from an abort into a message and an exit status.
void Prepare();

// What the window left when it closed, for Finish: the exit status, and the clipboard's text to
// keep once the application object is gone (Wayland) or why the holder could not keep it (X11,
// kept before the application object goes).
struct Closed {
    int Status = Done;
    KeptClipboard::Handover Handover;
    std::string KeptFailure;
};

// Once the application object exists: the window shown and the event loop run.
Closed Run(QApplication& application);

// Once the application object is gone: the text the window had on the clipboard kept after it on
// Wayland (KeptClipboard.h); what went wrong is said on standard error. Returns the exit status.
int Finish(Closed closed);

// The application object's end, bounded. Qt 6.4's Wayland connection can deadlock as it closes
// (~QWaylandDisplay waits for an event thread that is stuck in wl_display_read_events for a read
// the other one prepared and never finished), and the window would never end. Made before the
// application object, so that it outlives it; Watch(closed) once Run has returned. Unless the
// application object is gone within ExitPatience (above the 5 seconds Qt may wait for a clipboard
// manager on X11), standard error says so and the program finishes from here, as Finish does:
// the holder takes the clipboard from the window that no longer answers.
class ExitWatch {
public:
    static constexpr std::chrono::seconds ExitPatience{10};

    ExitWatch() = default;
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;
    ~ExitWatch();

    void Watch(Closed closed);

private:
    std::mutex Lock;
    std::condition_variable Gone;
    bool Over = false;
    std::thread Watcher;
};

} // namespace Startup

} // namespace tarnik
