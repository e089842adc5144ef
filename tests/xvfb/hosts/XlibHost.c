/* The plain host with an Xlib loop of its own: it waits on its X connection and its input with
 * select, and between its own events runs the default GLib context once, which is all the
 * module's Qt gets. */
#include <sys/select.h>
#include <unistd.h>

#include "PlainHost.h"

/* How long the loop sleeps when nothing of its own arrives: the module's events wait at most
 * this long. */
enum { IdleWaitUs = 10000 };

int main(int argc, char** argv) {
    struct TPlainHost host;
    if (HostStart(&host, argc, argv) != 0) return 1;
    const int x = ConnectionNumber(host.display);
    while (!host.quit) {
        HostHandleXEvents(&host);
        HostIterate();
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(STDIN_FILENO, &ready);
        FD_SET(x, &ready);
        struct timeval wait = {0, IdleWaitUs};
        if (select(x + 1, &ready, NULL, NULL, &wait) > 0 && FD_ISSET(STDIN_FILENO, &ready))
            HostReadCommands(&host);
    }
    XCloseDisplay(host.display);
    return 0;
}
