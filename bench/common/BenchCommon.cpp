/*
 * Builds sample product replies, fetches a URL with plain libcurl, and measures time and memory
 * for the benchmark programs. Time comes either from Google Benchmark, where RunBenchmarks reads
 * the figures its Collector gathered while printing, or from InterleaveAll, which alternates plain
 * callables itself; memory comes from /proc/self/status. A failed load, transfer, parse or
 * re-execution ends the process, so a broken side never yields a figure, whereas a memory figure
 * that cannot be read comes back as 0.
 */
#include "BenchCommon.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include <unistd.h>

#include <rapidjson/document.h>

namespace Bench {

namespace {

const char* const Nomes[] = {"BOLA DE FUTEBOL",     "CAL\\u00C7A JEANS",  "CAMISA POLO",
                             "T\\u00CANIS CORRIDA", "MOCHILA ESCOLAR",    "LUVA DE GOLEIRO",
                             "MEIA ESPORTIVA",      "BON\\u00C9 ABA RETA"};
const char* const Tipos[] = {"ESPORTE", "VEST\\u00C1RIO", "CAL\\u00C7ADO", "ACESS\\u00D3RIO"};
const char* const Cores[] = {"AZ", "VM", "PT", "BR", "VD"};
const char* const Fabricantes[] = {"A\\u00C7O FORTE", "S\\u00C3O JO\\u00C3O", "ACME", "PENALTI BR"};

std::string Record(int i) {
    char buffer[640];
    std::snprintf(
        buffer, sizeof buffer,
        R"({"id":%d,"nome":"%s %d","tipo":"%s","cor":"%s","fabricante":"%s","filo":"S",)"
        R"("ean":"789%010d","ncm":"61091000","site":"N","unidade":"UN","sincronizado":"S",)"
        R"("codigoReferencia":%d,"preco":%d.%02d,"custoSaida":%d.50,"estoque":%d})",
        i, Nomes[i % 8], i % 1000, Tipos[i % 4], Cores[i % 5], Fabricantes[i % 4], i, 100000 + i,
        10 + i % 90, i % 100, 5 + i % 50, i % 500);
    return buffer;
}

struct StoreDeleter {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};

// One parsed trust store per CA file, for the life of the process.
X509_STORE* StoreFor(const std::string& caFile) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<X509_STORE, StoreDeleter>> stores;
    std::lock_guard<std::mutex> lock(mutex);
    // operator[] leaves an empty slot for a file not seen before, and only that case parses. The
    // lock is held throughout, so two threads cannot load the same file twice.
    auto& slot = stores[caFile];
    if (!slot) {
        slot.reset(X509_STORE_new());
        if (X509_STORE_load_file(slot.get(), caFile.c_str()) != 1) {
            std::fprintf(stderr, "cannot load %s\n", caFile.c_str());
            std::abort();
        }
    }
    // The map keeps ownership and entries are not erased, so the raw pointer stays valid until
    // static destruction.
    return slot.get();
}

CURLcode UseStore(CURL*, void* sslctx, void* store) {
    // SSL_CTX_set_cert_store takes over one reference and drops it when the context is freed.
    // Without this extra one, the end of the first connection would free the store that StoreFor
    // still holds.
    X509_STORE_up_ref(static_cast<X509_STORE*>(store));
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslctx), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    // Any other count than the one delivered makes libcurl fail the transfer with a write error.
    return size * n;
}

// Reserves the body from Content-Length, as any client that knows the size up front would: no
// doubling while the body arrives.
size_t ReserveFromLength(char* data, size_t size, size_t n, void* out) {
    const std::string_view line(data, size * n);
    constexpr std::string_view kName = "content-length:";
    // The length test comes first because std::equal reads kName.size() characters of the line
    // without a bound of its own.
    if (line.size() > kName.size() &&
        std::equal(kName.begin(), kName.end(), line.begin(), [](char a, char b) {
            // Only the received character is lowered, as kName is lower case already; header names
            // may arrive in any case.
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        // strtoull skips the blank after the colon and stops at the line's CR: "Content-Length:
        // 330" reserves 330 bytes.
        const unsigned long long length = std::strtoull(line.data() + kName.size(), nullptr, 10);
        static_cast<std::string*>(out)->reserve(static_cast<size_t>(length));
    }
    return size * n;
}

// Prints as usual and keeps each benchmark's real time per iteration, by its function name and
// arguments ("BM_TDB/small"); with repetitions the median counts.
class Collector : public benchmark::ConsoleReporter {
public:
    // Plain text: the figures are read by scripts as well as by people.
    Collector() : benchmark::ConsoleReporter(benchmark::ConsoleReporter::OO_Tabular) {}
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Runs without iterations are dropped here, before the division below.
            if (run.error_occurred || run.iterations <= 0) continue;
            // Google Benchmark keeps settings such as the minimum time and manual timing in other
            // fields of run_name, so "BM_LookUp" remains the key whatever is set at registration.
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            // The accumulated time is the total in seconds: 0.5 s over 1000 iterations gives
            // 500,000 ns.
            const double ns = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[name] = ns;
                // Marks the entry as final, so that a later single run of the same name cannot
                // replace the median.
                fromMedian[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !fromMedian[name]) {
                times[name] = ns;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, bool> fromMedian;
};

}  // namespace

std::string ProductReply(int count) {
    std::string out = R"({"success":true,"status":200,"count":)" + std::to_string(count) +
                      R"(,"message":"","datatype":"produtos","data":{"produtos":[)";
    // An estimate per record that spares regrowth; a longer text still grows as needed. count must
    // not be negative, as the cast would turn it into a huge size.
    out.reserve(static_cast<size_t>(count) * 330);
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        out += Record(i + 1);
    }
    out += "]}}";
    return out;
}

std::string SmallReply() { return ProductReply(1); }

std::string BareCurlGet(const std::string& url, const std::string& caFile,
                        const std::string& authorization) {
    std::string body;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    if (!authorization.empty()) {
        headers = curl_slist_append(headers, ("Authorization: " + authorization).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Clearing both default locations keeps libcurl from loading a CA bundle for each new handle;
    // the store installed by UseStore is the one that verifies the server.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, UseStore);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, StoreFor(caFile));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Headers and body share one string: the header lines arrive first, so the reservation is made
    // before Collect appends.
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReserveFromLength);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &body);
    const CURLcode rc = curl_easy_perform(curl);
    // libcurl does not copy the header list, so it can be freed only once the transfer is over.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Only transport failures end here. An HTTP error status still gives CURLE_OK, so callers have
    // to inspect the body.
    if (rc != CURLE_OK) {
        std::fprintf(stderr, "bare libcurl GET failed: %s\n", curl_easy_strerror(rc));
        std::abort();
    }
    return body;
}

std::map<std::string, double> RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    return collector.times;
}

void PrintRatio(double a, double b, const std::string& label) {
    // A benchmark left out by a filter has a time of 0, which is reported as n/a instead of being
    // divided.
    if (a > 0 && b > 0) {
        std::printf("ratio: %.3f %s\n", a / b, label.c_str());
    } else {
        std::printf("ratio: n/a %s\n", label.c_str());
    }
    std::fflush(stdout);
}

namespace {

long StatusKiB(const char* key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = 0;
    if (status != nullptr) {
        char line[256];
        // The blank in the format matches any run of white space, so "VmRSS:", a tab and padding
        // before the number all fit. key becomes part of the format and must not contain a percent
        // sign.
        const std::string format = std::string(key) + ": %ld kB";
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, format.c_str(), &kib) == 1) break;
        }
        std::fclose(status);
    }
    return kib;
}

}  // namespace

long RssKiB() { return StatusKiB("VmRSS"); }

void Abort(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void ParseDom(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    // RapidJSON leaves the document null after a parse error, so this one test catches malformed
    // text as well as a root of another type.
    if (!document.IsObject()) Abort("RapidJSON parse");
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TInterleaved Interleave(const std::function<void()>& a, const std::function<void()>& b,
                        double minSeconds, int minRounds) {
    const TRounds r = InterleaveAll({a, b}, minSeconds, minRounds);
    return TInterleaved{r.Medians[0], r.Medians[1], r.Rounds};
}

TRounds InterleaveAll(const std::vector<std::function<void()>>& ops, double minSeconds,
                      int minRounds) {
    using TClock = std::chrono::steady_clock;
    const auto time = [](const std::function<void()>& f) {
        const auto start = TClock::now();
        f();
        return std::chrono::duration<double, std::nano>(TClock::now() - start).count();
    };
    for (const auto& op : ops) op();
    std::vector<std::vector<double>> times(ops.size());
    // The deadline is set after the warm-up runs, so they use up none of the measuring time.
    const auto until = TClock::now() + std::chrono::duration<double>(minSeconds);
    int round = 0;
    // Both minimums must be met: two operations of 1 s each with 6 s and 10 rounds asked for still
    // run 10 rounds, about 20 s.
    for (; round < minRounds || TClock::now() < until; ++round) {
        // Every other round runs the operations backwards, so that none always follows the same.
        for (std::size_t k = 0; k < ops.size(); ++k) {
            const std::size_t i = round % 2 == 0 ? k : ops.size() - 1 - k;
            // Filed under the operation's own index, not its turn: with three operations an odd
            // round runs 2, 1, 0, yet the medians keep the order of ops.
            times[i].push_back(time(ops[i]));
        }
    }
    TRounds out;
    out.Rounds = round;
    for (auto& t : times) out.Medians.push_back(Median(std::move(t)));
    return out;
}

void SameHeapPolicy(char** argv) {
    // The heap keeps what it is given back (no trim after a large free, no mapping of large
    // blocks of their own): the pages a side frees are warm for its next round, on both sides.
    static const char kTunables[] =
        "glibc.malloc.trim_threshold=4294967296:glibc.malloc.mmap_threshold=33554432";
    const char* now = std::getenv("GLIBC_TUNABLES");
    // The comparison is exact, which also ends the recursion: the re-executed process finds the
    // same string and goes on.
    if (now == nullptr || std::string_view(now) != kTunables) {
        // The tunables are read once, when the process starts: run again with them set.
        setenv("GLIBC_TUNABLES", kTunables, 1);
        // Returns only on failure. The process image is replaced, so buffered output and work done
        // before this call are lost.
        execv("/proc/self/exe", argv);
        std::fprintf(stderr, "cannot re-execute with GLIBC_TUNABLES set\n");
        std::abort();
    }
    std::printf("heap policy of the whole process, both sides: GLIBC_TUNABLES=%s\n", now);
    std::fflush(stdout);
}

long PeakRssKiB() {
    // VmHWM starts afresh at exec, unlike getrusage's figure.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = 0;
    if (status != nullptr) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            // The first match ends the search; lines that do not match leave kib at 0, which is
            // also the result when the file cannot be opened.
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
        }
        std::fclose(status);
    }
    return kib;
}

}  // namespace Bench
