#pragma once
// A loopback HTTPS server for tests: bound to 127.0.0.1 on an ephemeral port, serving on its own
// threads, ready when the constructor returns. A test scripts the replies and reads back what the
// server received.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Certificates.h"
#include "DigestCheck.h"

namespace TestSupport {

using THeaders = std::vector<std::pair<std::string, std::string>>;

// One request as the server saw it.
struct TReceivedRequest {
    std::string Method;
    std::string Target;  // the request line's target exactly as sent ("//x/./y?q=1")
    std::string Path;    // the target's path, percent-decoded, without the query
    THeaders Headers;    // names as the client spelt them; grouped by name, case-insensitively
    std::string Body;    // bytes as received

    // First value of a header (name compared case-insensitively); empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
    std::size_t HeaderCount(const std::string& name) const;
};

// What the server does with one request.
struct TScriptedReply {
    enum class TKind {
        Reply,    // status, headers and body
        Silence,  // accept the request and never answer until the server stops
        Drop,     // close the connection without a reply
        Chunked,  // status and headers, then the Chunks one by one, then After
    };
    enum class TAfter { End, Silence, Close };

    TKind Kind = TKind::Reply;
    int Status = 200;
    THeaders Headers;
    std::string ContentType = "application/json";  // empty: the server's default (text/plain)
    std::string Body;
    int DelayMs = 0;  // wait before answering (cut short when the server stops)

    std::vector<std::string> Chunks;  // Chunked only
    int ChunkIntervalMs = 0;          // wait before each piece after the first
    TAfter After = TAfter::End;       // after the last piece: finish, go silent, or close

    static TScriptedReply Json(int status, std::string body);
    static TScriptedReply Text(int status, std::string body, std::string contentType);
    // A redirect to `location` (absolute URL or path) with an empty body.
    static TScriptedReply Redirect(int status, std::string location);
    static TScriptedReply Silence();
    static TScriptedReply Drop();
    static TScriptedReply Drip(std::vector<std::string> chunks, int intervalMs,
                               TAfter after = TAfter::End, std::string contentType = "text/plain");
};

using THandler = std::function<TScriptedReply(const TReceivedRequest&)>;

class TTestServer {
public:
    // Makes a fresh PKI in a temp folder (removed again by the destructor) and starts serving.
    explicit TTestServer(const TPkiOptions& pki = {});
    ~TTestServer();
    TTestServer(const TTestServer&) = delete;
    TTestServer& operator=(const TTestServer&) = delete;

    int Port() const noexcept { return FPort; }
    std::string BaseURL() const;       // "https://127.0.0.1:<port>"
    std::string LocalhostURL() const;  // "https://localhost:<port>"
    const std::string& CAFile() const noexcept { return FPki.CAFile; }
    const TPki& Pki() const noexcept { return FPki; }

    // Replies: queued ones first, in order, one per request; then the handler; with neither,
    // 200 with the JSON body "{}".
    void SetHandler(THandler handler);
    void Enqueue(TScriptedReply reply);

    std::vector<TReceivedRequest> Requests() const;
    TReceivedRequest LastRequest() const;  // throws std::logic_error when none arrived
    std::size_t RequestCount() const;
    // Waits until at least `count` requests have arrived; false after `timeoutMs`.
    bool WaitForRequests(std::size_t count, int timeoutMs) const;
    void ClearRequests();

    // Stops serving and joins the threads; releases silent and delayed replies first.
    // Idempotent; the destructor calls it.
    void Stop();

private:
    struct TImpl;
    TScriptedReply NextReply(const TReceivedRequest& request);
    // Waits up to `ms` (forever when negative); false when the server is stopping.
    bool Pause(int ms);

    TPki FPki;
    int FPort = 0;
    std::unique_ptr<TImpl> FImpl;
    std::thread FThread;

    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    bool FStopping = false;
    bool FListenDone = false;
    std::deque<TScriptedReply> FQueue;
    THandler FHandler;
    std::vector<TReceivedRequest> FRequests;
};

}  // namespace TestSupport
