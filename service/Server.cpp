#include "Server.h"

#include <algorithm>
#include <array>
#include <atomic>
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

using Clock = std::chrono::steady_clock;

// A connection that has not sent a whole request header this long after it began to be served
// (or, waiting, after its accept) may be closed to make room for a new one at the limits.
constexpr std::chrono::seconds kEvictionGrace{1};

// What the registry reads of a session to pick one to close for a newcomer; written on the
// session's strand, read under the registry's lock.
struct Progress {
    Clock::time_point started;         // when serving it began (its accept, or the end of its wait)
    std::atomic<Clock::rep> lastRead;  // the last bytes read before the first whole header
    std::atomic<bool> headerDone{false};  // a whole request header has come

    explicit Progress(Clock::time_point at)
        : started(at), lastRead(at.time_since_epoch().count()) {}
    Clock::time_point LastRead() const {
        return Clock::time_point(Clock::duration(lastRead.load(std::memory_order_relaxed)));
    }
};

// The connections open at once, in all and by peer address, and the sessions a stop reaches.
// Beyond its limit an address may have a few more connections waiting, untouched (no TLS work
// is spent on them), for one of its own to end. A newcomer beyond a limit takes the place of the
// connection that has not sent a whole request header yet (past a short grace) and has gone
// longest without sending: for its address's limit one of that address, first one being served
// (so that the newcomer is served at once), a waiting one only when the waiting places are
// taken; for the total limit one of any address. Only when there is none is the newcomer closed
// (or kept waiting while waiting places are free). A connection that has sent a whole request
// header is never closed this way: its deadlines bound it.
class Registry {
public:
    using Starter = std::function<void(tcp::socket, const asio::ip::address&, Clock::time_point)>;
    using Evictor = std::function<void(std::shared_ptr<Session>)>;

    Registry(const ConnectionLimits& limits, Starter start, Evictor evict)
        : FLimits(limits), FStart(std::move(start)), FEvict(std::move(evict)) {}

    // Starts the connection, keeps it waiting or closes it.
    void Enter(tcp::socket socket, const asio::ip::address& peer) {
        const Clock::time_point now = Clock::now();
        std::shared_ptr<Session> evicted;
        {
            std::lock_guard lock(FMutex);
            if (FStopped) return;
            const auto mine = FByAddress.try_emplace(peer).first;
            PerAddress& own = mine->second;
            Candidate victim;
            if (own.serving >= FLimits.perAddress) {
                ConsiderServing(*mine, now, victim);
                if (!victim.owner && own.waiting.size() >= kWaitingPerServed * FLimits.perAddress) {
                    ConsiderWaiting(*mine, now, victim);
                    if (!victim.owner) return Forget(mine);
                }
            }
            if (!victim.owner && FTotal >= FLimits.connections) {
                for (auto& entry : FByAddress) {
                    ConsiderServing(entry, now, victim);
                    ConsiderWaiting(entry, now, victim);
                }
                if (!victim.owner) return Forget(mine);
            }
            if (victim.owner) evicted = Evict(victim, peer);
            ++FTotal;
            if (own.serving >= FLimits.perAddress)
                own.waiting.push_back({std::move(socket), now});
            else
                ++own.serving;
        }
        if (evicted) FEvict(std::move(evicted));
        if (socket.is_open()) FStart(std::move(socket), peer, now);
    }

    void Add(Session* key, std::weak_ptr<Session> session, const Progress& progress,
             const asio::ip::address& peer) {
        std::lock_guard lock(FMutex);
        FSessions.emplace(key, session);
        FByAddress[peer].sessions.emplace(key, Serving{std::move(session), &progress});
    }

    // A session has ended: the oldest connection still worth it from the same address starts.
    void Leave(Session* key, const asio::ip::address& peer) {
        std::optional<Waiting> next;
        {
            std::lock_guard lock(FMutex);
            FSessions.erase(key);
            const auto found = FByAddress.find(peer);
            // One closed to make room has already given its place away.
            if (found == FByAddress.end() || found->second.sessions.erase(key) == 0) return;
            PerAddress& mine = found->second;
            --FTotal;
            --mine.serving;
            while (!mine.waiting.empty() && !next) {
                Waiting w = std::move(mine.waiting.front());
                mine.waiting.pop_front();
                // One that waited longer than a handshake may take has been given up on.
                if (FStopped || Clock::now() - w.since > FLimits.handshake) {
                    --FTotal;
                    continue;
                }
                next.emplace(std::move(w));
                ++mine.serving;
            }
            if (mine.serving == 0 && mine.waiting.empty()) FByAddress.erase(found);
        }
        if (next) FStart(std::move(next->socket), peer, Clock::now());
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
    static constexpr std::size_t kWaitingPerServed = 3;
    struct Waiting {
        tcp::socket socket;
        Clock::time_point since;
    };
    struct Serving {
        std::weak_ptr<Session> session;
        const Progress* progress;  // alive while the entry is: the session leaves under the lock
    };
    struct PerAddress {
        std::size_t serving = 0;  // started, counted before they are added
        std::unordered_map<Session*, Serving> sessions;
        std::deque<Waiting> waiting;  // in the order of their accept
    };
    struct Candidate {
        std::pair<const asio::ip::address, PerAddress>* owner = nullptr;
        Session* session = nullptr;  // none: the first waiting one of Owner
        Clock::time_point lastRead = Clock::time_point::max();
    };

    using Entry = std::map<asio::ip::address, PerAddress>::value_type;

    // Of an address's sessions, the one past the grace without a whole header that has gone
    // longest without sending, if it beats Best.
    static void ConsiderServing(Entry& entry, Clock::time_point now, Candidate& best) {
        for (auto& [key, s] : entry.second.sessions) {
            const Progress& p = *s.progress;
            if (now - p.started < kEvictionGrace || p.headerDone.load(std::memory_order_relaxed))
                continue;
            const Clock::time_point last = p.LastRead();
            if (last < best.lastRead) best = {&entry, key, last};
        }
    }

    // The first of an address's waiting connections, past the grace, if it beats Best; none
    // had a byte read, so their accept is their last sign.
    static void ConsiderWaiting(Entry& entry, Clock::time_point now, Candidate& best) {
        const std::deque<Waiting>& waiting = entry.second.waiting;
        if (!waiting.empty() && now - waiting.front().since >= kEvictionGrace &&
            waiting.front().since < best.lastRead)
            best = {&entry, nullptr, waiting.front().since};
    }

    // Takes the chosen connection out of the count; the session returned is to be closed.
    std::shared_ptr<Session> Evict(const Candidate& victim, const asio::ip::address& newcomer) {
        PerAddress& owner = victim.owner->second;
        std::shared_ptr<Session> session;
        --FTotal;
        if (victim.session) {
            const auto it = owner.sessions.find(victim.session);
            session = it->second.session.lock();  // none when it is ending anyway
            owner.sessions.erase(it);
            --owner.serving;
        } else {
            owner.waiting.pop_front();
        }
        if (victim.owner->first != newcomer && owner.serving == 0 && owner.waiting.empty())
            FByAddress.erase(FByAddress.find(victim.owner->first));
        return session;
    }

    // The newcomer is closed; its address is dropped when nothing else of it is open.
    void Forget(std::map<asio::ip::address, PerAddress>::iterator it) {
        if (it->second.serving == 0 && it->second.waiting.empty()) FByAddress.erase(it);
    }

    ConnectionLimits FLimits;
    Starter FStart;
    Evictor FEvict;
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
    Session(tcp::socket socket, ssl::context& ctx, const Shared& shared, asio::ip::address peer,
            Clock::time_point started)
        : FStream(std::move(socket), ctx),
          FShared(shared),
          FPeer(std::move(peer)),
          FProgress(started) {}
    ~Session() { FShared.registry.Leave(this, FPeer); }

    void Start() {
        asio::dispatch(FStream.get_executor(), [self = shared_from_this()] { self->Handshake(); });
    }

    void Stop() {
        asio::post(FStream.get_executor(), [self = shared_from_this()] { self->OnStop(); });
    }

    // Closed to make room for a new connection, unless a whole header has come meanwhile.
    void Evict() {
        asio::post(FStream.get_executor(), [self = shared_from_this()] {
            if (!self->FProgress.headerDone.load(std::memory_order_relaxed)) self->Close(false);
        });
    }

    const Progress& GetProgress() const { return FProgress; }

private:
    enum class Phase { Handshake, Header, Body, Writing, Closing };

    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(FStream); }
    const ConnectionLimits& Limits() const { return FShared.options.connection; }

    void Handshake() {
        Lowest().expires_after(Limits().handshake);
        FStream.async_handshake(ssl::stream_base::server,
                                [self = shared_from_this()](const error_code& ec) {
                                    if (ec) return self->Close(false);
                                    self->NoteRead();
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
            case RequestReader::Stage::Done: NoteHeaderDone(); return Handle();
            case RequestReader::Stage::Body:
                if (FPhase == Phase::Header) {
                    NoteHeaderDone();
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
                                    self->NoteRead();
                                    self->FBuffer.commit(n);
                                    self->Process();
                                });
    }

    // What the choice of a connection to close for a newcomer goes by.
    void NoteRead() {
        if (!FProgress.headerDone.load(std::memory_order_relaxed))
            FProgress.lastRead.store(Clock::now().time_since_epoch().count(),
                                     std::memory_order_relaxed);
    }
    void NoteHeaderDone() { FProgress.headerDone.store(true, std::memory_order_relaxed); }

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
    Progress FProgress;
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
          FRegistry(
              options.connection,
              [this](tcp::socket socket, const asio::ip::address& peer, Clock::time_point started) {
                  StartSession(std::move(socket), peer, started);
              },
              [](std::shared_ptr<Session> session) { session->Evict(); }),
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

    void StartSession(tcp::socket socket, const asio::ip::address& peer,
                      Clock::time_point started) {
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto session = std::make_shared<Session>(std::move(socket), FTls, FShared, peer, started);
        FRegistry.Add(session.get(), session, session->GetProgress(), peer);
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
