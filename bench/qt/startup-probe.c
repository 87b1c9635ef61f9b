/* Starts a program and reports how long it takes until its window is on the screen and, when
 * asked, until it owns the clipboard holding an expected text; then closes the window through
 * WM_DELETE_WINDOW and reports the program's peak resident memory and how long it took to end
 * after the close (ours waits for the holder that keeps the clipboard).
 *
 * Also how much processor time it took to get there: the program's threads', with that of the
 * processes named by --cpu-of (the X server and the window manager, which work for it) from its
 * start on. A start waits on other processes and on the scheduler; its processor time does not,
 * so it shows the work itself on a busy machine.
 *
 *   startup-probe [--clipboard TEXT] [--cpu-of PID]... -- PROGRAM [ARGS...]
 *   prints: <milliseconds> <peak RSS in KiB> <exit status> <milliseconds from close to exit>
 *           <processor milliseconds until shown>
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Processor time (ms) of every thread of `pid` so far, from the scheduler's statistics. */
static double cpu_ms(long pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/task", pid);
    DIR* tasks = opendir(path);
    if (!tasks)
        return 0;
    double total = 0;
    struct dirent* task;
    while ((task = readdir(tasks))) {
        if (task->d_name[0] == '.')
            continue;
        char stat_path[300];
        snprintf(stat_path, sizeof stat_path, "/proc/%ld/task/%s/schedstat", pid, task->d_name);
        FILE* f = fopen(stat_path, "r");
        unsigned long long ns = 0;
        if (f) {
            if (fscanf(f, "%llu", &ns) == 1)
                total += ns / 1e6;
            fclose(f);
        }
    }
    closedir(tasks);
    return total;
}

static long window_pid(Display* d, Window w, Atom pid_atom)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    long pid = -1;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data && count == 1 && format == 32)
        pid = (long)*(unsigned long*)data;
    if (data)
        XFree(data);
    return pid;
}

static int ignore_errors(Display* d, XErrorEvent* e)
{
    (void)d;
    (void)e;
    return 0; /* windows come and go while we look at them */
}

int main(int argc, char** argv)
{
    const char* expected = NULL;
    long helpers[8];
    int helper_count = 0;
    int first = 1;
    for (; first < argc; ++first) {
        if (strcmp(argv[first], "--clipboard") == 0 && first + 1 < argc)
            expected = argv[++first];
        else if (strcmp(argv[first], "--cpu-of") == 0 && first + 1 < argc && helper_count < 8)
            helpers[helper_count++] = strtol(argv[++first], NULL, 10);
        else if (strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
    }
    if (first >= argc) {
        fprintf(stderr, "usage: startup-probe [--clipboard TEXT] [--cpu-of PID]... -- PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "startup-probe: no display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    Window root = DefaultRootWindow(d);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False), landing = XInternAtom(d, "STARTUP_PROBE", False);
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);

    /* We own the clipboard first, so that the program taking it tells us (SelectionClear). */
    Window own = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, own, PropertyChangeMask);
    XSetSelectionOwner(d, clipboard, own, CurrentTime);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    double helpers_before = 0;
    for (int i = 0; i < helper_count; ++i)
        helpers_before += cpu_ms(helpers[i]);
    double start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[first], argv + first);
        _exit(127);
    }
    double shown = -1, copied = expected ? -1 : 0;
    Window window = None;
    int fd = ConnectionNumber(d);
    while (shown < 0 || copied < 0) {
        if (!XPending(d)) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) {
                fprintf(stderr, "startup-probe: nothing happened for 30 s\n");
                kill(child, SIGKILL);
                return 1;
            }
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == CreateNotify && e.xcreatewindow.parent == root) {
            Window created = e.xcreatewindow.window;
            XSelectInput(d, created, ExposureMask | StructureNotifyMask);
            /* It may have been shown before we asked to hear of it. */
            XWindowAttributes a;
            if (shown < 0 && XGetWindowAttributes(d, created, &a) && a.map_state == IsViewable
                && window_pid(d, created, pid_atom) == child) {
                shown = now_ms();
                window = created;
            }
        } else if (e.type == Expose && shown < 0 && window_pid(d, e.xexpose.window, pid_atom) == child) {
            shown = now_ms();
            window = e.xexpose.window;
        } else if (e.type == SelectionClear && e.xselectionclear.selection == clipboard) {
            XConvertSelection(d, clipboard, utf8, landing, own, CurrentTime);
        } else if (e.type == SelectionNotify && e.xselection.property == landing) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = NULL;
            XGetWindowProperty(d, own, landing, 0, 1024, True, AnyPropertyType, &type, &format, &count, &after, &data);
            if (data && expected && strlen(expected) == count && memcmp(data, expected, count) == 0)
                copied = now_ms();
            if (data)
                XFree(data);
            if (copied < 0) {
                fprintf(stderr, "startup-probe: the clipboard holds something else\n");
                kill(child, SIGKILL);
                return 1;
            }
        }
    }
    double ready = shown > copied ? shown : copied;
    double cpu = cpu_ms(child) - helpers_before;
    for (int i = 0; i < helper_count; ++i)
        cpu += cpu_ms(helpers[i]);

    XEvent close = {0};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = protocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long)delete_window;
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &close);
    XFlush(d);
    double closed = now_ms();
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) {
        perror("startup-probe: wait4");
        return 1;
    }
    double ended = now_ms();
    printf("%.2f %ld %d %.2f %.2f\n", ready - start, usage.ru_maxrss,
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ended - closed, cpu);
    XCloseDisplay(d);
    return 0;
}
