/* The holder on X11: takes the CLIPBOARD from the window, serves the text, and hands it to a
 * clipboard manager where one runs.
 *
 * It believes only the X server. Any client can send any event to any window (SendEvent), so an
 * event that carries the sent flag is ignored whatever it says; a SelectionClear ends the holder
 * only once the server confirms that the CLIPBOARD is no longer ours; a manager's "saved" is
 * believed only once the manager's own client fetched the text.
 *
 * It waits on no client: an answer is a property written and an event sent, never INCR (the text
 * is at most 32 bytes), and the only replies it waits for are the server's.
 *
 * Plain libxcb: no toolkit, so that the holder stays small for as long as it runs.
 */
#define _GNU_SOURCE
#include "ui/qt/clipboard/holder/holder.h"

#include <xcb/xcb.h>

#include <errno.h>
#include <malloc.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { A_CLIPBOARD, A_TARGETS, A_TIMESTAMP, A_UTF8_STRING, A_TEXT, A_ATOM, A_INTEGER, A_NET_WM_PID, A_CARDINAL,
    A_CLIPBOARD_MANAGER, A_SAVE_TARGETS, A_SAVED, A_MULTIPLE, A_ATOM_PAIR, A_COUNT };
static const char* const atom_names[A_COUNT] = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "UTF8_STRING", "TEXT", "ATOM",
    "INTEGER", "_NET_WM_PID", "CARDINAL", "CLIPBOARD_MANAGER", "SAVE_TARGETS", "GET_MY_TARNIK_ID_SAVED", "MULTIPLE",
    "ATOM_PAIR"};

/* How long a clipboard manager has to take the text over, and then to take the CLIPBOARD. */
#define MANAGER_PATIENCE_MS 1000
/* The longest MULTIPLE list whose answer fits one request of the core protocol (65535 words, 6 of
 * them the request's own): far more than any requestor asks; a longer one is refused whole. */
#define MAX_PAIRS ((65535 - 6) / 2)
/* Requests served before the heap is given back to the system, once none came for a moment. */
#define TRIM_AFTER 256
#define IDLE_MS 200

struct x11_holder {
    xcb_connection_t* c;
    xcb_window_t self;
    xcb_timestamp_t taken;
    uint32_t client_mask; /* the bits of a resource id that its client chose */
    const struct held_text* text;
    xcb_atom_t atoms[A_COUNT];
    xcb_window_t manager; /* the owner of CLIPBOARD_MANAGER while it is asked to save, else none */
    int fetched;          /* the manager's client has converted the text since it was asked */
    int saved;            /* the manager said it saved the text, and had fetched it */
    long long deadline;   /* of the manager's answer, or of its taking the CLIPBOARD once saved */
    unsigned served;      /* requests since the heap was last trimmed */
};

/* Events the server made have the high bit of their type clear; SendEvent sets it. */
static int sent_by_a_client(const xcb_generic_event_t* event)
{
    return (event->response_type & 0x80) != 0;
}

static xcb_window_t selection_owner(xcb_connection_t* c, xcb_atom_t selection)
{
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), NULL);
    xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    free(reply);
    return owner;
}

/* The server gives each client its own range of resource ids: two windows of one client share
 * the bits outside the mask. */
static int same_client(const struct x11_holder* h, xcb_window_t a, xcb_window_t b)
{
    return (a & ~h->client_mask) == (b & ~h->client_mask);
}

/* A server time for taking the selection: that of a property change on our own window. */
static xcb_timestamp_t server_time(struct x11_holder* h)
{
    xcb_change_property(h->c, XCB_PROP_MODE_APPEND, h->self, h->atoms[A_NET_WM_PID], h->atoms[A_CARDINAL], 32, 0, NULL);
    xcb_flush(h->c);
    xcb_generic_event_t* event;
    while ((event = xcb_wait_for_event(h->c))) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && !sent_by_a_client(event)
            && ((xcb_property_notify_event_t*)event)->window == h->self) {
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
}

static int is_text_target(const struct x11_holder* h, xcb_atom_t target)
{
    return target == h->atoms[A_UTF8_STRING] || target == XCB_ATOM_STRING || target == h->atoms[A_TEXT];
}

/* Stores `target` in `property` of `requestor`: the text targets only, each in one property.
 * Returns whether it was one of ours. */
static int convert(struct x11_holder* h, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property)
{
    xcb_connection_t* c = h->c;
    if (target == h->atoms[A_TARGETS]) {
        const xcb_atom_t offered[] = {h->atoms[A_TARGETS], h->atoms[A_TIMESTAMP], h->atoms[A_MULTIPLE],
            h->atoms[A_UTF8_STRING], XCB_ATOM_STRING, h->atoms[A_TEXT]};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, h->atoms[A_ATOM], 32,
            sizeof offered / sizeof offered[0], offered);
    } else if (target == h->atoms[A_TIMESTAMP]) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, h->atoms[A_INTEGER], 32, 1, &h->taken);
    } else if (is_text_target(h, target)) {
        /* Hexadecimal digits are the same bytes in UTF-8 and Latin-1; TEXT is answered as STRING. */
        const xcb_atom_t type = target == h->atoms[A_UTF8_STRING] ? h->atoms[A_UTF8_STRING] : XCB_ATOM_STRING;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, (uint32_t)h->text->length,
            h->text->bytes);
        if (h->manager != XCB_NONE && same_client(h, requestor, h->manager))
            h->fetched = 1;
    } else {
        return 0;
    }
    return 1;
}

/* MULTIPLE (ICCCM): the requestor's property lists (target, property) pairs; each is converted,
 * and a pair that cannot be keeps its place with its property replaced by None. Clipboard managers
 * save with it (xfsettingsd). `list` is the property as read. Returns whether the request could be
 * read at all. */
static int convert_multiple(struct x11_holder* h, xcb_window_t requestor, xcb_atom_t property,
    xcb_get_property_reply_t* list)
{
    if (!list || list->format != 32 || list->type != h->atoms[A_ATOM_PAIR] || list->bytes_after != 0)
        return 0;
    const uint32_t count = (uint32_t)xcb_get_property_value_length(list) / 4;
    const uint32_t used = count - count % 2;
    /* The reply's own buffer holds the list as it goes back. */
    xcb_atom_t* pairs = xcb_get_property_value(list);
    for (uint32_t i = 0; i < used; i += 2) {
        if (pairs[i + 1] == XCB_ATOM_NONE || pairs[i] == h->atoms[A_MULTIPLE]
            || !convert(h, requestor, pairs[i], pairs[i + 1]))
            pairs[i + 1] = XCB_ATOM_NONE;
    }
    if (used > 0)
        xcb_change_property(h->c, XCB_PROP_MODE_REPLACE, requestor, property, h->atoms[A_ATOM_PAIR], 32, used, pairs);
    return used > 0;
}

/* The property a request is answered in: obsolete requestors name none, and the target is the
 * property then. */
static xcb_atom_t property_of(const xcb_selection_request_event_t* request)
{
    return request->property != XCB_ATOM_NONE ? request->property : request->target;
}

/* Whether a request is for our CLIPBOARD as we own it: one older than our ownership is for an
 * earlier owner (ICCCM). */
static int is_ours(const struct x11_holder* h, const xcb_selection_request_event_t* request)
{
    const int earlier = request->time != XCB_CURRENT_TIME && (int32_t)(request->time - h->taken) < 0;
    return request->selection == h->atoms[A_CLIPBOARD] && request->owner == h->self && !earlier;
}

static int is_multiple(const struct x11_holder* h, const xcb_selection_request_event_t* request)
{
    return is_ours(h, request) && request->target == h->atoms[A_MULTIPLE] && request->property != XCB_ATOM_NONE;
}

/* `list`: for MULTIPLE, the reply that reads its list (freed here). */
static void serve_request(struct x11_holder* h, const xcb_selection_request_event_t* request,
    xcb_get_property_reply_t* list)
{
    const xcb_atom_t property = property_of(request);
    int done = 0;
    if (is_multiple(h, request))
        done = convert_multiple(h, request->requestor, property, list);
    else if (is_ours(h, request) && request->target != h->atoms[A_MULTIPLE])
        done = convert(h, request->requestor, request->target, property);
    free(list);
    answer(h->c, request, done ? property : XCB_ATOM_NONE);
    ++h->served;
}

char x11_take(const struct held_text* text, uint32_t previous_owner, struct x11_holder** holder)
{
    static struct x11_holder h;
    h.text = text;
    h.c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(h.c)) {
        xcb_disconnect(h.c);
        return TARNIK_ANSWER_NO_DISPLAY;
    }
    xcb_connection_t* c = h.c;
    xcb_intern_atom_cookie_t cookies[A_COUNT];
    for (int i = 0; i < A_COUNT; ++i)
        cookies[i] = xcb_intern_atom(c, 0, (uint16_t)strlen(atom_names[i]), atom_names[i]);
    for (int i = 0; i < A_COUNT; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], NULL);
        h.atoms[i] = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    h.client_mask = setup->resource_id_mask;
    if (!screen || h.atoms[A_CLIPBOARD] == XCB_ATOM_NONE) {
        xcb_disconnect(c);
        return TARNIK_ANSWER_NO_DISPLAY;
    }

    /* Someone else has the clipboard by now: a manager that saved the text, or a new copy. */
    const xcb_window_t owner = selection_owner(c, h.atoms[A_CLIPBOARD]);
    if (owner != XCB_NONE && owner != previous_owner) {
        xcb_disconnect(c);
        return TARNIK_ANSWER_NOTHING;
    }

    h.self = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, h.self, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
        XCB_CW_EVENT_MASK, &mask);
    /* Whose window it is, for whoever looks at the clipboard's owner. */
    const uint32_t pid = (uint32_t)getpid();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, h.self, h.atoms[A_NET_WM_PID], h.atoms[A_CARDINAL], 32, 1, &pid);
    static const char wm_class[] = TARNIK_HOLDER_NAME "\0" TARNIK_HOLDER_NAME;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, h.self, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class,
        wm_class);
    h.taken = server_time(&h);
    if (h.taken == XCB_CURRENT_TIME) {
        xcb_disconnect(c);
        return TARNIK_ANSWER_NO_DISPLAY;
    }
    xcb_set_selection_owner(c, h.self, h.atoms[A_CLIPBOARD], h.taken);
    if (selection_owner(c, h.atoms[A_CLIPBOARD]) != h.self) {
        xcb_disconnect(c);
        return TARNIK_ANSWER_NO_DISPLAY;
    }
    *holder = &h;
    return TARNIK_ANSWER_HOLDING;
}

enum { GOING_ON, ENDED };

/* One event from the server; `list` as for serve_request. */
static int handle(struct x11_holder* h, xcb_generic_event_t* event, xcb_get_property_reply_t* list)
{
    const uint8_t type = event->response_type & 0x7f;
    /* Selection requests and clears come from the server alone; a client may send one to make us
     * write to a window it names, or to let go of the clipboard. */
    if (sent_by_a_client(event) && type != XCB_SELECTION_NOTIFY) {
        free(list);
        return GOING_ON;
    }
    if (type == XCB_SELECTION_REQUEST) {
        serve_request(h, (xcb_selection_request_event_t*)event, list);
        return GOING_ON;
    }
    free(list);
    if (type == XCB_SELECTION_CLEAR && ((xcb_selection_clear_event_t*)event)->selection == h->atoms[A_CLIPBOARD]
        && selection_owner(h->c, h->atoms[A_CLIPBOARD]) != h->self) {
        /* Another program copied, or the manager took over; or whoever did went already, and
         * nobody owns it. */
        return ENDED;
    }
    if (type == XCB_SELECTION_NOTIFY && h->manager != XCB_NONE && !h->saved) {
        /* The manager's answer comes by SendEvent, as every SelectionNotify does; what the server
         * shows of it is that the manager's client fetched the text. */
        const xcb_selection_notify_event_t* notify = (xcb_selection_notify_event_t*)event;
        if (notify->requestor == h->self && notify->selection == h->atoms[A_CLIPBOARD_MANAGER]
            && notify->target == h->atoms[A_SAVE_TARGETS]) {
            h->saved = notify->property != XCB_ATOM_NONE && h->fetched;
            /* Saved: the manager takes the CLIPBOARD now, or once we are gone. Otherwise we go on
             * holding, and the manager's answer is heard no more. */
            h->deadline = h->saved ? holder_now_ms() + MANAGER_PATIENCE_MS : 0;
            if (!h->saved)
                h->manager = XCB_NONE;
        }
    }
    /* Errors (a requestor that went away) and the rest: nothing to do. */
    return GOING_ON;
}

/* Handles the events that have come, in their order, at most BATCH at a time. The lists of the
 * MULTIPLE requests among them are asked for together: one wait for the server instead of one
 * each. While it waits for a reply or to write, libxcb reads and keeps every event that comes; in
 * a flood that is the requests the clients have under way, some 80 bytes each, given back to the
 * system once the flood is over (see x11_serve). */
#define BATCH 256
static int handle_events(struct x11_holder* h)
{
    xcb_generic_event_t* events[BATCH];
    xcb_get_property_cookie_t lists[BATCH];
    char asked[BATCH];
    for (;;) {
        int count = 0;
        while (count < BATCH && (events[count] = xcb_poll_for_event(h->c)))
            ++count;
        if (count == 0)
            return GOING_ON;
        for (int i = 0; i < count; ++i) {
            const xcb_selection_request_event_t* request = (xcb_selection_request_event_t*)events[i];
            asked[i] = events[i]->response_type == XCB_SELECTION_REQUEST && is_multiple(h, request);
            if (asked[i])
                lists[i] = xcb_get_property(h->c, 0, request->requestor, request->property, h->atoms[A_ATOM_PAIR], 0,
                    MAX_PAIRS * 2);
        }
        int outcome = GOING_ON;
        for (int i = 0; i < count; ++i) {
            xcb_get_property_reply_t* list = asked[i] ? xcb_get_property_reply(h->c, lists[i], NULL) : NULL;
            if (outcome == GOING_ON)
                outcome = handle(h, events[i], list);
            else
                free(list);
            free(events[i]);
        }
        xcb_flush(h->c);
        if (outcome == ENDED)
            return ENDED;
    }
}

int x11_serve(struct x11_holder* h)
{
    xcb_connection_t* c = h->c;
    /* With a clipboard manager the text is handed over to it (the freedesktop ClipboardManager
     * protocol's SAVE_TARGETS, with no list of targets: all of them); it asks us for the text,
     * answers, and takes the CLIPBOARD. A manager that does not answer in time, refuses, or says
     * it saved without having fetched the text leaves the holder holding. */
    h->manager = selection_owner(c, h->atoms[A_CLIPBOARD_MANAGER]);
    if (h->manager != XCB_NONE) {
        xcb_delete_property(c, h->self, h->atoms[A_SAVED]);
        xcb_convert_selection(c, h->self, h->atoms[A_CLIPBOARD_MANAGER], h->atoms[A_SAVE_TARGETS], h->atoms[A_SAVED],
            h->taken);
        xcb_flush(c);
        h->deadline = holder_now_ms() + MANAGER_PATIENCE_MS;
    }
    for (;;) {
        if (handle_events(h) == ENDED || xcb_connection_has_error(c))
            break; /* the CLIPBOARD is another's, or the X server went away */
        int timeout = -1;
        if (h->deadline) {
            const long long left = h->deadline - holder_now_ms();
            if (left <= 0) {
                if (h->saved)
                    break;
                h->deadline = 0; /* no answer: go on holding */
                h->manager = XCB_NONE;
                continue;
            }
            timeout = (int)left;
        }
        /* What a flood of requests left in the heap goes back once a moment passed without one. */
        const int trim = h->served >= TRIM_AFTER && (timeout < 0 || timeout > IDLE_MS);
        struct pollfd wait = {xcb_get_file_descriptor(c), POLLIN, 0};
        const int ready = poll(&wait, 1, trim ? IDLE_MS : timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0 && trim) {
            malloc_trim(0);
            h->served = 0;
        }
    }
    xcb_disconnect(c);
    return TARNIK_STATUS_DONE;
}
