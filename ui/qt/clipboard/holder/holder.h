/* The holder's parts: its entry and the hand-off with the window (holder.c), serving on X11
 * (x11.c) and serving on Wayland (wayland.c), and the clock of both (clock.c). Each serving part
 * takes the clipboard first, and returns what the entry tells the window; then it serves until its
 * end. Neither calls back into the entry. */
#pragma once

#include "ui/qt/ExitStatus.h"
#include "ui/qt/clipboard/handoff.h"

#include <stddef.h>
#include <stdint.h>

/* The monotonic clock in milliseconds, for the serving parts' deadlines. */
long long holder_now_ms(void);

/* What the window gave to keep. */
struct held_text {
    char bytes[TARNIK_HANDOFF_MAX_TEXT];
    size_t length;
};

/* Takes the X display's CLIPBOARD unless someone other than the window's `previous_owner` has it.
 * Returns the answer for the window (TARNIK_ANSWER_...); only with HOLDING is *holder set, for
 * x11_serve. `text` must last as long as the holder. */
struct x11_holder;
char x11_take(const struct held_text* text, uint32_t previous_owner, struct x11_holder** holder);
/* Serves until another program copies, a clipboard manager took the text over, or the server
 * goes. Returns the exit status. */
int x11_serve(struct x11_holder* holder);

/* The same on a Wayland compositor that offers wlroots' data-control protocol: the selection is
 * taken unless someone has it; served until another client copies or the compositor goes. */
struct wayland_holder;
char wayland_take(const struct held_text* text, struct wayland_holder** holder);
int wayland_serve(struct wayland_holder* holder);
