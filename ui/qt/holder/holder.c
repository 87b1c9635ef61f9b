/* get-my-tarnik-id-holder: keeps the HWID on the clipboard after the window has closed.
 *
 * A selection is served by the program that owns it, so the HWID would go with the window. The
 * window starts this program as it closes (in a session of its own, standard error on /dev/null)
 * and gives it, on standard input, the text it had on the clipboard and, on X11, on a second line
 * the window that owned the CLIPBOARD for it. The holder takes the clipboard only when nobody
 * else has it by then (a clipboard manager that saved the text, or a program that copied since,
 * keeps it), serves it as text, and ends when another program takes the clipboard, the display
 * server goes away, or on SIGTERM or SIGHUP. On X11 it hands the text on to a clipboard manager
 * where one runs, and ends once the manager has it. With WAYLAND_DISPLAY set it does so on Wayland, through
 * wlroots' data-control protocol (wayland.c), and otherwise on the X display. Once it holds the text, or has seen that it is not to,
 * it tells the window through the pipe that is its standard output (release_window) and lets go of
 * it. It prints nothing, writes no file and keeps nothing but the text.
 *
 * Exit status: 0 ended as above or nothing to hold, 1 no X display or the CLIPBOARD refused,
 * 2 the input is not a text the window puts on the clipboard.
 *
 * Plain libxcb: no toolkit, so that the holder stays small for as long as it runs.
 */
#define _GNU_SOURCE
#include "ui/qt/holder/holder.h"

#include <xcb/xcb.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* The window puts the HWID or a part of it that was selected: 1 to 32 upper-case hex digits. */
#define MAX_TEXT 32
/* The text, a line break, the window as at most 10 decimal digits, a line break. */
#define MAX_INPUT (MAX_TEXT + 1 + 10 + 1)

static char text[MAX_TEXT];
static size_t text_length;
static xcb_window_t previous_owner;

static int is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

/* "TEXT\nWINDOW\n" or "TEXT\n" or "TEXT"; anything else is refused whole. */
static int read_input(void)
{
    char input[MAX_INPUT + 1];
    size_t got = 0;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, input + got, sizeof input - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 0;
        if (n == 0)
            break;
        got += (size_t)n;
        if (got == sizeof input)
            return 0; /* longer than any input the window gives */
    }
    size_t i = 0;
    while (i < got && is_hex_digit(input[i]))
        ++i;
    if (i == 0 || i > MAX_TEXT)
        return 0;
    memcpy(text, input, i);
    text_length = i;
    if (i == got)
        return 1;
    if (input[i++] != '\n')
        return 0;
    if (i == got)
        return 1;
    uint64_t window = 0;
    size_t digits = 0;
    for (; i < got && input[i] >= '0' && input[i] <= '9'; ++i, ++digits)
        window = window * 10 + (uint64_t)(input[i] - '0');
    if (digits == 0 || digits > 10 || window > UINT32_MAX)
        return 0;
    if (i < got && input[i] == '\n')
        ++i;
    if (i != got)
        return 0;
    previous_owner = (xcb_window_t)window;
    return 1;
}

/* The byte is written only to a pipe, the window's: run by hand, the holder prints nothing. No
 * Display also stands for a clipboard that was refused. */
void release_window(char state)
{
    struct stat out;
    if (fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode)) {
        ssize_t n;
        do
            n = write(STDOUT_FILENO, &state, 1);
        while (n < 0 && errno == EINTR);
    }
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDIN_FILENO);
        close(null);
    } else {
        close(STDOUT_FILENO);
    }
}

static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

static xcb_window_t selection_owner(xcb_connection_t* c, xcb_atom_t selection)
{
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), NULL);
    xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    free(reply);
    return owner;
}

enum { A_CLIPBOARD, A_TARGETS, A_TIMESTAMP, A_UTF8_STRING, A_TEXT, A_ATOM, A_INTEGER, A_NET_WM_PID, A_CARDINAL,
    A_CLIPBOARD_MANAGER, A_SAVE_TARGETS, A_SAVED, A_MULTIPLE, A_ATOM_PAIR, A_COUNT };
static const char* const atom_names[A_COUNT] = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "UTF8_STRING", "TEXT", "ATOM",
    "INTEGER", "_NET_WM_PID", "CARDINAL", "CLIPBOARD_MANAGER", "SAVE_TARGETS", "GET_MY_TARNIK_ID_SAVED", "MULTIPLE", "ATOM_PAIR"};

/* How long a clipboard manager has to take the text over, and then to take the CLIPBOARD. */
#define MANAGER_PATIENCE_MS 1000
static xcb_atom_t atoms[A_COUNT];

/* A server time for taking the selection: that of a property change on our own window. */
static xcb_timestamp_t server_time(xcb_connection_t* c, xcb_window_t window)
{
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, atoms[A_NET_WM_PID], atoms[A_CARDINAL], 32, 0, NULL);
    xcb_flush(c);
    xcb_generic_event_t* event;
    while ((event = xcb_wait_for_event(c))) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            xcb_timestamp_t time = ((xcb_property_notify_event_t*)event)->time;
            free(event);
            return time;
        }
        free(event);
    }
    return XCB_CURRENT_TIME;
}

static void answer(xcb_connection_t* c, const xcb_selection_request_event_t* request, xcb_atom_t property)
{
    /* SendEvent takes 32 bytes, whatever the event. */
    union {
        xcb_selection_notify_event_t notify;
        char bytes[32];
    } event;
    memset(&event, 0, sizeof event);
    event.notify.response_type = XCB_SELECTION_NOTIFY;
    event.notify.time = request->time;
    event.notify.requestor = request->requestor;
    event.notify.selection = request->selection;
    event.notify.target = request->target;
    event.notify.property = property;
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, event.bytes);
    xcb_flush(c);
}

/* Stores `target` in `property` of `requestor`: the text targets only, each small enough for one
 * property (no INCR). Returns whether it was one of ours. */
static int convert(xcb_connection_t* c, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property,
    xcb_timestamp_t taken)
{
    if (target == atoms[A_TARGETS]) {
        const xcb_atom_t offered[] = {atoms[A_TARGETS], atoms[A_TIMESTAMP], atoms[A_MULTIPLE], atoms[A_UTF8_STRING],
            XCB_ATOM_STRING, atoms[A_TEXT]};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atoms[A_ATOM], 32,
            sizeof offered / sizeof offered[0], offered);
    } else if (target == atoms[A_TIMESTAMP]) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atoms[A_INTEGER], 32, 1, &taken);
    } else if (target == atoms[A_UTF8_STRING] || target == XCB_ATOM_STRING || target == atoms[A_TEXT]) {
        /* Hexadecimal digits are the same bytes in UTF-8 and Latin-1; TEXT is answered as STRING. */
        const xcb_atom_t type = target == atoms[A_UTF8_STRING] ? atoms[A_UTF8_STRING] : XCB_ATOM_STRING;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, (uint32_t)text_length, text);
    } else {
        return 0;
    }
    return 1;
}

/* MULTIPLE (ICCCM): the requestor's property lists (target, property) pairs; each is converted,
 * and a pair that cannot be has its property replaced by None in the list. Clipboard managers save
 * with it (xfsettingsd). Returns whether the request could be read at all. */
static int convert_multiple(xcb_connection_t* c, xcb_window_t requestor, xcb_atom_t property, xcb_timestamp_t taken)
{
    /* Ours are six targets; a longer list is read no further than this. */
    enum { MAX_PAIRS = 32 };
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c,
        xcb_get_property(c, 0, requestor, property, atoms[A_ATOM_PAIR], 0, MAX_PAIRS * 2), NULL);
    if (!reply || reply->format != 32 || reply->type != atoms[A_ATOM_PAIR]) {
        free(reply);
        return 0;
    }
    const int count = xcb_get_property_value_length(reply) / 4;
    xcb_atom_t pairs[MAX_PAIRS * 2];
    const int used = count - count % 2 > MAX_PAIRS * 2 ? MAX_PAIRS * 2 : count - count % 2;
    memcpy(pairs, xcb_get_property_value(reply), (size_t)used * sizeof pairs[0]);
    free(reply);
    if (used == 0)
        return 0;
    for (int i = 0; i < used; i += 2) {
        const xcb_atom_t target = pairs[i];
        if (pairs[i + 1] == XCB_ATOM_NONE || target == atoms[A_MULTIPLE]
            || !convert(c, requestor, target, pairs[i + 1], taken))
            pairs[i + 1] = XCB_ATOM_NONE;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atoms[A_ATOM_PAIR], 32, (uint32_t)used, pairs);
    return 1;
}

static void serve(xcb_connection_t* c, const xcb_selection_request_event_t* request, xcb_timestamp_t taken)
{
    /* A request older than our ownership is for an earlier owner (ICCCM); obsolete requestors
     * name no property, and the target is the property then. */
    xcb_atom_t property = request->property != XCB_ATOM_NONE ? request->property : request->target;
    const xcb_atom_t target = request->target;
    const int earlier = request->time != XCB_CURRENT_TIME && (int32_t)(request->time - taken) < 0;
    if (request->selection != atoms[A_CLIPBOARD] || earlier) {
        answer(c, request, XCB_ATOM_NONE);
        return;
    }
    int done;
    if (target == atoms[A_MULTIPLE])
        done = request->property != XCB_ATOM_NONE && convert_multiple(c, request->requestor, property, taken);
    else
        done = convert(c, request->requestor, target, property, taken);
    answer(c, request, done ? property : XCB_ATOM_NONE);
}

int main(void)
{
    /* SIGTERM and SIGHUP end the holder by their default action; nothing is left to tidy. */
    signal(SIGPIPE, SIG_IGN);
    if (!read_input()) {
        release_window('I');
        return BadInput;
    }
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
        return hold_on_wayland(text, text_length);
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        release_window('D');
        return NoDisplay;
    }
    for (int i = 0; i < A_COUNT; ++i)
        atoms[i] = intern(c, atom_names[i]);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen || atoms[A_CLIPBOARD] == XCB_ATOM_NONE) {
        release_window('D');
        return NoDisplay;
    }

    /* Someone else has the clipboard by now: a manager that saved the text, or a new copy. */
    const xcb_window_t owner = selection_owner(c, atoms[A_CLIPBOARD]);
    if (owner != XCB_NONE && owner != previous_owner) {
        release_window('N');
        return Done;
    }

    const xcb_window_t self = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, self, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
        XCB_CW_EVENT_MASK, &mask);
    /* Whose window it is, for whoever looks at the clipboard's owner. */
    const uint32_t pid = (uint32_t)getpid();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, self, atoms[A_NET_WM_PID], atoms[A_CARDINAL], 32, 1, &pid);
    static const char wm_class[] = "get-my-tarnik-id-holder\0get-my-tarnik-id-holder";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, self, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class,
        wm_class);
    const xcb_timestamp_t taken = server_time(c, self);
    if (taken == XCB_CURRENT_TIME) {
        release_window('D');
        return NoDisplay;
    }
    xcb_set_selection_owner(c, self, atoms[A_CLIPBOARD], taken);
    if (selection_owner(c, atoms[A_CLIPBOARD]) != self) {
        release_window('D');
        return NoDisplay;
    }
    release_window('H');

    /* With a clipboard manager the text is handed over to it (the freedesktop ClipboardManager
     * protocol's SAVE_TARGETS, with no list of targets: all of them); it asks us for the text,
     * answers, and takes the CLIPBOARD. A manager that does not answer in time, or refuses, leaves
     * the holder holding. */
    long long deadline = 0;
    if (selection_owner(c, atoms[A_CLIPBOARD_MANAGER]) != XCB_NONE) {
        xcb_delete_property(c, self, atoms[A_SAVED]);
        xcb_convert_selection(c, self, atoms[A_CLIPBOARD_MANAGER], atoms[A_SAVE_TARGETS], atoms[A_SAVED], taken);
        xcb_flush(c);
        deadline = now_ms() + MANAGER_PATIENCE_MS;
    }
    int saved = 0;
    for (;;) {
        xcb_generic_event_t* event;
        while ((event = xcb_poll_for_event(c))) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                serve(c, (xcb_selection_request_event_t*)event, taken);
            } else if (type == XCB_SELECTION_CLEAR
                && ((xcb_selection_clear_event_t*)event)->selection == atoms[A_CLIPBOARD]) {
                /* Another program copied, or the manager took over. */
                free(event);
                xcb_disconnect(c);
                return Done;
            } else if (type == XCB_SELECTION_NOTIFY && deadline
                && ((xcb_selection_notify_event_t*)event)->selection == atoms[A_CLIPBOARD_MANAGER]) {
                saved = ((xcb_selection_notify_event_t*)event)->property != XCB_ATOM_NONE;
                /* Saved: the manager takes the CLIPBOARD now, or once we are gone. */
                deadline = saved ? now_ms() + MANAGER_PATIENCE_MS : 0;
            }
            /* Errors (a requestor that went away) and the rest: nothing to do. */
            free(event);
        }
        if (xcb_connection_has_error(c))
            break; /* the X server went away */
        int timeout = -1;
        if (deadline) {
            const long long left = deadline - now_ms();
            if (left <= 0) {
                if (saved)
                    break;
                deadline = 0; /* no answer: go on holding */
                continue;
            }
            timeout = (int)left;
        }
        struct pollfd wait = {xcb_get_file_descriptor(c), POLLIN, 0};
        if (poll(&wait, 1, timeout) < 0 && errno != EINTR)
            break;
    }
    xcb_disconnect(c);
    return Done;
}
