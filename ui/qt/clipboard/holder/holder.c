/* get-my-tarnik-id-holder: keeps the HWID on the clipboard after the window has closed.
 *
 * A selection is served by the program that owns it, so the HWID would go with the window. The
 * window starts this program as it closes (in a session of its own, standard error on /dev/null)
 * and gives it the text as handoff.h says. The holder takes the clipboard only when nobody else
 * has it by then (a clipboard manager that saved the text, or a program that copied since, keeps
 * it), serves it as text, and ends when another program takes the clipboard, the display server
 * goes away, or on SIGTERM or SIGHUP. With WAYLAND_DISPLAY set it does so on Wayland (wayland.c),
 * and otherwise on the X display (x11.c), where it hands the text on to a clipboard manager where
 * one runs and ends once the manager has it. Once it holds the text, or has seen that it is not
 * to, it tells the window through the pipe that is its standard output and lets go of it. It
 * prints nothing, writes no file and keeps nothing but the text.
 *
 * Exit status (handoff.h): 0 ended as above or nothing to hold, 2 the input is not a text the
 * window puts on the clipboard, 3 no display or the clipboard refused.
 */
#define _GNU_SOURCE
#include "ui/qt/clipboard/holder/holder.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

/* "TEXT\nWINDOW\n" or "TEXT\n" or "TEXT"; anything else is refused whole. */
static int read_input(struct held_text* text, uint32_t* owner)
{
    char input[TARNIK_HANDOFF_MAX_INPUT + 1];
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
    if (i == 0 || i > TARNIK_HANDOFF_MAX_TEXT)
        return 0;
    memcpy(text->bytes, input, i);
    text->length = i;
    if (i == got)
        return 1;
    if (input[i++] != TARNIK_HANDOFF_END_OF_LINE)
        return 0;
    if (i == got)
        return 1;
    uint64_t window = 0;
    size_t digits = 0;
    for (; i < got && input[i] >= '0' && input[i] <= '9'; ++i, ++digits)
        window = window * 10 + (uint64_t)(input[i] - '0');
    if (digits == 0 || digits > TARNIK_HANDOFF_MAX_OWNER_DIGITS || window > UINT32_MAX)
        return 0;
    if (i < got && input[i] == TARNIK_HANDOFF_END_OF_LINE)
        ++i;
    if (i != got)
        return 0;
    *owner = (uint32_t)window;
    return 1;
}

/* Tells the window how the holder goes on, and lets go of its standard streams. The byte is
 * written only to a pipe, the window's: run by hand, the holder prints nothing. */
static void release_window(char answer)
{
    struct stat out;
    if (fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode)) {
        ssize_t n;
        do
            n = write(STDOUT_FILENO, &answer, 1);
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

int main(void)
{
    /* SIGTERM and SIGHUP end the holder by their default action; nothing is left to tidy. */
    signal(SIGPIPE, SIG_IGN);
    static struct held_text text;
    uint32_t owner = 0;
    if (!read_input(&text, &owner)) {
        release_window(TARNIK_ANSWER_BAD_INPUT);
        return TARNIK_STATUS_WRONG_INPUT;
    }
    const char* wayland = getenv("WAYLAND_DISPLAY");
    const int on_wayland = wayland && *wayland;
    struct x11_holder* x11 = NULL;
    struct wayland_holder* wl = NULL;
    const char answer = on_wayland ? wayland_take(&text, &wl) : x11_take(&text, owner, &x11);
    release_window(answer);
    switch (answer) {
    case TARNIK_ANSWER_HOLDING:
        return on_wayland ? wayland_serve(wl) : x11_serve(x11);
    case TARNIK_ANSWER_NOTHING:
        return TARNIK_STATUS_DONE;
    default:
        return TARNIK_STATUS_NO_DISPLAY;
    }
}
