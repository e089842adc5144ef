// The service password from the Secret Service on the session bus, through libsecret.
#include "Keyring.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Quorvel {

namespace {

struct TErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct TObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct TTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct TValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct TItemsFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

using TError = std::unique_ptr<GError, TErrorFree>;
using TService = std::unique_ptr<SecretService, TObjectUnref>;

// Cancels the keyring calls it is handed to once KeyringTimeOut has passed, from a thread of its
// own (a blocking call cannot watch its own clock).
class TDeadline {
public:
    TDeadline()
        : FCancellable(g_cancellable_new()), FWatcher([this] {
              std::unique_lock lock(FMutex);
              if (!FDone.wait_for(lock, KeyringTimeOut, [this] { return FFinished; }))
                  g_cancellable_cancel(FCancellable.get());
          }) {}
    ~TDeadline() {
        {
            std::lock_guard lock(FMutex);
            FFinished = true;
        }
        FDone.notify_one();
        FWatcher.join();
    }
    TDeadline(const TDeadline&) = delete;
    TDeadline& operator=(const TDeadline&) = delete;

    GCancellable* Cancellable() const { return FCancellable.get(); }
    bool Passed() const { return g_cancellable_is_cancelled(FCancellable.get()) != FALSE; }

private:
    std::unique_ptr<GCancellable, TObjectUnref> FCancellable;
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FFinished = false;
    std::thread FWatcher;  // last: it starts once the rest is built
};

std::string Reason(const TError& error) {
    return error != nullptr && error->message != nullptr ? std::string(error->message)
                                                         : std::string("no reason given");
}

std::string WhoseItem(const std::string& user, const std::string& host) {
    return "user " + user + " at host " + host + " (service " + KeyringService + ")";
}

}  // namespace

std::string KeyringPassword(const std::string& user, const std::string& host) {
    const TDeadline deadline;
    const std::string silent =
        "No desktop keyring answers within " + std::to_string(KeyringTimeOut.count()) + " s";
    GError* raw = nullptr;
    // A proxy of our own rather than the shared one, released when the look-up is done.
    const TService service(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, deadline.Cancellable(), &raw));
    TError error(raw);
    if (deadline.Passed()) throw EKeyringError(silent);
    if (service == nullptr || error != nullptr)
        throw EKeyringError("No desktop keyring answers: " + Reason(error));

    const std::unique_ptr<GHashTable, TTableUnref> attributes(
        g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                        const_cast<char*>(KeyringService));
    g_hash_table_insert(attributes.get(), const_cast<char*>("user"),
                        const_cast<char*>(user.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("host"),
                        const_cast<char*>(host.c_str()));

    // Without SECRET_SEARCH_UNLOCK nothing prompts; the first item found is the unlocked one
    // when there is one.
    const std::unique_ptr<GList, TItemsFree> items(
        secret_service_search_sync(service.get(), nullptr, attributes.get(),
                                   SECRET_SEARCH_LOAD_SECRETS, deadline.Cancellable(), &raw));
    error.reset(raw);
    if (deadline.Passed()) throw EKeyringError(silent + " to a search");
    if (error != nullptr)
        throw EKeyringError("The desktop keyring cannot be searched: " + Reason(error));
    if (items == nullptr)
        throw EKeyringError("The desktop keyring holds no password for " + WhoseItem(user, host));

    auto* item = static_cast<SecretItem*>(items->data);
    if (secret_item_get_locked(item))
        throw EKeyringError("The desktop keyring is locked; unlock it for the password of " +
                            WhoseItem(user, host));
    const std::unique_ptr<SecretValue, TValueUnref> value(secret_item_get_secret(item));
    if (value == nullptr)
        throw EKeyringError("The desktop keyring gave no password for " + WhoseItem(user, host));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string password(bytes, length);
    // libsecret keeps its copy in memory it wipes itself; the caller wipes this one.
    if (!password.empty() && password.back() == '\n') {
        password.pop_back();
        if (!password.empty() && password.back() == '\r') password.pop_back();
    }
    // An empty item is no password: sending it would only be refused as a wrong one.
    if (password.empty())
        throw EKeyringError("The desktop keyring holds an empty password for " +
                            WhoseItem(user, host));
    return password;
}

}  // namespace Quorvel
