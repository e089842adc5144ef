/*
 * Accepts TCP connections and hands those the registry admits to TLS sessions, with a few threads
 * driving one io_context. Bind has to come before Run. From then on Accept and OnAccept follow
 * each other in a single chain, and the registry calls back into StartSession for a socket it lets
 * in. The accept chain, its retry timer and the work of Stop run on the acceptor's strand, so
 * FStopping needs no lock.
 */
#include "Server.h"

#include <algorithm>
#include <iostream>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "Errors.h"
#include "Registry.h"
#include "Session.h"
#include "Tls.h"

namespace Mirdeva {

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr std::chrono::milliseconds kAcceptRetry{50};
constexpr std::size_t kMinThreads = 2;
constexpr std::size_t kMaxDefaultThreads = 4;
constexpr int kListenBacklog = 512;

}  // namespace

std::size_t ServerThreads(std::size_t wanted) {
    if (wanted > 0) return wanted;
    // hardware_concurrency may return 0 when the count is unknown, which becomes 2 here; 16
    // becomes 4. An explicit wish is not clamped.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), kMinThreads,
                                   kMaxDefaultThreads);
}

class HttpsServer::Impl {
public:
    Impl(Service& service, const ServerOptions& options)
        : FOptions(options),
          FThreads(ServerThreads(options.threads)),
          FContext(static_cast<int>(FThreads)),
          FTls(ssl::context::tls_server),
          FAcceptor(asio::make_strand(FContext)),
          FRetry(FAcceptor.get_executor()),
          FRegistry(
              options.connection,
              [this](tcp::socket socket, const asio::ip::address& peer, Clock::time_point started) {
                  StartSession(std::move(socket), peer, started);
              },
              [](std::shared_ptr<Session> session) { session->Evict(); }),
          FShared{service, FOptions, FRegistry} {
        // Done in the constructor, so an unusable certificate shows before a port is opened.
        SetUpServerTls(FTls, options.certFile, options.keyFile);
    }

    int Bind() {
        const std::string where = FOptions.host + ":" + std::to_string(FOptions.port);
        error_code ec;
        tcp::resolver resolver(FContext);
        const auto found =
            resolver.resolve(FOptions.host, std::to_string(FOptions.port),
                             tcp::resolver::passive | tcp::resolver::numeric_service, ec);
        if (ec || found.empty())
            throw EStartError("cannot listen on " + where + ": " + ec.message());
        const tcp::endpoint endpoint = found.begin()->endpoint();
        // Each later step runs only while ec is clear, so the first error is the one reported.
        FAcceptor.open(endpoint.protocol(), ec);
        // Address reuse only; SO_REUSEPORT would let a second instance share a port in use.
        if (!ec) FAcceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) FAcceptor.bind(endpoint, ec);
        if (!ec) FAcceptor.listen(kListenBacklog, ec);
        if (ec) {
            if (ec == asio::error::address_in_use)
                throw EStartError("cannot listen on " + where + ": the port is already in use");
            throw EStartError("cannot listen on " + where + ": " + ec.message());
        }
        return FAcceptor.local_endpoint().port();
    }

    void Run() {
        // Queued before any thread starts, because run() returns at once when the context has no
        // work. If Stop was called earlier, its handler is ahead on the strand and Accept finds
        // FStopping set.
        asio::dispatch(FAcceptor.get_executor(), [this] { Accept(); });
        std::vector<std::thread> threads;
        // Counts from 1 because the calling thread serves as well: 4 threads means 3 started here.
        for (std::size_t i = 1; i < FThreads; ++i) threads.emplace_back([this] { RunLoop(); });
        RunLoop();
        for (auto& t : threads) t.join();
    }

    void Stop() {
        // Posted rather than done here, so the caller's thread never touches the acceptor or
        // FStopping. The flag is set first, so an accept or retry handler already queued does not
        // start another accept.
        asio::post(FAcceptor.get_executor(), [this] {
            FStopping = true;
            error_code ignored;
            FAcceptor.close(ignored);
            FRetry.cancel();
            for (auto& s : FRegistry.Stop()) s->Stop();
        });
    }

private:
    void RunLoop() {
        while (true) {
            try {
                // Returns normally once no work is left, which ends the thread. After an
                // exception, Asio allows run() to be called again without a restart().
                FContext.run();
                return;
            } catch (...) {
                // One connection's fault: it is reported and serving goes on.
                ReportFailure(std::current_exception(), std::cerr);
            }
        }
    }

    void Accept() {
        if (FStopping) return;
        // The new socket gets a strand of its own, so connections can progress in parallel, while
        // OnAccept itself runs on the acceptor's strand.
        FAcceptor.async_accept(
            asio::make_strand(FContext),
            [this](const error_code& ec, tcp::socket socket) { OnAccept(ec, std::move(socket)); });
    }

    void OnAccept(const error_code& ec, tcp::socket socket) {
        if (FStopping || ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors, most likely: try again shortly instead of spinning.
            FRetry.expires_after(kAcceptRetry);
            FRetry.async_wait([this](const error_code& wait) {
                if (!wait) Accept();
            });
            return;
        }
        // The peer may be gone already. Its socket then closes on leaving this function, and
        // accepting goes on.
        error_code peerError;
        const tcp::endpoint peer = socket.remote_endpoint(peerError);
        // A connection beyond the limits is closed here, before any TLS work is spent on it.
        if (!peerError) FRegistry.Enter(std::move(socket), peer.address());
        Accept();
    }

    void StartSession(tcp::socket socket, const asio::ip::address& peer,
                      Clock::time_point started) {
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto session = std::make_shared<Session>(std::move(socket), FTls, FShared, peer, started);
        // Registered before it starts, so the registry knows the session before its first
        // operation.
        FRegistry.Add(session.get(), session, session->GetProgress(), peer);
        session->Start();
    }

    // Members are built in this order: the context before the acceptor and timer that run on it,
    // and the options and registry before FShared, which is made from them.
    ServerOptions FOptions;
    std::size_t FThreads;
    asio::io_context FContext;
    ssl::context FTls;
    tcp::acceptor FAcceptor;
    asio::steady_timer FRetry;
    Registry FRegistry;
    Shared FShared;
    bool FStopping = false;  // touched on the acceptor's strand only
};

HttpsServer::HttpsServer(Service& service, const ServerOptions& options)
    : FImpl(std::make_unique<Impl>(service, options)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
HttpsServer::~HttpsServer() = default;

int HttpsServer::Bind() { return FImpl->Bind(); }

void HttpsServer::Run() { FImpl->Run(); }

void HttpsServer::Stop() { FImpl->Stop(); }

}  // namespace Mirdeva
