#include "ui/qt/clipboard/WaylandClipboard.h"

#include "support/ScopedPosix.h"
#include "support/UniqueHandle.h"
#include "ui/qt/clipboard/handoff.h"
#include "ui/qt/clipboard/paste/paste_writer.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <utility>

namespace tarnik {

namespace {

// The text types X11 programs and Qt ask for; the compositor passes each request on to us. The
// holder offers the same once the window is gone.
constexpr const char* TextTypes[] = {TARNIK_TEXT_TYPES};

// Versions this code speaks; newer objects would send events it has no handler for.
constexpr std::uint32_t SeatVersion = 3;
constexpr std::uint32_t DataDeviceManagerVersion = 1;

// A proxy of ours, destroyed with `Destroy` (its interface's destroy request) on every way out.
template <class Proxy, auto Destroy>
using Owned = UniqueHandle<Proxy*, ReleaseWith<Destroy>>;

// wl_keyboard and wl_pointer have a release request from version 3 of the seat on.
template <class Object, void (*ReleaseRequest)(Object*), void (*DestroyProxy)(Object*)>
void ReleaseInput(Object* object)
{
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(object)) >= 3)
        ReleaseRequest(object);
    else
        DestroyProxy(object);
}

using Callback = Owned<wl_callback, wl_callback_destroy>;
using DataOffer = Owned<wl_data_offer, wl_data_offer_destroy>;
using DataSource = Owned<wl_data_source, wl_data_source_destroy>;

// Qt's connection is not ours, but the destroy requests of our proxies wait in its buffer: a
// base, so that this flush comes after the members are gone.
struct FlushedDisplay {
    wl_display* Display = nullptr;
    FlushedDisplay() = default;
    FlushedDisplay(const FlushedDisplay&) = delete;
    FlushedDisplay& operator=(const FlushedDisplay&) = delete;
    ~FlushedDisplay()
    {
        if (Display)
            wl_display_flush(Display);
    }
};

// The pastes under way, written from the event loop as their pipes take them (paste_writer.h): a
// client that asks for the text and never reads it does not stop the window.
class Pastes {
public:
    Pastes()
    {
        tarnik_pastes_open(&Set);
        if (tarnik_pastes_fd(&Set) >= 0) {
            Ready.emplace(tarnik_pastes_fd(&Set), QSocketNotifier::Read);
            QObject::connect(&*Ready, &QSocketNotifier::activated, &*Ready, [this] { GoOn(); });
        }
        Deadline.setSingleShot(true);
        QObject::connect(&Deadline, &QTimer::timeout, &Deadline, [this] { GoOn(); });
    }
    Pastes(const Pastes&) = delete;
    Pastes& operator=(const Pastes&) = delete;
    ~Pastes()
    {
        Ready.reset();
        tarnik_pastes_close(&Set);
    }

    // `fd` is ours from here on.
    void Start(int fd, const QByteArray& text)
    {
        if (tarnik_pastes_start(&Set, fd, text.constData(), static_cast<std::size_t>(text.size())) > 0)
            std::fprintf(stderr, "get-my-tarnik-id: more than %d programs asked for the HWID at once: the oldest "
                "paste was given up\n", TARNIK_PASTES_AT_ONCE);
        Rearm();
    }

private:
    void GoOn()
    {
        if (const int late = tarnik_pastes_go_on(&Set); late > 0)
            std::fprintf(stderr, "get-my-tarnik-id: %d program%s asked for the HWID and did not read it within %d s: "
                "given up\n", late, late == 1 ? "" : "s", TARNIK_PASTE_PATIENCE_MS / 1000);
        Rearm();
    }

    void Rearm()
    {
        const int left = tarnik_pastes_timeout(&Set);
        if (left < 0)
            Deadline.stop();
        else
            Deadline.start(left);
    }

    tarnik_pastes Set;
    std::optional<QSocketNotifier> Ready;
    QTimer Deadline;
};

// The proxies go in the reverse order of their members: what was made from the seat and the
// manager before them.
struct Connection : FlushedDisplay {
    // One offer: the compositor asks it for the text until another one replaces it.
    struct Offer {
        Connection* Owner;
        DataSource Source;
        QByteArray Text;
    };

    Owned<wl_data_device_manager, wl_data_device_manager_destroy> Manager;
    Owned<wl_seat, wl_seat_destroy> Seat;
    Owned<wl_pointer, ReleaseInput<wl_pointer, wl_pointer_release, wl_pointer_destroy>> Pointer;
    Owned<wl_keyboard, ReleaseInput<wl_keyboard, wl_keyboard_release, wl_keyboard_destroy>> Keyboard;
    Owned<wl_data_device, wl_data_device_destroy> Device;
    DataOffer Selection; // what the compositor offers us as the selection
    DataOffer Drag;

    std::uint32_t Serial = 0; // of the latest keyboard focus, click or key
    bool HasSerial = false;
    bool Focused = false;     // one of the program's surfaces has the keyboard focus

    QByteArray Text;          // to offer at the first keyboard focus
    bool Pending = false;

    std::list<Offer> Offers;
    Offer* Latest = nullptr;
    Callback Before; // the compositor's answers around the latest offer
    Callback Answer;
    bool SelectionChanged = false;  // the selection changed since the latest offer

    QString Message;
    WaylandClipboard::Report Failed;
    QObject Context; // reports still queued go with it
    Pastes Writer;   // its descriptors close before the proxies go

    void Put(const QByteArray& text);
    void MakeOffer();
    void Answered();
    void Cancelled(Offer* offer);
    void ReportFailure();
    void UpdateDevice();
};

using C = Connection;

void OfferTarget(void*, wl_data_source*, const char*) {}

void OfferSend(void* data, wl_data_source*, const char* /*mimeType*/, int32_t fd)
{
    auto* offer = static_cast<C::Offer*>(data);
    offer->Owner->Writer.Start(fd, offer->Text);
}

void OfferCancelled(void* data, wl_data_source*)
{
    auto* offer = static_cast<C::Offer*>(data);
    offer->Owner->Cancelled(offer);
}

const wl_data_source_listener SourceListener = {OfferTarget, OfferSend, OfferCancelled, nullptr, nullptr, nullptr};

void BeforeDone(void* data, wl_callback*, std::uint32_t)
{
    auto* c = static_cast<C*>(data);
    c->Before.reset();
    c->SelectionChanged = false;
}

void AnswerDone(void* data, wl_callback*, std::uint32_t)
{
    static_cast<C*>(data)->Answered();
}

const wl_callback_listener BeforeListener = {BeforeDone};
const wl_callback_listener AnswerListener = {AnswerDone};

void DeviceDataOffer(void*, wl_data_device*, wl_data_offer*) {}

void DeviceEnter(void* data, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer* offer)
{
    static_cast<C*>(data)->Drag.reset(offer);
}

void DeviceLeave(void* data, wl_data_device*)
{
    static_cast<C*>(data)->Drag.reset();
}

void DeviceMotion(void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}

void DeviceDrop(void* data, wl_data_device* device)
{
    DeviceLeave(data, device);
}

void DeviceSelection(void* data, wl_data_device*, wl_data_offer* offer)
{
    auto* c = static_cast<C*>(data);
    c->Selection.reset(offer);
    c->SelectionChanged = true;
}

const wl_data_device_listener DeviceListener = {DeviceDataOffer, DeviceEnter, DeviceLeave, DeviceMotion, DeviceDrop,
    DeviceSelection};

void KeyboardKeymap(void*, wl_keyboard*, std::uint32_t, int32_t fd, std::uint32_t)
{
    // Not needed, but ours to close.
    const UniqueDescriptor keymap(fd);
}

void KeyboardEnter(void* data, wl_keyboard*, std::uint32_t serial, wl_surface*, wl_array*)
{
    auto* c = static_cast<C*>(data);
    c->Serial = serial;
    c->HasSerial = true;
    c->Focused = true;
    if (c->Pending)
        c->MakeOffer();
}

void KeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*)
{
    static_cast<C*>(data)->Focused = false;
}

void KeyboardKey(void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t, std::uint32_t)
{
    auto* c = static_cast<C*>(data);
    c->Serial = serial;
    c->HasSerial = true;
}

void KeyboardModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)
{
}

const wl_keyboard_listener KeyboardListener = {KeyboardKeymap, KeyboardEnter, KeyboardLeave, KeyboardKey,
    KeyboardModifiers, nullptr};

void PointerEnter(void*, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {}
void PointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void PointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}

void PointerButton(void* data, wl_pointer*, std::uint32_t serial, std::uint32_t, std::uint32_t, std::uint32_t)
{
    auto* c = static_cast<C*>(data);
    c->Serial = serial;
    c->HasSerial = true;
}

void PointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}

const wl_pointer_listener PointerListener = {PointerEnter, PointerLeave, PointerMotion, PointerButton, PointerAxis,
    nullptr, nullptr, nullptr, nullptr, nullptr};

void SeatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities)
{
    auto* c = static_cast<C*>(data);
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (keyboard && !c->Keyboard) {
        c->Keyboard.reset(wl_seat_get_keyboard(seat));
        wl_keyboard_add_listener(c->Keyboard.get(), &KeyboardListener, c);
    } else if (!keyboard && c->Keyboard) {
        c->Keyboard.reset();
        c->Focused = false;
    }
    if (pointer && !c->Pointer) {
        c->Pointer.reset(wl_seat_get_pointer(seat));
        wl_pointer_add_listener(c->Pointer.get(), &PointerListener, c);
    } else if (!pointer && c->Pointer) {
        c->Pointer.reset();
    }
}

void SeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener SeatListener = {SeatCapabilities, SeatName};

// Bound objects go to the queue Qt dispatches, from its event loop on this thread.
template <class Object>
Object* Bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t version)
{
    auto* object = static_cast<Object*>(wl_registry_bind(registry, name, interface, version));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(object), nullptr);
    return object;
}

void RegistryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto* c = static_cast<C*>(data);
    // The first seat, as Qt takes it.
    if (!c->Seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        c->Seat.reset(Bind<wl_seat>(registry, name, &wl_seat_interface, std::min(version, SeatVersion)));
        wl_seat_add_listener(c->Seat.get(), &SeatListener, c);
    } else if (!c->Manager && std::strcmp(interface, wl_data_device_manager_interface.name) == 0) {
        c->Manager.reset(Bind<wl_data_device_manager>(registry, name, &wl_data_device_manager_interface,
            std::min(version, DataDeviceManagerVersion)));
    }
    c->UpdateDevice();
}

void RegistryGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener RegistryListener = {RegistryGlobal, RegistryGlobalRemove};

void Connection::UpdateDevice()
{
    if (!Device && Seat && Manager) {
        Device.reset(wl_data_device_manager_get_data_device(Manager.get(), Seat.get()));
        wl_data_device_add_listener(Device.get(), &DeviceListener, this);
    }
}

void Connection::Put(const QByteArray& text)
{
    // Without a data device (no seat, or a compositor without a clipboard) nothing can be offered.
    if (!Device) {
        ReportFailure();
        return;
    }
    Text = text;
    Pending = true;
    if (Focused && HasSerial)
        MakeOffer();
}

void Connection::MakeOffer()
{
    Pending = false;
    wl_data_source* source = wl_data_device_manager_create_data_source(Manager.get());
    Offers.push_back(Offer{this, DataSource(source), Text});
    Latest = &Offers.back();
    wl_data_source_add_listener(source, &SourceListener, Latest);
    for (const char* type : TextTypes)
        wl_data_source_offer(source, type);
    // The compositor handles requests in order: what it says between its answers to the sync
    // before and the sync after the offer is what it did about the offer. A selection event that
    // was already on its way (one comes with every keyboard focus) arrives before the first.
    Before.reset(wl_display_sync(Display));
    wl_callback_add_listener(Before.get(), &BeforeListener, this);
    wl_data_device_set_selection(Device.get(), source, Serial);
    Answer.reset(wl_display_sync(Display));
    wl_callback_add_listener(Answer.get(), &AnswerListener, this);
    wl_display_flush(Display);
}

void Connection::Answered()
{
    Answer.reset();
    // Taken: the selection changed to it and nothing has replaced it since. An offer that was
    // ignored leaves the selection as it was.
    if (Latest && SelectionChanged)
        return;
    if (Latest)
        Cancelled(Latest);
    ReportFailure();
}

void Connection::Cancelled(Offer* offer)
{
    if (offer == Latest)
        Latest = nullptr;
    Offers.remove_if([offer](const Offer& o) { return &o == offer; });
}

void Connection::ReportFailure()
{
    // Not from inside Qt's dispatch of Wayland events: the report runs a modal loop.
    QTimer::singleShot(0, &Context, [this] { Failed(Message); });
}

// The clipboard the window uses on Wayland: its offers on Qt's own connection.
class OfferedClipboard final : public WaylandClipboard {
public:
    explicit OfferedClipboard(std::unique_ptr<Connection> connection) : Wayland(std::move(connection)) {}
    void Put(const QString& text) override { Wayland->Put(text.toUtf8()); }
    bool Owns() const override { return Wayland->Latest != nullptr; }

private:
    std::unique_ptr<Connection> Wayland;
};

} // namespace

} // namespace tarnik

// The module's one entry (WaylandClipboard.h), looked up by the program on Wayland only.
extern "C" __attribute__((visibility("default"))) tarnik::WaylandClipboard* tarnik_wayland_clipboard_open(
    const QString& message, tarnik::WaylandClipboard::Report failed)
{
    using namespace tarnik;
    auto c = std::make_unique<Connection>();
    c->Message = message;
    c->Failed = std::move(failed);
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    c->Display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (c->Display) {
        // The globals are read on a queue of our own, so that none of Qt's events is handled here.
        const Owned<wl_event_queue, wl_event_queue_destroy> queue(wl_display_create_queue(c->Display));
        Owned<wl_registry, wl_registry_destroy> registry;
        {
            // The registry takes its queue from the wrapper it is asked through.
            const Owned<wl_display, wl_proxy_wrapper_destroy> display(
                static_cast<wl_display*>(wl_proxy_create_wrapper(c->Display)));
            wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display.get()), queue.get());
            registry.reset(wl_display_get_registry(display.get()));
        }
        wl_registry_add_listener(registry.get(), &RegistryListener, c.get());
        wl_display_roundtrip_queue(c->Display, queue.get());
    }
    return new OfferedClipboard(std::move(c));
}
