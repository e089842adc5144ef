// The real mirdeva binary under faults: killed in the middle of a stream of writes, under many
// concurrent clients, and fed malformed requests.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Certificates.h"
#include "DigestCheck.h"
#include "Kelvoro.DB.h"
#include "MirdevaProcess.h"
#include "json/Json.h"
#include "http/ServiceRealm.h"

// Starts the real service as a child process, loads it with clients and checks what it answers and
// what it has stored. The fixture makes a certificate and a seeded catalogue in a temporary
// directory before TService spawns the binary and reads the chosen port from its output. One test
// kills the service during writes and restarts it on the same data. Others watch its memory under
// load, or send requests through libcurl directly, because the ordinary client could not form
// them. Clients are made by TService::Client, which uses the port of the latest start.
extern char** environ;

namespace {

const std::string kBinary = MIRDEVA_BINARY;
const std::string kBase = "/kelvoro/v2/mirdeva";
const std::string kUser = "ana";
const std::string kPassword = "s3gr3d0";
const std::string kRealm = Http::ServiceRealm;
const std::string kProducts = "standard/loja01/produtos";
constexpr int kStartTimeoutMs = 10000;
constexpr int kClientTimeOutMs = 15000;

// `mirdeva serve` as a child whose process id the test knows (for SIGKILL and /proc).
class TService {
public:
    TService(const std::string& dataDir, const TestSupport::TPki& pki)
        : FDataDir(dataDir), FPki(pki) {}
    // Ends the child with the object, so a test that stops early leaves no process behind.
    ~TService() { Kill(); }

    void Start() {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::vector<std::string> args = {kBinary,    "serve",       "--data", FDataDir,
                                               "--listen", "127.0.0.1:0", "--cert", FPki.CertFile,
                                               "--key",    FPki.KeyFile};
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env = MirdevaTest::ServiceEnvironment();
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ASSERT_EQ(rc, 0);

        // "listening on 127.0.0.1:PORT"
        std::string text;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
        while (text.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        const std::size_t colon = text.rfind(':');
        ASSERT_NE(text.find("listening on"), std::string::npos) << text;
        FPort = std::atoi(text.c_str() + colon + 1);
        ASSERT_GT(FPort, 0) << text;
    }

    void Kill() {
        // FPid is -1 while no child runs, and kill with -1 would signal every process it may
        // reach. The guard also lets the destructor follow an explicit Kill.
        if (FPid <= 0) return;
        ::kill(FPid, SIGKILL);
        // Waiting collects the child and makes sure it is gone before a restart opens the same
        // data.
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = -1;
    }

    int Port() const { return FPort; }
    // Resident memory in kB, from /proc.
    long RssKb() const {
        std::ifstream status("/proc/" + std::to_string(FPid) + "/status");
        std::string line;
        // The offset 6 skips "VmRSS:"; atol then passes over the blanks and stops before "kB".
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
        // Also the result when the process has gone. RunClients rejects it before comparing
        // figures.
        return -1;
    }

    std::unique_ptr<Kelvoro::TDB> Client() const {
        auto db = std::make_unique<Kelvoro::TDB>(
            "https://localhost:" + std::to_string(FPort) + kBase, kUser, kPassword, kRealm);
        db->SetTransport(Http::TTransport{FPki.CAFile, ""});
        db->SetTimeOut(kClientTimeOutMs);
        return db;
    }

private:
    std::string FDataDir;
    TestSupport::TPki FPki;
    pid_t FPid = -1;
    int FPort = 0;
};

class ServiceFaults : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = TestSupport::TempDir("mirdeva-faults");
        FPki = TestSupport::MakePki(FDir + "/pki");
        FData = FDir + "/data";
        ASSERT_EQ(MirdevaTest::MakeCatalogue(
                      {.dataDir = FData, .count = 2, .user = kUser, .password = kPassword}),
                  "");
        FService = std::make_unique<TService>(FData, FPki);
        FService->Start();
    }
    void TearDown() override {
        FService.reset();
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }

    std::string FDir, FData;
    TestSupport::TPki FPki;
    std::unique_ptr<TService> FService;
};

// One write of the records first .. first + kRecordsPerWrite - 1; every record repeats its id and
// its write's first id in other members, so that a torn record or a torn write shows.
constexpr int kRecordsPerWrite = 3;
// For first = 10000003 the ids are 10000003 to 10000005. Each record has its own id in nome and
// estoque, and all three have "lote 10000003" as tipo.
std::string WriteBody(int first) {
    std::string body = R"({"message":"","data":[)";
    for (int id = first; id < first + kRecordsPerWrite; ++id) {
        if (id > first) body += ',';
        body += R"({"id":)" + std::to_string(id) + R"(,"nome":"registro )" + std::to_string(id) +
                R"(","tipo":"lote )" + std::to_string(first) + R"(","estoque":)" +
                std::to_string(id) + "}";
    }
    return body + "]}";
}

}  // namespace

TEST_F(ServiceFaults, KilledMidStreamKeepsEveryAcknowledgedWriteWhole) {
    constexpr int kWriters = 4;
    constexpr int kFirstId = 10'000'000;    // above every seeded id
    // Writer w begins at kFirstId + w * 999999, so writer 1 begins at 10999999 and the ranges stay
    // apart. As 999999 is 3 * 333333, each write starts a multiple of 3 above kFirstId, which the
    // grouping at the end of the test relies on.
    constexpr int kIdsPerWriter = 999'999;  // a multiple of the records per write
    constexpr std::size_t kAcksBeforeKill = 40;
    std::mutex mutex;
    std::condition_variable progress;
    std::vector<int> acknowledged;  // first id of each write the service confirmed
    std::atomic<bool> stop{false};

    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            auto db = FService->Client();
            for (int first = kFirstId + w * kIdsPerWriter; !stop; first += kRecordsPerWrite) {
                bool ok = false;
                db->Post(kProducts, WriteBody(first), ok);
                // The normal way out for a writer. A write that was under way at the kill may or
                // may not be stored, so it is not recorded as acknowledged.
                if (!ok) return;  // the service has gone
                std::lock_guard lock(mutex);
                acknowledged.push_back(first);
                progress.notify_all();
            }
        });
    }
    {
        std::unique_lock lock(mutex);
        // The condition is tested before waiting too, so an early notification is not missed. The
        // limit keeps a service that confirms nothing from hanging the test; the count is asserted
        // after the joins.
        progress.wait_for(lock, std::chrono::seconds(20),
                          [&] { return acknowledged.size() >= kAcksBeforeKill; });
    }
    // The kill comes before the stop flag. In the other order the writers could finish their
    // requests first, and nothing would be interrupted.
    FService->Kill();  // SIGKILL while the writers are still sending
    stop = true;
    // Joined before the assertion, which may return early: destroying a thread that is still
    // joinable ends the program. After this, acknowledged can be read without the lock.
    for (auto& t : writers) t.join();
    ASSERT_GE(acknowledged.size(), kAcksBeforeKill);

    FService->Start();  // the start-up integrity check runs on the file as the kill left it
    // A new client, because the restarted service listens on another port.
    auto db = FService->Client();
    int errors = 0;
    db->SetOnError([&](Kelvoro::TDB&, const std::string&, const std::string&) { ++errors; });
    for (int first : acknowledged) {
        for (int id = first; id < first + kRecordsPerWrite; ++id) {
            auto reply = db->Get(kProducts + "/" + std::to_string(id), true);
            ASSERT_TRUE(reply);
            ASSERT_EQ(reply->GetString("success"), "true") << "acknowledged id " << id << " lost";
            EXPECT_EQ(reply->GetString("data.produtos[0].nome"), "registro " + std::to_string(id));
            EXPECT_EQ(reply->GetString("data.produtos[0].tipo"), "lote " + std::to_string(first));
        }
    }

    // Every record in the store, acknowledged or not, is whole, and so is every write.
    auto all = db->Get(kProducts + "?limit=1000", true);
    ASSERT_TRUE(all);
    const Json::TJSONArray* records = Json::AsArray(all->FindValue("data.produtos"));
    ASSERT_TRUE(records);
    std::map<int, int> perWrite;
    for (std::size_t i = 0; i < records->Count(); ++i) {
        const Json::TJSONValue& r = records->Items(i);
        const int id = r.GetInteger("id");
        if (id < kFirstId) continue;  // the seeded ones (42 and 3030018)
        // Integer division rounds down to the start of the write: id 10000005 is 5 above kFirstId,
        // 5 / 3 * 3 is 3, so its write began at 10000003.
        const int first = kFirstId + (id - kFirstId) / kRecordsPerWrite * kRecordsPerWrite;
        EXPECT_EQ(r.GetString("nome"), "registro " + std::to_string(id));
        EXPECT_EQ(r.GetString("tipo"), "lote " + std::to_string(first));
        EXPECT_EQ(r.GetInteger("estoque"), id);
        ++perWrite[first];
    }
    // A write that was never acknowledged may be missing altogether, but if one of its records is
    // there, all three must be.
    for (const auto& [first, n] : perWrite)
        EXPECT_EQ(n, kRecordsPerWrite) << "write " << first << " torn";
    EXPECT_EQ(errors, 0);
}

namespace {

// Many clients, each with its own client object, reading and now and then writing, for the
// given time; no request may fail and the service's memory must level off.
void RunClients(TService& service, int clients, std::chrono::seconds duration) {
    constexpr long kMaxGrowthKb = 64 * 1024;
    std::atomic<long> requests{0}, failures{0};
    std::atomic<bool> stop{false};
    std::string firstFailure;
    std::mutex mutex;
    auto fail = [&](const std::string& what) {
        ++failures;
        std::lock_guard lock(mutex);
        if (firstFailure.empty()) firstFailure = what;
    };

    auto run = [&](int c) {
        auto db = service.Client();
        db->SetOnError(
            [&](Kelvoro::TDB&, const std::string& k, const std::string& m) { fail(k + ": " + m); });
        for (int i = 0; !stop; ++i) {
            if (i % 20 == 19) {
                bool ok = false;
                db->Patch(kProducts, R"({"data":[{"id":42,"estoque":)" + std::to_string(c) + "}]}",
                          ok);
                if (!ok) fail("PATCH refused: " + db->LastMessage());
            } else {
                auto reply = db->Get(kProducts + (i % 2 ? "/42" : "/3030018"), true);
                const Json::TJSONValue* success = reply ? reply->FindValue("success") : nullptr;
                if (!success || success->Value() != "true")
                    fail("GET refused: " + db->LastMessage());
            }
            ++requests;
        }
    };

    // A failure that throws is counted like any other: an exception leaving a client thread
    // would end the test process and leave the service running.
    auto work = [&](int c) {
        try {
            run(c);
        } catch (const std::exception& e) {
            fail(std::string("client ") + std::to_string(c) + " threw: " + e.what());
        }
    };

    // A first round warms the service's pools and caches up before memory is measured.
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) threads.emplace_back(work, c);
    std::this_thread::sleep_for(duration / 3);
    const long before = service.RssKb();
    std::this_thread::sleep_for(duration - duration / 3);
    stop = true;
    for (auto& t : threads) t.join();
    const long after = service.RssKb();

    EXPECT_EQ(failures.load(), 0) << firstFailure;
    EXPECT_GT(requests.load(), clients);
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, kMaxGrowthKb) << "VmRSS " << before << " kB -> " << after << " kB";
    std::printf("%ld requests from %d clients in %llds; VmRSS %ld kB -> %ld kB\n", requests.load(),
                clients, static_cast<long long>(duration.count()), before, after);
}

}  // namespace

TEST_F(ServiceFaults, TwoHundredConcurrentClients) {
    RunClients(*FService, 200, std::chrono::seconds(4));
}

// The long run: ctest -L soak with QUORVEL_SOAK=1 (skipped otherwise).
TEST_F(ServiceFaults, SoakTwoHundredClientsThirtySeconds) {
    if (!std::getenv("QUORVEL_SOAK")) GTEST_SKIP() << "set QUORVEL_SOAK=1 to run";
    RunClients(*FService, 200, std::chrono::seconds(30));
}

namespace {

struct TRawReply {
    long status = 0;
    std::string body;
};

// Called by libcurl for each piece of the body, so the pieces are joined in target. Returning
// anything but the number of bytes received would abort the transfer.
std::size_t Append(char* data, std::size_t size, std::size_t n, void* target) {
    static_cast<std::string*>(target)->append(data, size * n);
    return size * n;
}

// One request with exactly the given target and headers, bypassing the client's own forms.
TRawReply SendRaw(int port, const std::string& caFile, const std::string& target,
                  const std::vector<std::string>& headers) {
    TRawReply r;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    EXPECT_TRUE(curl);
    curl_slist* list = nullptr;
    // The list keeps its own copy of each string, and the returned head has to be stored because
    // the first call creates it.
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    const std::string url = "https://localhost:" + std::to_string(port) + target;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Keeps libcurl from resolving "../" itself, which would remove the very path that the store
    // cases want to send.
    curl_easy_setopt(curl.get(), CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &r.body);
    const CURLcode rc = curl_easy_perform(curl.get());
    // A refusal such as 401 still counts as a completed transfer here, so this fails only if the
    // service sends no proper reply.
    EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
    // Freed only after the transfer, as the handle uses the list without copying it.
    curl_slist_free_all(list);
    return r;
}

// The client's Digest form for one route, with a password of our choosing.
std::string Digest(const std::string& route, const std::string& password, unsigned nc) {
    return TestSupport::ClientDigestLine(kUser, kRealm, password, "GET", route, nc,
                                         TestSupport::Md5HexOf("faults " + std::to_string(nc)));
}

}  // namespace

TEST_F(ServiceFaults, MalformedRequestsAreRefusedWithEnvelopesAndServingGoesOn) {
    const std::string product = kProducts + "/42";
    const std::string good = Digest(product, kPassword, 1);
    struct Case {
        const char* name;
        std::string route;
        std::vector<std::string> headers;
        std::set<long> statuses;  // what the service may answer
    };
    const std::vector<Case> cases = {
        {"oversized header",
         product,
         {good, "X-Padding: " + std::string(64 * 1024, 'a')},
         {400, 431}},
        {"oversized Authorization",
         product,
         {"Authorization: Digest username=\"" + std::string(64 * 1024, 'a') + "\""},
         {400, 431}},
        {"no Authorization", product, {}, {401}},
        {"scheme only", product, {"Authorization: Digest"}, {401}},
        {"unclosed quote",
         product,
         {"Authorization: Digest username=\"ana, realm=\"" + kRealm + "\""},
         {401}},
        {"item without value", product, {"Authorization: Digest username=, realm"}, {401}},
        {"repeated item",
         product,
         {"Authorization: Digest username=\"ana\", username=\"ana\""},
         {401}},
        {"bad nc",
         product,
         {"Authorization: Digest username=\"ana\", realm=\"" + kRealm + "\", nonce=\"\", uri=\"" +
          product + "\", qop=\"auth\", nc=zz, cnonce=\"x\", response=\"0\""},
         {401}},
        {"wrong password", product, {Digest(product, "not-it", 2)}, {401}},
        {"uri of another route", product, {Digest(kProducts + "/1", kPassword, 3)}, {401}},
        {"bad Basic", product, {"Authorization: Basic !!!!"}, {401}},
        {"unknown scheme", product, {"Authorization: Bearer abc"}, {401}},
        // store names that try to reach a file or SQL: refused, whatever the credentials
        {"path in store",
         "standard/../../etc/passwd/produtos/1",
         {Digest("standard/../../etc/passwd/produtos/1", kPassword, 4)},
         {400, 404}},
        {"encoded path in store",
         "standard/..%2F..%2Fetc%2Fpasswd/produtos/1",
         {Digest("standard/..%2F..%2Fetc%2Fpasswd/produtos/1", kPassword, 5)},
         {400, 404}},
        {"SQL in store",
         "standard/x%27;%20DROP%20TABLE%20products;--/produtos/1",
         {Digest("standard/x%27;%20DROP%20TABLE%20products;--/produtos/1", kPassword, 6)},
         {400, 404}},
        {"SQL in store, no credentials",
         "standard/x%27;%20DROP%20TABLE%20products;--/produtos/1",
         {},
         {401}},
        {"SQL in id",
         kProducts + "/1%20OR%201=1",
         {Digest(kProducts + "/1%20OR%201=1", kPassword, 7)},
         {400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRawReply r =
            SendRaw(FService->Port(), FPki.CAFile, kBase + "/" + c.route, c.headers);
        EXPECT_TRUE(c.statuses.count(r.status)) << r.status << " " << r.body;
        const auto envelope = Json::ParseJSONValue(r.body);
        ASSERT_TRUE(envelope && envelope->IsObject()) << r.body;
        EXPECT_EQ(envelope->GetString("success"), "false");
        EXPECT_EQ(envelope->GetInteger("status"), r.status);
    }

    // Still serving, with the catalogue whole.
    auto db = FService->Client();
    auto reply = db->Get(product, true);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetString("success"), "true") << db->LastMessage();
    EXPECT_EQ(reply->GetInteger("data.produtos[0].id"), 42);
}

// The client hashes the route exactly as it sends it, percent escapes included; the service must
// accept that although the HTTP library hands the uri item over percent-decoded.
TEST_F(ServiceFaults, PercentEscapedRouteWithValidDigestIsServed) {
    auto db = FService->Client();
    std::string error;
    db->SetOnError(
        [&](Kelvoro::TDB&, const std::string& k, const std::string& m) { error = k + ": " + m; });
    // %31 is an escaped 1, so the decoded query reads limit=1 and differs from the text the client
    // hashed. A service that checked only the decoded form would answer 401 to a valid request.
    auto reply = db->Get(kProducts + "?limit=%31", true);
    ASSERT_TRUE(reply) << error;
    EXPECT_EQ(reply->GetString("success"), "true") << db->LastMessage();
}
