/* A Secret Service that never answers: it owns org.freedesktop.secrets on the session bus and
 * drops every call addressed to it, so that a caller waits for as long as it lets itself.
 * Says "ready" on standard output once the name is its own; ends on SIGTERM. */
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

static GDBusMessage* DropCalls(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                               gpointer data) {
    (void)bus;
    (void)data;
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return NULL;
    }
    return message;
}

static void Acquired(GDBusConnection* bus, const gchar* name, gpointer data) {
    (void)bus;
    (void)name;
    (void)data;
    puts("ready");
    fflush(stdout);
}

static void Lost(GDBusConnection* bus, const gchar* name, gpointer data) {
    (void)bus;
    (void)data;
    fprintf(stderr, "silent keyring: cannot own %s\n", name);
    exit(1);
}

static gboolean Quit(gpointer loop) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
}

int main(void) {
    GError* error = NULL;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (bus == NULL) {
        fprintf(stderr, "silent keyring: no session bus: %s\n", error->message);
        return 1;
    }
    g_dbus_connection_add_filter(bus, DropCalls, NULL, NULL);
    GMainLoop* loop = g_main_loop_new(NULL, FALSE);
    g_unix_signal_add(SIGTERM, Quit, loop);
    g_bus_own_name_on_connection(bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 Acquired, Lost, NULL, NULL);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_object_unref(bus);
    return 0;
}
