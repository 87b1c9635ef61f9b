/* A clipboard manager just large enough for the tests (freedesktop ClipboardManager): it owns
 * CLIPBOARD_MANAGER, and when a program that is ending asks it to SAVE_TARGETS, it takes the
 * CLIPBOARD's text from that program, answers, and from then on owns the CLIPBOARD itself.
 * Reports {"event":"ready"} once it is the manager and {"event":"saved","text":...} once it has
 * taken a text over (the tests save plain hexadecimal texts only). A manager that fails:
 * --silent never answers SAVE_TARGETS, --refuse answers that nothing was saved, --lie answers
 * that it saved without having fetched anything; each reports {"event":"asked"}.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Display* d;
static Atom clipboard, manager, save_targets, targets, utf8, landing;

static void answer(const XSelectionRequestEvent* request, Atom property)
{
    XEvent reply = {0};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request->requestor;
    reply.xselection.selection = request->selection;
    reply.xselection.target = request->target;
    reply.xselection.property = property;
    reply.xselection.time = request->time;
    XSendEvent(d, request->requestor, False, NoEventMask, &reply);
    XFlush(d);
}

int main(int argc, char** argv)
{
    const int silent = argc > 1 && strcmp(argv[1], "--silent") == 0;
    const int refuse = argc > 1 && strcmp(argv[1], "--refuse") == 0;
    const int lie = argc > 1 && strcmp(argv[1], "--lie") == 0;
    d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "clipboard-manager: no display\n");
        return 1;
    }
    clipboard = XInternAtom(d, "CLIPBOARD", False);
    manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    save_targets = XInternAtom(d, "SAVE_TARGETS", False);
    targets = XInternAtom(d, "TARGETS", False);
    utf8 = XInternAtom(d, "UTF8_STRING", False);
    landing = XInternAtom(d, "CLIPBOARD_MANAGER_DATA", False);
    Window self = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, manager, self, CurrentTime);
    if (XGetSelectionOwner(d, manager) != self) {
        fprintf(stderr, "clipboard-manager: another manager runs\n");
        return 1;
    }
    printf("{\"event\":\"ready\"}\n");
    fflush(stdout);

    XSelectionRequestEvent pending = {0};
    unsigned char* saved = NULL;
    unsigned long saved_length = 0;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionRequest) {
            XSelectionRequestEvent* r = &e.xselectionrequest;
            if (r->selection == manager && r->target == save_targets && (silent || refuse || lie)) {
                printf("{\"event\":\"asked\"}\n");
                fflush(stdout);
                if (refuse)
                    answer(r, None);
                else if (lie)
                    answer(r, r->property);
            } else if (r->selection == manager && r->target == save_targets) {
                pending = *r;
                XConvertSelection(d, clipboard, utf8, landing, self, CurrentTime);
            } else if (r->selection == clipboard && saved && r->target == targets) {
                Atom offered[] = {targets, utf8};
                XChangeProperty(d, r->requestor, r->property, XA_ATOM, 32, PropModeReplace,
                    (unsigned char*)offered, 2);
                answer(r, r->property);
            } else if (r->selection == clipboard && saved && r->target == utf8) {
                XChangeProperty(d, r->requestor, r->property, utf8, 8, PropModeReplace, saved, (int)saved_length);
                answer(r, r->property);
            } else {
                answer(r, None);
            }
        } else if (e.type == SelectionNotify && e.xselection.selection == clipboard && pending.requestor) {
            Atom type;
            int format;
            unsigned long after;
            if (saved)
                XFree(saved);
            saved = NULL;
            saved_length = 0;
            if (e.xselection.property == landing)
                XGetWindowProperty(d, self, landing, 0, 65536, True, AnyPropertyType, &type, &format, &saved_length,
                &after, &saved);
            answer(&pending, saved ? pending.property : None);
            memset(&pending, 0, sizeof pending);
            if (saved) {
                XSetSelectionOwner(d, clipboard, self, CurrentTime);
                printf("{\"event\":\"saved\",\"text\":\"%.*s\"}\n", (int)saved_length, (const char*)saved);
                fflush(stdout);
            }
        }
    }
}
