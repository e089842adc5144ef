// Folded parse of a large product reply against RapidJSON's own DOM, and the JSON copy of its
// record array. The sides run in alternation in one process under one heap policy, each warm
// (one unmeasured run first); a memcpy of the reply is the floor of any parse.
#include <cstdio>
#include <cstring>
#include <string>

#include "BenchCommon.h"
#include "json/Json.h"

namespace {

constexpr int kRecords = 50000;
constexpr double kSeconds = 6.0;

const std::string& Reply() {
    static const std::string reply = Bench::ProductReply(kRecords);
    return reply;
}

// As the client parses a reply: the document points into the reply text instead of copying it.
const Json::TJSONSource& SharedReply() {
    static const Json::TJSONSource source{std::string(Reply())};
    return source;
}

}  // namespace

int main(int, char** argv) {
    Bench::SameHeapPolicy(argv);
    const std::string& text = Reply();
    std::printf("reply: %zu bytes, %d records\n", text.size(), kRecords);

    auto reply = Json::ParseFolded(text);
    const Json::TJSONValue* data = reply ? reply->FindValue("data.produtos") : nullptr;
    if (data == nullptr) Bench::Abort("the reply did not parse");

    std::string copy;
    const Bench::TRounds t =
        Bench::InterleaveAll({[&] {
                                  if (!Json::ParseFolded(SharedReply())) Bench::Abort("parse");
                              },
                              [&] {
                                  if (!Json::ParseFolded(text)) Bench::Abort("parse");
                              },
                              [&] { Bench::ParseDom(text); },
                              [&] {
                                  copy.assign(text);  // the floor: the reply's bytes moved once
                                  if (copy.size() != text.size()) Bench::Abort("copy");
                              },
                              [&] {
                                  if (!Json::ParseFolded(data->ToJSON()))
                                      Bench::Abort("copy of the records");
                              }},
                             kSeconds);
    const double shared = t.Medians[0], parse = t.Medians[1], dom = t.Medians[2],
                 floor = t.Medians[3], dataCopy = t.Medians[4];
    std::printf(
        "median of %d interleaved rounds: parse of the shared reply %.2f ms, parse %.2f ms, "
        "RapidJSON DOM %.2f ms, memcpy of the reply %.2f ms, JSON copy of the records "
        "%.2f ms\n",
        t.Rounds, shared / 1e6, parse / 1e6, dom / 1e6, floor / 1e6, dataCopy / 1e6);
    Bench::PrintRatio(shared, dom,
                      "folded parse of a shared reply (as the client parses) / RapidJSON DOM");
    Bench::PrintRatio(parse, dom, "folded parse / RapidJSON DOM");
    Bench::PrintRatio(shared, floor, "folded parse of a shared reply / memcpy of the reply");
    Bench::PrintRatio(dom, floor, "RapidJSON DOM / memcpy of the reply");
    return 0;
}
