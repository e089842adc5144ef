#pragma once
// The HTTPS front of the service on cpp-httplib: TLS set-up, the guards against request forms
// the library mishandles, and the bridge from httplib's request to Service::Handle.
#include <memory>
#include <string>

#include "Routes.h"

namespace httplib {
class SSLServer;
}

namespace Mirdeva {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8443;
    std::string certFile;
    std::string keyFile;
    std::size_t threads = 0;  // 0: a pool sized from the number of processors
};

// Threads of the request pool for a given wish (0: derived from the machine).
std::size_t PoolThreads(std::size_t wanted);

class HttpsServer {
public:
    // Loads the certificate and key; throws EUsageError when either cannot be used.
    HttpsServer(Service& service, const ServerOptions& options);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int Bind();  // the port bound (the one picked when 0 was asked); throws on failure
    bool Run();  // serves until Stop(); false when listening failed
    bool IsRunning() const;
    // Closes the listening socket; requests under way are finished before Run() returns.
    // Safe from another thread once IsRunning() is true (before that it does nothing).
    void Stop();

private:
    Service& FService;
    ServerOptions FOptions;
    std::unique_ptr<httplib::SSLServer> FServer;
    int FSocket = -1;  // the listening socket, once bound
};

}  // namespace Mirdeva
