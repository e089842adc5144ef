#pragma once
// The server's TLS settings: TLS 1.2 at least, no compression or renegotiation, buffers released
// while a connection is idle, and the certificate chain and key checked against each other.
#include <string>

#include <boost/asio/ssl/context.hpp>

namespace Mirdeva {

// Loads the chain and key into `ctx`; throws EStartError naming the file that cannot be used.
void SetUpServerTls(boost::asio::ssl::context& ctx, const std::string& certFile,
                    const std::string& keyFile);

}  // namespace Mirdeva
