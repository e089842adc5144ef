/* A host that is no Qt program, in plain C on Xlib: one top-level X window, the module loaded
 * with dlopen, the two callbacks exported from the executable. What drives its event loop is
 * each program's own (GlibHost.c, XlibHost.c); the rest is shared here.
 *
 * It reads one command a line on standard input and answers on standard output:
 *   open               CallProc into the window, then runs the loop until the module's window
 *                      is painted: "opened MS RSS_BEFORE_KIB RSS_AFTER_KIB"
 *   resize W H         asks for a new size of the top-level window: "resized"
 *   newposition        NewPosition: "done"
 *   geometry           "geometry W H" of the top-level and "child X Y W H" for each child
 *   focus              "focus in" when the keyboard is with one of the module's windows,
 *                      else "focus out"
 *   delete             a WM_DELETE_WINDOW to the top-level, twice, as a window manager sends
 *                      it for a double click on the close button: "sent"
 *   quit               ends the program
 * A WM_DELETE_WINDOW that reaches the top-level is passed to each child, the module's window,
 * as the host closes the pages it holds. The callbacks print "SetLibOpen N", "ResetLibOpen N". */
#ifndef PLAIN_HOST_H
#define PLAIN_HOST_H

#include <X11/Xlib.h>

struct TPlainHost {
    Display* display;
    Window window;
    Atom protocols;
    Atom deleteWindow;
    void* module;
    int quit;
    char pending[512]; /* a command line read in part */
    size_t pendingLength;
};

/* Opens the display, maps the window and loads the module named by argv[1]; 0 on success. */
int HostStart(struct TPlainHost* host, int argc, char** argv);
/* Handles every X event that has arrived for the host's own window. */
void HostHandleXEvents(struct TPlainHost* host);
/* Reads what standard input holds now (one read, which does not wait when called once input is
 * ready) and runs each whole command line in it; sets host->quit on "quit" or at its end. */
void HostReadCommands(struct TPlainHost* host);
/* Runs the process's default GLib context once without waiting: what the loop of each host
 * does for the module between its own events. */
void HostIterate(void);

#endif
