#include "ui/qt/Startup.h"

#include "generated/version.h"
#include "support/PathPosix.h"
#include "support/TerminalText.h"
#include "ui/FormDesign.h"
#include "ui/qt/Failure.h"
#include "ui/qt/GetmyHWID.h"
#include "ui/qt/GlossyStyle.h"
#include "ui/qt/clipboard/KeptClipboard.h"
#include "ui/qt/WindowIcon.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace tarnik {

namespace Startup {
namespace {

constexpr char ProgramName[] = "get-my-tarnik-id";

// The numbers are named in ExitStatus.h alone.
std::string Usage()
{
    return std::string(
        "Usage: get-my-tarnik-id [--help | --version]\n"
        "\n"
        "Shows this computer's hardware identifier (HWID), 32 hexadecimal digits, in one small window\n"
        "and puts it on the clipboard; a click on it copies it again. The window takes no arguments;\n"
        "tarnik-hwid prints the HWID in a terminal.\n"
        "\n"
        "  --help     show this text\n"
        "  --version  show the version\n"
        "\n"
        "Exit status: ") + std::to_string(Done) + " when the window was closed, " + std::to_string(Failed)
        + " when it could not be started, " + std::to_string(WrongArgument) + " on a wrong\n"
        "argument, " + std::to_string(NoDisplay) + " when no display could be opened.\n";
}

bool Write(std::FILE* stream, const char* text)
{
    return std::fputs(text, stream) >= 0 && std::fflush(stream) == 0;
}

int Answer(const char* text)
{
    if (Write(stdout, text))
        return Done;
    std::fprintf(stderr, "%s: cannot write to standard output\n", ProgramName);
    return Failed;
}

bool IsOption(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--version") == 0;
}

// An environment variable's value; empty when it is not set.
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The Wayland socket libwayland-client looks for, as it looks for it.
std::string WaylandTried()
{
    const std::string name = Environment("WAYLAND_DISPLAY");
    const std::string shownName = name.empty() ? "WAYLAND_DISPLAY is not set, so wayland-0"
                                               : "WAYLAND_DISPLAY=" + Printable(name);
    std::string socket = name.empty() ? "wayland-0" : name;
    if (socket.front() != '/') {
        const std::string runtime = Environment("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return "Wayland: XDG_RUNTIME_DIR is not set, so no socket can be found (" + shownName + ")";
        socket = runtime + "/" + socket;
    }
    if (!Exists(socket, Links::Followed))
        return "Wayland: no socket " + Printable(socket) + " (" + shownName + ")";
    return "Wayland: the compositor at " + Printable(socket) + " did not accept the connection";
}

std::string X11Tried()
{
    const std::string display = Environment("DISPLAY");
    if (display.empty())
        return "X11: DISPLAY is not set";
    return "X11: the X display " + Printable(display) + " (DISPLAY) is not there or refused the connection";
}

// What Qt says before the application object exists, kept until it is known whether a display
// was opened. Qt's message handler is a plain function, process-wide: this is its one state.
struct EarlyMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
struct EarlyLog {
    bool ApplicationStarted = false;
    QtMessageHandler DefaultHandler = nullptr;
    std::vector<EarlyMessage> Messages;
};
EarlyLog& Early()
{
    static EarlyLog log;
    return log;
}

bool IsPlatformMessage(const std::string& category, const QString& text)
{
    // libwayland-client's plugin reports its failed connection without a category.
    return category.rfind("qt.qpa.", 0) == 0 || text.startsWith(QLatin1String("Failed to create wl_display"));
}

// Every platform plugin Qt tried failed. When each of them was a display's plugin that found no
// display, that is what is said, naming each display tried; anything else is a start-up failure
// with Qt's own words. Does not return.
[[noreturn]] void PlatformFailed(const QString& fatal)
{
    static const QRegularExpression notLoaded(QStringLiteral("Could not load the Qt platform plugin \"([^\"]*)\""));
    std::vector<std::string> tried;
    bool onlyDisplays = true;
    const std::vector<EarlyMessage>& early = Early().Messages;
    for (const auto& [type, category, text] : early) {
        const QRegularExpressionMatch match = notLoaded.match(text);
        if (category != "qt.qpa.plugin" || !match.hasMatch())
            continue;
        const QString plugin = match.captured(1);
        if (plugin == QLatin1String("xcb")) {
            tried.push_back(X11Tried());
        } else if (plugin.startsWith(QLatin1String("wayland"))) {
            const std::string line = WaylandTried();
            if (tried.empty() || tried.back() != line) // wayland-egl, then wayland: one socket
                tried.push_back(line);
        } else {
            onlyDisplays = false;
        }
    }
    // A plugin that could not connect says so; one that failed otherwise (a missing library) did not.
    bool connectFailed = false;
    for (const auto& [type, category, text] : early)
        connectFailed = connectFailed || text.startsWith(QLatin1String("could not connect to display"))
            || text.startsWith(QLatin1String("Failed to create wl_display"));
    if (!tried.empty() && onlyDisplays && connectFailed) {
        std::string out = std::string(ProgramName) + ": no display could be opened, so the window cannot be shown:\n";
        for (const std::string& line : tried)
            out += "  " + line + "\n";
        Write(stderr, out.c_str());
        std::_Exit(NoDisplay);
    }
    std::string out = std::string(ProgramName) + ": the window system could not be started, so the window cannot be shown:\n";
    const auto indented = [&out](const QString& text) {
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out += "  " + Printable(line.trimmed().toStdString()) + "\n";
    };
    for (const auto& [type, category, text] : early)
        indented(text);
    indented(fatal);
    Write(stderr, out.c_str());
    std::_Exit(Failed);
}

// Without a display Qt's platform plugin ends the process with qFatal, which aborts and may dump
// core. Until the application object exists, that fatal message becomes a plain one and an exit
// status; what comes before it is held back to tell what was tried.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    EarlyLog& log = Early();
    if (log.ApplicationStarted) {
        log.DefaultHandler(type, context, message);
        return;
    }
    if (type == QtFatalMsg)
        PlatformFailed(message);
    log.Messages.push_back({type, context.category ? context.category : "", message});
}

// The window's icon; the desktop entry's icon theme has the larger sizes. Every size given here
// is sent to the X server when the window is created, so the list stays short. The pixels are
// built in: reading PNG would first load the metadata of every image format plugin installed.
QIcon ApplicationIcon()
{
    QIcon icon;
    for (std::size_t i = 0; i < WindowIcon::ImageCount; ++i) {
        const WindowIcon::Image& image = WindowIcon::Images[i];
        icon.addPixmap(QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(image.Argb), image.Size, image.Size,
            image.Size * static_cast<int>(sizeof *image.Argb), QImage::Format_ARGB32)));
    }
    return icon;
}

} // namespace

int CommandLine(int argc, char** argv)
{
    if (argc <= 1)
        return -1;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return Answer("get-my-tarnik-id " TARNIK_VERSION_TEXT "\n");
    if (argc == 2 && IsOption(argv[1]))
        return Answer(Usage().c_str());
    int wrong = 1;
    while (wrong < argc && IsOption(argv[wrong]))
        ++wrong;
    if (wrong < argc)
        std::fprintf(stderr, "%s: unknown argument '%s'\n\n", ProgramName, Printable(argv[wrong]).c_str());
    else
        std::fprintf(stderr, "%s: give one option at a time\n\n", ProgramName);
    Write(stderr, Usage().c_str());
    return WrongArgument;
}

void Prepare()
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    Early().DefaultHandler = qInstallMessageHandler(StartupMessageHandler);
}

Closed Run(QApplication& application)
{
    EarlyLog& log = Early();
    log.ApplicationStarted = true;
    // A display was opened: the plugins that could not open one before it are no news. The rest
    // is said now, as Qt would have said it.
    for (const auto& [type, category, text] : log.Messages) {
        if (!IsPlatformMessage(category, text)) {
            const QMessageLogContext context(nullptr, 0, nullptr, category.c_str());
            log.DefaultHandler(type, context, text);
        }
    }
    log.Messages.clear();
    // The X11 window class and the desktop entry's name.
    QApplication::setApplicationName(QString::fromLatin1(ProgramName));
    QApplication::setDesktopFileName(QString::fromLatin1(ProgramName));
    QApplication::setWindowIcon(ApplicationIcon());

    try {
        TrySetStyle(FormDesign::StyleName);
        Form4 = new TForm4;
        Form4->DoCreate();
        Form4->show();
    } catch (const std::exception& failure) {
        ReportFailure(FailureText(failure));
        return {Failed, {}, {}};
    }
    application.exec();
    Closed closed{Done, KeptClipboard::Take(Form4->ClipboardText()), {}};
    if (!closed.Handover.Wayland) {
        closed.KeptFailure = KeptClipboard::Keep(closed.Handover);
        const std::string late = KeptClipboard::LetGo(!closed.Handover.Text.empty() && closed.KeptFailure.empty());
        if (!late.empty())
            std::fprintf(stderr, "%s: %s\n", ProgramName, late.c_str());
        closed.Handover = {};
    }
    // Widgets go before the application object. Qt hands the clipboard to a clipboard manager when
    // the application object goes, where it still owns it: only when the holder failed.
    delete Form4;
    Form4 = nullptr;
    return closed;
}

int Finish(Closed closed)
{
    const std::string failure = closed.Handover.Wayland ? KeptClipboard::Keep(closed.Handover) : closed.KeptFailure;
    if (!failure.empty())
        std::fprintf(stderr, "%s: %s\n", ProgramName, Printable(failure).c_str());
    return closed.Status;
}

void ExitWatch::Watch(Closed closed)
{
    Watcher = std::thread([this, closed = std::move(closed)]() mutable {
        std::unique_lock<std::mutex> lock(Lock);
        if (Gone.wait_for(lock, ExitPatience, [this] { return Over; }))
            return;
        // The main thread is stuck in Qt: it never gets past the join in the destructor.
        lock.unlock();
        std::fprintf(stderr, "%s: the window system's connection did not close within %d s; the program ends "
            "without it\n", ProgramName, static_cast<int>(ExitPatience.count()));
        std::_Exit(Finish(std::move(closed)));
    });
}

ExitWatch::~ExitWatch()
{
    if (!Watcher.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(Lock);
        Over = true;
    }
    Gone.notify_one();
    Watcher.join();
}

} // namespace Startup

} // namespace tarnik
