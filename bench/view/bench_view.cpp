// Reload of a 50,000-record reply into a view with the product fields, against the least any
// client must do to hold those records: a bare libcurl fetch and a RapidJSON DOM parse.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "BenchCommon.h"
#include "ViewBench.h"

namespace {

using namespace ViewBench;

void BM_Reload(benchmark::State& state) {
    Kelvoro::TKelvoroConnection connection;
    SetUp(connection, BaseURL(), Server()->CAFile());
    connection.SetConnected(true);
    Kelvoro::TKelvoroView view;
    view.SetConnection(&connection);
    DefineProductView(view);
    for (auto _ : state) ReloadOnce(view);
    Server()->ClearRequests();
}

void BM_BareCurlAndDom(benchmark::State& state) {
    const std::string url = BaseURL() + "/standard/loja01/produtos/all";
    for (auto _ : state) {
        std::string body = Bench::BareCurlGet(url, Server()->CAFile());
        rapidjson::Document doc;
        doc.Parse(body.data(), body.size());
        if (doc.HasParseError()) state.SkipWithError("parse");
        benchmark::DoNotOptimize(doc);
    }
    Server()->ClearRequests();
}

BENCHMARK(BM_Reload)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_BareCurlAndDom)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The child's side of the memory figure: one reload in a fresh process, its peak resident size
// (VmHWM, which exec resets) before and after.
int MeasureReloadMemory(const std::string& url, const std::string& caFile, std::size_t replyBytes) {
    const long before = Bench::PeakRssKiB();
    {
        Kelvoro::TKelvoroConnection connection;
        SetUp(connection, url, caFile);
        Kelvoro::TKelvoroView view;
        view.SetConnection(&connection);
        DefineProductView(view);
        ReloadOnce(view);
    }
    const long after = Bench::PeakRssKiB();
    std::printf("reload peak memory: %.1f MiB above start for a %.1f MiB reply (%.2f x reply)\n",
                (after - before) / 1024.0, replyBytes / 1048576.0,
                (after - before) * 1024.0 / static_cast<double>(replyBytes));
    std::fflush(stdout);
    return 0;
}

// Runs MeasureReloadMemory in a fresh process of this program.
void ReportReloadMemory() {
    const std::string size = std::to_string(Reply().size());
    const std::string url = BaseURL();
    const std::string ca = Server()->CAFile();
    const pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", "bench_view", "--reload-memory", url.c_str(), ca.c_str(),
              size.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--reload-memory") {
        return MeasureReloadMemory(argv[2], argv[3], std::stoul(argv[4]));
    }
    Server();
    auto times = Bench::RunBenchmarks(argc, argv);
    ReportReloadMemory();
    Bench::PrintRatio(times["BM_Reload"], times["BM_BareCurlAndDom"],
                      "Reload / (bare libcurl + RapidJSON DOM)");
    return 0;
}
