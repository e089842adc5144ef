/*
 * Turns a CA file into an OpenSSL store once and lends that store to many TLS contexts. A request
 * gets the pointer from SharedTrustStore, and libcurl later passes it to InstallTrustStore as
 * userData. The static map owns the stores and drops none, so a lent pointer outlives a change of
 * the file, which only adds an entry.
 */
#include "http/TrustStore.h"

#include <openssl/ssl.h>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "http/Http.h"

namespace Http {
namespace {

constexpr const char* kSystemCABundle = "/etc/ssl/certs/ca-certificates.crt";

struct TStoreFree {
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
using TStore = std::unique_ptr<X509_STORE, TStoreFree>;

// The key includes the file's identity and modification time, so a file replaced at the same
// path is parsed afresh.
using TStoreKey = std::tuple<std::string, dev_t, ino_t, long long, long long, off_t>;

}  // namespace

X509_STORE* SharedTrustStore(const std::string& caFile) {
    const std::string path = caFile.empty() ? kSystemCABundle : caFile;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw EHttpTlsError("Cannot read the trust anchors (" + path + ")");
    const TStoreKey key{path,
                        st.st_dev,
                        st.st_ino,
                        static_cast<long long>(st.st_mtim.tv_sec),
                        static_cast<long long>(st.st_mtim.tv_nsec),
                        st.st_size};

    static std::mutex mutex;
    static std::map<TStoreKey, TStore> stores;
    // Held during the parse too, so two threads cannot load the same file twice.
    std::lock_guard lock(mutex);
    auto it = stores.find(key);
    if (it != stores.end()) return it->second.get();

    TStore store(X509_STORE_new());
    // Throws before emplace, so a failed load is not remembered.
    if (!store || X509_STORE_load_file(store.get(), path.c_str()) != 1)
        throw EHttpTlsError("Cannot read the trust anchors (" + path + ")");
    return stores.emplace(key, std::move(store)).first->second.get();
}

// The context takes one reference of its own.
CURLcode InstallTrustStore(CURL*, void* sslCtx, void* userData) {
    auto* store = static_cast<X509_STORE*>(userData);
    // SSL_CTX_set_cert_store takes over a reference; without this one, freeing the context would
    // use up the map's.
    if (X509_STORE_up_ref(store) != 1) return CURLE_SSL_CERTPROBLEM;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslCtx), store);
    return CURLE_OK;
}

}  // namespace Http
