// get-my-tarnik-id: shows this computer's HWID in one small window and puts it on the clipboard.

#include "Failure.h"
#include "FormDesign.h"
#include "GetmyHWID.h"
#include "GlossyStyle.h"
#include "version.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>


namespace {

constexpr char ProgramName[] = "get-my-tarnik-id";

constexpr char Usage[] =
    "Usage: get-my-tarnik-id [--help | --version]\n"
    "\n"
    "Shows this computer's hardware identifier (HWID), 32 hexadecimal digits, in one small window\n"
    "and puts it on the clipboard; a click on it copies it again. The window takes no arguments;\n"
    "tarnik-hwid prints the HWID in a terminal.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

bool Write(std::FILE* stream, const char* text)
{
    return std::fputs(text, stream) >= 0 && std::fflush(stream) == 0;
}

int Answer(const char* text)
{
    if (Write(stdout, text))
        return 0;
    std::fprintf(stderr, "%s: cannot write to standard output\n", ProgramName);
    return 1;
}

bool IsOption(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--version") == 0;
}

// An argument echoed to a terminal, its control characters escaped.
std::string Shown(const char* arg)
{
    std::string out;
    for (const unsigned char c : std::string_view(arg)) {
        if (c < 0x20 || c == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The window takes no arguments. --help and --version are answered here, before Qt sees the
// command line: QApplication would otherwise act on its own options (-platform, -qwindowtitle,
// -display ...) and open a window for anything else. Returns the exit code, or -1 to go on.
int CommandLine(int argc, char** argv)
{
    if (argc <= 1)
        return -1;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return Answer("get-my-tarnik-id " TARNIK_VERSION_TEXT "\n");
    if (argc == 2 && IsOption(argv[1]))
        return Answer(Usage);
    int wrong = 1;
    while (wrong < argc && IsOption(argv[wrong]))
        ++wrong;
    if (wrong < argc)
        std::fprintf(stderr, "%s: unknown argument '%s'\n\n", ProgramName, Shown(argv[wrong]).c_str());
    else
        std::fprintf(stderr, "%s: give one option at a time\n\n", ProgramName);
    Write(stderr, Usage);
    return 2;
}

bool ApplicationStarted = false;
QtMessageHandler DefaultHandler = nullptr;
QByteArray DisplayProblem;

// Without a display Qt's platform plugin ends the process with qFatal, which aborts and may dump
// core. Until the application object exists, that fatal message becomes a plain one and exit 1.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (ApplicationStarted) {
        DefaultHandler(type, context, message);
        return;
    }
    if (type != QtFatalMsg) {
        // The platform plugin's own account of the display it could not open, for the message below;
        // the plugin loader's advice to reinstall is wrong here and left out.
        const bool platform = context.category && qstrncmp(context.category, "qt.qpa.", 7) == 0;
        if (platform && qstrcmp(context.category, "qt.qpa.plugin") != 0 && DisplayProblem.isEmpty())
            DisplayProblem = message.trimmed().toLocal8Bit();
        else if (!platform)
            DefaultHandler(type, context, message);
        return;
    }
    if (DisplayProblem.endsWith("display")) // Qt names no display when none is set
        DisplayProblem = "no display is set";
    if (!DisplayProblem.isEmpty())
        std::fprintf(stderr, "%s: no display could be opened (%s), so the window cannot be shown.\n",
            ProgramName, DisplayProblem.constData());
    else
        std::fprintf(stderr, "%s: the window system could not be started, so the window cannot be shown.\n%s\n",
            ProgramName, message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

// The window's icon; the desktop entry's icon theme has the larger sizes. Every size given here
// is decoded and sent to the X server when the window is created, so the list stays short and the
// sizes are named rather than read from the images.
QIcon ApplicationIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        const QString file = QStringLiteral(":/icons/tarnik-id-%1.png").arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}

int GetMyTARNIK_ID(int argc, char** argv)
{
    if (const int code = CommandLine(argc, argv); code >= 0)
        return code;
    // Designed pixel sizes are used as they are, on every screen.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    DefaultHandler = qInstallMessageHandler(StartupMessageHandler);

    QApplication Application(argc, argv);
    ApplicationStarted = true;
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
        return 1;
    }
    Application.exec();
    // Widgets go before the application object; Qt hands the clipboard to a clipboard manager
    // when the application object goes.
    delete Form4;
    Form4 = nullptr;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return GetMyTARNIK_ID(argc, argv);
}
