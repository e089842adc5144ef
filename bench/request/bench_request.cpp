// GETs through the client against a bare libcurl loop, each over a fresh TLS connection to a
// loopback server that answers a constant reply.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchCommon.h"
#include "Kelvoro.DB.h"
#include "TestServer.h"

namespace {

TestSupport::TTestServer* Server() {
    static auto* server = [] {
        auto* s = new TestSupport::TTestServer();
        static const std::string small = Bench::SmallReply();
        static const std::string large = Bench::ProductReply(50000);
        s->SetHandler([](const TestSupport::TReceivedRequest& r) {
            return TestSupport::TScriptedReply::Json(
                200, r.Path.find("large") != std::string::npos ? large : small);
        });
        Http::SetDefaultTransport(Http::TTransport{s->CAFile(), ""});
        return s;
    }();
    return server;
}

std::string BaseURL() { return Server()->BaseURL() + "/kelvoro/v2/mirdeva"; }

void BM_TDB(benchmark::State& state, const char* route) {
    Kelvoro::TDB db(BaseURL(), "ana", "pw", "Kelvoro");
    for (auto _ : state) {
        auto reply = db.Get(route, true);
        if (!reply || reply->Count() == 0) state.SkipWithError("no reply");
        benchmark::DoNotOptimize(reply);
    }
    Server()->ClearRequests();
}

void BM_BareCurl(benchmark::State& state, const char* route) {
    const std::string url = BaseURL() + "/" + route;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Bench::BareCurlGet(url, Server()->CAFile()));
    }
    Server()->ClearRequests();
}

BENCHMARK_CAPTURE(BM_TDB, small, "standard/loja01/produtos/42")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_BareCurl, small, "standard/loja01/produtos/42")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TDB, large, "standard/loja01/produtos/large")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_BareCurl, large, "standard/loja01/produtos/large")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    Server();
    auto times = Bench::RunBenchmarks(argc, argv);
    Bench::PrintRatio(times["BM_TDB/large"], times["BM_BareCurl/large"],
                      "TDB / bare libcurl (50,000-record reply, TDB including ParseReply)");
    Bench::PrintRatio(times["BM_TDB/small"], times["BM_BareCurl/small"],
                      "TDB / bare libcurl (small reply)");
    return 0;
}
