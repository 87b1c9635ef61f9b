#include "ui/qt/clipboard/KeptClipboard.h"

#include "support/ScopedPosix.h"
#include "ui/qt/PackageFiles.h"
#include "ui/qt/clipboard/handoff.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QString>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace tarnik {

extern char** environ;

namespace KeptClipboard {
namespace {

constexpr char HolderName[] = TARNIK_HOLDER_NAME;
constexpr auto Patience = std::chrono::seconds(1);

// What the holder needs of the environment: the display and the right to open it. Only those of
// the window's own platform: the holder takes Wayland's when it is given them.
constexpr const char* X11Environment[] = {"DISPLAY"};
constexpr const char* WaylandEnvironment[] = {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};

// The X authority file, where the window's own libraries (libXau) found it: the file XAUTHORITY
// names, else .Xauthority in HOME (startx, ssh -X and many display managers leave XAUTHORITY
// unset). The holder is told the file, and gets no HOME. Empty `from`: none.
struct Authority {
    std::string File;
    std::string From;
};

Authority XAuthority()
{
    if (const char* named = std::getenv("XAUTHORITY"))
        return {named, "XAUTHORITY"};
    const char* home = std::getenv("HOME");
    if (!home)
        return {};
    std::string file = home;
    if (file.empty() || file.back() != '/')
        file += '/';
    return {file + ".Xauthority", "HOME"};
}

std::string Refused(const Authority& authority)
{
    const char* display = std::getenv("DISPLAY");
    std::string why = std::string("the X display ") + (display ? display : "") + " refused the holder";
    if (authority.From.empty())
        return why + " (neither XAUTHORITY nor HOME is set, so it had no X authority)";
    return why + " with the X authority in " + authority.File
        + (authority.From == "HOME" ? " (HOME/.Xauthority, XAUTHORITY not set)" : " (XAUTHORITY)");
}

std::uint32_t ClipboardOwner(xcb_connection_t* c)
{
    constexpr char name[] = "CLIPBOARD";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return 0;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
    return owner ? owner->owner : 0;
}

std::string Failure(const std::string& why)
{
    return "the HWID will not stay on the clipboard now that the window is closed: " + why;
}

} // namespace

Handover Take(const QString& owned)
{
    Handover handover;
    if (owned.isEmpty())
        return handover;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        handover.Text = owned.toStdString();
        handover.Wayland = true;
        return handover;
    }
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return handover;
    handover.Text = owned.toStdString();
    handover.Owner = ClipboardOwner(x11->connection());
    return handover;
}

std::string LetGo(bool held)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A selection made in the field is PRIMARY's; nobody keeps it after the window.
    if (clipboard->ownsSelection())
        clipboard->clear(QClipboard::Selection);
    if (!held)
        return {};
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (clipboard->ownsClipboard()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return "Qt did not see within a second that the holder has the clipboard; where a clipboard manager runs, "
                   "Qt may ask it to save the clipboard as it ends, for up to 5 seconds";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {};
}

std::string Keep(const Handover& handover)
{
    if (handover.Text.empty())
        return {};
    std::string tried;
    const std::string holder = PackageFile(HolderName, FileKind::Program, tried);
    if (holder.empty())
        return Failure(tried);

    // The text and the owner's window go through a pipe the holder reads whole before it starts;
    // they fit the pipe's buffer, so writing cannot block.
    int input[2], state[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return Failure(std::string("no pipe: ") + std::strerror(errno));
    UniqueDescriptor inputRead(input[0]), inputWrite(input[1]);
    if (::pipe2(state, O_CLOEXEC) != 0)
        return Failure(std::string("no pipe: ") + std::strerror(errno));
    UniqueDescriptor stateRead(state[0]), stateWrite(state[1]);
    const char endOfLine = TARNIK_HANDOFF_END_OF_LINE;
    const std::string message
        = handover.Text + endOfLine + (handover.Wayland ? "" : std::to_string(handover.Owner) + endOfLine);
    if (::write(inputWrite.get(), message.data(), message.size()) != static_cast<ssize_t>(message.size()))
        return Failure(std::string("cannot write to the holder's pipe: ") + std::strerror(errno));
    inputWrite.reset();

    std::vector<std::string> variables;
    const std::vector<const char*> names = handover.Wayland
        ? std::vector<const char*>(std::begin(WaylandEnvironment), std::end(WaylandEnvironment))
        : std::vector<const char*>(std::begin(X11Environment), std::end(X11Environment));
    for (const char* name : names) {
        if (const char* value = std::getenv(name))
            variables.push_back(std::string(name) + "=" + value);
    }
    const Authority authority = handover.Wayland ? Authority{} : XAuthority();
    if (!authority.From.empty())
        variables.push_back("XAUTHORITY=" + authority.File);
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string program = holder;
    char* argv[] = {program.data(), nullptr};

    // A session of its own, so that no terminal and no signal meant for the shell's job reaches
    // it; standard error and the working folder let go of, so that it holds nothing of whoever
    // started the window (a terminal, a pipe waiting for its end, a folder to unmount).
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, inputRead.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stateWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, holder.c_str(), &actions, &attributes, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return Failure("cannot start " + holder + ": " + std::strerror(spawned));
    inputRead.reset();
    stateWrite.reset();

    char answer = 0;
    ssize_t got = -1;
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Failure(holder + " did not answer within a second");
        pollfd wait{stateRead.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        got = ::read(stateRead.get(), &answer, 1);
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    switch (got == 1 ? answer : 0) {
    case TARNIK_ANSWER_HOLDING:
    case TARNIK_ANSWER_NOTHING: // a clipboard manager, or a program that copied since, has the clipboard
        return {};
    case TARNIK_ANSWER_NO_DISPLAY:
        return Failure(handover.Wayland ? "the Wayland compositor refused the holder" : Refused(authority));
    case TARNIK_ANSWER_BAD_INPUT:
        return Failure("the holder refused the text");
    default:
        return Failure(holder + " ended without a word");
    }
}

} // namespace KeptClipboard

} // namespace tarnik
