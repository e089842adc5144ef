#pragma once
// What the HTTPS front is told: where to listen, its certificate, its threads and the limits
// each request and connection is held to.
#include <chrono>
#include <cstddef>
#include <string>

#include "RequestReader.h"

namespace Mirdeva {

struct ConnectionLimits {
    std::chrono::milliseconds handshake{5000};  // the TLS handshake, from the accept
    std::chrono::milliseconds header{10000};    // the whole request header, from its first wait
    std::chrono::milliseconds body{30000};      // the whole body, from the end of the header
    std::size_t connections = 1024;             // at once; new ones beyond are closed at once
    std::size_t perAddress = 64;                // at once from one peer address
};

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8443;
    std::string certFile;
    std::string keyFile;
    std::size_t threads = 0;  // 0: a small number derived from the processors
    RequestLimits request;
    ConnectionLimits connection;
};

}  // namespace Mirdeva
