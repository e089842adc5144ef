// The client against a loopback server that misbehaves: every broken exchange must end in the
// verb's fallback result after exactly one OnError, and the large and odd replies that are
// sound must come through intact.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Kelvoro.DB.h"
#include "TestServer.h"
#include "http/ServiceRealm.h"

using Kelvoro::TDB;
using TestSupport::TScriptedReply;
using TestSupport::TTestServer;

namespace {

// Runs the real client against servers on the loopback interface that cut, stall, reset or
// misdescribe their replies. Scripted replies come from TTestServer, while two small servers here
// do what it is not asked to do: reset the connection and send raw bytes over TLS. Failing cases
// go through ExpectEveryFamilyFails, which makes three calls and checks the fallback of each.
// TEvents records the client's callbacks, so errors and reported counts can be compared
// afterwards. The last two tests cover replies that must be accepted.
const std::string Base = "/kelvoro/v2/mirdeva";
// For servers that fall silent, where the test has to wait for the whole time-out.
constexpr int kShortTimeOutMs = 300;
const std::string Envelope =
    R"({"success":true,"status":200,"count":1,"message":"ok","datatype":"produtos","data":[{"id":1}]})";

// The handlers capture this, so the client must make no request after its TEvents has gone.
struct TEvents {
    std::vector<std::string> errors;
    std::vector<int32_t> counts;
    void Attach(TDB& db) {
        db.SetOnError([this](TDB&, const std::string& c, const std::string& m) {
            errors.push_back(c + ": " + m);
        });
        db.SetOnResponse([this](TDB&, int32_t count) { counts.push_back(count); });
    }
};

std::unique_ptr<TDB> ClientOf(const TTestServer& server, int timeOutMs = 2000) {
    auto db = std::make_unique<TDB>(server.BaseURL() + Base, "ana", "s3cr3t", Http::ServiceRealm);
    db->SetTransport(Http::TTransport{server.CAFile(), ""});
    db->SetTimeOut(timeOutMs);
    return db;
}

// A listening socket on an ephemeral loopback port.
int ListenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes the kernel choose a free one.
    // getsockname below reads back which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 8) != 0)
        throw std::runtime_error("cannot listen on loopback");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A loopback listener that resets every connection it accepts (SO_LINGER with no time).
class TResettingListener {
public:
    TResettingListener() : FSocket(ListenOnLoopback(FPort)) {
        FThread = std::thread([this] {
            while (true) {
                const int c = ::accept(FSocket, nullptr, nullptr);
                // Shutting the socket down makes accept fail and ends the loop. The flag covers a
                // connection that arrives just as the destructor runs.
                if (c < 0 || FStop) {
                    if (c >= 0) ::close(c);
                    return;
                }
                // Waiting for the client's first bytes puts the reset inside the handshake, not
                // before it.
                char hello[64];
                (void)::recv(c, hello, sizeof hello, 0);  // the start of the TLS handshake
                // Lingering for zero seconds makes close send a reset in place of an orderly end.
                linger l{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                ::close(c);
            }
        });
    }
    ~TResettingListener() {
        // The order matters: the flag is set before accept wakes, and the socket is closed only
        // after the join, so the thread never uses a descriptor number that may have been given
        // out again.
        FStop = true;
        ::shutdown(FSocket, SHUT_RDWR);
        FThread.join();
        ::close(FSocket);
    }
    int Port() const { return FPort; }

private:
    // Must stay declared before FSocket. Members are initialised in this order, and
    // ListenOnLoopback writes the port while FSocket is being initialised; the other way round,
    // this 0 would overwrite it.
    int FPort = 0;
    int FSocket = -1;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// A loopback TLS server that answers every request with the same raw bytes and then closes the
// connection: replies that no well-behaved server library would write.
class TRawTlsServer {
public:
    explicit TRawTlsServer(std::string response)
        : FResponse(std::move(response)),
          FPki(TestSupport::MakePki(TestSupport::TempDir("raw-tls"))),
          FContext(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
        if (!FContext ||
            SSL_CTX_use_certificate_chain_file(FContext.get(), FPki.CertFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(FContext.get(), FPki.KeyFile.c_str(), SSL_FILETYPE_PEM) !=
                1)
            throw std::runtime_error("raw TLS server: cannot load the test certificate");
        // The thread starts last, since Serve uses the context and the socket. If loading the
        // certificate throws, there is no thread yet to join.
        FSocket = ListenOnLoopback(FPort);
        FThread = std::thread([this] { Serve(); });
    }
    ~TRawTlsServer() {
        FStop = true;
        ::shutdown(FSocket, SHUT_RDWR);
        FThread.join();
        ::close(FSocket);
        // The overload taking an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(FPki.Dir, ignored);
    }
    std::string BaseURL() const { return "https://127.0.0.1:" + std::to_string(FPort); }
    const std::string& CAFile() const { return FPki.CAFile; }

private:
    // Connections are served one after another on a single thread. A client that fails the
    // handshake is just closed, and the loop goes on to the next.
    void Serve() {
        while (true) {
            const int c = ::accept(FSocket, nullptr, nullptr);
            if (c < 0) return;
            if (FStop) {
                ::close(c);
                return;
            }
            std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(FContext.get()), SSL_free);
            SSL_set_fd(ssl.get(), c);
            if (SSL_accept(ssl.get()) == 1) {
                std::string request;
                char buffer[4096];
                // Reads up to the blank line that ends the headers. A request body is not waited
                // for, because the answer does not depend on it.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
                    if (n <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(n));
                }
                SSL_write(ssl.get(), FResponse.data(), static_cast<int>(FResponse.size()));
                // Sends the TLS closing alert, so the client sees a proper end of stream and must
                // notice a short body by its length.
                SSL_shutdown(ssl.get());
            }
            ::close(c);
        }
    }

    std::string FResponse;
    TestSupport::TPki FPki;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> FContext;
    int FSocket = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// One failed exchange per verb family; each must report once and answer with its fallback.
void ExpectEveryFamilyFails(TDB& db) {
    TEvents events;
    events.Attach(db);

    // With true as second argument a failed Get still returns an object, an empty one, so callers
    // need not test for null.
    auto object = db.Get("standard/loja01/produtos/42", true);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->Count(), 0u);
    EXPECT_EQ(events.errors.size(), 1u);

    // Starts as true to prove that Post itself sets it to false.
    bool ok = true;
    EXPECT_EQ(db.Post("standard/loja01/produtos", R"({"data":[{"id":1}]})", ok), nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(events.errors.size(), 2u);

    auto envelope = db.Get("standard/loja01/produtos/42", "Produtos");
    ASSERT_TRUE(envelope);  // filled from the empty object: the defaults
    EXPECT_EQ(events.errors.size(), 3u);

    // The response event belongs to successful exchanges only, so none of the three calls may
    // raise it.
    EXPECT_TRUE(events.counts.empty());
    EXPECT_EQ(db.LastMessage(), "");  // no reply text reached the parser
    EXPECT_EQ(db.DataCount(), 0);
    // The text of an error must not give away the password the client was built with.
    for (const std::string& e : events.errors) EXPECT_EQ(e.find("s3cr3t"), std::string::npos) << e;
}

}  // namespace

TEST(ClientFaults, BrokenExchangesEndInTheFallbackAfterOneError) {
    TTestServer server;
    struct Case {
        const char* name;  // what goes wrong
        TScriptedReply reply;
        int timeOutMs;
    };
    // The first 30 characters of Envelope end with the quote that opens "count", and the next 20
    // with the quote that opens the message text. Neither cut leaves complete JSON.
    const std::vector<Case> cases = {
        // chunked body cut off by a closed connection half-way through the envelope
        {"cut mid-body",
         TScriptedReply::Drip({Envelope.substr(0, 30), Envelope.substr(30, 20)}, 10,
                              TScriptedReply::TAfter::Close, "application/json"),
         2000},
        // the body starts, then nothing more arrives
        {"stalled mid-body",
         TScriptedReply::Drip({Envelope.substr(0, 30)}, 0, TScriptedReply::TAfter::Silence,
                              "application/json"),
         kShortTimeOutMs},
        // request read, connection closed with no reply at all
        {"dropped", TScriptedReply::Drop(), 2000},
        // request accepted and never answered
        {"silence", TScriptedReply::Silence(), kShortTimeOutMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A standing handler, not a single queued reply, because each case sends at least three
        // requests.
        server.SetHandler([&](const auto&) { return c.reply; });
        // A new client per case, so no message, count or connection is left over from the case
        // before.
        auto db = ClientOf(server, c.timeOutMs);
        ExpectEveryFamilyFails(*db);
    }
}

TEST(ClientFaults, ContentLengthBeyondTheBody) {
    TRawTlsServer server(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n"
        "Connection: close\r\n\r\n" +
        Envelope);
    TDB db(server.BaseURL() + Base, "ana", "s3cr3t", Http::ServiceRealm);
    db.SetTransport(Http::TTransport{server.CAFile(), ""});
    db.SetTimeOut(2000);
    ExpectEveryFamilyFails(db);
}

TEST(ClientFaults, ResetDuringTheHandshake) {
    TResettingListener listener;
    TDB db("https://127.0.0.1:" + std::to_string(listener.Port()) + Base, "ana", "s3cr3t",
           Http::ServiceRealm);
    db.SetTimeOut(2000);
    ExpectEveryFamilyFails(db);
}

TEST(ClientFaults, ExpiredCertificate) {
    TestSupport::TPkiOptions pki;
    pki.Expired = true;
    TTestServer server(pki);
    // A reply that would succeed, so a failure can only come from the certificate.
    server.SetHandler([](const auto&) { return TScriptedReply::Json(200, Envelope); });
    auto db = ClientOf(server);
    ExpectEveryFamilyFails(*db);
    EXPECT_EQ(server.RequestCount(), 0u);  // nothing reached the server
}

TEST(ClientFaults, RedirectLoop) {
    TTestServer server;
    // Each reply points back at the address just asked for, so the chain ends only when the client
    // gives up.
    server.SetHandler([](const auto& r) { return TScriptedReply::Redirect(302, r.Target); });
    auto db = ClientOf(server);
    ExpectEveryFamilyFails(*db);
    EXPECT_LT(server.RequestCount(), 200u);  // the client gave up after a bounded number
}

TEST(ClientFaults, FiftyMegabyteReplyParsesAndReportsItsCount) {
    constexpr std::size_t kTargetBytes = 50u << 20;
    std::string body = R"({"success":true,"status":200,"count":)";
    // Built apart from body because the count stands before the records in the text and is known
    // only when all of them are made.
    std::string records;
    // The loop stops at the first record that passes the target, and the extra 256 bytes leave
    // room for it.
    records.reserve(kTargetBytes + 256);
    int32_t count = 0;
    while (records.size() < kTargetBytes) {
        if (count > 0) records += ',';
        records += R"({"id":)" + std::to_string(count) + R"(,"nome":"Produto \u00E7 n)" +
                   std::to_string(count) +
                   R"(","tipo":"Bandeja","cor":"azul","fabricante":"Acme","preco":12.50})";
        ++count;
    }
    body += std::to_string(count) + R"(,"message":"ok","datatype":"produtos","data":{"produtos":[)";
    body += records;
    // clear alone would keep the capacity. Giving the memory back avoids holding a second 50 MB
    // while server and client work on theirs.
    records.clear();
    records.shrink_to_fit();
    body += "]}}";
    ASSERT_GE(body.size(), kTargetBytes);

    TTestServer server;
    server.Enqueue(TScriptedReply::Json(200, body));
    auto db = ClientOf(server, 10000);
    TEvents events;
    events.Attach(*db);
    auto reply = db->Get("standard/loja01/produtos", true);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(events.errors.empty()) << events.errors.front();
    EXPECT_EQ(db->DataCount(), count);
    ASSERT_EQ(events.counts, std::vector<int32_t>{count});
    EXPECT_EQ(db->LastMessage().size(), body.size());
    const Json::TJSONValue* last =
        reply->FindValue("data.produtos[" + std::to_string(count - 1) + "].nome");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Value(), "Produto \xC3\xA7 n" + std::to_string(count - 1));
}

TEST(ClientFaults, UnknownCharsetReadsBytesAsLatin1) {
    TTestServer server;
    // "Café" with é as the single byte 0xE9: a Latin-1 reading gives é, which folds to e.
    const std::string body =
        "{\"success\":true,\"status\":200,\"count\":1,\"message\":\"Caf\xE9\","
        "\"datatype\":\"produtos\",\"data\":[]}";
    server.Enqueue(TScriptedReply::Text(200, body, "application/json; charset=x-unheard-of-42"));
    auto db = ClientOf(server);
    TEvents events;
    events.Attach(*db);
    auto reply = db->Get("x", true);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(events.errors.empty());
    // The parsed value has lost its accent, while LastMessage keeps it: byte E9 was read as é and
    // is stored there as C3 A9.
    EXPECT_EQ(reply->GetValue("message")->Value(), "Cafe");
    EXPECT_EQ(db->LastMessage(),
              "{\"success\":true,\"status\":200,\"count\":1,\"message\":\"Caf\xC3\xA9\","
              "\"datatype\":\"produtos\",\"data\":[]}");
    EXPECT_EQ(events.counts, std::vector<int32_t>{1});
}
