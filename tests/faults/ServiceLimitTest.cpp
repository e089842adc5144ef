// The real mirdeva binary against hostile peers on loopback: oversized and malformed requests,
// slow senders, silent and flooding connections, and replayed Digest headers across restarts.
// Peers use other loopback addresses (127.0.0.2, ...) where the per-address limit matters.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Certificates.h"
#include "DigestCheck.h"
#include "MirdevaProcess.h"
#include "http/ServiceRealm.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kBinary = MIRDEVA_BINARY;
const std::string kBase = "/kelvoro/v2/mirdeva/";
const std::string kProducts = "standard/loja01/produtos";
const std::string kBasic = "Authorization: Basic YW5hOnMzZ3IzZDA=";  // ana:s3gr3d0

// How long the test waits for what the service is to do at once: far beyond what that takes on
// a loaded machine, far below kLongDeadline.
constexpr auto kPrompt = 10s;
// The service's deadlines (seconds) where the test must tell what the service does at once from
// what a deadline of another connection would bring about.
const std::string kLongDeadline = "60";
// Between two looks at a state no event announces.
constexpr auto kPollPause = 20ms;
// What a loopback address may hold: its connections served, and three times as many waiting.
constexpr int kHeldPerAddress = 64 * 4;
constexpr int kFlood = 2000;
const std::string kContinue = "Expect: 100-continue";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Looks at Done until it holds or Limit passes; whether it held.
bool Eventually(const std::function<bool()>& done, Clock::duration limit = kPrompt) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollPause);
    }
    return true;
}

struct TReply {
    int status = 0;  // 0: the connection ended before a whole reply
    std::string headers;
    std::string body;
};

// One TCP connection to the service from a chosen loopback address, optionally with TLS; every
// wait is bounded by the receive time-out.
class TPeer {
public:
    TPeer(int port, const std::string& from = "127.0.0.1") {
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        FConnected = FFd >= 0 &&
                     ::bind(FFd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                     ::connect(FFd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
        SetTimeout(5000ms);
    }
    ~TPeer() {
        if (FSsl) SSL_free(FSsl);
        if (FFd >= 0) ::close(FFd);
    }
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;

    bool Connected() const { return FConnected; }
    int Fd() const { return FFd; }

    void SetTimeout(std::chrono::milliseconds t) {
        timeval tv{static_cast<time_t>(t.count() / 1000),
                   static_cast<suseconds_t>(t.count() % 1000 * 1000)};
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(FFd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }

    bool Handshake() {
        static SSL_CTX* ctx = [] {
            SSL_CTX* c = SSL_CTX_new(TLS_client_method());
            SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);  // trust is the HTTPS tests' matter
            return c;
        }();
        return Handshake(ctx);
    }
    bool Handshake(SSL_CTX* ctx) {
        FSsl = SSL_new(ctx);
        SSL_set_fd(FSsl, FFd);
        return SSL_connect(FSsl) == 1;
    }
    SSL* Tls() const { return FSsl; }

    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const int n =
                FSsl ? SSL_write(FSsl, bytes.data(), static_cast<int>(bytes.size()))
                     : static_cast<int>(::send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Some bytes (appended to Into); false at the end of the connection or after the time-out.
    bool ReadSome(std::string& into, bool& ended) {
        char buf[16384];
        errno = 0;
        const int n = FSsl ? SSL_read(FSsl, buf, sizeof buf)
                           : static_cast<int>(::recv(FFd, buf, sizeof buf, 0));
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        ended = !(errno == EAGAIN || errno == EWOULDBLOCK);
        return false;
    }

    // Reads one reply (its body by Content-Length; none for HEAD).
    TReply Receive(bool head = false) {
        TReply r;
        std::string text;
        bool ended = false;
        std::size_t end = std::string::npos;
        while ((end = text.find("\r\n\r\n")) == std::string::npos)
            if (!ReadSome(text, ended)) return r;
        r.headers = text.substr(0, end + 2);
        std::size_t length = 0;
        const std::size_t at = r.headers.find("Content-Length: ");
        if (at != std::string::npos) length = std::stoul(r.headers.substr(at + 16));
        r.body = text.substr(end + 4);
        while (!head && r.body.size() < length)
            if (!ReadSome(r.body, ended)) return r;
        if (!head) r.body.resize(length);
        r.status = std::atoi(r.headers.c_str() + 9);
        return r;
    }

    // Waits for the service to end the connection; false when it is still open after Limit.
    bool EndsWithin(std::chrono::milliseconds limit) {
        SetTimeout(limit);
        std::string ignored;
        bool ended = false;
        while (ReadSome(ignored, ended)) {}
        return ended;
    }

private:
    int FFd = -1;
    bool FConnected = false;
    SSL* FSsl = nullptr;
};

std::string Request(const std::string& method, const std::string& route,
                    const std::vector<std::string>& headers, const std::string& body = {}) {
    std::string text = method + " " + kBase + route + " HTTP/1.1\r\nHost: localhost\r\n";
    bool length = false;
    for (const auto& h : headers) {
        text += h + "\r\n";
        length = length || h.rfind("Content-Length:", 0) == 0;
    }
    if (!length && (!body.empty() || method == "POST"))
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// One request on a fresh TLS connection.
TReply Exchange(int port, const std::string& request, bool head = false,
                const std::string& from = "127.0.0.1") {
    TPeer peer(port, from);
    if (!peer.Connected() || !peer.Handshake() || !peer.Send(request)) return {};
    return peer.Receive(head);
}

bool IsEnvelope(const TReply& r) {
    return r.body.find("\"status\":" + std::to_string(r.status)) != std::string::npos &&
           r.body.find("\"success\":") != std::string::npos;
}

long RssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// A Digest header in the Kelvoro client's form, by default ana's with her password.
std::string DigestFor(const std::string& route, unsigned nc, const std::string& cnonce,
                      const std::string& user = "ana", const std::string& password = "s3gr3d0") {
    return TestSupport::ClientDigestLine(user, Http::ServiceRealm, password, "GET", route, nc,
                                         cnonce);
}

class ServiceLimits : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Two thousand idle connections are two thousand descriptors on this side too.
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::signal(SIGPIPE, SIG_IGN);
    }

    void SetUp() override {
        FDir = TestSupport::TempDir("mirdeva-limits");
        FPki = TestSupport::MakePki(FDir + "/pki");
        FData = FDir + "/data";
        ASSERT_EQ(MirdevaTest::MakeCatalogue(
                      {.dataDir = FData, .count = 2, .user = "ana", .password = "s3gr3d0"}),
                  "");
    }
    void TearDown() override {
        FServer.reset();
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }

    MirdevaTest::Server& Serve(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {kBinary,    "serve",       "--data", FData,
                                         "--cert",   FPki.CertFile, "--key",  FPki.KeyFile,
                                         "--listen", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        FServer = std::make_unique<MirdevaTest::Server>();
        FServer->Start(args);
        return *FServer;
    }

    std::string FDir, FData;
    TestSupport::TPki FPki;
    std::unique_ptr<MirdevaTest::Server> FServer;
};

TEST_F(ServiceLimits, OversizedAndMalformedRequestsGetEnvelopesAndServingGoesOn) {
    const int port = Serve().Port();
    const std::string product = kProducts + "/42";
    std::vector<std::string> manyLines{kBasic};
    for (int i = 0; i < 100; ++i) manyLines.push_back("X-Line-" + std::to_string(i) + ": a");
    std::vector<std::string> bigHeader{kBasic};
    for (int i = 0; i < 5; ++i)
        bigHeader.push_back("X-Big-" + std::to_string(i) + ": " + std::string(4000, 'b'));
    struct Case {
        const char* what;
        std::string request;
        int status;
        const char* says;  // in the envelope's message
    } cases[] = {
        {"101 header lines", Request("GET", product, manyLines), 431, "header"},
        {"header over 16 KiB in lines of 4 KB", Request("GET", product, bigHeader), 431, "header"},
        {"body over 1 MiB, refused from its length alone",
         Request("POST", kProducts, {kBasic, "Content-Length: 2000000"}), 413, "too large"},
        {"130,000 nested arrays",
         Request("POST", kProducts, {kBasic}, "{\"data\":" + std::string(130000, '[')), 400,
         "deeper than 64"},
        {"65 levels in a record",
         Request("POST", kProducts, {kBasic},
                 "{\"data\":[{\"id\":900,\"nome\":" + std::string(62, '[') + std::string(62, ']') +
                     "}]}"),
         400, "deeper than 64"},
        {"Basic with padding only", Request("GET", product, {"Authorization: Basic ===="}), 401,
         "invalid credentials"},
        {"Basic with misplaced padding", Request("GET", product, {"Authorization: Basic YQ=a"}),
         401, "invalid credentials"},
        {"Range asks for ten bytes", Request("GET", product, {kBasic, "Range: bytes=0-9"}), 200,
         "ok"},
        {"TRACE", Request("TRACE", product, {kBasic}), 405, "not allowed"},
        {"an unknown method", Request("BREW", product, {}), 405, "not allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TReply r = Exchange(port, c.request);
        EXPECT_EQ(r.status, c.status) << r.headers << r.body;
        EXPECT_TRUE(IsEnvelope(r)) << r.body;
        EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
    }
    // The whole envelope despite the Range header.
    const TReply ranged = Exchange(port, Request("GET", product, {kBasic, "Range: bytes=0-9"}));
    EXPECT_NE(ranged.body.find("\"id\":42"), std::string::npos) << ranged.body;

    // HEAD: the GET reply's status and length, no body.
    const TReply get = Exchange(port, Request("GET", product, {kBasic}));
    TPeer peer(port);
    ASSERT_TRUE(peer.Handshake());
    ASSERT_TRUE(peer.Send(Request("HEAD", product, {kBasic})));
    const TReply head = peer.Receive(true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_NE(head.headers.find("Content-Length: " + std::to_string(get.body.size())),
              std::string::npos)
        << head.headers;
    // Nothing else follows on the connection: the next reply is the next request's.
    ASSERT_TRUE(peer.Send(Request("GET", product, {kBasic})));
    EXPECT_EQ(peer.Receive().body, get.body);
}

TEST_F(ServiceLimits, MillionsOfShortHeaderLinesAreCutOffWithoutGrowth) {
    MirdevaTest::Server& server = Serve();
    const long before = RssKb(server.Pid());
    std::vector<std::thread> senders;
    std::atomic<int> refused{0};
    for (int s = 0; s < 4; ++s) {
        senders.emplace_back([&, s] {
            TPeer peer(server.Port(), "127.0.0.2");
            if (!peer.Handshake()) return;
            std::string lines = "GET " + kBase + kProducts + "/42 HTTP/1.1\r\n";
            while (lines.size() < 1 << 20) lines += "a:" + std::to_string(s) + "\r\n";
            // Two million lines in all, unless the service has stopped taking them.
            for (int i = 0; i < 4 && peer.Send(lines); ++i) {}
            const TReply r = peer.Receive();
            if (r.status == 431 || r.status == 0) ++refused;
        });
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(refused.load(), 4);
    const long after = RssKb(server.Pid());
    EXPECT_LT(after - before, 16 * 1024) << "VmRSS " << before << " kB -> " << after << " kB";
    EXPECT_EQ(Exchange(server.Port(), Request("GET", kProducts + "/42", {kBasic})).status, 200);
}

TEST_F(ServiceLimits, SlowSendersAndSilentPeersAreCutOffByTime) {
    const int port =
        Serve({"--handshake-timeout", "1", "--header-timeout", "2", "--body-timeout", "2"}).Port();
    struct Case {
        const char* what;
        bool tls;
        std::string prefix;   // sent at once
        std::string trickle;  // then a byte at each pause, far longer in all than the deadline
        double deadline;      // seconds, from the start of the connection at the latest
    } cases[] = {
        {"silent TCP peer, no handshake", false, "", "", 1},
        {"header one byte at a time", true, "", Request("GET", kProducts + "/42", {kBasic}), 2},
        {"body one byte at a time", true,
         Request("POST", kProducts, {kBasic, "Content-Length: 200"}), std::string(200, ' '), 2},
    };
    struct Outcome {
        bool cutShort = false;  // the service ended the connection before the peer had sent all
        double took = -1;       // seconds to the end of the connection; -1: still open
    };
    constexpr auto kPace = 200ms;
    std::vector<std::thread> runs;
    std::vector<Outcome> outcomes(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        runs.emplace_back([&, i] {
            const Case& c = cases[i];
            Outcome& o = outcomes[i];
            // Before the connect: the service starts its clock when it accepts, which can come
            // before the connect returns here.
            const auto start = Clock::now();
            TPeer peer(port, "127.0.0." + std::to_string(10 + i));
            if (c.tls && !peer.Handshake()) return;
            peer.Send(c.prefix);
            // Each wait for the end of the connection is the pause before the next byte.
            peer.SetTimeout(std::chrono::duration_cast<std::chrono::milliseconds>(kPace));
            std::size_t sent = 0;
            for (bool ended = false; sent < c.trickle.size() && !ended; ++sent) {
                std::string ignored;
                if (!peer.Send(c.trickle.substr(sent, 1))) break;
                peer.ReadSome(ignored, ended);
            }
            o.cutShort = sent < c.trickle.size();
            if (peer.EndsWithin(kPrompt)) o.took = Seconds(Clock::now() - start);
        });
    }
    for (auto& t : runs) t.join();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Outcome& o = outcomes[i];
        // Ended by the service while the peer was still sending, not before the deadline, and
        // well within a prompt wait after it.
        EXPECT_TRUE(cases[i].trickle.empty() || o.cutShort);
        EXPECT_GE(o.took, cases[i].deadline);
        EXPECT_LT(o.took, cases[i].deadline + Seconds(kPrompt));
    }
}

// TLS connections that each send a request header one byte every 2 s, until destroyed.
class TSlowSenders {
public:
    TSlowSenders(int port, int count, const std::string& from) {
        for (int i = 0; i < count; ++i) {
            FThreads.emplace_back([this, port, from] {
                TPeer peer(port, from);
                const bool started = peer.Handshake();
                {
                    std::lock_guard lock(FMutex);
                    ++FStarted;
                }
                FChanged.notify_all();
                if (!started) return;
                const std::string request = Request("GET", kProducts + "/42", {kBasic});
                std::unique_lock lock(FMutex);
                for (std::size_t b = 0; b < request.size() && !FStop; ++b) {
                    lock.unlock();
                    if (!peer.Send(request.substr(b, 1))) return;
                    lock.lock();
                    FChanged.wait_for(lock, kBytePause, [this] { return FStop; });
                }
            });
        }
    }
    ~TSlowSenders() {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FChanged.notify_all();
        for (auto& t : FThreads) t.join();
    }
    TSlowSenders(const TSlowSenders&) = delete;
    TSlowSenders& operator=(const TSlowSenders&) = delete;

    // Waits (bounded) until every sender has its handshake behind it, done or failed.
    void AwaitHandshakes() {
        std::unique_lock lock(FMutex);
        FChanged.wait_for(lock, kPrompt, [this] { return FStarted == FThreads.size(); });
    }

private:
    static constexpr auto kBytePause = 2s;
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FStop = false;
    std::size_t FStarted = 0;
    std::vector<std::thread> FThreads;
};

// Connections that never send anything, from the given addresses in turn.
std::vector<std::unique_ptr<TPeer>> IdlePeers(int port, int count,
                                              const std::vector<std::string>& from) {
    std::vector<std::unique_ptr<TPeer>> idle;
    for (int i = 0; i < count; ++i)
        idle.push_back(
            std::make_unique<TPeer>(port, from[static_cast<std::size_t>(i) % from.size()]));
    return idle;
}

// How many of Peers the service has ended by now; only the readable ones are read.
int ClosedByTheService(std::vector<std::unique_ptr<TPeer>>& peers) {
    std::vector<pollfd> fds;
    for (const auto& p : peers) fds.push_back({p->Fd(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 0) < 0) return 0;
    int closed = 0;
    for (std::size_t i = 0; i < peers.size(); ++i)
        if (fds[i].revents != 0 && peers[i]->EndsWithin(1ms)) ++closed;
    return closed;
}

// Deadlines far beyond the test, so that no flood connection is ended by time while it runs
// and a look-up answered is one the service took at once.
const std::vector<std::string> kFloodDeadlines = {"--handshake-timeout", kLongDeadline,
                                                  "--header-timeout", kLongDeadline};

TEST_F(ServiceLimits, IdleAndSlowFloodsLeaveLookupsAnswered) {
    const int port = Serve(kFloodDeadlines).Port();
    // 2,000 idle TCP connections from one address, 30 TLS senders of a byte every 2 s from another.
    std::vector<std::unique_ptr<TPeer>> idle = IdlePeers(port, kFlood, {"127.0.0.2"});
    TSlowSenders slow(port, 30, "127.0.0.3");
    slow.AwaitHandshakes();
    // Beyond what one address may hold open or waiting, the idle ones are closed at once: then
    // the service has taken in the whole flood.
    ASSERT_TRUE(Eventually([&] { return ClosedByTheService(idle) >= kFlood - kHeldPerAddress; }));
    // Each within the peer's receive time-out, far below the deadlines.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Exchange(port, Request("GET", kProducts + "/42", {kBasic})).status, 200);
}

// One look-up through libcurl from 127.0.0.1, on a connection of its own.
TReply CurlLookup(int port, const std::string& caFile,
                  std::chrono::milliseconds timeout = kPrompt) {
    TReply r;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return r;
    const std::string url = "https://localhost:" + std::to_string(port) + kBase + kProducts + "/42";
    curl_slist* resolve =
        curl_slist_append(nullptr, ("localhost:" + std::to_string(port) + ":127.0.0.1").c_str());
    curl_slist* headers = curl_slist_append(nullptr, kBasic.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_RESOLVE, resolve);
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t size, std::size_t n, void* into) {
            static_cast<std::string*>(into)->append(data, size * n);
            return size * n;
        });
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &r.body);
    long status = 0;
    if (curl_easy_perform(curl.get()) == CURLE_OK)
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<int>(status);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
    return r;
}

// Floods that fill the limits: a newcomer takes the place of the connection without a whole
// request header that has sent nothing for longest, so a look-up from a flooding address (or
// with every place taken) is answered all the same. The deadlines are long here so that the
// floods stay for the whole test.
TEST_F(ServiceLimits, LookupsGetThroughFloodsThatFillTheLimits) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> idleFrom;
        std::string slowFrom;
        int held;  // at most this many of the idle ones are still open at the end
    } cases[] = {
        {"everything from the look-up's address", {}, {"127.0.0.1"}, "127.0.0.1", kHeldPerAddress},
        {"total limit reached from several addresses",
         {"--max-connections", "64"},
         {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"},
         "127.0.0.6",
         64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options = kFloodDeadlines;
        options.insert(options.end(), c.options.begin(), c.options.end());
        const int port = Serve(options).Port();
        // A connection with a request answered, from the look-up's address, before the floods.
        const std::string lookup = Request("GET", kProducts + "/42", {kBasic});
        TPeer kept(port);
        ASSERT_TRUE(kept.Handshake());
        ASSERT_TRUE(kept.Send(lookup));
        ASSERT_EQ(kept.Receive().status, 200);
        // 30 TLS senders of a byte every 2 s, then 2,000 idle TCP connections, the ones beyond
        // the limits closed at once.
        TSlowSenders slow(port, 30, c.slowFrom);
        slow.AwaitHandshakes();
        std::vector<std::unique_ptr<TPeer>> idle = IdlePeers(port, kFlood, c.idleFrom);
        ASSERT_TRUE(Eventually([&] { return ClosedByTheService(idle) >= kFlood - c.held; }));
        // Only connections past a short grace are closed for newcomers: once the floods are
        // older, look-ups get through, each within the client's time-out.
        ASSERT_TRUE(Eventually([&] { return CurlLookup(port, FPki.CAFile).status == 200; }));
        for (int i = 0; i < 5; ++i) {
            const TReply r = CurlLookup(port, FPki.CAFile);
            EXPECT_EQ(r.status, 200) << r.body;
            EXPECT_TRUE(IsEnvelope(r)) << r.body;
            EXPECT_NE(r.body.find("\"id\":42"), std::string::npos) << r.body;
        }
        EXPECT_GE(ClosedByTheService(idle), kFlood - c.held);
        // It has sent nothing for longest, but it is never closed to make room.
        ASSERT_TRUE(kept.Send(lookup));
        EXPECT_EQ(kept.Receive().status, 200);
    }
}

// Connections that have each sent a request with the given extra headers and been told
// "100 Continue": the service has their header and waits for their body.
std::vector<std::unique_ptr<TPeer>> AwaitingBodies(int port, int count, const std::string& from) {
    std::vector<std::unique_ptr<TPeer>> peers;
    const std::string pending =
        Request("POST", kProducts, {kBasic, "Content-Length: 40", kContinue});
    for (int i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<TPeer>(port, from));
        if (!peers.back()->Handshake() || !peers.back()->Send(pending) ||
            peers.back()->Receive().status != 100)
            ADD_FAILURE() << "no 100 Continue";
    }
    return peers;
}

// Only a connection with a request that passed authentication, and no body awaited, keeps its
// place against a newcomer: one whose body is still coming gives way as an idle one does, from
// the newcomer's own address as well as from others.
TEST_F(ServiceLimits, ConnectionsAwaitingABodyGiveWayToNewcomers) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string floodFrom;
    } cases[] = {
        {"per-address limit, the look-up's own address", {"--max-per-address", "8"}, "127.0.0.1"},
        {"total limit", {"--max-connections", "8"}, "127.0.0.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options = {"--body-timeout", kLongDeadline};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const int port = Serve(options).Port();
        std::vector<std::unique_ptr<TPeer>> flood = AwaitingBodies(port, 8, c.floodFrom);
        // Past the grace of the flood, look-ups get through and the flood is closed for them.
        // One made before waits for a place (or is closed), so each try is short.
        constexpr auto kTry = 1s;
        ASSERT_TRUE(Eventually([&] { return CurlLookup(port, FPki.CAFile, kTry).status == 200; }));
        EXPECT_GE(ClosedByTheService(flood), 1);
    }
}

TEST_F(ServiceLimits, ConnectionsBeyondTheCapAreClosedEarly) {
    // A long handshake deadline: the one beyond the cap is closed by the cap, not by time.
    const int port = Serve({"--max-connections", "8", "--handshake-timeout", kLongDeadline}).Port();
    // Eight connections with a request answered: they have proven a password, so none of them
    // is closed to make room.
    const std::string lookup = Request("GET", kProducts + "/42", {kBasic});
    std::vector<std::unique_ptr<TPeer>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<TPeer>(port, "127.0.0." + std::to_string(20 + i)));
        ASSERT_TRUE(held.back()->Handshake());
        ASSERT_TRUE(held.back()->Send(lookup));
        ASSERT_EQ(held.back()->Receive().status, 200);
    }
    TPeer beyond(port, "127.0.0.30");
    EXPECT_TRUE(beyond.EndsWithin(kPrompt));
    held.clear();
    // Their places are free again once the service has seen them go.
    EXPECT_TRUE(Eventually(
        [&] { return Exchange(port, Request("GET", kProducts + "/42", {kBasic})).status == 200; }));
}

TEST_F(ServiceLimits, PostWithoutIdAfterTheHighestIdTakesAFreeOne) {
    const int port = Serve().Port();
    const std::string top = "9223372036854775807";
    TReply r = Exchange(port, Request("POST", kProducts, {kBasic},
                                      "{\"data\":[{\"id\":" + top + ",\"nome\":\"topo\"}]}"));
    ASSERT_EQ(r.status, 201) << r.body;
    r = Exchange(port, Request("POST", kProducts, {kBasic}, "{\"data\":[{\"nome\":\"novo\"}]}"));
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.body.find(top), std::string::npos) << r.body;
    r = Exchange(port, Request("GET", kProducts + "/" + top, {kBasic}));
    EXPECT_NE(r.body.find("\"nome\":\"topo\""), std::string::npos) << r.body;
    // A POST of a taken id is refused; it never replaces.
    r = Exchange(port, Request("POST", kProducts, {kBasic},
                               "{\"data\":[{\"id\":" + top + ",\"nome\":\"outro\"}]}"));
    EXPECT_EQ(r.status, 409) << r.body;
}

TEST_F(ServiceLimits, ReplayedDigestIsRefusedAfterRestart) {
    const std::string route = kProducts + "/42";
    for (int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig);
        const std::string header = DigestFor(route, 1, "captured-" + std::to_string(sig));
        EXPECT_EQ(Exchange(Serve().Port(), Request("GET", route, {header})).status, 200);
        FServer->Signal(sig);
        FServer->Wait();
        const TReply again = Exchange(Serve().Port(), Request("GET", route, {header}));
        EXPECT_EQ(again.status, 401);
        EXPECT_NE(again.body.find("request replayed"), std::string::npos) << again.body;
    }
}

TEST_F(ServiceLimits, TermClosesBodiesStillComingAtOnce) {
    MirdevaTest::Server& server = Serve({"--body-timeout", kLongDeadline});
    // Its "100 Continue" says the service has the header and waits for the body.
    std::vector<std::unique_ptr<TPeer>> pending = AwaitingBodies(server.Port(), 1, "127.0.0.1");
    const auto signalled = Clock::now();
    server.Signal(SIGTERM);
    // Closed without a reply, long before the body deadline, and the service is gone.
    EXPECT_EQ(pending.front()->Receive().status, 0);
    EXPECT_TRUE(pending.front()->EndsWithin(
        std::chrono::duration_cast<std::chrono::milliseconds>(kPrompt)));
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_LT(Seconds(Clock::now() - signalled), Seconds(kPrompt));
}

// Credentials are checked as soon as the header is whole: a request without them, or with
// wrong ones, is refused before any of its body is read (no "100 Continue", however long the
// body deadline), and its connection is closed.
TEST_F(ServiceLimits, RefusedCredentialsAreAnsweredBeforeTheBody) {
    MirdevaTest::Server& server = Serve({"--body-timeout", kLongDeadline});
    const std::string almostMiB = "Content-Length: " + std::to_string((1 << 20) - 1);
    struct Case {
        const char* what;
        std::vector<std::string> headers;
    } cases[] = {
        {"no credentials", {almostMiB}},
        {"no credentials, expecting 100 Continue", {almostMiB, kContinue}},
        {"wrong password", {almostMiB, "Authorization: Basic YW5hOmVycmFkYQ=="}},  // ana:errada
        {"unknown user", {almostMiB, DigestFor(kProducts, 1, "stranger", "eva")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPeer peer(server.Port());
        ASSERT_TRUE(peer.Handshake());
        ASSERT_TRUE(peer.Send(Request("POST", kProducts, c.headers)));
        const TReply r = peer.Receive();
        EXPECT_EQ(r.status, 401) << r.headers << r.body;
        EXPECT_TRUE(IsEnvelope(r)) << r.body;
        EXPECT_NE(r.headers.find("Connection: close"), std::string::npos) << r.headers;
        EXPECT_TRUE(
            peer.EndsWithin(std::chrono::duration_cast<std::chrono::milliseconds>(kPrompt)));
    }
    // Bodies sent all the same are dropped as they come, not held: 128 connections each
    // sending 1 MiB less a byte leave the service about as large as it was.
    const long before = RssKb(server.Pid());
    std::vector<std::thread> senders;
    for (int i = 0; i < 128; ++i)
        senders.emplace_back([&, i] {
            TPeer peer(server.Port(), "127.0.1." + std::to_string(1 + i % 4));
            if (!peer.Handshake()) return;
            peer.Send(Request("POST", kProducts, {almostMiB}) + std::string((1 << 20) - 1, ' '));
            peer.Receive();
        });
    for (auto& t : senders) t.join();
    const long after = RssKb(server.Pid());
    EXPECT_LT(after - before, 32 * 1024) << "VmRSS " << before << " kB -> " << after << " kB";
}

// A captured header stays refused however many later requests of the same user the service
// accepts in between (far beyond the 8,192 it once forgot after).
TEST_F(ServiceLimits, ReplayedDigestIsRefusedAfterManyLaterRequests) {
    constexpr unsigned kLater = 9000;
    constexpr unsigned kPerConnection = 100;  // the service closes a connection after that many
    const int port = Serve().Port();
    const std::string route = kProducts + "/42";
    const std::string captured = DigestFor(route, 1, "captured");
    ASSERT_EQ(Exchange(port, Request("GET", route, {captured})).status, 200);
    for (unsigned sent = 0; sent < kLater;) {
        TPeer peer(port);
        ASSERT_TRUE(peer.Handshake());
        for (unsigned i = 0; i < kPerConnection - 1 && sent < kLater; ++i, ++sent) {
            ASSERT_TRUE(peer.Send(Request("GET", route, {DigestFor(route, sent + 1, "later")})));
            ASSERT_EQ(peer.Receive().status, 200);
        }
    }
    const TReply again = Exchange(port, Request("GET", route, {captured}));
    EXPECT_EQ(again.status, 401);
    EXPECT_NE(again.body.find("request replayed"), std::string::npos) << again.body;
}

// Key exchange over X25519 or P-256 whatever the client leads with, and on TLS 1.2 AEAD
// suites only.
TEST_F(ServiceLimits, TlsTakesTheCheapGroupsAndAeadSuitesOnly) {
    const int port = Serve().Port();
    struct Case {
        const char* what;
        int maxVersion;
        const char* groups;   // on TLS 1.2 they must hold the certificate's P-256 too
        const char* ciphers;  // TLS 1.2 suites offered; nullptr: OpenSSL's default
        int group;            // negotiated; 0: the handshake fails
    } cases[] = {
        {"TLS 1.3 leading with P-384", TLS1_3_VERSION, "P-384:X25519:P-256", nullptr, NID_X25519},
        {"TLS 1.3 with P-256 only", TLS1_3_VERSION, "P-256", nullptr, NID_X9_62_prime256v1},
        {"TLS 1.3 with P-384 only", TLS1_3_VERSION, "P-384", nullptr, 0},
        {"TLS 1.2 AES-GCM", TLS1_2_VERSION, "P-384:X25519:P-256", "ECDHE-ECDSA-AES128-GCM-SHA256",
         NID_X25519},
        {"TLS 1.2 CBC with SHA-1", TLS1_2_VERSION, "X25519:P-256", "ECDHE-ECDSA-AES128-SHA", 0},
        {"TLS 1.2 CBC with SHA-256", TLS1_2_VERSION, "X25519:P-256", "ECDHE-ECDSA-AES128-SHA256",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                              SSL_CTX_free);
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_max_proto_version(ctx.get(), c.maxVersion);
        ASSERT_EQ(SSL_CTX_set1_groups_list(ctx.get(), c.groups), 1);
        if (c.ciphers) {
            ASSERT_EQ(SSL_CTX_set_cipher_list(ctx.get(), c.ciphers), 1);
        }
        TPeer peer(port);
        const bool done = peer.Handshake(ctx.get());
        EXPECT_EQ(done, c.group != 0);
        if (done) {
            EXPECT_EQ(SSL_get_negotiated_group(peer.Tls()), c.group);
        }
    }
}

// The data folder is made for its owner alone, and so are the catalogue and SQLite's files
// beside it, under the most permissive umask.
TEST_F(ServiceLimits, DataIsTheOwnersAloneWhateverTheUmask) {
    const mode_t saved = ::umask(0);
    FData = FDir + "/open/data";
    const std::string made = MirdevaTest::MakeCatalogue(
        {.dataDir = FData, .count = 2, .user = "ana", .password = "s3gr3d0"});
    ::umask(saved);
    ASSERT_EQ(made, "");
    const int port = Serve().Port();
    // A Digest request writes the replay memory: SQLite's companion files are there now.
    ASSERT_EQ(
        Exchange(port, Request("GET", kProducts + "/42", {DigestFor(kProducts + "/42", 1, "m")}))
            .status,
        200);
    struct Case {
        std::string path;
        std::filesystem::perms mode;
    } cases[] = {
        {FData, std::filesystem::perms::owner_all},
        {FData + "/mirdeva.db",
         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write},
        {FData + "/mirdeva.db-wal",
         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write},
        {FData + "/mirdeva.db-shm",
         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(std::filesystem::status(c.path).permissions(), c.mode);
    }
}

}  // namespace
