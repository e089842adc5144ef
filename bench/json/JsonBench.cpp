// Folded parse of a large product reply against RapidJSON's own DOM, and the JSON copy of its
// record array. The last line printed is the ratio of the first two.
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "json/Json.h"

namespace {

constexpr int kRecords = 50000;

// A reply in the service's envelope form: mostly ASCII, accents written as \u escapes.
std::string MakeReply()
{
    static const char* const kNames[] = {
        "Bandeja de isopor 15x15", "Bandeja pl\\u00E1stica m\\u00E9dia", "Cuba de a\\u00E7o inox",
        "Pote t\\u00E9rmico 500ml", "Etiqueta adesiva t\\u00E9rmica", "Embalagem para p\\u00E3o franc\\u00EAs"};
    static const char* const kTipos[] = {"BANDEJA", "POTE", "EMBALAGEM", "ETIQUETA"};
    static const char* const kCores[] = {"BR", "PRE", "AZ", "VM"};
    static const char* const kFabricantes[] = {"Pl\\u00E1sticos S\\u00E3o Jo\\u00E3o", "Isopor Paulista",
                                               "Ind\\u00FAstria Cear\\u00E1", "Embalagens Ga\\u00FAchas"};
    std::string out;
    out.reserve(16u << 20);
    out += R"({"success":true,"status":200,"count":)" + std::to_string(kRecords) +
           R"(,"message":"","datatype":"produtos","data":{"produtos":[)";
    char record[1024];
    for (int i = 0; i < kRecords; ++i) {
        const int n = std::snprintf(
            record, sizeof record,
            R"(%s{"id":%d,"nome":"%s %d","tipo":"%s","cor":"%s","fabricante":"%s","filo":"N",)"
            R"("ean":"789%010d","ncm":"3923%04d","site":"S","unidade":"UN","sincronizado":"S",)"
            R"("codigoReferencia":%d,"preco":%d.%02d,"custoSaida":%d.50,"estoque":%d})",
            i == 0 ? "" : ",", i + 1, kNames[i % 6], i, kTipos[i % 4], kCores[i % 4], kFabricantes[i % 4], i,
            i % 10000, 100000 + i, 5 + i % 90, i % 100, 2 + i % 40, i % 977);
        out.append(record, static_cast<size_t>(n));
    }
    out += "]}}";
    return out;
}

const std::string& Reply()
{
    static const std::string reply = MakeReply();
    return reply;
}

void BM_FoldedParse(benchmark::State& state)
{
    const std::string& text = Reply();
    for (auto _ : state) {
        auto value = Json::ParseFolded(text);
        benchmark::DoNotOptimize(value.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FoldedParse)->Unit(benchmark::kMillisecond);

void BM_RapidJsonDom(benchmark::State& state)
{
    const std::string& text = Reply();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(document.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RapidJsonDom)->Unit(benchmark::kMillisecond);

// The same parse with the release of the tree left out of the time: how much of the above is
// the freeing of about a million separately owned values.
void BM_FoldedParseWithoutFree(benchmark::State& state)
{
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
void BM_JsonCopyData(benchmark::State& state)
{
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

// Prints as usual and keeps each benchmark's real time per iteration.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the median counts; otherwise the single run.
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                FRealTime[name] = run.GetAdjustedRealTime();
                FFromMedian[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !FFromMedian[name]) {
                FRealTime[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double RealTime(const std::string& name) const
    {
        const auto it = FRealTime.find(name);
        return it == FRealTime.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> FRealTime;
    std::map<std::string, bool> FFromMedian;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("reply: %zu bytes, %d records\n", Reply().size(), kRecords);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double folded = reporter.RealTime("BM_FoldedParse");
    const double dom = reporter.RealTime("BM_RapidJsonDom");
    const double withoutFree = reporter.RealTime("BM_FoldedParseWithoutFree");
    std::fflush(stdout);
    if (withoutFree > 0 && dom > 0)
        std::printf("ratio without freeing the tree: %.2f\n", withoutFree / dom);
    if (folded > 0 && dom > 0)
        std::printf("ratio: %.2f folded parse / RapidJSON DOM\n", folded / dom);
    return 0;
}
