#include "ui/qt/clipboard/WaylandClipboard.h"

#include "support/TerminalText.h"
#include "ui/qt/PackageFiles.h"

#include <QGuiApplication>
#include <QTimer>

#include <dlfcn.h>

#include <cstdio>

namespace tarnik {

namespace {

// Without the module no offer can be made: each Put is reported as not taken.
class Unavailable final : public WaylandClipboard {
public:
    Unavailable(QString message, Report failed) : Message(std::move(message)), Failed(std::move(failed)) {}
    void Put(const QString&) override
    {
        // From the event loop, as the compositor's refusals are: the report runs a modal loop.
        QTimer::singleShot(0, &Context, [this] { Failed(Message); });
    }
    bool Owns() const override { return false; }

private:
    QString Message;
    Report Failed;
    QObject Context; // reports still queued go with it
};

} // namespace

std::unique_ptr<WaylandClipboard> WaylandClipboard::Open(const QString& message, Report failed)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    std::string why;
    const std::string path = PackageFile(TARNIK_WAYLAND_MODULE_NAME, FileKind::Module, why);
    if (!path.empty()) {
        // Loaded once and kept: the offers it makes outlive any one clipboard object.
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (auto* open = reinterpret_cast<OpenWaylandClipboard*>(::dlsym(module, OpenWaylandClipboardName)))
                return std::unique_ptr<WaylandClipboard>(open(message, std::move(failed)));
        }
        const char* error = ::dlerror();
        why = error ? error : path + " has no " + OpenWaylandClipboardName;
    }
    std::fprintf(stderr, "get-my-tarnik-id: the Wayland clipboard cannot be used: %s\n", Printable(why).c_str());
    return std::make_unique<Unavailable>(message, std::move(failed));
}

} // namespace tarnik
