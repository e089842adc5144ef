/* The plain host with a GLib main loop (the default context run until the input ends): its X connection and its commands are sources of the
 * process's default context, which the module's Qt runs from as well. */
#include <glib-unix.h>
#include <unistd.h>

#include "PlainHost.h"

static gboolean OnX(gint fd, GIOCondition condition, gpointer data) {
    (void)fd;
    (void)condition;
    HostHandleXEvents(data);
    return G_SOURCE_CONTINUE;
}

static gboolean OnCommands(gint fd, GIOCondition condition, gpointer data) {
    (void)fd;
    (void)condition;
    struct TPlainHost* host = data;
    HostReadCommands(host);
    return host->quit ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
    struct TPlainHost host;
    if (HostStart(&host, argc, argv) != 0) return 1;
    g_unix_fd_add(ConnectionNumber(host.display), G_IO_IN, OnX, &host);
    g_unix_fd_add(STDIN_FILENO, G_IO_IN | G_IO_HUP, OnCommands, &host);
    while (!host.quit) g_main_context_iteration(NULL, TRUE);
    XCloseDisplay(host.display);
    return 0;
}
