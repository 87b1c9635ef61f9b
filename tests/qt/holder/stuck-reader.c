/* tarnik-stuck-reader: a Wayland client that asks for the selection's text in ways its owner
 * must not wait on. Through wlroots' data-control protocol (no focus needed) it asks the current
 * selection for its text and prints "asked" once the requests have gone out:
 *
 *   tarnik-stuck-reader [full [N]]  through N pipes (1 when not given) filled to the brim, kept
 *                                   open without reading until standard input ends
 *   tarnik-stuck-reader gone        through a pipe whose reading end it closed first
 *   tarnik-stuck-reader late        through a filled pipe, which it reads once a line comes on
 *                                   standard input: it prints what came after the filling
 */
#define _GNU_SOURCE
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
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

int main(int argc, char** argv)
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
    const char* mode = argc > 1 ? argv[1] : "full";
    const int count = strcmp(mode, "full") == 0 && argc > 2 ? atoi(argv[2]) : 1;
    if (count < 1 || count > 512 || (strcmp(mode, "full") && strcmp(mode, "gone") && strcmp(mode, "late"))) {
        fprintf(stderr, "stuck-reader: usage: tarnik-stuck-reader [full [N] | gone | late]\n");
        return 2;
    }
    int readers[512];
    static const char fill[4096];
    for (int i = 0; i < count; ++i) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            perror("stuck-reader: pipe");
            return 1;
        }
        if (strcmp(mode, "gone") == 0) {
            close(fds[0]);
            fds[0] = -1;
        } else {
            /* Filled, so that the selection's owner cannot write a byte. */
            while (write(fds[1], fill, sizeof fill) > 0) {
            }
            if (errno != EAGAIN) {
                perror("stuck-reader: filling the pipe");
                return 1;
            }
        }
        /* The owner gets the same open pipe: blocking, as a client's pipe usually is. */
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
        zwlr_data_control_offer_v1_receive(selection, "text/plain;charset=utf-8", fds[1]);
        close(fds[1]);
        readers[i] = fds[0];
    }
    wl_display_roundtrip(display);
    printf("asked\n");
    fflush(stdout);
    char line[64];
    if (strcmp(mode, "late") == 0 && fgets(line, sizeof line, stdin)) {
        /* Everything to the end the owner makes, within a bound: what is not filling is the text. */
        char got[4096];
        size_t length = 0;
        struct pollfd wait = {readers[0], POLLIN, 0};
        while (poll(&wait, 1, 10000) > 0) {
            char chunk[4096];
            const ssize_t n = read(readers[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i) {
                if (chunk[i] && length < sizeof got)
                    got[length++] = chunk[i];
            }
        }
        printf("%.*s\n", (int)length, got);
        fflush(stdout);
    }
    while (fgets(line, sizeof line, stdin)) {
    }
    for (int i = 0; i < count; ++i) {
        if (readers[i] >= 0)
            close(readers[i]);
    }
    wl_display_disconnect(display);
    return 0;
}
