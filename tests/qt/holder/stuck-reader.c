/* tarnik-stuck-reader: a Wayland client that asks for the selection's text and never reads it.
 * Through wlroots' data-control protocol it asks the current selection for its text through a
 * pipe that it has filled to the brim, prints "asked" once the request has gone out, and then
 * keeps the pipe open without reading until its standard input ends.
 */
#define _GNU_SOURCE
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static struct wl_seat* seat;
static struct zwlr_data_control_manager_v1* manager;
static struct zwlr_data_control_offer_v1* selection;

static void offer_offer(void* data, struct zwlr_data_control_offer_v1* offer, const char* type)
{
    (void)data;
    (void)offer;
    (void)type;
}

static const struct zwlr_data_control_offer_v1_listener offer_listener = {offer_offer};

static void device_data_offer(void* data, struct zwlr_data_control_device_v1* device,
    struct zwlr_data_control_offer_v1* offer)
{
    (void)data;
    (void)device;
    zwlr_data_control_offer_v1_add_listener(offer, &offer_listener, NULL);
}

static void device_selection(void* data, struct zwlr_data_control_device_v1* device,
    struct zwlr_data_control_offer_v1* offer)
{
    (void)data;
    (void)device;
    selection = offer;
}

static void device_finished(void* data, struct zwlr_data_control_device_v1* device)
{
    (void)data;
    (void)device;
}

static const struct zwlr_data_control_device_v1_listener device_listener = {
    device_data_offer, device_selection, device_finished};

static void registry_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
    uint32_t version)
{
    (void)data;
    (void)version;
    if (!seat && strcmp(interface, wl_seat_interface.name) == 0)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (!manager && strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1);
}

static void registry_global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {registry_global, registry_global_remove};

int main(void)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "stuck-reader: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!seat || !manager) {
        fprintf(stderr, "stuck-reader: no data-control protocol\n");
        return 1;
    }
    struct zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
    zwlr_data_control_device_v1_add_listener(device, &device_listener, NULL);
    wl_display_roundtrip(display);
    if (!selection) {
        fprintf(stderr, "stuck-reader: no selection\n");
        return 1;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    /* Filled, so that the selection's owner cannot write a byte. */
    static const char fill[4096];
    while (write(fds[1], fill, sizeof fill) > 0) {
    }
    if (errno != EAGAIN) {
        perror("stuck-reader: filling the pipe");
        return 1;
    }
    /* The owner gets the same open pipe: blocking, as a client's pipe usually is. */
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
    zwlr_data_control_offer_v1_receive(selection, "text/plain;charset=utf-8", fds[1]);
    close(fds[1]);
    wl_display_roundtrip(display);
    printf("asked\n");
    fflush(stdout);
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
    }
    close(fds[0]);
    wl_display_disconnect(display);
    return 0;
}
