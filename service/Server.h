#pragma once
// The HTTPS front of the service on Boost.Asio and Beast: the acceptor. A few threads serve every
// connection asynchronously; the registry admits each one within the limits (Registry.h), a
// session serves it under its deadlines (Session.h), and the bytes of a request go through
// RequestReader to Service::Handle.
#include <cstddef>
#include <memory>

#include "Routes.h"
#include "ServerOptions.h"

namespace Mirdeva {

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
    // Closes the listening socket and the connections that wait for a request or for its
    // body; requests that have come whole are answered (with "Connection: close") before Run()
    // returns. Safe from any thread, before or during Run().
    void Stop();

private:
    class Impl;
    std::unique_ptr<Impl> FImpl;
};

}  // namespace Mirdeva
