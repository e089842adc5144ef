// Folded parse of a large product reply against RapidJSON's own DOM, and the JSON copy of its
// record array. The last line printed is the ratio of the first two.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "BenchCommon.h"
#include "json/Json.h"

namespace {

constexpr int kRecords = 50000;

const std::string& Reply() {
    static const std::string reply = Bench::ProductReply(kRecords);
    return reply;
}

void BM_FoldedParse(benchmark::State& state) {
    const std::string& text = Reply();
    for (auto _ : state) {
        auto value = Json::ParseFolded(text);
        benchmark::DoNotOptimize(value.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FoldedParse)->Unit(benchmark::kMillisecond);

void BM_RapidJsonDom(benchmark::State& state) {
    const std::string& text = Reply();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(document.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RapidJsonDom)->Unit(benchmark::kMillisecond);

// The same parse with the release of the tree left out of the time: how much of the above is
// the freeing of about a million separately owned values.
void BM_FoldedParseWithoutFree(benchmark::State& state) {
    const std::string& text = Reply();
    for (auto _ : state) {
        auto value = Json::ParseFolded(text);
        benchmark::DoNotOptimize(value.get());
        state.PauseTiming();
        value.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FoldedParseWithoutFree)->Unit(benchmark::kMillisecond);

// The client's JSON copy of the record array: written as text, then folded-parsed again.
void BM_JsonCopyData(benchmark::State& state) {
    auto reply = Json::ParseFolded(Reply());
    const Json::TJSONValue* data = reply ? reply->FindValue("data.produtos") : nullptr;
    if (!data) {
        state.SkipWithError("the reply did not parse");
        return;
    }
    for (auto _ : state) {
        auto copy = Json::ParseFolded(data->ToJSON());
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_JsonCopyData)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::printf("reply: %zu bytes, %d records\n", Reply().size(), kRecords);
    auto times = Bench::RunBenchmarks(argc, argv);
    Bench::PrintRatio(times["BM_FoldedParseWithoutFree"], times["BM_RapidJsonDom"],
                      "folded parse without freeing the tree / RapidJSON DOM");
    Bench::PrintRatio(times["BM_FoldedParse"], times["BM_RapidJsonDom"],
                      "folded parse / RapidJSON DOM");
    return 0;
}
