// GETs through the client against a bare libcurl loop, each over a fresh TLS connection to a
// loopback server that answers a constant reply. The two sides run in alternation, request by
// request, so that load from other processes falls on both alike.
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
    const Bench::TInterleaved t = Bench::Interleave(
        [&] {
            auto reply = db.Get(route, true);
            if (!reply || reply->Count() == 0) {
                std::fprintf(stderr, "no reply\n");
                std::abort();
            }
        },
        [&] { (void)Bench::BareCurlGet(url, Server()->CAFile()); }, seconds);
    std::printf("%-8s TDB %8.3f ms   bare libcurl %8.3f ms   (median of %d interleaved rounds)\n",
                name, t.A / 1e6, t.B / 1e6, t.Rounds);
    Bench::PrintRatio(t.A, t.B, label);
    Server()->ClearRequests();
}

}  // namespace

int main() {
    Server();
    Compare("large", "standard/loja01/produtos/large", 6.0,
            "TDB / bare libcurl (50,000-record reply, TDB including ParseReply)");
    Compare("small", "standard/loja01/produtos/42", 4.0, "TDB / bare libcurl (small reply)");
    return 0;
}
