#include "http/Http.h"
#include "text/Charset.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Certificates.h"
#include "Platform.h"
#include "TestServer.h"

namespace {

using TestSupport::TPkiOptions;
using TestSupport::TScriptedReply;
using TestSupport::TTestServer;
using TClock = std::chrono::steady_clock;

// Short enough to keep the time-out tests quick, yet three times the 100 ms gap of the steady
// sender.
constexpr int kShortTimeOutMs = 300;

// Server is declared before Transport and so exists when the constructor body takes its CA file,
// without which the client would refuse the certificate.
class HttpTest : public ::testing::Test {
protected:
    explicit HttpTest(const TPkiOptions& pki = {}) : Server(pki) {
        Transport.CAFile = Server.CAFile();
    }

    // The request points at the fixture's Transport, so a later change to it, such as a new
    // MaxReplySize, also applies to requests already built. The route is simply appended to the
    // base URL and brings its own slash.
    Http::TRequest Request(std::string method, std::string route) {
        Http::TRequest r;
        r.Method = std::move(method);
        r.URL = Server.BaseURL() + route;
        r.Transport = &Transport;
        r.TimeOutMs = 5000;
        return r;
    }

    TTestServer Server;
    Http::TTransport Transport;
};

TEST_F(HttpTest, EachMethodSendsExactlyItsBytesAndHeaders) {
    struct {
        const char* method;
        bool hasBody;
        std::string body;
    } rows[] = {
        {"GET", false, ""},
        {"OPTIONS", false, ""},
        {"DELETE", false, ""},
        {"POST", true, R"({"data":[{"a":"\u00e9"}]})"},
        {"POST", true, ""},  // zero bytes still goes out as a body
        {"PATCH", true, "{}"},
        {"PUT", true, std::string("a\0b", 3)},
        {"POST", true, std::string(2 << 20, 'x')},  // large enough for curl to ask for 100-continue
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method);
        // Otherwise LastRequest could show the previous row's request if this one never arrived.
        Server.ClearRequests();
        Http::TRequest r = Request(row.method, "/standard/x");
        r.HasBody = row.hasBody;
        r.Body = row.body;
        r.Headers = {{"Authorization", "Digest abc"},
                     {"Content-Type", "application/json"},
                     {"Content-Encoding", "utf-8"}};
        const Http::TReply reply = Http::Perform(r);
        EXPECT_EQ(reply.Status, 200);
        EXPECT_EQ(reply.Body, "{}");

        const auto got = Server.LastRequest();
        EXPECT_EQ(got.Method, row.method);
        EXPECT_EQ(got.Body, row.body);
        EXPECT_EQ(got.Header("Authorization"), "Digest abc");
        // A count of one shows that the client adds no Content-Type of its own beside the
        // caller's.
        EXPECT_EQ(got.HeaderCount("Content-Type"), 1u);
        EXPECT_EQ(got.Header("Content-Type"), "application/json");
        EXPECT_EQ(got.Header("Content-Encoding"), "utf-8");
        // curl may announce a large body with Expect and wait for the server's go-ahead before
        // sending it; the 2 MiB row would show that.
        EXPECT_FALSE(got.HasHeader("Expect"));
        EXPECT_FALSE(got.HasHeader("Accept-Encoding"));
        if (row.hasBody) {
            // Counts bytes: "0" for the empty POST and "3" for the body with a NUL in it.
            EXPECT_EQ(got.Header("Content-Length"), std::to_string(row.body.size()));
        }
    }
}

TEST_F(HttpTest, BodyWithoutContentTypeGetsNoImplicitFormType) {
    Http::TRequest r = Request("POST", "/x");
    r.HasBody = true;
    r.Body = "a=b";
    Http::Perform(r);
    // curl labels a POST body as a form unless told otherwise, which would misdescribe the data.
    EXPECT_NE(Server.LastRequest().Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpTest, UrlGoesOutExactlyAsJoined) {
    // The double slash, the dot segments and %41, an encoded A, must all survive. curl by default
    // resolves dot segments, which would change the target and anything signed over it.
    Http::Perform(Request("GET", "//standard/./a/../b%41?x=1"));
    const auto got = Server.LastRequest();
    EXPECT_EQ(got.Target, "//standard/./a/../b%41?x=1");
}

TEST_F(HttpTest, AcceptedStatusesPassOthersFailWithTheStatusLine) {
    // A listed status comes back as a normal reply with its body, so the caller can read the
    // server's error details.
    const std::vector<int> accepted = {404, 500};
    Server.Enqueue(TScriptedReply::Json(404, R"({"success":false})"));
    Http::TRequest get = Request("GET", "/missing");
    get.AcceptedStatuses = accepted;
    const Http::TReply reply = Http::Perform(get);
    EXPECT_EQ(reply.Status, 404);
    EXPECT_EQ(reply.Body, R"({"success":false})");

    // 418 is not in the list, so the same request now throws, and the exception carries the
    // status, status line and body.
    Server.Enqueue(TScriptedReply::Json(418, "teapot body"));
    try {
        Http::Perform(get);
        FAIL() << "418 was not refused";
    } catch (const Http::EHttpProtocolError& e) {
        EXPECT_EQ(e.ClassName(), "EHttpProtocolError");
        EXPECT_EQ(e.Status(), 418);
        EXPECT_EQ(e.Message(), "HTTP/1.1 418 I'm a teapot");
        EXPECT_EQ(e.Body(), "teapot body");
    }

    // Without the list a 404 is a protocol error too.
    Server.Enqueue(TScriptedReply::Json(404, "{}"));
    Http::TRequest post = Request("POST", "/x");
    post.HasBody = true;
    EXPECT_THROW(Http::Perform(post), Http::EHttpProtocolError);
}

// Clients commonly turn a POST into a GET on some of these statuses; here the method and body must
// reach the last address for all five. The first hop gives a relative address and the second an
// absolute one, so both forms are resolved.
TEST_F(HttpTest, RedirectsAreFollowedKeepingMethodAndBody) {
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        Server.ClearRequests();
        Server.Enqueue(TScriptedReply::Redirect(status, "/second"));
        Server.Enqueue(TScriptedReply::Redirect(status, Server.BaseURL() + "/final"));
        Server.Enqueue(TScriptedReply::Json(200, "done"));
        Http::TRequest r = Request("PATCH", "/first");
        r.HasBody = true;
        r.Body = "payload";
        EXPECT_EQ(Http::Perform(r).Body, "done");
        const auto got = Server.Requests();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[2].Target, "/final");
        EXPECT_EQ(got[2].Method, "PATCH");
        EXPECT_EQ(got[2].Body, "payload");
    }
}

// A redirect must not take the exchange out of TLS: the reply would be trusted and a body sent
// in clear text. Refused before anything is sent to the new address.
TEST_F(HttpTest, RedirectsFromHttpsToAnotherSchemeAreRefused) {
    const std::string port = std::to_string(Server.Port());
    for (const std::string& location :
         {"http://127.0.0.1:" + port + "/plain", "ftp://127.0.0.1:" + port + "/file"}) {
        SCOPED_TRACE(location);
        Server.ClearRequests();
        // 307 asks for the method and body to be repeated, so following it would send the body to
        // the new address.
        Server.Enqueue(TScriptedReply::Redirect(307, location));
        Http::TRequest r = Request("POST", "/first");
        r.HasBody = true;
        r.Body = "secret";
        try {
            Http::Perform(r);
            ADD_FAILURE() << "the redirect was followed";
        } catch (const Http::EHttpTransportError& e) {
            EXPECT_NE(e.Message().find("Redirect to a scheme other than https refused"),
                      std::string::npos)
                << e.Message();
        }
        // The one request is the one that was answered with the redirect.
        EXPECT_EQ(Server.Requests().size(), 1u);
    }
}

TEST_F(HttpTest, RedirectLoopIsATransportFailure) {
    // A handler is used because it answers however many requests come; a queue would run out and
    // the loop would end in a normal reply.
    Server.SetHandler([](const auto&) { return TScriptedReply::Redirect(302, "/again"); });
    EXPECT_THROW(Http::Perform(Request("GET", "/again")), Http::EHttpTransportError);
}

TEST_F(HttpTest, RefusedPortNamesTheAddress) {
    int port = 0;
    {
        // Lives just long enough to obtain a port that was in use; once it is destroyed nothing
        // listens there and connecting is refused.
        TTestServer gone;
        port = gone.Port();
    }
    Http::TRequest r = Request("GET", "/");
    r.URL = "https://127.0.0.1:" + std::to_string(port) + "/";
    Http::TRequest redirected = Request("GET", "/moved");  // the address it was sent on to
    // Stays queued during the first pass, which goes straight to the closed port, and is used by
    // the second. That failure must name the address of the redirect, not the one first asked for.
    Server.Enqueue(TScriptedReply::Redirect(307, r.URL));
    for (const Http::TRequest& request : {r, redirected}) {
        try {
            Http::Perform(request);
            ADD_FAILURE() << "no failure";
        } catch (const Http::EHttpTransportError& e) {
            EXPECT_EQ(e.Message(), "Connection refused (127.0.0.1:" + std::to_string(port) + ")");
        }
    }
}

TEST_F(HttpTest, SilenceBeyondTheTimeOutFails) {
    // Each row goes quiet in a different phase of the reply.
    struct {
        const char* name;
        TScriptedReply reply;
    } rows[] = {
        {"no reply at all", TScriptedReply::Silence()},
        {"part of a chunked body",
         TScriptedReply::Drip({"part"}, 0, TScriptedReply::TAfter::Silence)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Server.Enqueue(row.reply);
        Http::TRequest r = Request("GET", "/slow");
        r.TimeOutMs = kShortTimeOutMs;
        const auto start = TClock::now();
        try {
            Http::Perform(r);
            FAIL() << "no time-out";
        } catch (const Http::EHttpTimeout& e) {
            EXPECT_EQ(e.ClassName(), "EHttpTimeout");
            // Only the start is compared, since the server's port follows.
            EXPECT_EQ(e.Message().rfind("Read timed out (127.0.0.1:", 0), 0u) << e.Message();
        }
        const auto elapsed = TClock::now() - start;
        // From 300 to 900 ms: the client may not give up early, nor wait the limit several times
        // over.
        EXPECT_GE(elapsed, std::chrono::milliseconds(kShortTimeOutMs));
        EXPECT_LT(elapsed, std::chrono::milliseconds(3 * kShortTimeOutMs));
    }
}

TEST_F(HttpTest, SteadySenderIsNotCutOff) {
    // Eight pieces 100 ms apart: far longer than the time-out in total, never silent that long.
    Server.Enqueue(TScriptedReply::Drip({"a", "b", "c", "d", "e", "f", "g", "h"}, 100));
    Http::TRequest r = Request("GET", "/drip");
    r.TimeOutMs = kShortTimeOutMs;
    EXPECT_EQ(Http::Perform(r).Body, "abcdefgh");
}

// A reply larger than the transport allows fails as a protocol error, whether it announces its
// size or only sends too much; one of exactly the allowed size passes.
TEST_F(HttpTest, RepliesBeyondMaxReplySizeFail) {
    // Under a bound set beyond what memory holds, an announced size that cannot be reserved
    // fails the exchange the same way (within the bound also where a size_t has 32 bits).
    Transport.MaxReplySize = SIZE_MAX;
    TScriptedReply huge = TScriptedReply::Json(200, "{}");
    const std::uintmax_t unreservable = std::min<std::uintmax_t>(SIZE_MAX - 1, INT64_MAX);
    huge.Headers = {{"Content-Length", std::to_string(unreservable)}};
    Server.Enqueue(huge);
    try {
        Http::Perform(Request("GET", "/huge"));
        ADD_FAILURE() << "an unreservable reply was accepted";
    } catch (const Http::EHttpProtocolError& e) {
        EXPECT_NE(e.Message().find("Reply too large for the memory available"), std::string::npos)
            << e.Message();
    }

    Transport.MaxReplySize = 1000;
    Server.Enqueue(TScriptedReply::Json(200, std::string(1000, 'x')));
    EXPECT_EQ(Http::Perform(Request("GET", "/exact")).Body.size(), 1000u);

    const TScriptedReply tooLarge[] = {
        TScriptedReply::Json(200, std::string(1001, 'x')),                        // Content-Length
        TScriptedReply::Drip({std::string(600, 'x'), std::string(600, 'y')}, 0),  // chunked
    };
    for (const TScriptedReply& reply : tooLarge) {
        Server.Enqueue(reply);
        try {
            Http::Perform(Request("GET", "/large"));
            ADD_FAILURE() << "a reply over the bound was accepted";
        } catch (const Http::EHttpProtocolError& e) {
            EXPECT_EQ(e.Status(), 200);
            EXPECT_NE(e.Message().find("Reply larger than 1000 bytes"), std::string::npos)
                << e.Message();
        }
    }
}

// The bound holds for the decoded text too: sets that write one byte as several fail the exchange
// as too large once their text would pass it, and a text of exactly the bound passes.
TEST_F(HttpTest, RepliesWhoseTextIsBeyondMaxReplySizeFail) {
    constexpr std::size_t kBound = 1200;
    Transport.MaxReplySize = kBound;
    const struct {
        const char* charset;
        std::string body;  // within the bound as bytes
        bool iconvOnly;    // a set Windows has no code page for
    } rows[] = {
        {"cp437", std::string(401, '\xB0'), false},         // a shade: three bytes each
        {"TSCII", std::string(101, '\x82'), true},          // a syllable: twelve bytes each
        {"windows-1252", std::string(401, '\x80'), false},  // the euro sign: three bytes each
        {"iso-8859-1", std::string(601, '\xE9'), false},    // two bytes each
        {"x-unknown", std::string(601, '\xE9'), false},     // read as ISO-8859-1
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.charset);
        std::string probe;
        if (row.iconvOnly &&
            Text::DecodeCharset("", row.charset, probe) == Text::TDecodeResult::UnknownCharset)
            continue;  // this build's converter has no such set
        const std::string contentType = std::string("application/json; charset=") + row.charset;
        Server.Enqueue(TScriptedReply::Text(200, row.body, contentType));
        Http::TReply reply = Http::Perform(Request("GET", "/t"));
        try {
            reply.TakeText();
            ADD_FAILURE() << "a text over the bound was accepted";
        } catch (const Http::EHttpProtocolError& e) {
            EXPECT_EQ(e.Status(), 200);
            EXPECT_EQ(e.Message(), "Reply larger than 1200 bytes once decoded (127.0.0.1:" +
                                       std::to_string(Server.Port()) + ")");
        }
        // One character fewer decodes to the bound or under it.
        Server.Enqueue(TScriptedReply::Text(200, row.body.substr(1), contentType));
        EXPECT_LE(Http::Perform(Request("GET", "/t")).TakeText().size(), kBound);
    }
}

// In the second case a piece of the body has arrived but not the end of the chunked reply, so it
// must not be returned as if complete.
TEST_F(HttpTest, ConnectionClosedWithoutOrMidReplyIsATransportFailure) {
    for (auto reply : {TScriptedReply::Drop(),
                       TScriptedReply::Drip({"part"}, 0, TScriptedReply::TAfter::Close)}) {
        Server.Enqueue(reply);
        EXPECT_THROW(Http::Perform(Request("GET", "/cut")), Http::EHttpTransportError);
    }
}

TEST_F(HttpTest, RefusedRequestsBeforeSending) {
    struct {
        const char* name;
        Http::TRequest request;
    } rows[] = {
        {"malformed URL", Request("GET", "")},
        {"other scheme", Request("GET", "")},
        {"header with a line break", Request("GET", "/")},
    };
    // Request() puts the server's address in front, so the two bad URLs are set here in full.
    rows[0].request.URL = "https://127.0.0.1:notaport/";
    rows[1].request.URL = "file:///etc/passwd";
    // Sent as it stands, the line break would end this header and start another one.
    rows[2].request.Headers = {{"Authorization", "x\r\nInjected: 1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(Http::Perform(row.request), Http::EHttpTransportError);
    }
    // Checked after the loop for all rows; the header row is the one whose URL does lead to this
    // server.
    EXPECT_EQ(Server.RequestCount(), 0u);
}

// Body keeps the bytes as received and only Text() converts them to UTF-8: 0xE9 under ISO-8859-1
// becomes C3 A9. A missing or unknown charset is read as ISO-8859-1 too, so the text is still
// usable.
TEST_F(HttpTest, ReplyTextFollowsTheCharset) {
    struct {
        const char* contentType;
        std::string body;
        std::string text;
    } rows[] = {
        {"application/json; charset=utf-8", "\xC3\xA9", "\xC3\xA9"},
        {"application/json; Charset=\"UTF8\"", "\xC3\xA9", "\xC3\xA9"},  // case and quotes
        {"text/plain; charset=ISO-8859-1", "\xE9", "\xC3\xA9"},
        {"text/plain", "\xE9\xFF", "\xC3\xA9\xC3\xBF"},  // none named
        {"text/plain; charset=x-unknown", "\xE9", "\xC3\xA9"},
        // Š – € are control characters in ISO-8859-1, letters and signs in Windows-1252
        {"application/json; charset=windows-1252", "\x8A\x96\x80", "Š–€"},
        {"application/json; charset=CP1252", "\x8A\x96\x80\xE9", "Š–€é"},
        {"text/plain; charset=iso-8859-15", "\xA4", "€"},  // any set iconv knows
        {"text/plain; charset=utf-16le", std::string("\xE7\x00", 2), "ç"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.contentType);
        Server.Enqueue(TScriptedReply::Text(200, row.body, row.contentType));
        const Http::TReply reply = Http::Perform(Request("GET", "/t"));
        EXPECT_EQ(reply.ContentType, row.contentType);
        EXPECT_EQ(reply.Body, row.body);
        EXPECT_EQ(reply.Text(), row.text);
    }
}

// The reply says its body is all ASCII only when every piece that arrived was, so that the
// text can skip its own scan; a later piece with a high byte takes that back.
TEST_F(HttpTest, BodyAsciiCoversEveryPieceOfTheBody) {
    constexpr int kPieceIntervalMs = 30;  // the pieces arrive in separate reads
    const struct {
        std::vector<std::string> pieces;
        bool ascii;
    } rows[] = {
        {{"{\"a\":", "\"b\"}"}, true},
        {{"{\"a\":", "\"\xC3\xA9\"}"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pieces.back());
        Server.Enqueue(TScriptedReply::Drip(row.pieces, kPieceIntervalMs,
                                            TScriptedReply::TAfter::End,
                                            "application/json; charset=utf-8"));
        Http::TReply reply = Http::Perform(Request("GET", "/t"));
        EXPECT_EQ(reply.BodyAscii, row.ascii);
        const Http::TReplyText text = reply.TakeReplyText();
        EXPECT_EQ(text.Text, row.pieces[0] + row.pieces[1]);
        EXPECT_EQ(text.Ascii, row.ascii);
    }
}

// A text is said to be ASCII only where the body is its own text: a charset that writes other
// characters in ASCII bytes decodes an ASCII body into more than ASCII.
TEST(ReplyText, AsciiOnlyWhereTheBodyIsItsOwnText) {
    const struct {
        const char* contentType;
        std::string body;
        bool bodyAscii;
        std::string text;
        bool ascii;
    } rows[] = {
        {"application/json; charset=utf-8", "{}", true, "{}", true},
        {"application/json", "{}", false, "{}", true},  // scanned when not known
        {"text/plain; charset=utf-7", "+AOk-", true, "\xC3\xA9", false},
        {"text/plain; charset=iso-8859-1", "\xE9", false, "\xC3\xA9", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.contentType);
        const std::string charset = Http::CharsetOf(row.contentType);
        std::string probe;
        if (!charset.empty() &&
            Text::DecodeCharset("", charset, probe) == Text::TDecodeResult::UnknownCharset)
            continue;  // this build's converter has no such set (Windows: UTF-7)
        const std::optional<Http::TReplyText> text = Http::DecodeReplyText(
            std::string(row.body), row.contentType, Http::kDefaultMaxReplySize, row.bodyAscii);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->Text, row.text);
        EXPECT_EQ(text->Ascii, row.ascii);
    }
}

TEST_F(HttpTest, DefaultTransportIsUsedWithoutOne) {
    Http::SetDefaultTransport(Transport);
    Http::TRequest r = Request("GET", "/");
    r.Transport = nullptr;
    EXPECT_EQ(Http::Perform(r).Status, 200);
    // Puts the empty default back, which also keeps this fixture's CA file from affecting later
    // tests.
    Http::SetDefaultTransport({});
    EXPECT_THROW(Http::Perform(r), Http::EHttpTlsError);  // the system store knows no test CA
}

TEST_F(HttpTest, ConnectToReachesTheHostNamedInTheUrl) {
    TTestServer named(TPkiOptions{.Host = "service.test"});
    // The second field sends connections for service.test:443 to the test server's own port, so
    // the name needs no DNS entry. The URL has no port and so means 443, which is what the mapping
    // matches.
    Http::TTransport via{named.CAFile(),
                         "service.test:443:127.0.0.1:" + std::to_string(named.Port())};
    Http::TRequest r = Request("GET", "");
    r.URL = "https://service.test/kelvoro";
    r.Transport = &via;
    EXPECT_EQ(Http::Perform(r).Status, 200);
    // The redirection of the connection must not show in the request: the server sees the name
    // from the URL, without the local port.
    EXPECT_EQ(named.LastRequest().Header("Host"), "service.test");
    EXPECT_EQ(named.LastRequest().Target, "/kelvoro");
}

// Trust anchors that cannot be used fail the request at once, naming the file and why: a FIFO
// with no writer would hold a plain open for ever, and a text without a certificate trusts
// nothing.
TEST_F(HttpTest, TrustAnchorsThatAreNoCertificateFileFailNamingTheFile) {
    const std::string dir = TestSupport::TempDir("quorvel-ca-");
    const std::string fifo = dir + "/ca.pem";
    const std::string empty = dir + "/empty.pem";
    std::ofstream(empty) << "no certificate here\n";
    struct TCase {
        std::string path;
        const char* reason;
    };
    std::vector<TCase> cases{TCase{dir, "not a regular file"}, TCase{empty, "no certificate in it"},
                             TCase{dir + "/none.pem", "No such file"}};
    if (TestSupport::MakeFifo(fifo)) cases.push_back({fifo, "not a regular file"});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        Transport.CAFile = c.path;
        try {
            Http::Perform(Request("GET", "/"));
            ADD_FAILURE() << "no error";
        } catch (const Http::EHttpTlsError& e) {
            EXPECT_NE(e.Message().find("(" + c.path + "): " + c.reason), std::string::npos)
                << e.Message();
        }
    }
    EXPECT_EQ(Server.RequestCount(), 0u);
    std::filesystem::remove_all(dir);
}

// Certificates the client must refuse, each reached by a name it would otherwise accept.
TEST(HttpTls, UntrustedCertificatesAreRefused) {
    struct {
        const char* name;
        TPkiOptions pki;
    } rows[] = {
        {"self-signed", {.SelfSignedUntrusted = true}},
        {"expired", {.Expired = true}},
        {"issued for another host", {.Host = "other.test"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The certificate is chosen when the server is built, so each row needs a server of its
        // own.
        TTestServer server(row.pki);
        Http::TTransport via{server.CAFile(),
                             "localhost:443:127.0.0.1:" + std::to_string(server.Port())};
        Http::TRequest r;
        r.URL = "https://localhost/";
        r.Transport = &via;
        r.TimeOutMs = 5000;
        try {
            Http::Perform(r);
            ADD_FAILURE() << "accepted";
        } catch (const Http::EHttpTlsError& e) {
            // The message names the host and port of the URL, not the local port actually
            // connected to.
            EXPECT_EQ(e.Message().rfind("TLS failure (localhost:443)", 0), 0u) << e.Message();
        }
        // The handshake fails first, so no part of the HTTP request is sent to a server whose
        // certificate was refused.
        EXPECT_EQ(server.RequestCount(), 0u);
    }
}

// The resident high-water mark (VmHWM) in bytes; 0 when the system does not say.
std::size_t PeakResident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// Decodes `bytes` TSCII bytes under `bound` in this process and ends it: 0 when the result was as
// `fits` says and the resident peak grew by no more than the text's size and `slack`.
[[noreturn]] void DecodeAndExit(std::size_t bytes, std::size_t bound, bool fits, std::size_t text,
                                std::size_t slack) {
    std::string body(bytes, '\x82');
    // Resets the high-water mark to what is resident now, the body included.
    if (!(std::ofstream("/proc/self/clear_refs") << "5") || PeakResident() == 0) ::_exit(2);
    const std::size_t before = PeakResident();
    const std::optional<Http::TReplyText> decoded =
        Http::DecodeReplyText(std::move(body), "text/plain; charset=TSCII", bound);
    const std::size_t grown = PeakResident() - before;
    std::fprintf(stderr, "resident peak grew by %zu bytes\n", grown);
    ::_exit(decoded.has_value() == fits && grown <= (fits ? text : 0) + slack ? 0 : 1);
}

// A decoding holds no more than the text it makes, sized before it is made: no buffer several
// times the body, no doubling, and nothing but a piece at a time for a text that is too large.
// Measured in a child process of its own, whose peak no other test has set.
TEST(ReplyTextDeathTest, DecodingHoldsNoMoreThanItsText) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory hides what the decoding holds";
#elif !defined(__linux__)
    GTEST_SKIP() << "the resident peak is read from Linux's /proc";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    constexpr std::size_t kBytes = 4 * kMiB;
    constexpr std::size_t kText = 12 * kBytes;  // twelve UTF-8 bytes for each TSCII byte
    constexpr std::size_t kSlack = 4 * kMiB;
    EXPECT_EXIT(DecodeAndExit(kBytes, kText, true, kText, kSlack), ::testing::ExitedWithCode(0),
                "");
    EXPECT_EXIT(DecodeAndExit(kBytes, kText / 3, false, kText, kSlack),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
