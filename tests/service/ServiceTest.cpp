// mirdeva over real HTTPS: the binary on an ephemeral loopback port with a fresh CA.
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "Certificates.h"
#include "DigestCheck.h"
#include "MirdevaProcess.h"
#include "http/ServiceRealm.h"
#include "json/Json.h"

namespace {

const std::string kBinary = MIRDEVA_BINARY;
const std::string kBase = "/kelvoro/v2/mirdeva";
const std::string kUser = "ana";
const std::string kPassword = "s3gr3d0";
const std::string kRealm = Http::ServiceRealm;

struct HttpReply {
    long status = 0;
    std::string body;
    std::string headers;
    std::unique_ptr<Json::TJSONValue> json;  // nullptr when the body is no JSON
};

// Callback for both body and headers, called once per piece received. libcurl aborts the transfer
// when the returned count differs from the bytes it offered.
std::size_t Append(char* data, std::size_t size, std::size_t n, void* target) {
    static_cast<std::string*>(target)->append(data, size * n);
    return size * n;
}

// Target is the path and query sent as they are (no dot-segment removal).
HttpReply Send(int port, const std::string& caFile, const std::string& method,
               const std::string& target, const std::vector<std::string>& headers,
               const std::string& body = {}) {
    HttpReply r;
    CURL* curl = curl_easy_init();
    EXPECT_NE(curl, nullptr);
    const std::string url = "https://localhost:" + std::to_string(port) + target;
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    const CURLcode rc = curl_easy_perform(curl);
    EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    r.json = Json::ParseJSONValue(r.body);
    return r;
}

// The Digest value the client computes without a challenge: empty nonce, qop auth, MD5.
std::string DigestHeader(const std::string& user, const std::string& password,
                         const std::string& method, const std::string& uri, unsigned nc,
                         const std::string& cnonce) {
    return TestSupport::ClientDigestLine(user, kRealm, password, method, uri, nc, cnonce);
}

// The request form of the client: Content-Type, Content-Encoding utf-8 and its own Digest.
// The value at a path of the reply; the test fails at the read when it is not there.
const Json::TJSONValue& At(const HttpReply& r, const char* path) {
    static const Json::TJSONNull kMissing;
    const Json::TJSONValue* v = r.json ? r.json->FindValue(path) : nullptr;
    EXPECT_NE(v, nullptr) << path << ": " << r.body;
    return v ? *v : kMissing;
}

int Int(const HttpReply& r, const char* path) {
    const Json::TJSONValue& v = At(r, path);
    EXPECT_EQ(v.Kind(), Json::TJSONKind::Number) << path << ": " << r.body;
    return v.Kind() == Json::TJSONKind::Number ? v.GetInteger("") : -1;
}

std::string Str(const HttpReply& r, const char* path) {
    const Json::TJSONValue& v = At(r, path);
    EXPECT_EQ(v.Kind(), Json::TJSONKind::String) << path << ": " << r.body;
    return std::string(v.TextView());
}

void ExpectEnvelope(const HttpReply& r, long status) {
    ASSERT_NE(Json::AsObject(r.json.get()), nullptr) << r.body;
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(Int(r, "status"), status) << r.body;
    const Json::TJSONKind success = At(r, "success").Kind();
    EXPECT_EQ(success, status < 300 ? Json::TJSONKind::True : Json::TJSONKind::False) << r.body;
    for (const char* m : {"count", "message", "datatype", "data"})
        EXPECT_NE(r.json->FindValue(m), nullptr) << m << ": " << r.body;
    EXPECT_NE(r.headers.find("Content-Type: application/json; charset=utf-8"), std::string::npos)
        << r.headers;
}

class ServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        dir = new std::string(TestSupport::TempDir("mirdeva-test"));
        pki = new TestSupport::TPki(TestSupport::MakePki(*dir + "/pki"));
        data = new std::string(*dir + "/data");
        ASSERT_EQ(
            MirdevaTest::MakeCatalogue({.dataDir = *data, .user = kUser, .password = kPassword}),
            "");
        server = new MirdevaTest::Server();
        server->Start(ServeArgs(*data));
    }
    static void TearDownTestSuite() {
        delete server;
        std::filesystem::remove_all(*dir);
        delete data;
        delete pki;
        delete dir;
    }
    static std::vector<std::string> ServeArgs(const std::string& dataDir,
                                              const std::string& listen = "127.0.0.1:0") {
        return {kBinary, "serve",  "--data",      dataDir, "--listen",
                listen,  "--cert", pki->CertFile, "--key", pki->KeyFile};
    }

    // One request as the client sends it, with a fresh (cnonce, nc) pair each time.
    HttpReply Call(const std::string& method, const std::string& route,
                   const std::string& body = {}) {
        // The count sent is always 0, so the cnonce has to change: MD5 of "test1", "test2" and so
        // on. A repeated pair would be refused as a replay.
        const std::string cnonce = TestSupport::Md5HexOf("test" + std::to_string(++counter));
        // The route is signed without kBase but with its query string, if it has one.
        return Send(server->Port(), pki->CAFile, method, kBase + "/" + route,
                    {DigestHeader(kUser, kPassword, method, route, 0, cnonce),
                     "Content-Type: application/json", "Content-Encoding: utf-8"},
                    body);
    }

    static inline std::string* dir = nullptr;
    static inline std::string* data = nullptr;
    static inline TestSupport::TPki* pki = nullptr;
    static inline MirdevaTest::Server* server = nullptr;
    static inline std::atomic<int> counter{0};
};

TEST_F(ServiceTest, HandshakeNamesTheService) {
    const HttpReply r = Call("GET", "/");  // goes to the base path followed by "//"
    ExpectEnvelope(r, 200);
    EXPECT_NE(Str(r, "message").find("mirdeva"), std::string::npos);
}

TEST_F(ServiceTest, LookUpGivesTheRecordInFixedOrderWithEscapes) {
    const HttpReply r = Call("GET", "standard/loja01/produtos/42");
    ExpectEnvelope(r, 200);
    EXPECT_EQ(Int(r, "count"), 1);
    const Json::TJSONArray* records = Json::AsArray(&At(r, "data.produtos"));
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->Count(), 1u);
    const Json::TJSONObject* record = Json::AsObject(&records->Items(0));
    ASSERT_NE(record, nullptr);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < record->Count(); ++i) names.emplace_back(record->Pairs(i).Name);
    const std::vector<std::string> expected{
        "id",    "nome",       "tipo",   "cor",     "fabricante",   "filo",
        "ean",   "ncm",        "site",   "unidade", "sincronizado", "codigoReferencia",
        "preco", "custoSaida", "estoque"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Int(r, "data.produtos[0].id"), 42);
    // Text outside ASCII is sent as upper-case \u escapes; money keeps two decimals.
    EXPECT_NE(r.body.find(R"("nome":"Bandeja T\u00E9rmica M\u00E9dia 2 L")"), std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find(R"("preco":12.50,)"), std::string::npos) << r.body;
    for (unsigned char c : r.body) EXPECT_LT(c, 128);
}

TEST_F(ServiceTest, LookUpOutcomes) {
    // A store whose name the client sends percent-encoded.
    ASSERT_EQ(MirdevaTest::Run(
                  {kBinary, "seed", "--data", *data, "--store", "loj\xC3\xA3o", "--count", "2"})
                  .exitCode,
              0);
    struct Case {
        const char* route;
        long status;
    } cases[] = {
        // Each segment is decoded once before it names a store, model or id.
        {"standard/loj%C3%A3o/produtos/42", 200},
        {"standard/loja%30%31/produtos/%34%32", 200},
        {"standard/loja01/%70rodutos/42", 200},
        {"standard/loj%25C3%25A3o/produtos/42", 404},  // decoded once: "loj%C3%A3o" is no store
        {"standard/loja01%00/produtos/42", 400},       // NUL
        {"standard/loja01/produtos/42%0", 400},        // an escape cut short
        {"standard/loj%zz/produtos/42", 400},          // not hexadecimal
        {"standard/loja01/produtos/3030018", 200},
        {"standard/loja01/produtos/0042", 200},    // leading zeros
        {"standard/LOJA01/produtos/42", 200},      // store names match without regard to case
        {"standard/loja01/produtos/999999", 404},  // unknown id
        {"standard/loja99/produtos/42", 404},      // unknown store
        {"standard/loja01/clientes/42", 404},      // unknown model
        {"standard/loja01/produtos/4x2", 400},     // bad id
        {"standard/loja01/produtos/-42", 400},     // ids are plain decimal digits
        {"standard/loja01/produtos/99999999999999999999", 400},  // beyond 64 bits
        {"outra/loja01/produtos/42", 404},                       // unknown route
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        ExpectEnvelope(Call("GET", c.route), c.status);
    }
}

TEST_F(ServiceTest, AuthorizationIsRequiredAndChecked) {
    const std::string route = "standard/loja01/produtos/42";
    const std::string target = kBase + "/" + route;
    const int port = server->Port();
    const std::string ca = pki->CAFile;
    struct Case {
        const char* what;
        std::vector<std::string> headers;
        long status;
    } cases[] = {
        {"no header", {}, 401},
        {"wrong password", {DigestHeader(kUser, "errada", "GET", route, 0, "c1")}, 401},
        {"unknown user", {DigestHeader("bruno", kPassword, "GET", route, 0, "c2")}, 401},
        {"uri of another route",
         {DigestHeader(kUser, kPassword, "GET", "standard/loja01/produtos/43", 0, "c3")},
         401},
        // The request target as sent is the other form a uri may take; nothing in between.
        {"uri as the request target",
         {DigestHeader(kUser, kPassword, "GET", target, 0, "c4")},
         200},
        {"uri as the target without its leading /",
         {DigestHeader(kUser, kPassword, "GET", target.substr(1), 0, "c6")},
         401},
        {"digest for another method",
         {DigestHeader(kUser, kPassword, "DELETE", route, 0, "c5")},
         401},
        {"garbage", {"Authorization: Digest username"}, 401},
        {"basic", {"Authorization: Basic YW5hOnMzZ3IzZDA="}, 200},  // ana:s3gr3d0
        {"basic, wrong password", {"Authorization: Basic YW5hOmVycmFkYQ=="}, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectEnvelope(Send(port, ca, "GET", target, c.headers), c.status);
    }
}

TEST_F(ServiceTest, ReplayedDigestIsRefused) {
    const std::string route = "standard/loja01/produtos/42";
    // Built once and sent twice unchanged, which Call could not do as it takes a new cnonce each
    // time. Starting at 7 also shows that a new cnonce need not begin with a low count.
    const std::string header = DigestHeader(kUser, kPassword, "GET", route, 7, "replay-cnonce");
    ExpectEnvelope(Send(server->Port(), pki->CAFile, "GET", kBase + "/" + route, {header}), 200);
    const HttpReply again = Send(server->Port(), pki->CAFile, "GET", kBase + "/" + route, {header});
    ExpectEnvelope(again, 401);
    // The next count with the same client nonce is a new request.
    ExpectEnvelope(Send(server->Port(), pki->CAFile, "GET", kBase + "/" + route,
                        {DigestHeader(kUser, kPassword, "GET", route, 8, "replay-cnonce")}),
                   200);
}

TEST_F(ServiceTest, EveryVerbHasAPeer) {
    const std::string coll = "standard/loja01/produtos";
    HttpReply r = Call(
        "POST", coll,
        R"({"message":"novo","data":[{"id":500,"nome":"Colher de Pau","preco":3.5,"estoque":2}]})");
    ExpectEnvelope(r, 201);
    EXPECT_EQ(Str(r, "datatype"), "produtos");
    ASSERT_TRUE(At(r, "data").IsArray());
    EXPECT_EQ(Int(r, "count"), 1);
    EXPECT_NE(r.body.find(R"("preco":3.50)"), std::string::npos) << r.body;

    ExpectEnvelope(Call("POST", coll, R"({"message":"","data":[{"id":500}]})"),
                   409);  // already there

    r = Call("PATCH", coll, R"({"message":"","data":[{"id":500,"estoque":7,"cor":"A\u00C7O"}]})");
    ExpectEnvelope(r, 200);
    EXPECT_NE(r.body.find(R"("nome":"Colher de Pau")"), std::string::npos) << r.body;  // untouched
    EXPECT_NE(r.body.find(R"("cor":"A\u00C7O")"), std::string::npos) << r.body;
    ExpectEnvelope(Call("PATCH", coll, R"({"message":"","data":[{"id":777,"estoque":1}]})"), 404);

    r = Call("PUT", coll,
             R"({"message":"","data":[{"id":501,"nome":"Concha"},{"id":500,"nome":"Colher"}]})");
    ExpectEnvelope(r, 200);
    EXPECT_EQ(Int(r, "count"), 2);

    r = Call("GET", coll + "/500");
    ExpectEnvelope(r, 200);
    EXPECT_EQ(Int(r, "data.produtos[0].estoque"),
              0);  // PUT replaced the whole record

    r = Call("DELETE", coll + "/500");
    ExpectEnvelope(r, 200);
    EXPECT_EQ(Int(r, "data[0].id"), 500);
    ExpectEnvelope(Call("GET", coll + "/500"), 404);
    ExpectEnvelope(Call("DELETE", coll + "/500"), 404);

    r = Call("OPTIONS", coll);
    ExpectEnvelope(r, 200);
    EXPECT_NE(r.headers.find("Allow: GET, POST, PUT, PATCH, OPTIONS"), std::string::npos)
        << r.headers;

    r = Call("GET", coll + "?limit=3&offset=1");
    ExpectEnvelope(r, 200);
    EXPECT_EQ(Int(r, "count"), 3);
    EXPECT_EQ(Int(r, "limit"), 3);
    EXPECT_EQ(Int(r, "offset"), 1);
    EXPECT_EQ(Int(r, "data.produtos[0].id"), 2);  // ordered by id: 1, 2, 3, ...
}

// Each resource answers OPTIONS with its own verbs, and any other verb with a 405.
TEST_F(ServiceTest, EachResourceListsItsVerbsAndRefusesOthers) {
    const struct {
        const char* route;
        const char* allow;
        const char* refused;
    } cases[] = {
        {"/", "GET, OPTIONS", "DELETE"},
        {"standard/loja01/produtos", "GET, POST, PUT, PATCH, OPTIONS", "DELETE"},
        {"standard/loja01/produtos/42", "GET, DELETE, OPTIONS", "PUT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        const HttpReply r = Call("OPTIONS", c.route);
        ExpectEnvelope(r, 200);
        EXPECT_NE(r.headers.find(std::string("Allow: ") + c.allow + "\r\n"), std::string::npos)
            << r.headers;
        EXPECT_EQ(Str(r, "message"), c.allow);
        ExpectEnvelope(Call(c.refused, c.route, "{\"data\":[]}"), 405);
    }
}

TEST_F(ServiceTest, MalformedRequestsGet400Envelopes) {
    const std::string coll = "standard/loja01/produtos";
    // The POST records carry id 900, so one look-up at the end can tell whether a refused one was
    // stored. AZUL has four characters and is too long for cor, while the verb test stores AÇO,
    // three characters but four bytes in UTF-8: the limit does not count UTF-8 bytes.
    struct Case {
        const char* what;
        const char* method;
        std::string route;
        std::string body;
        long status;
    } cases[] = {
        {"not JSON", "POST", coll, "{\"data\":[", 400},
        {"empty body", "POST", coll, "", 400},
        {"data not an array", "POST", coll, R"({"data":{"id":1}})", 400},
        {"record not an object", "PUT", coll, R"({"data":[5]})", 400},
        {"unknown member", "POST", coll, R"({"data":[{"id":900,"preço":1}]})", 400},
        {"member twice", "POST", coll, R"({"data":[{"id":900,"id":901}]})", 400},
        {"text too long", "POST", coll, R"({"data":[{"id":900,"cor":"AZUL"}]})", 400},
        {"text of the wrong kind", "POST", coll, R"({"data":[{"id":900,"nome":12}]})", 400},
        {"id not an integer", "PUT", coll, R"({"data":[{"id":1.5}]})", 400},
        {"three decimals", "POST", coll, R"({"data":[{"id":900,"preco":1.234}]})", 400},
        {"lone surrogate", "POST", coll, R"({"data":[{"id":900,"nome":"\uD800"}]})", 400},
        {"PUT without id", "PUT", coll, R"({"data":[{"nome":"x"}]})", 400},
        {"bad limit", "GET", coll + "?limit=dez", "", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Call signs each request properly, so the 400 comes from the content and not from the
        // authorization.
        ExpectEnvelope(Call(c.method, c.route, c.body), c.status);
    }
    // Nothing of the refused writes was stored.
    ExpectEnvelope(Call("GET", coll + "/900"), 404);
}

TEST_F(ServiceTest, BrokenHttpGetsEnvelopesNotCrashes) {
    const std::string route = "standard/loja01/produtos";
    const std::string target = kBase + "/" + route;
    const int port = server->Port();
    const std::string ca = pki->CAFile;
    // A valid Digest for the POST, so that the refusal below is about the encoding and not a 401.
    const std::string auth = DigestHeader(kUser, kPassword, "POST", route, 0, "broken-1");
    // A header line beyond the library's limit.
    HttpReply r = Send(port, ca, "GET", target, {"X-Long: " + std::string(10000, 'a')});
    // Only the status is checked, as this reply is not required to be an envelope.
    EXPECT_EQ(r.status, 400);
    // Compressed and chunked bodies are refused before they are read.
    r = Send(port, ca, "POST", target, {auth, "Content-Encoding: gzip"}, "{}");
    ExpectEnvelope(r, 415);
    // A second cnonce is needed because repeating broken-1 with the same count could be taken for
    // a replay.
    r = Send(port, ca, "POST", target,
             {DigestHeader(kUser, kPassword, "POST", route, 0, "broken-2"),
              "Transfer-Encoding: chunked"},
             "{}");
    ExpectEnvelope(r, 411);
    // CR/LF inside a request value never reaches a reply header.
    r = Send(port, ca, "GET", kBase + "/standard/loja01/produtos/42%0D%0AX-Injected:%201", {});
    // %0D%0A decodes to CR LF, so a decoded value copied into a header would start a new
    // X-Injected line. The status does not matter here.
    EXPECT_EQ(r.headers.find("X-Injected"), std::string::npos) << r.headers;
    // The server is still there.
    ExpectEnvelope(Call("GET", "standard/loja01/produtos/42"), 200);
}

// A suite of its own, so the inherited set-up and tear-down run again with a new directory and
// server. The static pointers are the same variables as in ServiceTest; this works because suites
// run one after another.
class ServiceLifeTest : public ServiceTest {};

TEST_F(ServiceLifeTest, TermFinishesCleanlyAndAcknowledgedWritesSurviveKill) {
    const std::string own = *dir + "/life";
    ASSERT_EQ(
        MirdevaTest::MakeCatalogue(
            {.dataDir = own, .store = "Loja02", .count = 2, .user = kUser, .password = kPassword}),
        "");
    const std::string route = "standard/loja02/produtos";
    auto post = [&](MirdevaTest::Server& s, int id, const std::string& cnonce) {
        return Send(s.Port(), pki->CAFile, "POST", kBase + "/" + route,
                    {DigestHeader(kUser, kPassword, "POST", route, 0, cnonce)},
                    "{\"data\":[{\"id\":" + std::to_string(id) + "}]}");
    };
    auto get = [&](MirdevaTest::Server& s, int id, const std::string& cnonce) {
        const std::string r = route + "/" + std::to_string(id);
        return Send(s.Port(), pki->CAFile, "GET", kBase + "/" + r,
                    {DigestHeader(kUser, kPassword, "GET", r, 0, cnonce)});
    };
    {
        MirdevaTest::Server s;
        s.Start(ServeArgs(own));
        ExpectEnvelope(post(s, 61, "life-1"), 201);
        s.Signal(SIGKILL);
        EXPECT_EQ(s.Wait(), 128 + SIGKILL);
    }
    {
        MirdevaTest::Server s;
        s.Start(ServeArgs(own));
        ExpectEnvelope(get(s, 61, "life-2"), 200);
        ExpectEnvelope(post(s, 62, "life-3"), 201);
        s.Signal(SIGTERM);
        EXPECT_EQ(s.Wait(), 0);
    }
    {
        MirdevaTest::Server s;
        s.Start(ServeArgs(own));
        ExpectEnvelope(get(s, 62, "life-4"), 200);
        s.Signal(SIGINT);
        EXPECT_EQ(s.Wait(), 0);
    }
}

TEST_F(ServiceLifeTest, HelpNamesTheExitCodes) {
    const MirdevaTest::Outcome o = MirdevaTest::Run({kBinary, "--help"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_NE(o.out.find("exit codes: 0 done; 1 the command failed"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("3 internal error"), std::string::npos) << o.out;
}

TEST_F(ServiceLifeTest, StartFailuresSayWhyOnStderr) {
    using std::filesystem::perms;
    const std::string own = *dir + "/fail";
    std::filesystem::create_directories(own + "/corrupt");
    std::ofstream(own + "/corrupt/mirdeva.db") << std::string(8192, 'x');
    for (const std::string& folder : {own, own + "/corrupt"})
        std::filesystem::permissions(folder, perms::owner_all);
    std::filesystem::permissions(own + "/corrupt/mirdeva.db",
                                 perms::owner_read | perms::owner_write);
    // Data others may read: a folder they can list, and a catalogue they can read in a
    // private folder.
    const std::string listed = *dir + "/listed", readable = *dir + "/readable";
    std::filesystem::create_directories(listed);
    std::filesystem::permissions(listed, perms::owner_all | perms::group_read | perms::group_exec);
    std::filesystem::create_directories(readable);
    std::filesystem::permissions(readable, perms::owner_all);
    std::ofstream(readable + "/mirdeva.db").close();
    std::filesystem::permissions(readable + "/mirdeva.db",
                                 perms::owner_read | perms::owner_write | perms::others_read);
    const std::string busy = "127.0.0.1:" + std::to_string(server->Port());
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string says;
        int exitCode;  // 1: the command failed, 2: bad arguments
    } cases[] = {
        {"missing certificate",
         {kBinary, "serve", "--data", own, "--listen", "127.0.0.1:0", "--cert", own + "/none.pem",
          "--key", pki->KeyFile},
         "certificate",
         1},
        {"key that is no key",
         {kBinary, "serve", "--data", own, "--listen", "127.0.0.1:0", "--cert", pki->CertFile,
          "--key", pki->CAFile},
         "key",
         1},
        {"port in use",
         {kBinary, "serve", "--data", own, "--listen", busy, "--cert", pki->CertFile, "--key",
          pki->KeyFile},
         "in use",
         1},
        {"corrupt database",
         {kBinary, "serve", "--data", own + "/corrupt", "--listen", "127.0.0.1:0", "--cert",
          pki->CertFile, "--key", pki->KeyFile},
         "corrupt",
         1},
        {"data folder others can list",
         {kBinary, "serve", "--data", listed, "--listen", "127.0.0.1:0", "--cert", pki->CertFile,
          "--key", pki->KeyFile},
         "data directory " + listed + " is refused",
         1},
        {"catalogue others can read",
         {kBinary, "seed", "--data", readable, "--store", "X", "--count", "5"},
         "file " + readable + "/mirdeva.db is refused",
         1},
        {"unknown option",
         {kBinary, "seed", "--data", own, "--store", "X", "--count", "5", "--colour", "red"},
         "--colour",
         2},
        {"bad count",
         {kBinary, "seed", "--data", own, "--store", "X", "--count", "many"},
         "--count",
         2},
        {"bad listen",
         {kBinary, "serve", "--data", own, "--listen", "localhost", "--cert", "a", "--key", "b"},
         "HOST:PORT",
         2},
        {"no command", {kBinary}, "usage", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MirdevaTest::Outcome o = MirdevaTest::Run(c.args);
        EXPECT_EQ(o.exitCode, c.exitCode);
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
    }
}

}  // namespace
