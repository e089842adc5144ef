/*
 * Starts a secret service as a child process on the test's session bus and drives it over D-Bus,
 * libsecret and secret-tool. Both constructors first make sure that the bus answers and the
 * service name is free, then start their program and wait for a sign that it is ready. Failures
 * there are kept as text in FUnavailable instead of being thrown, so a test has to look at
 * Unavailable() before it uses the object. Every wait is bounded by StartMs, and both destructors
 * end their child through Stop.
 */
#include "KeyringDaemon.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "Certificates.h"

namespace TestSupport {

namespace {

constexpr int StartMs = 10000;
constexpr int PollMs = 50;
constexpr const char* SecretsName = "org.freedesktop.secrets";
// Used twice: it creates the login keyring at start and opens it again in UnlockDefaultCollection,
// so both must use the same text.
constexpr const char* UnlockPassword = "test-keyring-password";

// Whether a program owns `name` on the session bus; false, with `error` set, when the bus
// cannot be asked.
bool NameHasOwner(const char* name, std::string& error) {
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    if (bus == nullptr) {
        error = raw != nullptr ? raw->message : "no session bus";
        if (raw != nullptr) g_error_free(raw);
        return false;
    }
    // The question goes to the bus itself, not to the name's owner, so asking neither starts a
    // service nor waits on one that hangs.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        StartMs, nullptr, &raw);
    // Drops only this function's reference; GLib shares one session connection within the process.
    g_object_unref(bus);
    if (reply == nullptr) {
        error = raw != nullptr ? raw->message : "the bus did not answer";
        if (raw != nullptr) g_error_free(raw);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

// Why a keyring of the test's own cannot take the bus name; empty when it can.
std::string WhyNoBusName() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return "no session bus (ctest runs this test under dbus-run-session)";
    std::string error;
    // A false result has two meanings, so the error text is looked at next to tell a free name
    // from a bus that failed.
    if (NameHasOwner(SecretsName, error))
        return "a keyring already answers on this session bus; this test needs its own";
    if (!error.empty()) return "the session bus does not answer: " + error;
    return {};
}

// Ends a program the test started, by its process id.
void Stop(QProcess* process) {
    // Covers a constructor that gave up before it made a process, and a child that has already
    // ended.
    if (process == nullptr || process->state() == QProcess::NotRunning) return;
    process->terminate();
    // A child that ignores the polite request for ten seconds is killed, and the second wait reaps
    // it.
    if (!process->waitForFinished(StartMs)) {
        process->kill();
        process->waitForFinished(StartMs);
    }
}

}  // namespace

TKeyringDaemon::TKeyringDaemon() {
    FUnavailable = WhyNoBusName();
    if (!FUnavailable.empty()) return;
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    // secret-tool is needed only later, by Store, but its absence is reported here so that a test
    // learns of it before it begins.
    if (daemon.isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty()) {
        FUnavailable = "gnome-keyring-daemon or secret-tool is not installed";
        return;
    }

    FHome = TempDir("quorvel-keyring-");
    const QString home = QString::fromStdString(FHome);
    for (const char* sub : {"/data", "/config", "/cache", "/run"})
        std::filesystem::create_directory(FHome + sub);
    // The runtime directory must be open to its owner alone, as the XDG base directory rules
    // require.
    std::filesystem::permissions(FHome + "/run", std::filesystem::perms::owner_all);
    // Starts from the test's own environment, so the daemon keeps DBUS_SESSION_BUS_ADDRESS and
    // joins the same bus; only the directories it keeps files in are redirected.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));

    FDaemon = std::make_unique<QProcess>();
    FDaemon->setProcessEnvironment(env);
    // In the foreground the daemon remains this QProcess's direct child, which the state check
    // below and Stop both depend on.
    FDaemon->start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                            QStringLiteral("--components=secrets")});
    if (!FDaemon->waitForStarted(StartMs)) {
        FUnavailable = "gnome-keyring-daemon does not start";
        return;
    }
    // The login keyring is created, and unlocked, with the password on standard input.
    FDaemon->write(UnlockPassword);
    FDaemon->waitForBytesWritten(StartMs);
    // End of input marks the end of the password. No newline is sent, as it could count as part of
    // it.
    FDaemon->closeWriteChannel();

    QElapsedTimer clock;
    clock.start();
    std::string error;
    // A running process is not enough: callers need the bus name. The daemon is asked for every 50
    // ms for up to ten seconds, and the wait ends early if it exits.
    while (!NameHasOwner(SecretsName, error)) {
        if (FDaemon->state() != QProcess::Running || clock.elapsed() > StartMs) {
            FUnavailable = "gnome-keyring-daemon does not answer on the bus: " +
                           FDaemon->readAllStandardError().toStdString() + error;
            return;
        }
        QThread::msleep(PollMs);
    }
}

TKeyringDaemon::~TKeyringDaemon() {
    // The daemon must be gone before its folder is removed, or it could still write there. FHome
    // is empty when the constructor gave up before creating it.
    Stop(FDaemon.get());
    if (!FHome.empty()) std::filesystem::remove_all(FHome);
}

bool TKeyringDaemon::Store(const TAttributes& attributes, const std::string& secret) {
    QStringList args{QStringLiteral("store"), QStringLiteral("--label=Quorvel test")};
    // Each pair becomes two arguments, a name and then its value, as secret-tool expects them.
    for (const auto& [name, value] : attributes)
        args << QString::fromStdString(name) << QString::fromStdString(value);
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), args);
    if (!tool.waitForStarted(StartMs)) return false;
    // The secret goes through standard input, which keeps it off the command line; closing the
    // channel tells the tool that it is complete.
    tool.write(secret.data(), qint64(secret.size()));
    tool.waitForBytesWritten(StartMs);
    tool.closeWriteChannel();
    return tool.waitForFinished(StartMs) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

// Opens a session, looks up which collection the "default" alias names, and hands the password
// over in that session. The calls share one connection because a session belongs to the connection
// that opened it.
bool TKeyringDaemon::UnlockDefaultCollection() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // Makes a blocking call on the service object. It returns null on failure or when the reply is
    // not of the given type, and it consumes the floating args.
    auto call = [&](const char* interface, const char* method, GVariant* args,
                    const char* replyType) {
        return g_dbus_connection_call_sync(bus, SecretsName, "/org/freedesktop/secrets", interface,
                                           method, args, G_VARIANT_TYPE(replyType),
                                           G_DBUS_CALL_FLAGS_NONE, StartMs, nullptr, &error);
    };
    // A plain session carries the password as it is.
    GVariant* opened = call("org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    GVariant* alias =
        call("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)");
    bool unlocked = false;
    if (opened != nullptr && alias != nullptr) {
        const gchar* session = nullptr;
        const gchar* collection = nullptr;
        GVariant* ignored = nullptr;
        // The & formats return pointers into the reply, so opened and alias must stay referenced
        // until the unlock call is done. The v format returns a new reference, hence the unref.
        g_variant_get(opened, "(v&o)", &ignored, &session);
        g_variant_unref(ignored);
        g_variant_get(alias, "(&o)", &collection);
        const std::string password = UnlockPassword;
        // A Secret Service secret is the session path, the cipher parameters (no bytes in a plain
        // session), the value and its content type.
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
            "text/plain");
        GVariant* reply = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                               "UnlockWithMasterPassword",
                               g_variant_new("(o@(oayays))", collection, secret), "()");
        // The method returns nothing, so any reply at all means success.
        unlocked = reply != nullptr;
        if (reply != nullptr) g_variant_unref(reply);
    }
    if (opened != nullptr) g_variant_unref(opened);
    if (alias != nullptr) g_variant_unref(alias);
    g_clear_error(&error);
    g_object_unref(bus);
    return unlocked;
}

bool TKeyringDaemon::LockDefaultCollection() {
    GError* error = nullptr;
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                      SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) {
        g_clear_error(&error);
        return false;
    }
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    bool locked = false;
    if (collection != nullptr) {
        // A one-element list on the stack is enough, as the call only reads it; it must not be
        // passed to g_list_free.
        GList objects{collection, nullptr, nullptr};
        GList* done = nullptr;
        // The call returns how many objects it locked, so success is exactly one.
        locked = secret_service_lock_sync(service, &objects, nullptr, &done, &error) == 1;
        g_list_free_full(done, g_object_unref);
        g_object_unref(collection);
    }
    g_clear_error(&error);
    g_object_unref(service);
    return locked;
}

TSilentKeyring::TSilentKeyring() {
    FUnavailable = WhyNoBusName();
    if (!FUnavailable.empty()) return;
    FProcess = std::make_unique<QProcess>();
    // The child's errors go straight to the test's own stderr, leaving its standard output for the
    // ready line.
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess->start(QStringLiteral(QUORVEL_SILENT_KEYRING), {});
    // It says "ready" once the name is its own.
    if (!FProcess->waitForReadyRead(StartMs) ||
        !FProcess->readLine().startsWith(QByteArrayLiteral("ready"))) {
        FUnavailable = "the silent keyring did not take the bus name";
        return;
    }
}

// Defined here, where QProcess is a complete type, as the unique_ptr member needs that to delete
// it.
TSilentKeyring::~TSilentKeyring() { Stop(FProcess.get()); }

}  // namespace TestSupport
