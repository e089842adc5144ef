#include "ViewBench.h"

#include <cstdio>
#include <cstdlib>

#include "BenchCommon.h"
#include "ULabelList.h"

namespace ViewBench {

const std::string& Reply() {
    static const std::string reply = Bench::ProductReply(kRecords);
    return reply;
}

TestSupport::TTestServer* Server() {
    static auto* server = [] {
        auto* s = new TestSupport::TTestServer();
        s->SetHandler([](const TestSupport::TReceivedRequest& r) {
            if (r.Target.size() > 2 && r.Target.substr(r.Target.size() - 2) == "//") {
                return TestSupport::TScriptedReply::Json(
                    200, R"({"success":true,"status":200,"count":0,"message":"bench"})");
            }
            auto reply = TestSupport::TScriptedReply::Json(200, Reply());
            reply.ContentType = "application/json; charset=utf-8";
            return reply;
        });
        return s;
    }();
    return server;
}

std::string BaseURL() { return Server()->BaseURL() + "/kelvoro/v2/mirdeva"; }

void SetUp(Kelvoro::TKelvoroConnection& connection, const std::string& url,
           const std::string& caFile) {
    connection.SetURL(url);
    connection.SetAuthUser("ana");
    connection.SetAuthPassword("pw");
    connection.SetTransport(Http::TTransport{caFile, ""});
}

void DefineProductView(Kelvoro::TKelvoroView& view) {
    Quorvel::DefineProductView(view);
    view.Params().ParamByName("id").SetAsString("all");
}

void ReloadOnce(Kelvoro::TKelvoroView& view) {
    view.Reload();
    if (view.RecordCount() != kRecords) {
        std::fprintf(stderr, "reload gave %d rows\n", view.RecordCount());
        std::abort();
    }
}

}  // namespace ViewBench
