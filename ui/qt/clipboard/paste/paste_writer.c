#define _GNU_SOURCE
#include "ui/qt/clipboard/paste/paste_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* write(2) without SIGPIPE: the signal is blocked on this thread meanwhile, and one it raised is
 * taken back before it is unblocked. The window leaves SIGPIPE as it is for the rest of Qt. */
static ssize_t write_quietly(int fd, const char* bytes, size_t length)
{
    sigset_t pipe_signal, previous, pending;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    sigpending(&pending);
    const int was_pending = sigismember(&pending, SIGPIPE);
    ssize_t n;
    do
        n = write(fd, bytes, length);
    while (n < 0 && errno == EINTR);
    const int error = errno;
    if (n < 0 && error == EPIPE && !was_pending) {
        const struct timespec none = {0, 0};
        while (sigtimedwait(&pipe_signal, NULL, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, NULL);
    errno = error;
    return n;
}

static void end(struct tarnik_pastes* pastes, struct tarnik_paste* paste)
{
    if (pastes->ready >= 0)
        epoll_ctl(pastes->ready, EPOLL_CTL_DEL, paste->fd, NULL);
    close(paste->fd);
    free(paste->bytes);
    *paste = (struct tarnik_paste){.fd = -1};
}

/* Writes what the descriptor takes now. Returns whether the paste is over, done or failed. */
static int write_more(struct tarnik_paste* paste)
{
    while (paste->written < paste->length) {
        const ssize_t n = write_quietly(paste->fd, paste->bytes + paste->written, paste->length - paste->written);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (n <= 0)
            return 1; /* a reader that went away */
        paste->written += (size_t)n;
    }
    return 1;
}

int tarnik_pastes_open(struct tarnik_pastes* pastes)
{
    for (size_t i = 0; i < TARNIK_PASTES_AT_ONCE; ++i)
        pastes->places[i] = (struct tarnik_paste){.fd = -1};
    pastes->ready = epoll_create1(EPOLL_CLOEXEC);
    return pastes->ready >= 0 ? 0 : -1;
}

void tarnik_pastes_close(struct tarnik_pastes* pastes)
{
    for (size_t i = 0; i < TARNIK_PASTES_AT_ONCE; ++i) {
        if (pastes->places[i].fd >= 0)
            end(pastes, &pastes->places[i]);
    }
    if (pastes->ready >= 0)
        close(pastes->ready);
    pastes->ready = -1;
}

int tarnik_pastes_start(struct tarnik_pastes* pastes, int fd, const char* text, size_t length)
{
    struct tarnik_paste paste = {fd, NULL, length, 0, now_ms() + TARNIK_PASTE_PATIENCE_MS};
    /* The descriptor's flag is shared with the client's own copy; a client that passed one
     * without O_NONBLOCK has closed its copy or reads it, and never writes it. */
    const int flags = fcntl(fd, F_GETFL);
    paste.bytes = flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 ? malloc(length ? length : 1) : NULL;
    if (!paste.bytes) {
        close(fd);
        return 0;
    }
    memcpy(paste.bytes, text, length);
    /* Done at once; or full, with no means to wait for it: dropped. */
    if (write_more(&paste) || pastes->ready < 0) {
        close(fd);
        free(paste.bytes);
        return 0;
    }
    /* The descriptor is full: the paste waits in a free place, or in that of the oldest one. */
    struct tarnik_paste* place = &pastes->places[0];
    for (size_t i = 0; i < TARNIK_PASTES_AT_ONCE; ++i) {
        if (pastes->places[i].fd < 0) {
            place = &pastes->places[i];
            break;
        }
        if (pastes->places[i].deadline < place->deadline)
            place = &pastes->places[i];
    }
    const int dropped = place->fd >= 0;
    if (dropped)
        end(pastes, place);
    struct epoll_event wanted = {.events = EPOLLOUT, .data.ptr = place};
    if (epoll_ctl(pastes->ready, EPOLL_CTL_ADD, fd, &wanted) != 0) {
        close(fd);
        free(paste.bytes);
        return dropped;
    }
    *place = paste;
    return dropped;
}

int tarnik_pastes_go_on(struct tarnik_pastes* pastes)
{
    if (pastes->ready >= 0) {
        struct epoll_event ready[TARNIK_PASTES_AT_ONCE];
        int count;
        do
            count = epoll_wait(pastes->ready, ready, TARNIK_PASTES_AT_ONCE, 0);
        while (count < 0 && errno == EINTR);
        for (int i = 0; i < count; ++i) {
            struct tarnik_paste* paste = ready[i].data.ptr;
            if (paste->fd >= 0 && write_more(paste))
                end(pastes, paste);
        }
    }
    const long long now = now_ms();
    int dropped = 0;
    for (size_t i = 0; i < TARNIK_PASTES_AT_ONCE; ++i) {
        if (pastes->places[i].fd >= 0 && pastes->places[i].deadline <= now) {
            end(pastes, &pastes->places[i]);
            ++dropped;
        }
    }
    return dropped;
}

int tarnik_pastes_fd(const struct tarnik_pastes* pastes)
{
    return pastes->ready;
}

int tarnik_pastes_timeout(const struct tarnik_pastes* pastes)
{
    long long first = -1;
    for (size_t i = 0; i < TARNIK_PASTES_AT_ONCE; ++i) {
        const struct tarnik_paste* paste = &pastes->places[i];
        if (paste->fd >= 0 && (first < 0 || paste->deadline < first))
            first = paste->deadline;
    }
    if (first < 0)
        return -1;
    const long long left = first - now_ms();
    return left <= 0 ? 0 : (int)left;
}
