// Folded parse of a large product reply against RapidJSON's own DOM, and the JSON copy of its
// record array. Both sides run warm (one unmeasured parse each before the timed ones) and under
// the same heap settings: the heap keeps what it is given back, so the DOM's nodes come from
// pages it has touched before. Our documents give their arenas back to the system when they
// go, and pay for fresh pages each time.
#include <malloc.h>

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

const Json::TJSONSource& SharedReply() {
    static const Json::TJSONSource source{std::string(Reply())};
    return source;
}

void BM_FoldedParse(benchmark::State& state) {
    const std::string& text = Reply();
    Json::ParseFolded(text);  // warm
    for (auto _ : state) {
        auto value = Json::ParseFolded(text);
        benchmark::DoNotOptimize(value.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FoldedParse)->Unit(benchmark::kMillisecond);

// As the client parses a reply: the document points into the reply text instead of copying it.
void BM_FoldedParseShared(benchmark::State& state) {
    const Json::TJSONSource& source = SharedReply();
    Json::ParseFolded(source);  // warm
    for (auto _ : state) {
        auto value = Json::ParseFolded(source);
        benchmark::DoNotOptimize(value.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(source.Text().size()));
}
BENCHMARK(BM_FoldedParseShared)->Unit(benchmark::kMillisecond);

void BM_RapidJsonDom(benchmark::State& state) {
    const std::string& text = Reply();
    {
        rapidjson::Document warm;  // warm
        warm.Parse(text.c_str(), text.size());
    }
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(document.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RapidJsonDom)->Unit(benchmark::kMillisecond);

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
    // The same heap conditions for both sides: freed memory stays with the heap.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    std::printf("reply: %zu bytes, %d records\n", Reply().size(), kRecords);
    std::printf("both sides warm (one unmeasured parse each), heap trimming off for both\n");
    auto times = Bench::RunBenchmarks(argc, argv);
    Bench::PrintRatio(times["BM_FoldedParseShared"], times["BM_RapidJsonDom"],
                      "folded parse of a shared reply (as the client parses) / RapidJSON DOM");
    Bench::PrintRatio(times["BM_FoldedParse"], times["BM_RapidJsonDom"],
                      "folded parse / RapidJSON DOM");
    return 0;
}
