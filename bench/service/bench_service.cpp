// Product look-ups from 32 concurrent clients, each request on a fresh TLS connection, against
// mirdeva and against a bare Beast TLS server answering a constant envelope. Both servers run
// in their own process pinned to the same two cores, with the same TLS stack, group preference
// and suites and two threads; the load generator runs on the other cores. Rounds alternate the
// servers; each round reports requests per second and the server's CPU time per request, the
// figure that holds on a loaded machine: the ratio is the bare server's CPU per request over
// mirdeva's (Digest, with the replay memory written for every request).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "BenchCommon.h"
#include "Certificates.h"
#include "DigestCheck.h"
#include "MirdevaProcess.h"
#include "Tls.h"
#include "http/ServiceRealm.h"

namespace {

constexpr int kClients = 32;
constexpr int kRequests = 3200;
constexpr int kWarmUp = 64;
constexpr int kRounds = 3;
constexpr const char* kServerCores = "0,1";
constexpr int kServerThreads = 2;
const std::string kBinary = MIRDEVA_BINARY;
const std::string kRoute = "standard/loja01/produtos/42";
constexpr int kProducts = 1000;  // in the catalogue the look-ups run against
const std::string kUser = "bench";
const std::string kPassword = "bench-pass";

// ---- The bare server: Beast over OpenSSL, a constant envelope for every request.

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class BareSession : public std::enable_shared_from_this<BareSession> {
public:
    BareSession(tcp::socket socket, asio::ssl::context& ctx) : FStream(std::move(socket), ctx) {}

    void Start() {
        FStream.async_handshake(asio::ssl::stream_base::server,
                                [self = shared_from_this()](beast::error_code ec) {
                                    if (!ec) self->Read();
                                });
    }

private:
    void Read() {
        FRequest = {};
        http::async_read(FStream, FBuffer, FRequest,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (!ec) self->Write();
                         });
    }

    void Write() {
        static const std::string envelope =
            R"({"success":true,"status":200,"count":0,"message":"ok","datatype":"produtos","data":{"produtos":[]}})";
        FResponse = {http::status::ok, 11};
        FResponse.set(http::field::content_type, "application/json; charset=utf-8");
        FResponse.keep_alive(FRequest.keep_alive());
        FResponse.body() = envelope;
        FResponse.prepare_payload();
        http::async_write(FStream, FResponse,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (!ec && self->FResponse.keep_alive()) self->Read();
                          });
    }

    beast::ssl_stream<beast::tcp_stream> FStream;
    beast::flat_buffer FBuffer;
    http::request<http::string_body> FRequest;
    http::response<http::string_body> FResponse;
};

int RunBareServer(const char* cert, const char* key) {
    asio::io_context ioc(kServerThreads);
    asio::ssl::context ctx(asio::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
    SSL_CTX_set1_groups_list(ctx.native_handle(), Mirdeva::kTlsGroups);
    SSL_CTX_set_cipher_list(ctx.native_handle(), Mirdeva::kTls12Ciphers);
    SSL_CTX_set_options(ctx.native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE);
    ctx.use_certificate_chain_file(cert);
    ctx.use_private_key_file(key, asio::ssl::context::pem);
    tcp::acceptor acceptor(asio::make_strand(ioc), {asio::ip::make_address("127.0.0.1"), 0});
    acceptor.listen(512);
    std::function<void()> accept = [&] {
        acceptor.async_accept(asio::make_strand(ioc), [&](beast::error_code ec, tcp::socket s) {
            if (!ec) {
                s.set_option(tcp::no_delay(true));
                std::make_shared<BareSession>(std::move(s), ctx)->Start();
            }
            accept();
        });
    };
    accept();
    std::cout << "listening on 127.0.0.1:" << acceptor.local_endpoint().port() << std::endl;
    std::thread other([&] { ioc.run(); });
    ioc.run();
    other.join();
    return 0;
}

// ---- The load generator.

struct Side {
    Side(const char* n, bool d) : name(n), digest(d) {}
    const char* name;
    bool digest;  // Digest (a replay memory write per request) or Basic
    MirdevaTest::Server* server = nullptr;
    std::vector<double> perSecond, cpuUs, medianMs;
    std::vector<double> busy;  // the server's CPU time over the wall time of its two cores
};

struct Setup {
    std::string dir;
    TestSupport::TPki pki;
    X509_STORE* store = nullptr;
    MirdevaTest::Server mirdeva;
    MirdevaTest::Server bare;
};
Setup* g = nullptr;
Side gSides[] = {{"bare TLS", false}, {"mirdeva", true}, {"mirdeva, Basic", false}};

CURLcode UseSharedStore(CURL*, void* sslctx, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslctx), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

std::size_t Discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

std::string Authorization(bool digest, const std::string& cnonce) {
    if (!digest) return "Authorization: Basic YmVuY2g6YmVuY2gtcGFzcw==";  // bench:bench-pass
    const std::string realm = Http::ServiceRealm;
    const std::string ha1 = TestSupport::Md5HexOf(kUser + ":" + realm + ":" + kPassword);
    const std::string ha2 = TestSupport::Md5HexOf("GET:" + kRoute);
    const std::string response =
        TestSupport::Md5HexOf(ha1 + "::00000000:" + cnonce + ":auth:" + ha2);
    return "Authorization: Digest username=\"" + kUser + "\", realm=\"" + realm +
           "\", nonce=\"\", algorithm=\"MD5\", uri=\"" + kRoute +
           "\", qop=\"auth\", nc=00000000, cnonce=\"" + cnonce + "\", response=\"" + response +
           "\"";
}

// One GET on a new easy handle (so a new connection and handshake); returns its latency.
double OneRequest(int port, const std::string& authorization, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    CURL* curl = curl_easy_init();
    const std::string url =
        "https://localhost:" + std::to_string(port) + "/kelvoro/v2/mirdeva/" + kRoute;
    curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Content-Encoding: utf-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, UseSharedStore);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, g->store);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // The clients lead with the servers' first group, as current ones do.
    curl_easy_setopt(curl, CURLOPT_SSL_EC_CURVES, Mirdeva::kTlsGroups);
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

// User plus system CPU time of a process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t at = text.rfind(')');
    if (at == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(at + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // After the name: state is field 3 of the whole line, utime 14 and stime 15.
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

int Load(Side& side, const std::string& tag, int requests, bool record) {
    static std::atomic<long> serial{0};
    std::atomic<int> next{0}, failures{0};
    std::vector<std::vector<double>> latencies(kClients);
    const pid_t pid = side.server->Pid();
    const double cpuBefore = CpuSeconds(pid);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int i; (i = next++) < requests;) {
                bool ok = false;
                // A fresh client nonce per request keeps every Digest header new.
                const std::string cnonce = tag + "-" + std::to_string(++serial);
                latencies[static_cast<std::size_t>(c)].push_back(
                    OneRequest(side.server->Port(), Authorization(side.digest, cnonce), ok));
                if (!ok) ++failures;
            }
        });
    }
    for (auto& t : clients) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds(pid) - cpuBefore;
    if (record) {
        std::vector<double> all;
        for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        side.perSecond.push_back(requests / seconds);
        side.cpuUs.push_back(cpu * 1e6 / requests);
        side.medianMs.push_back(all[all.size() / 2]);
        side.busy.push_back(cpu / (seconds * kServerThreads));
    }
    return failures;
}

// Each iteration is one round over the three sides, in turn, after a warm-up of each.
void BM_LookupsAgainstBareTls(benchmark::State& state) {
    int round = 0;
    int failures = 0;
    for (auto _ : state) {
        for (Side& side : gSides) {
            const std::string tag = std::string(side.name) + std::to_string(round);
            failures += Load(side, tag + "-warm", kWarmUp, false);
            failures += Load(side, tag, kRequests, true);
        }
        ++round;
    }
    for (const Side& side : gSides) {
        state.counters[std::string(side.name) + " req/s"] = Bench::Median(side.perSecond);
        state.counters[std::string(side.name) + " cpu us/req"] = Bench::Median(side.cpuUs);
    }
    if (failures) state.SkipWithError("some requests failed");
}
BENCHMARK(BM_LookupsAgainstBareTls)
    ->Iterations(kRounds)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// The load generator keeps off the servers' cores.
void PinClients() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const unsigned cores = std::max(3u, std::thread::hardware_concurrency());
    for (unsigned c = 2; c < cores; ++c) CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

void StartAll() {
    g = new Setup();
    g->dir = TestSupport::TempDir("mirdeva-bench");
    g->pki = TestSupport::MakePki(g->dir + "/pki");
    const std::string data = g->dir + "/data";
    const std::string failure = MirdevaTest::MakeCatalogue(
        {.dataDir = data, .count = kProducts, .user = kUser, .password = kPassword});
    if (!failure.empty()) {
        std::fprintf(stderr, "bench_service: cannot prepare the service's data: %s\n",
                     failure.c_str());
        std::abort();
    }
    const std::string threads = std::to_string(kServerThreads);
    g->mirdeva.Start({"/usr/bin/taskset", "-c", kServerCores, kBinary, "serve", "--data", data,
                      "--listen", "127.0.0.1:0", "--cert", g->pki.CertFile, "--key", g->pki.KeyFile,
                      "--threads", threads});
    g->bare.Start({"/usr/bin/taskset", "-c", kServerCores, SelfPath(), "--bare-server",
                   g->pki.CertFile, g->pki.KeyFile});
    gSides[0].server = &g->bare;
    gSides[1].server = &g->mirdeva;
    gSides[2].server = &g->mirdeva;
    g->store = X509_STORE_new();
    X509_STORE_load_file(g->store, g->pki.CAFile.c_str());
}

void StopAll() {
    X509_STORE_free(g->store);
    const std::string dir = g->dir;
    delete g;
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--bare-server") == 0)
        return RunBareServer(argv[2], argv[3]);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    StartAll();
    PinClients();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopAll();
    for (const Side& side : gSides)
        std::printf(
            "requests per second, %s: %.0f (rounds:%s); server CPU %.0f us/request; "
            "median %.2f ms\n",
            side.name, Bench::Median(side.perSecond),
            [&] {
                std::string r;
                for (double v : side.perSecond) r += " " + std::to_string(int(v));
                return r;
            }()
                .c_str(),
            Bench::Median(side.cpuUs), Bench::Median(side.medianMs));
    const Side& bare = gSides[0];
    const Side& digest = gSides[1];
    const Side& basic = gSides[2];
    auto ratio = [](double over, double under) { return under > 0 ? over / under : 0.0; };
    // Both servers busy on their cores most of the time: the generator kept them saturated.
    constexpr double kSaturated = 0.9;
    const double leastBusy = std::min(Bench::Median(bare.busy), Bench::Median(digest.busy));
    std::printf("ratio: %.2f mirdeva Digest look-ups per second / mirdeva Basic (replay memory)\n",
                ratio(Bench::Median(digest.perSecond), Bench::Median(basic.perSecond)));
    std::printf(
        "ratio: %.2f bare server CPU per request / mirdeva's (Digest, replay memory on); "
        "req/s bare %.0f, mirdeva %.0f; servers %s by the generator (%.0f %% and %.0f %% of "
        "their 2 cores busy)\n",
        ratio(Bench::Median(bare.cpuUs), Bench::Median(digest.cpuUs)),
        Bench::Median(bare.perSecond), Bench::Median(digest.perSecond),
        leastBusy >= kSaturated ? "saturated" : "not saturated", 100 * Bench::Median(bare.busy),
        100 * Bench::Median(digest.busy));
    curl_global_cleanup();
    return 0;
}
