// GETs through the client against bare libcurl with a RapidJSON DOM parse of the body (what
// any client that hands out a parsed reply must do), each over a fresh TLS connection to a
// loopback server that answers a constant reply. The sides run in alternation, request by
// request, in one process under one heap policy; the bare transfer, parsing nothing, is the
// floor.
#include <cstdio>
#include <memory>

#include "BenchCommon.h"
#include "Kelvoro.DB.h"
#include "TestServer.h"
#include "http/ServiceRealm.h"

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
        return s;
    }();
    return server;
}

std::string BaseURL() { return Server()->BaseURL() + "/kelvoro/v2/mirdeva"; }

void Compare(const char* name, const char* route, double seconds, const std::string& label) {
    Kelvoro::TDB db(BaseURL(), "ana", "pw", Http::ServiceRealm);
    db.SetTransport(Http::TTransport{Server()->CAFile(), ""});
    const std::string url = BaseURL() + "/" + route;
    const Bench::TRounds t =
        Bench::InterleaveAll({[&] {
                                  auto reply = db.Get(route, true);
                                  if (!reply || reply->Count() == 0) Bench::Abort("no reply");
                              },
                              [&] { Bench::ParseDom(Bench::BareCurlGet(url, Server()->CAFile())); },
                              [&] { (void)Bench::BareCurlGet(url, Server()->CAFile()); }},
                             seconds);
    std::printf(
        "%-8s TDB %8.3f ms   libcurl + RapidJSON DOM %8.3f ms   bare transfer %8.3f ms   (median "
        "of %d interleaved rounds)\n",
        name, t.Medians[0] / 1e6, t.Medians[1] / 1e6, t.Medians[2] / 1e6, t.Rounds);
    Bench::PrintRatio(t.Medians[0], t.Medians[1], label);
    Bench::PrintRatio(t.Medians[0], t.Medians[2],
                      std::string(name) + ": TDB / bare TLS transfer (the floor)");
    Server()->ClearRequests();
}

}  // namespace

int main(int, char** argv) {
    Bench::SameHeapPolicy(argv);
    Server();
    Compare(
        "large", "standard/loja01/produtos/large", 6.0,
        "large: TDB Get / (libcurl + RapidJSON DOM) (50,000-record reply, parsed on both sides)");
    Compare("small", "standard/loja01/produtos/42", 4.0,
            "small: TDB Get / (libcurl + RapidJSON DOM) (one-record reply)");
    return 0;
}
