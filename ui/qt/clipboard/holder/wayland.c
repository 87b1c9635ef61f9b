/* The holder on Wayland. A compositor that keeps the selection itself once its client goes
 * (weston, GNOME's) needs nothing of us; one of the wlroots family (sway) drops it, and offers
 * instead the data-control protocol, with which a client without a surface can own the selection.
 * Where the compositor does not offer it there is nothing the holder can do, and it says it has
 * nothing to hold.
 *
 * Each paste is written as the window's are (paste_writer.h): without blocking, with a deadline,
 * so that one client that never reads keeps neither the others nor a new copy waiting.
 */
#define _GNU_SOURCE
#include "ui/qt/clipboard/holder/holder.h"
#include "ui/qt/clipboard/paste/paste_writer.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char* const text_types[] = {TARNIK_TEXT_TYPES};
/* How long the current selection's owner may take to give its text. */
#define READ_PATIENCE_MS 500
struct wayland_holder {
    const struct held_text* text;
    struct wl_display* display;
    struct wl_seat* seat;
    struct zwlr_data_control_manager_v1* manager;
    struct zwlr_data_control_device_v1* device;
    struct zwlr_data_control_source_v1* source;
    struct zwlr_data_control_offer_v1* selection; /* the current selection, when it is not ours */
    int selection_has_text;
    int pending_has_text; /* of the offer the compositor is introducing */
    int ended;            /* cancelled, or the device finished */
    struct tarnik_pastes pastes;
};

static void offer_offer(void* data, struct zwlr_data_control_offer_v1* offer, const char* type)
{
    (void)offer;
    struct wayland_holder* h = data;
    if (strcmp(type, TARNIK_UTF8_TEXT_TYPE) == 0)
        h->pending_has_text = 1;
}

static const struct zwlr_data_control_offer_v1_listener offer_listener = {offer_offer};

static void device_data_offer(void* data, struct zwlr_data_control_device_v1* device,
    struct zwlr_data_control_offer_v1* offer)
{
    (void)device;
    struct wayland_holder* h = data;
    h->pending_has_text = 0;
    zwlr_data_control_offer_v1_add_listener(offer, &offer_listener, h);
}

static void device_selection(void* data, struct zwlr_data_control_device_v1* device,
    struct zwlr_data_control_offer_v1* offer)
{
    (void)device;
    struct wayland_holder* h = data;
    if (h->selection && h->selection != offer)
        zwlr_data_control_offer_v1_destroy(h->selection);
    h->selection = offer;
    h->selection_has_text = offer && h->pending_has_text;
}

static void device_finished(void* data, struct zwlr_data_control_device_v1* device)
{
    (void)device;
    ((struct wayland_holder*)data)->ended = 1;
}

static const struct zwlr_data_control_device_v1_listener device_listener = {
    device_data_offer, device_selection, device_finished};

static void source_send(void* data, struct zwlr_data_control_source_v1* source, const char* type, int32_t fd)
{
    (void)source;
    (void)type;
    struct wayland_holder* h = data;
    tarnik_pastes_start(&h->pastes, fd, h->text->bytes, h->text->length);
}

static void source_cancelled(void* data, struct zwlr_data_control_source_v1* source)
{
    (void)source;
    ((struct wayland_holder*)data)->ended = 1;
}

static const struct zwlr_data_control_source_v1_listener source_listener = {source_send, source_cancelled};

static void registry_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
    uint32_t version)
{
    (void)version;
    struct wayland_holder* h = data;
    if (!h->seat && strcmp(interface, wl_seat_interface.name) == 0)
        h->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (!h->manager && strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        h->manager = wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1);
}

static void registry_global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {registry_global, registry_global_remove};

/* Whether the current selection holds our text already: then someone (a clipboard manager)
 * keeps it. A selection whose owner gives nothing is taken to be the window's, gone. */
static int selection_is(struct wayland_holder* h, int* other)
{
    *other = 0;
    if (!h->selection)
        return 0;
    if (!h->selection_has_text) {
        *other = 1;
        return 0;
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return 0;
    zwlr_data_control_offer_v1_receive(h->selection, TARNIK_UTF8_TEXT_TYPE, pipe_fds[1]);
    close(pipe_fds[1]);
    wl_display_flush(h->display);
    char got[64];
    size_t length = 0;
    const long long deadline = holder_now_ms() + READ_PATIENCE_MS;
    for (;;) {
        const long long left = deadline - holder_now_ms();
        struct pollfd wait = {pipe_fds[0], POLLIN, 0};
        int ready = left > 0 ? poll(&wait, 1, (int)left) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        ssize_t n = read(pipe_fds[0], got + length, sizeof got - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += (size_t)n;
        if (length == sizeof got)
            break;
    }
    close(pipe_fds[0]);
    if (length == 0)
        return 0;
    if (length == h->text->length && memcmp(got, h->text->bytes, length) == 0)
        return 1;
    *other = 1;
    return 0;
}

static char give_up(struct wayland_holder* h, char answer)
{
    tarnik_pastes_close(&h->pastes);
    wl_display_disconnect(h->display);
    return answer;
}

char wayland_take(const struct held_text* text, struct wayland_holder** holder)
{
    static struct wayland_holder h;
    h.text = text;
    /* Without epoll each paste gets what its pipe takes at once: the text fits an empty one. */
    tarnik_pastes_open(&h.pastes);
    h.display = wl_display_connect(NULL);
    if (!h.display) {
        tarnik_pastes_close(&h.pastes);
        return TARNIK_ANSWER_NO_DISPLAY;
    }
    struct wl_registry* registry = wl_display_get_registry(h.display);
    wl_registry_add_listener(registry, &registry_listener, &h);
    if (wl_display_roundtrip(h.display) < 0)
        return give_up(&h, TARNIK_ANSWER_NO_DISPLAY);
    if (!h.manager || !h.seat) /* the compositor keeps the selection itself, or offers no way to keep it */
        return give_up(&h, TARNIK_ANSWER_NOTHING);
    h.device = zwlr_data_control_manager_v1_get_data_device(h.manager, h.seat);
    zwlr_data_control_device_v1_add_listener(h.device, &device_listener, &h);
    /* The device's first events say what the selection is now. */
    if (wl_display_roundtrip(h.display) < 0)
        return give_up(&h, TARNIK_ANSWER_NO_DISPLAY);
    int other = 0;
    if (selection_is(&h, &other) || other)
        return give_up(&h, TARNIK_ANSWER_NOTHING);

    h.source = zwlr_data_control_manager_v1_create_data_source(h.manager);
    zwlr_data_control_source_v1_add_listener(h.source, &source_listener, &h);
    for (size_t i = 0; i < sizeof text_types / sizeof text_types[0]; ++i)
        zwlr_data_control_source_v1_offer(h.source, text_types[i]);
    zwlr_data_control_device_v1_set_selection(h.device, h.source);
    if (wl_display_roundtrip(h.display) < 0 || h.ended)
        return give_up(&h, TARNIK_ANSWER_NO_DISPLAY);
    *holder = &h;
    return TARNIK_ANSWER_HOLDING;
}

int wayland_serve(struct wayland_holder* h)
{
    struct wl_display* display = h->display;
    struct pollfd waits[2];
    while (!h->ended) {
        /* The usual loop of a client that polls: events already read are dispatched first. */
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                goto gone;
        }
        if (h->ended) {
            wl_display_cancel_read(display);
            break;
        }
        int flushed = wl_display_flush(display);
        if (flushed < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            break;
        }
        waits[0] = (struct pollfd){wl_display_get_fd(display), POLLIN | (flushed < 0 ? POLLOUT : 0), 0};
        waits[1] = (struct pollfd){tarnik_pastes_fd(&h->pastes), POLLIN, 0};
        const int ready = poll(waits, 2, tarnik_pastes_timeout(&h->pastes));
        if (ready < 0 && errno != EINTR) {
            wl_display_cancel_read(display);
            break;
        }
        if (ready > 0 && (waits[0].revents & (POLLIN | POLLERR | POLLHUP))) {
            if (wl_display_read_events(display) < 0)
                break;
        } else {
            wl_display_cancel_read(display);
        }
        tarnik_pastes_go_on(&h->pastes);
        if (wl_display_dispatch_pending(display) < 0)
            break;
    }
gone:
    /* Another client copied, the seat went, or the compositor did. */
    tarnik_pastes_close(&h->pastes);
    wl_display_disconnect(display);
    return TARNIK_STATUS_DONE;
}
