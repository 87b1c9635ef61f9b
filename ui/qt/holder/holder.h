/* What the holder's two halves share: the X11 one in holder.c, the Wayland one in wayland.c. */
#pragma once

#include <stddef.h>

enum { Done = 0, NoDisplay = 1, BadInput = 2 };

/* Tells the window how the holder goes on (one byte on the pipe that is its standard output:
 * Holding, Nothing to hold, no Display, bad Input) and lets go of its standard streams. */
void release_window(char state);

/* Keeps `text` as the selection of a Wayland compositor that offers wlroots' data-control
 * protocol, until another client copies or the compositor goes. Returns the exit status. */
int hold_on_wayland(const char* text, size_t length);
