#pragma once
// The HTTPS front of the service on Boost.Asio and Beast: a few threads serve every connection
// asynchronously, each connection under deadlines and within the limits, and the bytes of a
// request go through RequestReader to Service::Handle.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "RequestReader.h"
#include "Routes.h"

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

// Threads serving the connections for a given wish (0: derived from the machine).
std::size_t ServerThreads(std::size_t wanted);

class HttpsServer {
public:
    // Loads the certificate and key; throws EStartError when either cannot be used.
    HttpsServer(Service& service, const ServerOptions& options);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int Bind();  // the port bound (the one picked when 0 was asked); throws on failure
    void Run();  // serves until Stop() and every connection has ended
    // Closes the listening socket and the connections that wait for a request; requests
    // under way are answered (with "Connection: close") before Run() returns. Safe from any
    // thread, before or during Run().
    void Stop();

private:
    class Impl;
    std::unique_ptr<Impl> FImpl;
};

}  // namespace Mirdeva
