/* The hand-off between the window (KeptClipboard.cpp) and the holder that keeps its text on the
 * clipboard after it (holder/): what one gives and the other answers, and the text types both offer
 * on Wayland. C, so that the
 * holder's C and the window's C++ read the same definitions.
 *
 * The window starts the holder, found beside itself, with the text on its standard input and a
 * pipe as its standard output. The input is the text, a line break, and on X11 the window that
 * owned the CLIPBOARD for the program in decimal and a line break; the holder reads it to its end
 * and refuses anything else whole. It answers with one byte on the pipe, then lets go of it.
 */
#ifndef TARNIK_HANDOFF_H
#define TARNIK_HANDOFF_H

#define TARNIK_HOLDER_NAME "get-my-tarnik-id-holder"

/* The text: the HWID or a part of it that was selected, 1 to 32 upper-case hex digits. */
#define TARNIK_HANDOFF_MAX_TEXT 32
#define TARNIK_HANDOFF_END_OF_LINE '\n'
/* The owner's window is an X resource id: 32 bits, at most 10 decimal digits. */
#define TARNIK_HANDOFF_MAX_OWNER_DIGITS 10
#define TARNIK_HANDOFF_MAX_INPUT (TARNIK_HANDOFF_MAX_TEXT + 1 + TARNIK_HANDOFF_MAX_OWNER_DIGITS + 1)

/* The holder's one answer byte. */
enum {
    TARNIK_ANSWER_HOLDING = 'H',    /* it holds the text and serves it */
    TARNIK_ANSWER_NOTHING = 'N',    /* someone else has the clipboard: a manager that saved it, a new copy */
    TARNIK_ANSWER_NO_DISPLAY = 'D', /* no display, or the clipboard was refused */
    TARNIK_ANSWER_BAD_INPUT = 'I',  /* the input is not a text the window gives */
};

/* The text types offered on Wayland, by the window and by the holder: those X11 programs (through
 * Xwayland) and Qt ask for. The first is the one both read a selection's text in. */
#define TARNIK_UTF8_TEXT_TYPE "text/plain;charset=utf-8"
#define TARNIK_TEXT_TYPES TARNIK_UTF8_TEXT_TYPE, "text/plain", "UTF8_STRING", "STRING", "TEXT"

#endif
