#pragma once
// Trust anchors parsed once per file and shared by every request's TLS context. The store is
// configuration, not TLS state: each request still opens its own connection and handshake.
#include <curl/curl.h>
#include <openssl/x509.h>

#include <string>

namespace Http {

// The parsed store of `caFile` (empty: the system bundle), kept for the process's life and
// parsed afresh when the file at that path changes. EHttpTlsError when it cannot be read.
X509_STORE* SharedTrustStore(const std::string& caFile);

// A CURLOPT_SSL_CTX_FUNCTION that hands the store in `userData` to the handle's TLS context.
CURLcode InstallTrustStore(CURL* curl, void* sslCtx, void* userData);

}  // namespace Http
