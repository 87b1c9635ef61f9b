/* The exit statuses of the Linux window (Startup.h) and of its clipboard holder (clipboard/holder/):
 * the same numbers for both. C, so that the holder's C and the window's C++ read the same ones. */
#ifndef TARNIK_QT_EXIT_STATUS_H
#define TARNIK_QT_EXIT_STATUS_H

enum {
    TARNIK_STATUS_DONE = 0,
    TARNIK_STATUS_FAILED = 1,
    TARNIK_STATUS_WRONG_INPUT = 2, /* the window: a wrong argument; the holder: input it refuses */
    TARNIK_STATUS_NO_DISPLAY = 3,
};

#endif
