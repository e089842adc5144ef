#pragma once
// The server's TLS settings: TLS 1.2 at least, AEAD suites only, key exchange over X25519 or
// P-256 whatever the machine's OpenSSL configuration prefers, no compression or renegotiation,
// buffers released while a connection is idle, and the certificate chain and key checked
// against each other.
#include <string>

#include <boost/asio/ssl/context.hpp>

namespace Mirdeva {

// The key exchange groups, best first: both are cheap for the server, and every current client
// offers one of them (a client that leads with another is asked again for one of these).
inline constexpr const char* kTlsGroups = "X25519:P-256";
// TLS 1.2 suites: forward secret and AEAD only (no CBC or SHA-1 MAC); TLS 1.3's are all AEAD.
inline constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// Loads the chain and key into `ctx`; throws EStartError naming the file that cannot be used.
void SetUpServerTls(boost::asio::ssl::context& ctx, const std::string& certFile,
                    const std::string& keyFile);

}  // namespace Mirdeva
