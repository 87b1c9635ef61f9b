/* The holder on Wayland. A compositor that keeps the selection itself once its client goes
 * (weston, GNOME's) needs nothing of us; one of the wlroots family (sway) drops it, and offers
 * instead the data-control protocol, with which a client without a surface can own the selection.
 * Where the compositor does not offer it there is nothing the holder can do, and it says it has
 * nothing to hold.
 */
#define _GNU_SOURCE
#include "ui/qt/holder/holder.h"

#include "ui/qt/holder/wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The text types X11 programs and Qt ask for, as the window offers them. */
static const char* const text_types[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};
#define UTF8_TYPE "text/plain;charset=utf-8"
/* How long the current selection's owner may take to give its text. */
#define READ_PATIENCE_MS 500

struct holder {
    const char* text;
    size_t length;
    struct wl_seat* seat;
    struct zwlr_data_control_manager_v1* manager;
    struct zwlr_data_control_device_v1* device;
    struct zwlr_data_control_source_v1* source;
    struct zwlr_data_control_offer_v1* selection; /* the current selection, when it is not ours */
    int selection_has_text;
    int pending_has_text; /* of the offer the compositor is introducing */
    int ended;            /* cancelled, or the device finished */
};

static void offer_offer(void* data, struct zwlr_data_control_offer_v1* offer, const char* type)
{
    (void)offer;
    struct holder* h = data;
    if (strcmp(type, UTF8_TYPE) == 0)
        h->pending_has_text = 1;
}

static const struct zwlr_data_control_offer_v1_listener offer_listener = {offer_offer};

static void device_data_offer(void* data, struct zwlr_data_control_device_v1* device,
    struct zwlr_data_control_offer_v1* offer)
{
    (void)device;
    struct holder* h = data;
    h->pending_has_text = 0;
    zwlr_data_control_offer_v1_add_listener(offer, &offer_listener, h);
}

static void device_selection(void* data, struct zwlr_data_control_device_v1* device,
    struct zwlr_data_control_offer_v1* offer)
{
    (void)device;
    struct holder* h = data;
    if (h->selection && h->selection != offer)
        zwlr_data_control_offer_v1_destroy(h->selection);
    h->selection = offer;
    h->selection_has_text = offer && h->pending_has_text;
}

static void device_finished(void* data, struct zwlr_data_control_device_v1* device)
{
    (void)device;
    ((struct holder*)data)->ended = 1;
}

static const struct zwlr_data_control_device_v1_listener device_listener = {
    device_data_offer, device_selection, device_finished};

static void source_send(void* data, struct zwlr_data_control_source_v1* source, const char* type, int32_t fd)
{
    (void)source;
    (void)type;
    const struct holder* h = data;
    const char* at = h->text;
    size_t left = h->length;
    while (left > 0) {
        ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; /* a reader that went away */
        at += n;
        left -= (size_t)n;
    }
    close(fd);
}

static void source_cancelled(void* data, struct zwlr_data_control_source_v1* source)
{
    (void)source;
    ((struct holder*)data)->ended = 1;
}

static const struct zwlr_data_control_source_v1_listener source_listener = {source_send, source_cancelled};

static void registry_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
    uint32_t version)
{
    (void)version;
    struct holder* h = data;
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
static int selection_is(struct wl_display* display, struct holder* h, int* other)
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
    zwlr_data_control_offer_v1_receive(h->selection, UTF8_TYPE, pipe_fds[1]);
    close(pipe_fds[1]);
    wl_display_flush(display);
    char got[64];
    size_t length = 0;
    for (;;) {
        struct pollfd wait = {pipe_fds[0], POLLIN, 0};
        int ready = poll(&wait, 1, READ_PATIENCE_MS);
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
    if (length == h->length && memcmp(got, h->text, length) == 0)
        return 1;
    *other = 1;
    return 0;
}

int hold_on_wayland(const char* text, size_t length)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        release_window('D');
        return NoDisplay;
    }
    struct holder h = {.text = text, .length = length};
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &h);
    if (wl_display_roundtrip(display) < 0) {
        release_window('D');
        return NoDisplay;
    }
    if (!h.manager || !h.seat) {
        /* The compositor keeps the selection itself, or offers no way to keep it. */
        release_window('N');
        wl_display_disconnect(display);
        return Done;
    }
    h.device = zwlr_data_control_manager_v1_get_data_device(h.manager, h.seat);
    zwlr_data_control_device_v1_add_listener(h.device, &device_listener, &h);
    /* The device's first events say what the selection is now. */
    if (wl_display_roundtrip(display) < 0) {
        release_window('D');
        return NoDisplay;
    }
    int other = 0;
    if (selection_is(display, &h, &other) || other) {
        release_window('N');
        wl_display_disconnect(display);
        return Done;
    }

    h.source = zwlr_data_control_manager_v1_create_data_source(h.manager);
    zwlr_data_control_source_v1_add_listener(h.source, &source_listener, &h);
    for (size_t i = 0; i < sizeof text_types / sizeof text_types[0]; ++i)
        zwlr_data_control_source_v1_offer(h.source, text_types[i]);
    zwlr_data_control_device_v1_set_selection(h.device, h.source);
    if (wl_display_roundtrip(display) < 0 || h.ended) {
        release_window('D');
        return NoDisplay;
    }
    release_window('H');
    while (!h.ended && wl_display_dispatch(display) >= 0) {
    }
    /* Another client copied, the seat went, or the compositor did. */
    wl_display_disconnect(display);
    return Done;
}
