/*
 * Runs one X window that a loaded module fills, steered by text commands and answering in text.
 * HostStart must succeed before the other calls, since it fills the struct they share: display,
 * window, atoms, module handle and the unfinished input. From then on the caller's loop feeds
 * HostReadCommands, which cuts input into lines and runs each one, and HostHandleXEvents, which
 * hands close requests down to the child windows. The module's own work happens on the default
 * GLib context, so it advances only while something iterates that context.
 */
#include "PlainHost.h"

#include <X11/Xutil.h>
#include <dlfcn.h>
#include <glib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <uchar.h>
#include <unistd.h>

#include "host/bstr.h"

/* HostValue goes out through CallProc, and the callbacks print whatever number they are given, so
   the test looks for "SetLibOpen 7" and "ResetLibOpen 7". */
enum { HostValue = 7, StartWidth = 640, StartHeight = 400, PaintWaitMs = 10000 };

typedef void (*TCallProc)(const char16_t*, uintptr_t, int32_t, int32_t, const char16_t*,
                          const char16_t*, const char16_t*, const char16_t*);
typedef void (*TNewPosition)(void);

/* Default visibility keeps the symbol exported even in a build that hides symbols. The flush
   matters because stdout is a pipe under the test and would otherwise hold the line back in its
   buffer. */
__attribute__((visibility("default"))) void SetLibOpen(int32_t value) {
    printf("SetLibOpen %d\n", value);
    fflush(stdout);
}

__attribute__((visibility("default"))) void ResetLibOpen(int32_t value) {
    printf("ResetLibOpen %d\n", value);
    fflush(stdout);
}

/* Errors of requests about windows that went meanwhile are expected; nothing else is asked. */
static int IgnoreErrors(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    /* Xlib ignores the value; what counts is returning at all, since the default handler prints
       the error and ends the process. */
    return 0;
}

/* Monotonic, so setting the wall clock cannot bend a measured interval. 2 s and 500000000 ns give
   2500.0. */
static double NowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Scans the status text line by line; a line that doesn't match leaves kib alone, so the result is
   -1 when the file can't be opened or has no VmRSS line. */
static long ResidentKiB(void) {
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (status != NULL && fgets(line, sizeof line, status) != NULL)
        if (sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    if (status != NULL) fclose(status);
    return kib;
}

/* The children of the top-level window, the module's windows; the caller frees the list. */
static Window* Children(struct TPlainHost* host, unsigned* count) {
    Window root, parent, *children = NULL;
    *count = 0;
    /* A failed query leaves the list NULL and the count 0, so callers can loop without a check and
       need only guard XFree. */
    if (!XQueryTree(host->display, host->window, &root, &parent, &children, count)) *count = 0;
    return children;
}

/* A child shows something other than the host's black background where the module paints its
 * window colour. */
static int Painted(struct TPlainHost* host) {
    unsigned count = 0;
    Window* children = Children(host, &count);
    int painted = 0;
    for (unsigned i = 0; i < count && !painted; ++i) {
        XWindowAttributes a;
        /* XGetImage on a window that isn't viewable is an X error, so children not yet mapped are
           passed over until a later poll. */
        if (!XGetWindowAttributes(host->display, children[i], &a) || a.map_state != IsViewable)
            continue;
        /* One pixel at the centre is enough: for a 640x400 child that is 320,200. */
        XImage* image = XGetImage(host->display, children[i], a.width / 2, a.height / 2, 1, 1,
                                  AllPlanes, ZPixmap);
        if (image != NULL) {
            painted = XGetPixel(image, 0, 0) != BlackPixel(host->display, DefaultScreen(host->display));
            XDestroyImage(image);
        }
    }
    if (children != NULL) XFree(children);
    return painted;
}

/* dlsym's address as a function pointer: copied, since C has no cast from object pointers to
 * function pointers. */
static TCallProc FindCallProc(struct TPlainHost* host) {
    TCallProc f = NULL;
    void* symbol = dlsym(host->module, "CallProc");
    memcpy(&f, &symbol, sizeof f);
    return f;
}

static TNewPosition FindNewPosition(struct TPlainHost* host) {
    TNewPosition f = NULL;
    void* symbol = dlsym(host->module, "NewPosition");
    memcpy(&f, &symbol, sizeof f);
    return f;
}

/* With an empty event mask the server delivers the event to the client that created the window. A
   message to the top-level therefore comes back to this program, and one to a child goes to the
   connection that made that child. */
static void SendDelete(struct TPlainHost* host, Window to) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = host->protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)host->deleteWindow;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(host->display, to, False, NoEventMask, &event);
}

int HostStart(struct TPlainHost* host, int argc, char** argv) {
    memset(host, 0, sizeof *host);
    if (argc < 2) {
        fprintf(stderr, "usage: %s MODULE\n", argv[0]);
        return 1;
    }
    host->display = XOpenDisplay(NULL);
    if (host->display == NULL) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    /* The handler is process-wide, so it also covers errors on other Xlib connections in this
       process while it stays installed. */
    XSetErrorHandler(IgnoreErrors);
    const int screen = DefaultScreen(host->display);
    host->window = XCreateSimpleWindow(host->display, RootWindow(host->display, screen), 10, 10,
                                       StartWidth, StartHeight, 0, BlackPixel(host->display, screen),
                                       BlackPixel(host->display, screen));
    XStoreName(host->display, host->window, "Plain host");
    host->protocols = XInternAtom(host->display, "WM_PROTOCOLS", False);
    host->deleteWindow = XInternAtom(host->display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(host->display, host->window, &host->deleteWindow, 1);
    XSelectInput(host->display, host->window, StructureNotifyMask);
    XMapWindow(host->display, host->window);
    XEvent event;
    /* Waits for the map to take effect, so the "window" line below, which the test waits for, is
       printed only once the window is mapped and the module loaded. */
    do XWindowEvent(host->display, host->window, StructureNotifyMask, &event);
    while (event.type != MapNotify);

    host->module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (host->module == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    printf("window %lu\n", (unsigned long)host->window);
    fflush(stdout);
    return 0;
}

void HostHandleXEvents(struct TPlainHost* host) {
    /* Drains the queue completely: events Xlib has already read into memory no longer make the
       connection readable, so a loop waiting on the descriptor would not wake for them. */
    while (XPending(host->display) > 0) {
        XEvent event;
        XNextEvent(host->display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == host->protocols &&
            (Atom)event.xclient.data.l[0] == host->deleteWindow) {
            unsigned count = 0;
            Window* children = Children(host, &count);
            /* Each close request goes to every child, so two requests with two children make four
               messages. */
            for (unsigned i = 0; i < count; ++i) SendDelete(host, children[i]);
            if (children != NULL) XFree(children);
            XFlush(host->display);
        }
    }
}

/* Goes on until an iteration dispatches nothing, so a burst of ready sources is handled in one
   call, without blocking. */
void HostIterate(void) {
    while (g_main_context_iteration(NULL, FALSE)) {
    }
}

static void Open(struct TPlainHost* host) {
    const TCallProc callProc = FindCallProc(host);
    char16_t* caption = SysAllocString(u"Etiquetas");
    const long before = ResidentKiB();
    /* The clock starts before CallProc, so the printed time covers the call itself as well as the
       wait for paint. */
    const double start = NowMs();
    callProc(caption, (uintptr_t)host->window, HostValue, 0, NULL, NULL, NULL, NULL);
    SysFreeString(caption);
    /* Both event sources must be served here, because the caller's loop is stalled until this
       returns. After PaintWaitMs the wait ends and the "opened" line is printed all the same. */
    while (!Painted(host) && NowMs() - start < PaintWaitMs) {
        HostHandleXEvents(host);
        g_main_context_iteration(NULL, FALSE);
    }
    printf("opened %.1f %ld %ld\n", NowMs() - start, before, ResidentKiB());
    fflush(stdout);
}

static void HostCommand(struct TPlainHost* host, const char* line) {
    unsigned width = 0, height = 0;
    if (strncmp(line, "open", 4) == 0) {
        Open(host);
    } else if (sscanf(line, "resize %u %u", &width, &height) == 2) {
        XResizeWindow(host->display, host->window, width, height);
        /* The round trip ensures the server has processed the request before the answer. A window
           manager may still apply the size later, so the test polls the geometry. */
        XSync(host->display, False);
        puts("resized");
    } else if (strncmp(line, "newposition", 11) == 0) {
        FindNewPosition(host)();
        puts("done");
    } else if (strncmp(line, "geometry", 8) == 0) {
        XWindowAttributes a;
        XGetWindowAttributes(host->display, host->window, &a);
        printf("geometry %d %d\n", a.width, a.height);
        unsigned count = 0;
        Window* children = Children(host, &count);
        /* XQueryTree lists children from bottom to top, so the last "child" line is the topmost
           window. The closing "end" tells the reader where a list of varying length stops. */
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes c;
            if (XGetWindowAttributes(host->display, children[i], &c))
                printf("child %d %d %d %d\n", c.x, c.y, c.width, c.height);
        }
        if (children != NULL) XFree(children);
        puts("end");
    } else if (strncmp(line, "focus", 5) == 0) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(host->display, &focus, &revert);
        unsigned count = 0;
        Window* children = Children(host, &count);
        int in = 0;
        /* Only direct children are compared; focus on a window nested deeper, or on the top-level
           itself, counts as "focus out". */
        for (unsigned i = 0; i < count; ++i) in = in || children[i] == focus;
        if (children != NULL) XFree(children);
        puts(in ? "focus in" : "focus out");
    } else if (strncmp(line, "delete", 6) == 0) {
        SendDelete(host, host->window);
        SendDelete(host, host->window);
        /* Pushes both messages out now; they are passed on to the children when HostHandleXEvents
           next reads them, after "sent" is printed. */
        XFlush(host->display);
        puts("sent");
    } else if (strncmp(line, "quit", 4) == 0) {
        host->quit = 1;
    } else {
        printf("unknown command %s", line);
    }
    fflush(stdout);
}

void HostReadCommands(struct TPlainHost* host) {
    /* One byte is kept back for the terminator that strchr and strlen depend on. */
    const size_t room = sizeof host->pending - 1 - host->pendingLength;
    const ssize_t got = read(STDIN_FILENO, host->pending + host->pendingLength, room);
    if (got <= 0) {
        host->quit = 1;
        return;
    }
    host->pendingLength += (size_t)got;
    host->pending[host->pendingLength] = '\0';
    char* start = host->pending;
    for (char* end; (end = strchr(start, '\n')) != NULL; start = end + 1) {
        *end = '\0';
        HostCommand(host, start);
        /* A command's round trips can pull events into Xlib's queue, so they are handled here
           rather than left for the next wake-up. */
        HostHandleXEvents(host);
    }
    /* Keeps the unfinished tail for the next read: "open\nres" runs "open", then moves "res" to
       the front with length 3. The regions may overlap, hence memmove, and the extra byte carries
       the terminator along. */
    host->pendingLength = strlen(start);
    memmove(host->pending, start, host->pendingLength + 1);
}
