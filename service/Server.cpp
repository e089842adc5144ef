#include "Server.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "Errors.h"

namespace Mirdeva {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr unsigned kMaxRequestsPerConnection = 100;
constexpr std::chrono::seconds kWriteTimeout{10};  // a reply the peer does not take in time
constexpr std::chrono::seconds kLingerTime{1};     // reading what the peer still sends, at close
constexpr std::chrono::milliseconds kAcceptRetry{50};
constexpr std::size_t kMinThreads = 2;
constexpr std::size_t kMaxDefaultThreads = 4;
constexpr int kListenBacklog = 512;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::string OpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

void CheckReadable(const std::string& what, const std::string& path) {
    if (path.empty()) throw EStartError("no " + what + " file given");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EStartError("cannot read " + what + " file " + path + ": " + std::strerror(errno));
}

void SetUpTls(ssl::context& ctx, const ServerOptions& options) {
    SSL_CTX* raw = ctx.native_handle();
    SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
    SSL_CTX_set_options(raw, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                 SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    // Idle connections then hold no read and write buffers.
    SSL_CTX_set_mode(raw, SSL_MODE_RELEASE_BUFFERS);
    if (SSL_CTX_use_certificate_chain_file(raw, options.certFile.c_str()) != 1)
        throw EStartError("cannot use certificate file " + options.certFile + ": " +
                          OpenSslError());
    if (SSL_CTX_use_PrivateKey_file(raw, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw EStartError("cannot use key file " + options.keyFile + ": " + OpenSslError());
    if (SSL_CTX_check_private_key(raw) != 1)
        throw EStartError("the key in " + options.keyFile +
                          " does not match the certificate: " + OpenSslError());
}

class Session;

// The connections open at once, in all and by peer address, and the sessions a stop reaches.
// Beyond its limit an address may have a few more connections waiting, untouched (no TLS work
// is spent on them), for one of its own to end; beyond those, new connections are closed.
class Registry {
public:
    using Starter = std::function<void(tcp::socket, const asio::ip::address&)>;

    Registry(const ConnectionLimits& limits, Starter start)
        : FLimits(limits), FStart(std::move(start)) {}

    // Starts the connection, keeps it waiting or closes it.
    void Enter(tcp::socket socket, const asio::ip::address& peer) {
        {
            std::lock_guard lock(FMutex);
            if (FStopped || FTotal >= FLimits.connections) return;
            PerAddress& mine = FByAddress[peer];
            if (mine.serving >= FLimits.perAddress) {
                if (mine.waiting.size() < kWaitingPerServed * FLimits.perAddress) {
                    mine.waiting.push_back({std::move(socket), Clock::now()});
                    ++FTotal;
                } else if (mine.serving == 0) {
                    FByAddress.erase(peer);
                }
                return;
            }
            ++mine.serving;
            ++FTotal;
        }
        FStart(std::move(socket), peer);
    }

    void Add(Session* key, std::weak_ptr<Session> session) {
        std::lock_guard lock(FMutex);
        FSessions.emplace(key, std::move(session));
    }

    // A session has ended: the oldest connection still worth it from the same address starts.
    void Leave(Session* key, const asio::ip::address& peer) {
        std::optional<tcp::socket> next;
        {
            std::lock_guard lock(FMutex);
            FSessions.erase(key);
            --FTotal;
            PerAddress& mine = FByAddress[peer];
            --mine.serving;
            while (!mine.waiting.empty() && !next) {
                Waiting w = std::move(mine.waiting.front());
                mine.waiting.pop_front();
                --FTotal;
                // One that waited longer than a handshake may take has been given up on.
                if (FStopped || Clock::now() - w.since > FLimits.handshake) continue;
                next.emplace(std::move(w.socket));
                ++mine.serving;
                ++FTotal;
            }
            if (mine.serving == 0 && mine.waiting.empty()) FByAddress.erase(peer);
        }
        if (next) FStart(std::move(*next), peer);
    }

    // Stops admitting, drops the waiting connections and returns the sessions to stop.
    std::vector<std::shared_ptr<Session>> Stop() {
        std::lock_guard lock(FMutex);
        FStopped = true;
        for (auto it = FByAddress.begin(); it != FByAddress.end();) {
            FTotal -= it->second.waiting.size();
            it->second.waiting.clear();
            it = it->second.serving == 0 ? FByAddress.erase(it) : std::next(it);
        }
        std::vector<std::shared_ptr<Session>> out;
        for (auto& [key, weak] : FSessions)
            if (auto s = weak.lock()) out.push_back(std::move(s));
        return out;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kWaitingPerServed = 3;
    struct Waiting {
        tcp::socket socket;
        Clock::time_point since;
    };
    struct PerAddress {
        std::size_t serving = 0;
        std::deque<Waiting> waiting;
    };

    ConnectionLimits FLimits;
    Starter FStart;
    std::mutex FMutex;
    bool FStopped = false;
    std::size_t FTotal = 0;
    std::map<asio::ip::address, PerAddress> FByAddress;
    std::unordered_map<Session*, std::weak_ptr<Session>> FSessions;
};

struct Shared {
    Service& service;
    const ServerOptions& options;
    Registry& registry;
};

// One connection: the TLS handshake, then requests one after another, each read within its
// deadlines, answered, and the connection closed when a request asks it, a limit is hit or the
// server stops. Every step runs on the connection's strand.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, ssl::context& ctx, const Shared& shared, asio::ip::address peer)
        : FStream(std::move(socket), ctx), FShared(shared), FPeer(std::move(peer)) {}
    ~Session() { FShared.registry.Leave(this, FPeer); }

    void Start() {
        asio::dispatch(FStream.get_executor(), [self = shared_from_this()] { self->Handshake(); });
    }

    void Stop() {
        asio::post(FStream.get_executor(), [self = shared_from_this()] { self->OnStop(); });
    }

private:
    enum class Phase { Handshake, Header, Body, Writing, Closing };

    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(FStream); }
    const ConnectionLimits& Limits() const { return FShared.options.connection; }

    void Handshake() {
        Lowest().expires_after(Limits().handshake);
        FStream.async_handshake(ssl::stream_base::server,
                                [self = shared_from_this()](const error_code& ec) {
                                    if (ec)
                                        self->Close(false);
                                    else
                                        self->BeginRequest();
                                });
    }

    void BeginRequest() {
        if (FStopping) return Close(true);
        FPhase = Phase::Header;
        FReader = std::make_unique<RequestReader>(FShared.options.request);
        Lowest().expires_after(Limits().header);
        Process();
    }

    void Process() {
        if (FBuffer.size() > 0) {
            const auto data = FBuffer.data();
            FBuffer.consume(FReader->Feed(
                std::string_view(static_cast<const char*>(data.data()), data.size())));
        }
        switch (FReader->GetStage()) {
            case RequestReader::Stage::Failed:
                return Respond(
                    Reply{FReader->FailureStatus(),
                          ErrorEnvelope(FReader->FailureStatus(), FReader->FailureMessage()),
                          {}},
                    true, false);
            case RequestReader::Stage::Done: return Handle();
            case RequestReader::Stage::Body:
                if (FPhase == Phase::Header) {
                    FPhase = Phase::Body;
                    Lowest().expires_after(Limits().body);
                    if (FReader->Request().expectContinue) {
                        asio::async_write(
                            FStream, asio::buffer(kContinue.data(), kContinue.size()),
                            [self = shared_from_this()](const error_code& ec, std::size_t) {
                                if (ec)
                                    self->Close(false);
                                else
                                    self->Read();
                            });
                        return;
                    }
                }
                return Read();
            case RequestReader::Stage::Header: return Read();
        }
    }

    void Read() {
        FStream.async_read_some(FBuffer.prepare(kReadChunk),
                                [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                    // The peer went, a deadline passed (the socket is closed then) or the server
                                    // stopped.
                                    if (ec) return self->Close(false);
                                    self->FBuffer.commit(n);
                                    self->Process();
                                });
    }

    void Handle() {
        ParsedRequest& r = FReader->Request();
        Reply reply = FShared.service.Handle({r.method, r.target, r.authorization, r.body});
        const bool keep = r.keepAlive && ++FRequests < kMaxRequestsPerConnection;
        Respond(std::move(reply), !keep, r.method == "HEAD");
    }

    void Respond(Reply reply, bool close, bool head) {
        FPhase = Phase::Writing;
        FClose = close || FStopping;
        FResponse = {};
        FResponse.version(11);
        FResponse.result(static_cast<unsigned>(reply.status));
        FResponse.set(http::field::content_type, kJsonContentType);
        for (const auto& [name, value] : reply.headers) FResponse.set(name, value);
        FResponse.keep_alive(!FClose);
        FResponse.body() = std::move(reply.body);
        FResponse.prepare_payload();
        if (head) FResponse.body().clear();  // the length stays that of the GET reply
        Lowest().expires_after(kWriteTimeout);
        http::async_write(FStream, FResponse,
                          [self = shared_from_this()](const error_code& ec, std::size_t) {
                              if (ec) return self->Close(false);
                              if (self->FClose || self->FStopping) return self->Close(true);
                              self->FReader.reset();
                              self->BeginRequest();
                          });
    }

    // Lingering: the sending side is shut and what the peer still sends is read and dropped
    // for a moment, so that the reply is not lost to a reset while the peer is mid-request.
    void Close(bool linger) {
        if (FPhase == Phase::Closing) return;
        FPhase = Phase::Closing;
        if (!linger) return Lowest().close();
        error_code ignored;
        Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        Lowest().expires_after(kLingerTime);
        Drain();
    }

    void Drain() {
        Lowest().async_read_some(asio::buffer(FDrain),
                                 [self = shared_from_this()](const error_code& ec, std::size_t) {
                                     if (ec)
                                         self->Lowest().close();
                                     else
                                         self->Drain();
                                 });
    }

    void OnStop() {
        FStopping = true;
        // A request whose header has come is answered first; the rest go now.
        if (FPhase == Phase::Handshake || FPhase == Phase::Header) Close(false);
    }

    beast::ssl_stream<beast::tcp_stream> FStream;
    const Shared& FShared;
    asio::ip::address FPeer;
    beast::flat_buffer FBuffer;
    std::unique_ptr<RequestReader> FReader;
    http::response<http::string_body> FResponse;
    std::array<char, 4096> FDrain{};
    Phase FPhase = Phase::Handshake;
    unsigned FRequests = 0;
    bool FClose = false;
    bool FStopping = false;
};

}  // namespace

std::size_t ServerThreads(std::size_t wanted) {
    if (wanted > 0) return wanted;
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
          FRegistry(options.connection,
                    [this](tcp::socket socket, const asio::ip::address& peer) {
                        StartSession(std::move(socket), peer);
                    }),
          FShared{service, FOptions, FRegistry} {
        CheckReadable("certificate", options.certFile);
        CheckReadable("key", options.keyFile);
        SetUpTls(FTls, options);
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
        asio::dispatch(FAcceptor.get_executor(), [this] { Accept(); });
        std::vector<std::thread> threads;
        for (std::size_t i = 1; i < FThreads; ++i) threads.emplace_back([this] { RunLoop(); });
        RunLoop();
        for (auto& t : threads) t.join();
    }

    void Stop() {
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
                FContext.run();
                return;
            } catch (const std::exception& e) {
                std::cerr << "mirdeva: " << e.what() << std::endl;
            }
        }
    }

    void Accept() {
        if (FStopping) return;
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
        error_code peerError;
        const tcp::endpoint peer = socket.remote_endpoint(peerError);
        // A connection beyond the limits is closed here, before any TLS work is spent on it.
        if (!peerError) FRegistry.Enter(std::move(socket), peer.address());
        Accept();
    }

    void StartSession(tcp::socket socket, const asio::ip::address& peer) {
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto session = std::make_shared<Session>(std::move(socket), FTls, FShared, peer);
        FRegistry.Add(session.get(), session);
        session->Start();
    }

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

HttpsServer::~HttpsServer() = default;

int HttpsServer::Bind() { return FImpl->Bind(); }

void HttpsServer::Run() { FImpl->Run(); }

void HttpsServer::Stop() { FImpl->Stop(); }

}  // namespace Mirdeva
