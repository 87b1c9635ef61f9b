/* X clients for the tests of the clipboard holder, speaking X with libxcb alone:
 *
 *   tarnik-hostile-x11 forge-clear OWNER
 *       sends the CLIPBOARD's owner a SelectionClear of its own (SendEvent), naming as the owner
 *       OWNER: "none" (0) or "holder" (the owner's own window)
 *   tarnik-hostile-x11 forge-request
 *       sends the CLIPBOARD's owner a SelectionRequest of its own (SendEvent) for the text into a
 *       property of this client's window, then asks for it as clients do; status 0 when only the
 *       real request was answered (the forged one left the property alone)
 *   tarnik-hostile-x11 burst CLIENTS REQUESTS AT_ONCE TEXT [multiple]
 *       CLIENTS connections at once, each asking REQUESTS times for the CLIPBOARD (UTF8_STRING,
 *       TARGETS, MULTIPLE and STRING in turn, or MULTIPLE only), AT_ONCE (at most 2000) at a time
 *       without waiting for the answers, and checks every answer: TEXT in the text targets. Prints {"asked":N,"answered":N,"right":N,"ms":N}; status 0 when
 *       every request was answered rightly within 100 seconds.
 */
#include <xcb/xcb.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Speaks raw X to whichever client owns the CLIPBOARD: it forges one event, or loads the owner
   from many connections at once. The burst works in slots: ask() sends a request and marks its
   slot, burst() polls the connections and hands each SelectionNotify to check(), which reads the
   properties back, judges them and frees the slot for the next ask(). The atoms, the expected text
   and the slot count are shared by all connections, so main() must set the text and the count, and
   burst() must intern the atoms, before the first ask(). */
static xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

/* Gives XCB_NONE both when nobody owns the selection and when the query itself fails, so callers
   can't tell the two apart. */
static xcb_window_t owner_of(xcb_connection_t* c, xcb_atom_t selection)
{
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), NULL);
    xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    free(reply);
    return owner;
}

/* Monotonic, so a change of the wall clock can't stretch or cut a deadline; only differences
   between two calls mean anything. */
static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static int forge_clear(const char* as)
{
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    const xcb_atom_t clipboard = intern(c, "CLIPBOARD");
    const xcb_window_t owner = owner_of(c, clipboard);
    if (owner == XCB_NONE) {
        fprintf(stderr, "nobody owns the CLIPBOARD\n");
        return 1;
    }
    /* SendEvent carries exactly 32 bytes and xcb reads that many from the pointer, while the clear
       event's struct is shorter. The union supplies the rest, and the memset keeps stack contents
       out of it. */
    union {
        xcb_selection_clear_event_t clear;
        char bytes[32];
    } event;
    memset(&event, 0, sizeof event);
    event.clear.response_type = XCB_SELECTION_CLEAR;
    event.clear.time = XCB_CURRENT_TIME;
    /* Any word other than "holder" counts as "none". */
    event.clear.owner = strcmp(as, "holder") == 0 ? owner : XCB_NONE;
    event.clear.selection = clipboard;
    /* With an empty event mask the server delivers the event to the client that created the
       window, whatever events it has selected. The checked form waits for the server's verdict, so
       the event has been handled before the disconnect. */
    xcb_void_cookie_t sent = xcb_send_event_checked(c, 0, owner, XCB_EVENT_MASK_NO_EVENT, event.bytes);
    xcb_generic_error_t* error = xcb_request_check(c, sent);
    if (error) {
        fprintf(stderr, "SendEvent failed: %d\n", error->error_code);
        return 1;
    }
    xcb_disconnect(c);
    return 0;
}

/* Returns 1 at the first SelectionNotify, a refusal included, and 0 once the deadline passes;
   other events are dropped. Each sleep lasts at most 100 ms, so the deadline is overrun by about
   that much at worst. */
static int wait_for_notify(xcb_connection_t* c, long long deadline)
{
    while (now_ms() < deadline) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            struct pollfd wait = {xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&wait, 1, 100);
            continue;
        }
        /* The top bit marks events that came through SendEvent, which is how selection owners
           answer: 31 arrives as 159, and 159 & 0x7f is 31 again. */
        const int notify = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
        free(event);
        if (notify)
            return 1;
    }
    return 0;
}

/* Uses two property names on one window, so that what the forged request caused can be told from
   the answer to the real one. */
static int forge_request(void)
{
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    const xcb_atom_t clipboard = intern(c, "CLIPBOARD"), utf8 = intern(c, "UTF8_STRING");
    const xcb_atom_t forged = intern(c, "TARNIK_FORGED"), real = intern(c, "TARNIK_REAL");
    const xcb_window_t owner = owner_of(c, clipboard);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    /* Never mapped: the window serves only as requestor and as a place for properties, for which
       an input-only one is enough. */
    xcb_create_window(c, 0, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
        NULL);
    union {
        xcb_selection_request_event_t request;
        char bytes[32];
    } event;
    memset(&event, 0, sizeof event);
    event.request.response_type = XCB_SELECTION_REQUEST;
    event.request.time = XCB_CURRENT_TIME;
    event.request.owner = owner;
    event.request.requestor = window;
    event.request.selection = clipboard;
    event.request.target = utf8;
    event.request.property = forged;
    xcb_send_event(c, 0, owner, XCB_EVENT_MASK_NO_EVENT, event.bytes);
    /* The real request comes after the forged one on the owner's queue. */
    xcb_convert_selection(c, window, clipboard, utf8, real, XCB_CURRENT_TIME);
    xcb_flush(c);
    if (!wait_for_notify(c, now_ms() + 10000)) {
        fprintf(stderr, "the real request was not answered\n");
        return 1;
    }
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c,
        xcb_get_property(c, 0, window, forged, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), NULL);
    /* Reading a property that doesn't exist gives a reply of type None, so any other type means
       that something was written there. The result doubles as the exit status. */
    const int written = reply && reply->type != XCB_ATOM_NONE;
    free(reply);
    if (written)
        fprintf(stderr, "the forged request was answered: the owner wrote into a window it was not asked by\n");
    xcb_disconnect(c);
    return written;
}

/* MAX_AT_ONCE sizes the per-slot arrays, so at_once must never exceed it; main() checks that
   before burst() runs. */
enum { KINDS = 4, MAX_AT_ONCE = 2000 };
static int at_once;

/* One connection and its slots. The atom arrays are shared, not owned: the same property names
   serve every client because each has its own window. */
struct client {
    xcb_connection_t* c;
    xcb_window_t window;
    xcb_atom_t* property; /* one property each for the requests under way */
    xcb_atom_t* pairs;    /* MULTIPLE's list */
    int kind[MAX_AT_ONCE]; /* -1: none under way */
    int asked, answered, right;
};

static xcb_atom_t clipboard, targets, utf8, multiple, atom_pair;
static xcb_atom_t properties[MAX_AT_ONCE], lists[MAX_AT_ONCE];
static const char* text;
static int multiple_only;

/* Sends one request from a free slot and records its kind there for check(). The kind follows the
   client's own count: with 5 asked before, 5 % 4 is 1, so TARGETS. It only queues the request; the
   caller flushes. */
static void ask(struct client* k, int slot)
{
    /* NULL stands for STRING, a predefined atom that has no variable to point to. */
    static const xcb_atom_t* const kinds[KINDS] = {&utf8, &targets, &multiple, NULL};
    const int kind = multiple_only ? 2 : k->asked % KINDS;
    const xcb_atom_t target = kinds[kind] ? *kinds[kind] : XCB_ATOM_STRING;
    if (target == multiple) {
        /* Two target and property pairs, the second with no property to write to. The list must be
           on the window before the conversion is requested, since the owner reads it from there. */
        const xcb_atom_t list[] = {utf8, k->property[slot], XCB_ATOM_STRING, XCB_ATOM_NONE};
        xcb_change_property(k->c, XCB_PROP_MODE_REPLACE, k->window, k->pairs[slot], atom_pair, 32, 4, list);
    }
    xcb_convert_selection(k->c, k->window, clipboard, target, target == multiple ? k->pairs[slot] : k->property[slot],
        XCB_CURRENT_TIME);
    k->kind[slot] = kind;
    ++k->asked;
}

/* Compares type, format, length and bytes. The read deletes the property, so a later request in
   the same slot can't pass on old data. It fetches 64 four-byte units, so only a text of up to 256
   bytes can match. */
static int has_text(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c,
        xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), NULL);
    const int right = reply && reply->type == type && reply->format == 8
        && (size_t)xcb_get_property_value_length(reply) == strlen(text)
        && memcmp(xcb_get_property_value(reply), text, strlen(text)) == 0;
    free(reply);
    return right;
}

/* Returns -1 when no slot matches, else the slot and the verdict in one number: slot 3 answered
   rightly gives 3 * 2 + 1 = 7, whose odd value tells the caller it was right. */
static int check(struct client* k, const xcb_selection_notify_event_t* notify)
{
    int slot = -1;
    for (int i = 0; i < at_once; ++i) {
        /* A refusal carries the property None, which equals none of the interned names. MULTIPLE
           is answered under its list's name, hence the second comparison. */
        if (k->kind[i] >= 0 && (notify->property == k->property[i] || notify->property == k->pairs[i]))
            slot = i;
    }
    if (slot < 0)
        return -1; /* refused, or not ours: counted as wrong by the caller */
    const int kind = k->kind[slot];
    int right = 0;
    if (kind == 0)
        right = has_text(k->c, k->window, k->property[slot], utf8);
    else if (kind == 3)
        right = has_text(k->c, k->window, k->property[slot], XCB_ATOM_STRING);
    else if (kind == 1) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(k->c,
            xcb_get_property(k->c, 1, k->window, k->property[slot], XCB_ATOM_ATOM, 0, 64), NULL);
        /* At least four atoms of 4 bytes each. A property of another type comes back with no
           value, so it fails here too. */
        right = reply && xcb_get_property_value_length(reply) >= 4 * 4;
        free(reply);
    } else {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(k->c,
            xcb_get_property(k->c, 1, k->window, k->pairs[slot], atom_pair, 0, 64), NULL);
        const xcb_atom_t* list = reply ? xcb_get_property_value(reply) : NULL;
        /* The list must come back as ask() wrote it, 4 atoms or 16 bytes; an owner marks a failed
           conversion by changing its pair. */
        right = reply && xcb_get_property_value_length(reply) == 16 && list[0] == utf8 && list[1] == k->property[slot]
            && list[2] == XCB_ATOM_STRING && list[3] == XCB_ATOM_NONE;
        free(reply);
        right = right && has_text(k->c, k->window, k->property[slot], utf8);
    }
    k->kind[slot] = -1;
    return slot * 2 + right;
}

static int burst(int clients, int requests)
{
    struct client* all = calloc((size_t)clients, sizeof *all);
    struct pollfd* waits = calloc((size_t)clients, sizeof *waits);
    if (!all || !waits)
        return 1;
    for (int i = 0; i < clients; ++i) {
        struct client* k = &all[i];
        k->c = xcb_connect(NULL, NULL);
        if (xcb_connection_has_error(k->c)) {
            fprintf(stderr, "no display for client %d\n", i);
            return 1;
        }
        if (i == 0) {
            clipboard = intern(k->c, "CLIPBOARD");
            targets = intern(k->c, "TARGETS");
            utf8 = intern(k->c, "UTF8_STRING");
            multiple = intern(k->c, "MULTIPLE");
            atom_pair = intern(k->c, "ATOM_PAIR");
            for (int s = 0; s < at_once; ++s) {
                char name[32];
                snprintf(name, sizeof name, "TARNIK_BURST_%d", s);
                properties[s] = intern(k->c, name);
                snprintf(name, sizeof name, "TARNIK_BURST_LIST_%d", s);
                lists[s] = intern(k->c, name);
            }
        }
        k->property = properties;
        k->pairs = lists;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(k->c)).data;
        k->window = xcb_generate_id(k->c);
        xcb_create_window(k->c, 0, k->window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, NULL);
        /* calloc left zeros, and 0 is a valid kind (UTF8_STRING), so free slots need marking. */
        for (int s = 0; s < at_once; ++s)
            k->kind[s] = -1;
        waits[i].fd = xcb_get_file_descriptor(k->c);
        waits[i].events = POLLIN;
    }
    const long long start = now_ms(), deadline = start + 100000;
    /* Fills the slots before any answer is read: with 10 requests and 4 at once, 4 go out here and
       the other 6 as slots come free. */
    for (int i = 0; i < clients; ++i) {
        for (int s = 0; s < at_once && all[i].asked < requests; ++s)
            ask(&all[i], s);
        xcb_flush(all[i].c);
    }
    int asked = 0, answered = 0, right = 0, done = 0;
    while (!done && now_ms() < deadline) {
        /* The timeout brings the loop back to its deadline even when nothing arrives. All clients
           are then looked at, not just those poll() reports, because check() waits for replies and
           xcb may queue events meanwhile. */
        poll(waits, (nfds_t)clients, 1000);
        done = 1;
        for (int i = 0; i < clients; ++i) {
            struct client* k = &all[i];
            xcb_generic_event_t* event;
            while ((event = xcb_poll_for_event(k->c))) {
                if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                    const int got = check(k, (xcb_selection_notify_event_t*)event);
                    ++k->answered;
                    /* The sign test matters: -1 % 2 is -1 in C, which would count a refusal as
                       right. */
                    if (got >= 0 && got % 2)
                        ++k->right;
                    if (got < 0) {
                        /* a refusal: its slot is the first one under way for that target */
                        for (int s = 0; s < at_once; ++s) {
                            if (k->kind[s] >= 0) {
                                k->kind[s] = -1;
                                break;
                            }
                        }
                    }
                }
                free(event);
            }
            for (int s = 0; s < at_once && k->asked < requests; ++s) {
                if (k->kind[s] < 0)
                    ask(k, s);
            }
            xcb_flush(k->c);
            /* Refusals count as answered, so they can't keep the loop running; they show up only
               in the total of right answers. */
            if (k->answered < requests)
                done = 0;
        }
    }
    for (int i = 0; i < clients; ++i) {
        asked += all[i].asked;
        answered += all[i].answered;
        right += all[i].right;
        xcb_disconnect(all[i].c);
    }
    printf("{\"asked\":%d,\"answered\":%d,\"right\":%d,\"ms\":%lld}\n", asked, answered, right, now_ms() - start);
    return right == clients * requests ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "forge-clear") == 0)
        return forge_clear(argv[2]);
    if (argc == 2 && strcmp(argv[1], "forge-request") == 0)
        return forge_request();
    if ((argc == 6 || argc == 7) && strcmp(argv[1], "burst") == 0) {
        at_once = atoi(argv[4]);
        /* Also stops a word that isn't a number, which atoi() turns into 0. */
        if (at_once < 1 || at_once > MAX_AT_ONCE)
            return 2;
        text = argv[5];
        multiple_only = argc == 7 && strcmp(argv[6], "multiple") == 0;
        return burst(atoi(argv[2]), atoi(argv[3]));
    }
    fprintf(stderr, "usage: tarnik-hostile-x11 forge-clear none|holder | forge-request | burst CLIENTS REQUESTS AT_ONCE TEXT [multiple]\n");
    return 2;
}
