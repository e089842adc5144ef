/*
 * Runs gnome-keyring-daemon for a test on the current session bus, with its home and XDG folders
 * moved to a temporary directory. The constructor first makes sure that the secrets name is free,
 * then starts the daemon, feeds it the password and polls until the name has an owner. Store and
 * LockDefaultCollection reach the keyring over the bus and not through FDaemon, so call them just
 * when Unavailable() is empty; otherwise they could act on a keyring the test did not start.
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
    // Asks the bus itself, which answers without activating the service; calling the service could
    // start a keyring instead of detecting one.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        StartMs, nullptr, &raw);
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

}  // namespace

TKeyringDaemon::TKeyringDaemon() {
    // Checked before GIO is used, since without the address it may look for or launch another
    // session bus.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        FUnavailable = "no session bus (ctest runs this test under dbus-run-session)";
        return;
    }
    std::string error;
    if (NameHasOwner(SecretsName, error)) {
        FUnavailable = "a keyring already answers on this session bus; this test needs its own";
        return;
    }
    // NameHasOwner returns false both for a free name and for a failed query; the error text tells
    // them apart.
    if (!error.empty()) {
        FUnavailable = "the session bus does not answer: " + error;
        return;
    }
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (daemon.isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty()) {
        FUnavailable = "gnome-keyring-daemon or secret-tool is not installed";
        return;
    }

    FHome = TempDir("quorvel-keyring-");
    const QString home = QString::fromStdString(FHome);
    for (const char* sub : {"/data", "/config", "/cache", "/run"})
        std::filesystem::create_directory(FHome + sub);
    std::filesystem::permissions(FHome + "/run", std::filesystem::perms::owner_all);
    // The changes reach just the daemon. The copy still carries DBUS_SESSION_BUS_ADDRESS, which
    // puts the daemon on the same bus as the test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));

    FDaemon = std::make_unique<QProcess>();
    FDaemon->setProcessEnvironment(env);
    FDaemon->start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                            QStringLiteral("--components=secrets")});
    if (!FDaemon->waitForStarted(StartMs)) {
        FUnavailable = "gnome-keyring-daemon does not start";
        return;
    }
    // The login keyring is created, and unlocked, with the password on standard input.
    FDaemon->write(UnlockPassword);
    FDaemon->waitForBytesWritten(StartMs);
    // End of input marks the end of the password; the daemon reads standard input until then.
    FDaemon->closeWriteChannel();

    QElapsedTimer clock;
    clock.start();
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
    // The daemon must be gone before its folder is removed, or it could still write there. It gets
    // 10 seconds to end on terminate() before kill() is used.
    if (FDaemon != nullptr && FDaemon->state() != QProcess::NotRunning) {
        FDaemon->terminate();
        if (!FDaemon->waitForFinished(StartMs)) {
            FDaemon->kill();
            FDaemon->waitForFinished(StartMs);
        }
    }
    if (!FHome.empty()) std::filesystem::remove_all(FHome);
}

bool TKeyringDaemon::Store(const TAttributes& attributes, const std::string& secret) {
    // secret-tool takes attributes as alternating names and values: {{a, 1}, {b, 2}} becomes a 1 b
    // 2. The secret goes through standard input, so it stays out of the process list.
    QStringList args{QStringLiteral("store"), QStringLiteral("--label=Quorvel test")};
    for (const auto& [name, value] : attributes)
        args << QString::fromStdString(name) << QString::fromStdString(value);
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), args);
    if (!tool.waitForStarted(StartMs)) return false;
    tool.write(secret.data(), qint64(secret.size()));
    tool.waitForBytesWritten(StartMs);
    tool.closeWriteChannel();
    return tool.waitForFinished(StartMs) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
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
    // A default alias that points nowhere gives null without an error; the result is then false.
    if (collection != nullptr) {
        // A one-element list on the stack, so it needs no freeing; done is allocated by the call
        // and owns its references.
        GList objects{collection, nullptr, nullptr};
        GList* done = nullptr;
        // The call returns how many objects were locked, so 1 means this collection.
        locked = secret_service_lock_sync(service, &objects, nullptr, &done, &error) == 1;
        g_list_free_full(done, g_object_unref);
        g_object_unref(collection);
    }
    g_clear_error(&error);
    g_object_unref(service);
    return locked;
}

}  // namespace TestSupport
