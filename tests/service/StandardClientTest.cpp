// The real service against Digest clients no one here wrote: the curl command line tool and
// Python's requests, which follow the 401's challenge, answer with the request target as the
// uri and count their requests under the service's nonce.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Certificates.h"
#include "MirdevaProcess.h"

namespace {

const std::string kBinary = MIRDEVA_BINARY;
const std::string kUser = "ana";
const std::string kPassword = "s3gr3d0";
const std::string kPath = "/kelvoro/v2/mirdeva/standard/loja01/produtos/42";
const std::string kCurl = "/usr/bin/curl";
const std::string kPython = "/usr/bin/python3";
constexpr const char* kStatusMark = "\nstatus=";

// MODE URL USER PASSWORD CAFILE. Prints the statuses of the look-up's exchanges on one line
// (a 401 that said stale=true as "401stale"), then the last reply's body. "stale" looks up
// once, then again until a look-up's first answer is a 401 (its nonce has expired), within a
// deadline.
const std::string kRequestsScript = R"(
import sys, time, requests
from requests.auth import HTTPDigestAuth
mode, url, user, password, ca = sys.argv[1:6]
session = requests.Session()
session.auth = HTTPDigestAuth(user, password)
def show(r):
    steps = [str(h.status_code) + ("stale" if "stale=true" in h.headers.get("WWW-Authenticate", "") else "")
             for h in r.history]
    print(" ".join(steps + [str(r.status_code)]))
    print(r.text)
def get():
    # The trust anchor with each request: the environment's bundle would override the session's.
    return session.get(url, timeout=10, verify=ca)
first = get()
if mode == "get":
    show(first)
else:
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        r = get()
        if r.history:
            show(r)
            break
        time.sleep(0.05)
    else:
        print("the nonce never expired")
)";

class StandardClients : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new std::string(TestSupport::TempDir("mirdeva-standard"));
        pki = new TestSupport::TPki(TestSupport::MakePki(*dir + "/pki"));
        const std::string data = *dir + "/data";
        ASSERT_EQ(
            MirdevaTest::MakeCatalogue({.dataDir = data, .user = kUser, .password = kPassword}),
            "");
        server = new MirdevaTest::Server();
        server->Start({kBinary, "serve", "--data", data, "--listen", "127.0.0.1:0", "--cert",
                       pki->CertFile, "--key", pki->KeyFile});
    }
    static void TearDownTestSuite() {
        delete server;
        std::filesystem::remove_all(*dir);
        delete pki;
        delete dir;
    }

    static std::string Url(const MirdevaTest::Server& s) {
        return "https://localhost:" + std::to_string(s.Port()) + kPath;
    }

    // curl with the options given, the status after the body; -v puts the request headers it
    // sent on standard error.
    static MirdevaTest::Outcome Curl(std::vector<std::string> options) {
        std::vector<std::string> args = {kCurl,
                                         "-sS",
                                         "-v",
                                         "--cacert",
                                         pki->CAFile,
                                         "-w",
                                         std::string(kStatusMark) + "%{http_code}"};
        args.insert(args.end(), options.begin(), options.end());
        return MirdevaTest::Run(args);
    }
    static std::string StatusOf(const MirdevaTest::Outcome& o) {
        const std::size_t at = o.out.rfind(kStatusMark);
        return at == std::string::npos ? "" : o.out.substr(at + std::string(kStatusMark).size());
    }

    static MirdevaTest::Outcome Requests(const std::string& mode, const MirdevaTest::Server& s,
                                         const std::string& password) {
        return MirdevaTest::Run(
            {kPython, "-c", kRequestsScript, mode, Url(s), kUser, password, pki->CAFile});
    }

    static inline std::string* dir = nullptr;
    static inline TestSupport::TPki* pki = nullptr;
    static inline MirdevaTest::Server* server = nullptr;
};

TEST_F(StandardClients, CurlLooksUpWithDigestOrBasic) {
    struct Case {
        const char* scheme;
        std::string password;
        const char* status;
    } cases[] = {
        {"--digest", kPassword, "200"},
        {"--digest", "errada", "401"},
        {"--basic", kPassword, "200"},
        {"--basic", "errada", "401"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + " " + c.password);
        const MirdevaTest::Outcome o =
            Curl({c.scheme, "-u", kUser + ":" + c.password, Url(*server)});
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(StatusOf(o), c.status) << o.out << o.err;
        if (std::string(c.status) == "200") {
            EXPECT_NE(o.out.find("\"id\":42"), std::string::npos) << o.out;
        }
    }
}

TEST_F(StandardClients, ACapturedCurlHeaderIsRefusedWhenReplayed) {
    const MirdevaTest::Outcome o = Curl({"--digest", "-u", kUser + ":" + kPassword, Url(*server)});
    ASSERT_EQ(StatusOf(o), "200") << o.err;
    const std::string mark = "> Authorization: ";
    const std::size_t at = o.err.rfind(mark);
    ASSERT_NE(at, std::string::npos) << o.err;
    std::string header = o.err.substr(at + 2, o.err.find('\n', at) - at - 2);
    if (!header.empty() && header.back() == '\r') header.pop_back();
    // Under the service's own nonce, not the Kelvoro client's empty one.
    EXPECT_NE(header.find("nonce=\""), std::string::npos) << header;
    EXPECT_EQ(header.find("nonce=\"\""), std::string::npos) << header;
    const MirdevaTest::Outcome again = Curl({"-H", header, Url(*server)});
    EXPECT_EQ(StatusOf(again), "401") << again.out;
    EXPECT_NE(again.out.find("request replayed"), std::string::npos) << again.out;
}

TEST_F(StandardClients, PythonRequestsFollowsTheChallenge) {
    const MirdevaTest::Outcome right = Requests("get", *server, kPassword);
    ASSERT_EQ(right.exitCode, 0) << right.err;
    EXPECT_EQ(right.out.substr(0, right.out.find('\n')), "401 200") << right.out;
    EXPECT_NE(right.out.find("\"id\":42"), std::string::npos) << right.out;
    // The retry with the wrong password is refused as well, and requests gives up.
    const MirdevaTest::Outcome wrong = Requests("get", *server, "errada");
    ASSERT_EQ(wrong.exitCode, 0) << wrong.err;
    EXPECT_EQ(wrong.out.substr(0, wrong.out.find('\n')), "401 401") << wrong.out;
    EXPECT_NE(wrong.out.find("invalid credentials"), std::string::npos) << wrong.out;
}

// With a nonce that lives a second, requests' next look-up under its old nonce is answered
// 401 with stale=true, and its retry under the fresh nonce succeeds.
TEST_F(StandardClients, AnExpiredNonceIsAnsweredStaleAndTheRetrySucceeds) {
    const std::string data = *dir + "/short";
    ASSERT_EQ(MirdevaTest::MakeCatalogue({.dataDir = data, .user = kUser, .password = kPassword}),
              "");
    MirdevaTest::Server shortLived;
    shortLived.Start({kBinary, "serve", "--data", data, "--listen", "127.0.0.1:0", "--cert",
                      pki->CertFile, "--key", pki->KeyFile, "--nonce-lifetime", "1"});
    const MirdevaTest::Outcome o = Requests("stale", shortLived, kPassword);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "401stale 200") << o.out;
    EXPECT_NE(o.out.find("\"id\":42"), std::string::npos) << o.out;
}

}  // namespace
