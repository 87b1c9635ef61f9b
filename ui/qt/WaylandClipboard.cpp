#include "WaylandClipboard.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <list>
#include <unistd.h>

namespace {

// The text types X11 programs and Qt ask for; the compositor passes each request on to us.
constexpr const char* TextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

// Versions this code speaks; newer objects would send events it has no handler for.
constexpr std::uint32_t SeatVersion = 3;
constexpr std::uint32_t DataDeviceManagerVersion = 1;

// wl_keyboard and wl_pointer have a release request from version 3 of the seat on.
template <class Object>
void Release(Object* object, void (*release)(Object*), void (*destroy)(Object*))
{
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(object)) >= 3)
        release(object);
    else
        destroy(object);
}

void WriteAll(int fd, const QByteArray& text)
{
    // A reader that went away must not end the program with SIGPIPE.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    const char* data = text.constData();
    std::size_t left = static_cast<std::size_t>(text.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    sigaction(SIGPIPE, &previous, nullptr);
}

} // namespace

struct WaylandClipboard::Connection {
    // One offer: the compositor asks it for the text until another one replaces it.
    struct Offer {
        Connection* Owner;
        wl_data_source* Source;
        QByteArray Text;
    };

    wl_display* Display = nullptr;
    wl_seat* Seat = nullptr;
    wl_data_device_manager* Manager = nullptr;
    wl_data_device* Device = nullptr;
    wl_keyboard* Keyboard = nullptr;
    wl_pointer* Pointer = nullptr;
    wl_data_offer* Selection = nullptr; // what the compositor offers us as the selection
    wl_data_offer* Drag = nullptr;

    std::uint32_t Serial = 0; // of the latest keyboard focus, click or key
    bool HasSerial = false;
    bool Focused = false;     // one of the program's surfaces has the keyboard focus

    QByteArray Text;          // to offer at the first keyboard focus
    bool Pending = false;

    std::list<Offer> Offers;
    Offer* Latest = nullptr;
    wl_callback* Before = nullptr; // the compositor's answers around the latest offer
    wl_callback* Answer = nullptr;
    bool SelectionChanged = false;  // the selection changed since the latest offer

    QString Message;
    Report Failed;
    QObject Context; // reports still queued go with it

    ~Connection();
    void Put(const QByteArray& text);
    void MakeOffer();
    void Answered();
    void Cancelled(Offer* offer);
    void ReportFailure();
    void UpdateDevice();
};

namespace {

using C = WaylandClipboard::Connection;

void OfferTarget(void*, wl_data_source*, const char*) {}

void OfferSend(void* data, wl_data_source*, const char* /*mimeType*/, int32_t fd)
{
    WriteAll(fd, static_cast<C::Offer*>(data)->Text);
    ::close(fd);
}

void OfferCancelled(void* data, wl_data_source*)
{
    auto* offer = static_cast<C::Offer*>(data);
    offer->Owner->Cancelled(offer);
}

const wl_data_source_listener SourceListener = {OfferTarget, OfferSend, OfferCancelled, nullptr, nullptr, nullptr};

void BeforeDone(void* data, wl_callback* callback, std::uint32_t)
{
    auto* c = static_cast<C*>(data);
    wl_callback_destroy(callback);
    c->Before = nullptr;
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
    auto* c = static_cast<C*>(data);
    if (c->Drag)
        wl_data_offer_destroy(c->Drag);
    c->Drag = offer;
}

void DeviceLeave(void* data, wl_data_device*)
{
    auto* c = static_cast<C*>(data);
    if (c->Drag)
        wl_data_offer_destroy(c->Drag);
    c->Drag = nullptr;
}

void DeviceMotion(void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}

void DeviceDrop(void* data, wl_data_device* device)
{
    DeviceLeave(data, device);
}

void DeviceSelection(void* data, wl_data_device*, wl_data_offer* offer)
{
    auto* c = static_cast<C*>(data);
    if (c->Selection)
        wl_data_offer_destroy(c->Selection);
    c->Selection = offer;
    c->SelectionChanged = true;
}

const wl_data_device_listener DeviceListener = {DeviceDataOffer, DeviceEnter, DeviceLeave, DeviceMotion, DeviceDrop,
    DeviceSelection};

void KeyboardKeymap(void*, wl_keyboard*, std::uint32_t, int32_t fd, std::uint32_t)
{
    ::close(fd);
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
        c->Keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(c->Keyboard, &KeyboardListener, c);
    } else if (!keyboard && c->Keyboard) {
        Release(c->Keyboard, wl_keyboard_release, wl_keyboard_destroy);
        c->Keyboard = nullptr;
        c->Focused = false;
    }
    if (pointer && !c->Pointer) {
        c->Pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(c->Pointer, &PointerListener, c);
    } else if (!pointer && c->Pointer) {
        Release(c->Pointer, wl_pointer_release, wl_pointer_destroy);
        c->Pointer = nullptr;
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
        c->Seat = Bind<wl_seat>(registry, name, &wl_seat_interface, std::min(version, SeatVersion));
        wl_seat_add_listener(c->Seat, &SeatListener, c);
    } else if (!c->Manager && std::strcmp(interface, wl_data_device_manager_interface.name) == 0) {
        c->Manager = Bind<wl_data_device_manager>(registry, name, &wl_data_device_manager_interface,
            std::min(version, DataDeviceManagerVersion));
    }
    c->UpdateDevice();
}

void RegistryGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener RegistryListener = {RegistryGlobal, RegistryGlobalRemove};

} // namespace

void WaylandClipboard::Connection::UpdateDevice()
{
    if (!Device && Seat && Manager) {
        Device = wl_data_device_manager_get_data_device(Manager, Seat);
        wl_data_device_add_listener(Device, &DeviceListener, this);
    }
}

void WaylandClipboard::Connection::Put(const QByteArray& text)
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

void WaylandClipboard::Connection::MakeOffer()
{
    Pending = false;
    wl_data_source* source = wl_data_device_manager_create_data_source(Manager);
    Offers.push_back(Offer{this, source, Text});
    Latest = &Offers.back();
    wl_data_source_add_listener(source, &SourceListener, Latest);
    for (const char* type : TextTypes)
        wl_data_source_offer(source, type);
    // The compositor handles requests in order: what it says between its answers to the sync
    // before and the sync after the offer is what it did about the offer. A selection event that
    // was already on its way (one comes with every keyboard focus) arrives before the first.
    for (wl_callback* callback : {Before, Answer})
        if (callback)
            wl_callback_destroy(callback);
    Before = wl_display_sync(Display);
    wl_callback_add_listener(Before, &BeforeListener, this);
    wl_data_device_set_selection(Device, source, Serial);
    Answer = wl_display_sync(Display);
    wl_callback_add_listener(Answer, &AnswerListener, this);
    wl_display_flush(Display);
}

void WaylandClipboard::Connection::Answered()
{
    wl_callback_destroy(Answer);
    Answer = nullptr;
    // Taken: the selection changed to it and nothing has replaced it since. An offer that was
    // ignored leaves the selection as it was.
    if (Latest && SelectionChanged)
        return;
    if (Latest)
        Cancelled(Latest);
    ReportFailure();
}

void WaylandClipboard::Connection::Cancelled(Offer* offer)
{
    if (offer == Latest)
        Latest = nullptr;
    wl_data_source_destroy(offer->Source);
    Offers.remove_if([offer](const Offer& o) { return &o == offer; });
}

void WaylandClipboard::Connection::ReportFailure()
{
    // Not from inside Qt's dispatch of Wayland events: the report runs a modal loop.
    QTimer::singleShot(0, &Context, [this] { Failed(Message); });
}

WaylandClipboard::Connection::~Connection()
{
    for (wl_callback* callback : {Before, Answer})
        if (callback)
            wl_callback_destroy(callback);
    for (Offer& offer : Offers)
        wl_data_source_destroy(offer.Source);
    for (wl_data_offer* offer : {Selection, Drag})
        if (offer)
            wl_data_offer_destroy(offer);
    if (Device)
        wl_data_device_destroy(Device);
    if (Keyboard)
        Release(Keyboard, wl_keyboard_release, wl_keyboard_destroy);
    if (Pointer)
        Release(Pointer, wl_pointer_release, wl_pointer_destroy);
    if (Seat)
        wl_seat_destroy(Seat);
    if (Manager)
        wl_data_device_manager_destroy(Manager);
    if (Display)
        wl_display_flush(Display);
}

std::unique_ptr<WaylandClipboard> WaylandClipboard::Open(const QString& message, Report failed)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    auto c = std::make_unique<Connection>();
    c->Message = message;
    c->Failed = std::move(failed);
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    c->Display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (c->Display) {
        // The globals are read on a queue of our own, so that none of Qt's events is handled here.
        wl_event_queue* queue = wl_display_create_queue(c->Display);
        auto* display = static_cast<wl_display*>(wl_proxy_create_wrapper(c->Display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display), queue);
        wl_registry* registry = wl_display_get_registry(display);
        wl_proxy_wrapper_destroy(display);
        wl_registry_add_listener(registry, &RegistryListener, c.get());
        wl_display_roundtrip_queue(c->Display, queue);
        wl_registry_destroy(registry);
        wl_event_queue_destroy(queue);
    }
    return std::unique_ptr<WaylandClipboard>(new WaylandClipboard(std::move(c)));
}

WaylandClipboard::WaylandClipboard(std::unique_ptr<Connection> connection) : Wayland(std::move(connection)) {}

WaylandClipboard::~WaylandClipboard() = default;

void WaylandClipboard::Put(const QString& text)
{
    Wayland->Put(text.toUtf8());
}
