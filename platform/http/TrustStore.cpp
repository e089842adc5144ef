#include "http/TrustStore.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "http/Http.h"
#include "http/TrustAnchors.h"
#include "text/RegularFile.h"

namespace Http {
namespace {

// Far above any bundle of trust anchors (the system's holds about 200 KiB).
constexpr std::size_t kMaxCAFileSize = std::size_t(16) << 20;

struct TStoreFree {
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
using TStore = std::unique_ptr<X509_STORE, TStoreFree>;
struct TBioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct TInfosFree {
    void operator()(STACK_OF(X509_INFO) * p) const { sk_X509_INFO_pop_free(p, X509_INFO_free); }
};

// The certificates and revocation lists of a PEM text; nullptr when it holds no certificate.
TStore StoreFromPem(const std::string& pem) {
    const std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    if (!bio) return nullptr;
    const std::unique_ptr<STACK_OF(X509_INFO), TInfosFree> infos(
        PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
    TStore store(X509_STORE_new());
    if (!infos || !store) return nullptr;
    int certificates = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        const X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
        if (info->x509 != nullptr) {
            if (X509_STORE_add_cert(store.get(), info->x509) != 1) return nullptr;
            ++certificates;
        }
        if (info->crl != nullptr && X509_STORE_add_crl(store.get(), info->crl) != 1) return nullptr;
    }
    return certificates > 0 ? std::move(store) : nullptr;
}

// The key includes the file's identity and modification time, so a file replaced at the same
// path is parsed afresh. The system's own certificate store (an empty path) is read once.
using TStoreKey = std::pair<std::string, Sys::TFileStamp>;

// The system's own certificate store, read once for the process's life.
X509_STORE* SystemTrustStore() {
    static const TStore store = [] {
        TStore read(X509_STORE_new());
        if (read && !LoadSystemAnchors(read.get())) read.reset();
        return read;
    }();
    if (!store)
        throw EHttpTlsError("Cannot read the trust anchors (the system's certificate store)");
    return store.get();
}

}  // namespace

X509_STORE* SharedTrustStore(const std::string& caFile) {
    const std::string path = caFile.empty() ? SystemAnchorFile() : caFile;
    if (path.empty()) return SystemTrustStore();
    // Read through one descriptor opened without blocking: a FIFO or a device named as the
    // file holds nothing up, and what is parsed is what was looked at.
    Sys::TRegularFile file(path);
    if (!file.IsOpen())
        throw EHttpTlsError("Cannot read the trust anchors (" + path + "): " + file.Reason());
    const TStoreKey key{path, file.Stamp()};

    static std::mutex mutex;
    static std::map<TStoreKey, TStore> stores;
    std::lock_guard lock(mutex);
    auto it = stores.find(key);
    if (it != stores.end()) return it->second.get();

    std::string pem;
    if (!file.ReadAll(pem, kMaxCAFileSize))
        throw EHttpTlsError("Cannot read the trust anchors (" + path + "): " + file.Reason());
    TStore store = StoreFromPem(pem);
    if (!store)
        throw EHttpTlsError("Cannot read the trust anchors (" + path + "): no certificate in it");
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
