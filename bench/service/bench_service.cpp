// Product look-ups from 32 concurrent clients, each request on a fresh TLS connection, against
// mirdeva and against a bare cpp-httplib TLS server answering a constant envelope.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include "Certificates.h"
#include "DigestCheck.h"
#include "MirdevaProcess.h"

namespace {

constexpr int kClients = 32;
constexpr int kRequests = 3200;
constexpr int kWarmUp = 64;
const std::string kBinary = MIRDEVA_BINARY;
const std::string kRoute = "standard/loja01/produtos/42";
const std::string kUser = "bench";
const std::string kPassword = "bench-pass";

struct LoadResult {
    double perSecond = 0;
    double medianMs = 0;
    double p99Ms = 0;
    int failures = 0;
};

struct Setup {
    std::string dir;
    TestSupport::TPki pki;
    X509_STORE* store = nullptr;
    MirdevaTest::Server mirdeva;
    std::unique_ptr<httplib::SSLServer> bare;
    std::thread bareThread;
    int barePort = 0;
};
Setup* g = nullptr;
LoadResult gMirdeva, gBare;

CURLcode UseSharedStore(CURL*, void* sslctx, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslctx), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

std::size_t Discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

std::string Digest(unsigned nc, const std::string& cnonce) {
    char ncText[9];
    std::snprintf(ncText, sizeof ncText, "%08X", nc);
    const std::string ha1 = TestSupport::Md5HexOf(kUser + ":Kelvoro:" + kPassword);
    const std::string ha2 = TestSupport::Md5HexOf("GET:" + kRoute);
    const std::string response =
        TestSupport::Md5HexOf(ha1 + "::" + ncText + ":" + cnonce + ":auth:" + ha2);
    return "Authorization: Digest username=\"" + kUser +
           "\", realm=\"Kelvoro\", nonce=\"\", algorithm=\"MD5\", uri=\"" + kRoute +
           "\", qop=\"auth\", nc=" + ncText + ", cnonce=\"" + cnonce + "\", response=\"" +
           response + "\"";
}

// One GET on a new easy handle (so a new connection and handshake); returns its latency.
double OneRequest(int port, unsigned nc, const std::string& cnonce, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    CURL* curl = curl_easy_init();
    const std::string url =
        "https://localhost:" + std::to_string(port) + "/kelvoro/v2/mirdeva/" + kRoute;
    curl_slist* headers = curl_slist_append(nullptr, Digest(nc, cnonce).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Content-Encoding: utf-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, UseSharedStore);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, g->store);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    long status = 0;
    ok = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    ok = ok && status == 200;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

LoadResult Load(int port, const std::string& tag, int requests) {
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    std::vector<std::vector<double>> latencies(kClients);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int i; (i = next++) < requests;) {
                bool ok = false;
                // A fresh client nonce per request keeps every Digest header new.
                latencies[static_cast<std::size_t>(c)].push_back(
                    OneRequest(port, 0, tag + std::to_string(c) + "-" + std::to_string(i), ok));
                if (!ok) ++failures;
            }
        });
    }
    for (auto& t : clients) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    LoadResult r;
    r.perSecond = requests / seconds;
    r.medianMs = all[all.size() / 2];
    r.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    r.failures = failures;
    return r;
}

void Report(benchmark::State& state, const LoadResult& r) {
    state.counters["req_per_s"] = r.perSecond;
    state.counters["median_ms"] = r.medianMs;
    state.counters["p99_ms"] = r.p99Ms;
    state.counters["failures"] = r.failures;
    if (r.failures) state.SkipWithError("some requests failed");
}

void BM_BareTlsLookups(benchmark::State& state) {
    static int round = 0;
    for (auto _ : state) {
        Load(g->barePort, "bare-warm" + std::to_string(round), kWarmUp);
        gBare = Load(g->barePort, "bare" + std::to_string(round++), kRequests);
    }
    Report(state, gBare);
}

void BM_MirdevaLookups(benchmark::State& state) {
    static int round = 0;
    for (auto _ : state) {
        Load(g->mirdeva.Port(), "warm" + std::to_string(round), kWarmUp);
        gMirdeva = Load(g->mirdeva.Port(), "run" + std::to_string(round++), kRequests);
    }
    Report(state, gMirdeva);
}

BENCHMARK(BM_BareTlsLookups)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MirdevaLookups)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void StartAll() {
    g = new Setup();
    g->dir = TestSupport::TempDir("mirdeva-bench");
    g->pki = TestSupport::MakePki(g->dir + "/pki");
    const std::string data = g->dir + "/data";
    MirdevaTest::Run({kBinary, "seed", "--data", data, "--store", "Loja01", "--count", "1000"});
    MirdevaTest::Run({kBinary, "user", "add", "--data", data, kUser}, kPassword + "\n");
    g->mirdeva.Start({kBinary, "serve", "--data", data, "--listen", "127.0.0.1:0", "--cert",
                      g->pki.CertFile, "--key", g->pki.KeyFile});

    g->store = X509_STORE_new();
    X509_STORE_load_file(g->store, g->pki.CAFile.c_str());

    // The floor: the same library, certificate and thread count, a constant envelope.
    g->bare = std::make_unique<httplib::SSLServer>(g->pki.CertFile.c_str(), g->pki.KeyFile.c_str());
    const std::size_t threads =
        std::max<std::size_t>(8, 2 * std::max(1u, std::thread::hardware_concurrency()));
    g->bare->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    g->bare->set_tcp_nodelay(true);
    const std::string envelope =
        R"({"success":true,"status":200,"count":0,"message":"ok","datatype":"produtos","data":{"produtos":[]}})";
    g->bare->Get(".*", [envelope](const httplib::Request&, httplib::Response& res) {
        res.set_content(envelope, "application/json; charset=utf-8");
    });
    // The same listen backlog as mirdeva's (the library's own is 5).
    static int bareSocket = -1;
    g->bare->set_socket_options([](int sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        bareSocket = sock;
    });
    g->barePort = g->bare->bind_to_any_port("127.0.0.1");
    ::listen(bareSocket, 512);
    g->bareThread = std::thread([] { g->bare->listen_after_bind(); });
    while (!g->bare->is_running()) std::this_thread::yield();
}

void StopAll() {
    g->bare->stop();
    g->bareThread.join();
    X509_STORE_free(g->store);
    const std::string dir = g->dir;
    delete g;
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    StartAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopAll();
    std::printf("mirdeva: %.0f req/s, median %.2f ms, p99 %.2f ms\n", gMirdeva.perSecond,
                gMirdeva.medianMs, gMirdeva.p99Ms);
    std::printf("bare TLS: %.0f req/s, median %.2f ms, p99 %.2f ms\n", gBare.perSecond,
                gBare.medianMs, gBare.p99Ms);
    std::printf("ratio: %.2f mirdeva look-ups per second / bare TLS server\n",
                gBare.perSecond > 0 ? gMirdeva.perSecond / gBare.perSecond : 0.0);
    curl_global_cleanup();
    return 0;
}
