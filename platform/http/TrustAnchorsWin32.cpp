#include "http/TrustAnchors.h"

#include <windows.h>
#include <wincrypt.h>

#include <memory>

namespace Http {

namespace {

struct TStoreClose {
    void operator()(HCERTSTORE s) const { ::CertCloseStore(s, 0); }
};
struct TX509Free {
    void operator()(X509* x) const { X509_free(x); }
};

}  // namespace

// The system keeps its anchors in its certificate store.
std::string SystemAnchorFile() { return {}; }

bool LoadSystemAnchors(X509_STORE* store) {
    const std::unique_ptr<void, TStoreClose> root(::CertOpenSystemStoreW(0, L"ROOT"));
    if (!root) return false;
    int added = 0;
    for (PCCERT_CONTEXT cert = ::CertEnumCertificatesInStore(root.get(), nullptr); cert != nullptr;
         cert = ::CertEnumCertificatesInStore(root.get(), cert)) {
        const unsigned char* der = cert->pbCertEncoded;
        const std::unique_ptr<X509, TX509Free> x509(
            d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded)));
        // A certificate OpenSSL cannot read, or one the store holds already, is passed over.
        if (x509 && X509_STORE_add_cert(store, x509.get()) == 1) ++added;
    }
    return added > 0;
}

}  // namespace Http
