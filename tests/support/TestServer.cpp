/*
 * Runs a scripted HTTPS server on loopback for tests. The constructor makes the certificates, sets
 * up the routes, binds the port and starts a listening thread; worker threads then pass each
 * routed request to NextReply, which records it and picks the reply that the serve lambda plays
 * out. One mutex guards the queue, the handler, the request log and the two stop flags, and one
 * condition variable announces changes to the log and the flags. Stop() must wake paused workers
 * before the listening thread can be joined.
 */
#include "TestServer.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "text/Ascii.h"
#include "Sockets.h"

namespace TestSupport {
namespace {

constexpr std::size_t kPayloadLimit = 8 * 1024 * 1024;
constexpr int kSocketTimeoutSec = 2;
constexpr std::size_t kWorkerThreads = 32;  // silent replies each hold one until Stop()
constexpr auto kStopRetry = std::chrono::milliseconds(10);

using Text::SameTextAscii;

// Closes the TLS connection under a request without writing anything to it.
void DropConnection(const httplib::Request& req) {
    // Without a TLS session there is no descriptor to look up.
    if (req.ssl == nullptr) return;
    const int fd = SSL_get_fd(req.ssl);
    if (fd >= 0) ShutdownSocket(fd);
}

}  // namespace

std::string TReceivedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : Headers)
        if (SameTextAscii(key, name)) return value;
    return {};
}

bool TReceivedRequest::HasHeader(const std::string& name) const { return HeaderCount(name) > 0; }

std::size_t TReceivedRequest::HeaderCount(const std::string& name) const {
    return static_cast<std::size_t>(
        std::count_if(Headers.begin(), Headers.end(),
                      [&](const auto& h) { return SameTextAscii(h.first, name); }));
}

TScriptedReply TScriptedReply::Json(int status, std::string body) {
    TScriptedReply r;
    r.Status = status;
    r.Body = std::move(body);
    return r;
}

TScriptedReply TScriptedReply::Text(int status, std::string body, std::string contentType) {
    TScriptedReply r;
    r.Status = status;
    r.Body = std::move(body);
    r.ContentType = std::move(contentType);
    return r;
}

TScriptedReply TScriptedReply::Redirect(int status, std::string location) {
    TScriptedReply r;
    r.Status = status;
    // With no type, serve assigns the body directly and sets no content type.
    r.ContentType.clear();
    r.Headers.emplace_back("Location", std::move(location));
    return r;
}

TScriptedReply TScriptedReply::Silence() {
    TScriptedReply r;
    r.Kind = TKind::Silence;
    return r;
}

TScriptedReply TScriptedReply::Drop() {
    TScriptedReply r;
    r.Kind = TKind::Drop;
    return r;
}

// A chunked reply. Drip({"a", "b"}, 50) sends "a" at once and "b" about 50 ms later, then does
// what `after` says.
TScriptedReply TScriptedReply::Drip(std::vector<std::string> chunks, int intervalMs, TAfter after,
                                    std::string contentType) {
    TScriptedReply r;
    r.Kind = TKind::Chunked;
    r.Chunks = std::move(chunks);
    r.ChunkIntervalMs = intervalMs;
    r.After = after;
    r.ContentType = std::move(contentType);
    return r;
}

// Keeps the HTTP library out of the header. The certificate and key files must exist before this
// is built, since the server loads them in its constructor.
struct TTestServer::TImpl {
    explicit TImpl(const TPki& pki) : Server(pki.CertFile.c_str(), pki.KeyFile.c_str()) {}
    httplib::SSLServer Server;
};

TTestServer::TTestServer(const TPkiOptions& pki) {
    // A client that gives up mid-reply must not kill the test process.
    IgnoreBrokenPipes();
    FPki = MakePki(TempDir("quorvel-test-server-"), pki);
    FImpl = std::make_unique<TImpl>(FPki);
    auto& svr = FImpl->Server;
    if (!svr.is_valid()) throw std::runtime_error("test server: TLS set-up failed");

    // The library takes ownership of the pool and deletes it.
    svr.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    svr.set_tcp_nodelay(true);
    svr.set_payload_max_length(kPayloadLimit);
    svr.set_read_timeout(kSocketTimeoutSec);
    svr.set_write_timeout(kSocketTimeoutSec);
    // One request per connection: no idle keep-alive wait can hold up Stop().
    svr.set_keep_alive_max_count(1);
    // The library's default would copy the exception text into a response header.
    svr.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.body.clear();
        });
    // Request bodies the library cannot bound or would inflate are refused before reading.
    svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // Requests refused in this handler never reach serve, so they are not recorded and do not
        // use up a queued reply.
        if (req.has_header("Transfer-Encoding")) {
            res.status = 411;
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string enc = req.get_header_value("Content-Encoding");
        if (SameTextAscii(enc, "gzip") || SameTextAscii(enc, "deflate") ||
            SameTextAscii(enc, "br")) {
            res.status = 415;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Runs on a worker thread, possibly several at once, so it touches shared state only through
    // NextReply and Pause, which take the lock.
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        TReceivedRequest got;
        got.Method = req.method;
        got.Target = req.target;
        got.Path = req.path;
        got.Body = req.body;
        for (const auto& [key, value] : req.headers) {
            // The library adds these itself; they were not sent by the client.
            if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
                key == "LOCAL_PORT")
                continue;
            got.Headers.emplace_back(key, value);
        }
        TScriptedReply reply = NextReply(got);

        // The result is ignored: if Stop() cuts the delay short, a normal reply is still attempted
        // at once.
        if (reply.DelayMs > 0) Pause(reply.DelayMs);
        if (reply.Kind == TScriptedReply::TKind::Silence) {
            // Returns only when the server is stopping; until then this worker is occupied.
            Pause(-1);
            DropConnection(req);
            return;
        }
        if (reply.Kind == TScriptedReply::TKind::Drop) {
            DropConnection(req);
            return;
        }
        res.status = reply.Status;
        for (const auto& [key, value] : reply.Headers) res.set_header(key, value);
        if (reply.Kind == TScriptedReply::TKind::Chunked) {
            // The library calls the provider after serve has returned, so the pieces and the
            // position live in shared storage and the rest is captured by value.
            auto chunks = std::make_shared<std::vector<std::string>>(std::move(reply.Chunks));
            auto next = std::make_shared<std::size_t>(0);
            const int interval = reply.ChunkIntervalMs;
            const TScriptedReply::TAfter after = reply.After;
            res.set_chunked_content_provider(
                reply.ContentType.empty() ? "text/plain" : reply.ContentType,
                [this, chunks, next, interval, after](std::size_t, httplib::DataSink& sink) {
                    // Each call sends at most one piece. For two pieces, the first call writes
                    // piece 0 without waiting and returns true; the second waits, writes piece 1
                    // and falls through to the switch. Returning false aborts the response, which
                    // is also how a stop during the wait ends it.
                    if (*next > 0 && !Pause(interval)) return false;
                    if (*next < chunks->size()) {
                        const std::string& piece = (*chunks)[(*next)++];
                        // An empty piece still costs its interval but is not written, because a
                        // zero-length chunk marks the end of a chunked body.
                        if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
                    }
                    if (*next < chunks->size()) return true;
                    // Only End finishes the body properly. The other two return false, so the
                    // client sees the connection close on an incomplete body.
                    switch (after) {
                        case TScriptedReply::TAfter::End: sink.done(); return true;
                        case TScriptedReply::TAfter::Silence: Pause(-1); return false;
                        case TScriptedReply::TAfter::Close: return false;
                    }
                    return false;
                });
            return;
        }
        if (reply.ContentType.empty())
            res.body = std::move(reply.Body);
        else
            res.set_content(reply.Body, reply.ContentType.c_str());
    };
    // One pattern for all paths leaves the choice of reply to NextReply.
    const std::string all = ".*";
    svr.Get(all, serve);
    svr.Post(all, serve);
    svr.Put(all, serve);
    svr.Patch(all, serve);
    svr.Delete(all, serve);
    svr.Options(all, serve);

    // Bound and listening before the thread starts: connections wait in the backlog.
    FPort = svr.bind_to_any_port("127.0.0.1");
    if (FPort <= 0) throw std::runtime_error("test server: cannot bind to 127.0.0.1");
    FThread = std::thread([this] {
        FImpl->Server.listen_after_bind();
        std::lock_guard lock(FMutex);
        // Set under the lock, so that Stop() cannot miss the change between testing the flag and
        // starting to wait.
        FListenDone = true;
        FChanged.notify_all();
    });
}

// The threads must be gone before the members they use are destroyed. The error code overload
// keeps a failed removal from throwing out of the destructor.
TTestServer::~TTestServer() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(FPki.Dir, ignored);
}

std::string TTestServer::BaseURL() const { return "https://127.0.0.1:" + std::to_string(FPort); }

std::string TTestServer::LocalhostURL() const {
    return "https://localhost:" + std::to_string(FPort);
}

void TTestServer::SetHandler(THandler handler) {
    std::lock_guard lock(FMutex);
    FHandler = std::move(handler);
}

void TTestServer::Enqueue(TScriptedReply reply) {
    std::lock_guard lock(FMutex);
    FQueue.push_back(std::move(reply));
}

// Returns a copy, since workers may append to the log as soon as the lock is released.
std::vector<TReceivedRequest> TTestServer::Requests() const {
    std::lock_guard lock(FMutex);
    return FRequests;
}

TReceivedRequest TTestServer::LastRequest() const {
    std::lock_guard lock(FMutex);
    if (FRequests.empty()) throw std::logic_error("test server: no request received");
    return FRequests.back();
}

std::size_t TTestServer::RequestCount() const {
    std::lock_guard lock(FMutex);
    return FRequests.size();
}

// Counts what is in the log now, so ClearRequests() starts the count again from zero.
bool TTestServer::WaitForRequests(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return FRequests.size() >= count; });
}

void TTestServer::ClearRequests() {
    std::lock_guard lock(FMutex);
    FRequests.clear();
}

// The request is logged before a reply is chosen, so a client that has its scripted reply can
// already find the request in Requests(). The handler is copied under the lock but called outside
// it: it may call Enqueue or RequestCount without deadlock, and a slow one does not block other
// workers. It must therefore cope with calls from several threads at once.
TScriptedReply TTestServer::NextReply(const TReceivedRequest& request) {
    THandler handler;
    {
        std::lock_guard lock(FMutex);
        FRequests.push_back(request);
        FChanged.notify_all();
        if (!FQueue.empty()) {
            TScriptedReply reply = std::move(FQueue.front());
            FQueue.pop_front();
            return reply;
        }
        handler = FHandler;
    }
    if (handler) return handler(request);
    return TScriptedReply::Json(200, "{}");
}

// New requests also signal FChanged; the predicate makes such wake-ups go back to waiting.
bool TTestServer::Pause(int ms) {
    std::unique_lock lock(FMutex);
    if (ms < 0) {
        FChanged.wait(lock, [&] { return FStopping; });
    } else {
        FChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FStopping; });
    }
    return !FStopping;
}

void TTestServer::Stop() {
    // True after an earlier Stop(), which has already joined the thread.
    if (!FThread.joinable()) return;
    std::unique_lock lock(FMutex);
    // Must come before the server is stopped: the listening call waits for its workers, and a
    // silent one would never finish without this flag.
    FStopping = true;
    FChanged.notify_all();
    // stop() is a no-op until the listening loop has started, so repeat it until the loop ends.
    while (!FListenDone) {
        // Workers leaving Pause and the listening thread setting FListenDone need this mutex, so
        // it cannot be held across stop() or the join.
        lock.unlock();
        FImpl->Server.stop();
        lock.lock();
        FChanged.wait_for(lock, kStopRetry, [&] { return FListenDone; });
    }
    lock.unlock();
    FThread.join();
}

}  // namespace TestSupport
