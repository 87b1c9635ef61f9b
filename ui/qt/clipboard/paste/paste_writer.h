/* The pastes of a Wayland selection we own, written by the window's Wayland module and by the
 * holder alike. Each paste is a descriptor (a pipe, as a rule) that the pasting client reads, and
 * any client of the session may ask: one that never reads what it asked for, or that filled its
 * pipe beforehand, must keep nobody waiting. So none is waited on: the text is written without
 * blocking, what does not fit waits until the descriptor takes it, and a paste that has not gone
 * within TARNIK_PASTE_PATIENCE_MS, or one more than TARNIK_PASTES_AT_ONCE under way (the oldest),
 * is dropped.
 *
 * The owner's event loop watches one descriptor (tarnik_pastes_fd: readable when a paste can go
 * on) and one deadline (tarnik_pastes_timeout), and calls tarnik_pastes_go_on when either comes.
 * A reader that went away costs no SIGPIPE, whatever the process does with that signal.
 */
#ifndef TARNIK_PASTE_WRITER_H
#define TARNIK_PASTE_WRITER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TARNIK_PASTE_PATIENCE_MS 5000
#define TARNIK_PASTES_AT_ONCE 32

struct tarnik_paste {
    int fd; /* -1: a free place */
    char* bytes;
    size_t length;
    size_t written;
    long long deadline; /* CLOCK_MONOTONIC, in milliseconds */
};

struct tarnik_pastes {
    int ready; /* epoll: readable when a paste under way can go on; -1 without one */
    struct tarnik_paste places[TARNIK_PASTES_AT_ONCE];
};

/* Before any other call. Without the means to wait (no epoll), each paste gets what its
 * descriptor takes at once and no more. Returns 0, or -1 with errno set. */
int tarnik_pastes_open(struct tarnik_pastes* pastes);
/* Drops every paste under way and lets go of what was opened. */
void tarnik_pastes_close(struct tarnik_pastes* pastes);

/* Writes `length` bytes of `text` to `fd`, now as far as it takes them, the rest later; `fd` is
 * ours from here on, and closed once the paste is over. The text is copied. Returns the number of
 * pastes dropped to make room (0 or 1). */
int tarnik_pastes_start(struct tarnik_pastes* pastes, int fd, const char* text, size_t length);
/* Goes on with each paste its descriptor lets, and drops those past their deadline. Returns the
 * number dropped. */
int tarnik_pastes_go_on(struct tarnik_pastes* pastes);

/* What the event loop waits for: this descriptor to be readable (-1: nothing to watch), or the
 * milliseconds returned to pass (-1: no paste is under way). */
int tarnik_pastes_fd(const struct tarnik_pastes* pastes);
int tarnik_pastes_timeout(const struct tarnik_pastes* pastes);

#ifdef __cplusplus
}
#endif

#endif
