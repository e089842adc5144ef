/*
 * Answers requests for product replies of a chosen size from one loopback server, and sets a
 * connection and a view up to ask for them. The size travels in the route: the view's id parameter
 * becomes the last path segment, RecordsOf reads it back, and Reply builds that reply once and
 * keeps it.
 */
#include "ViewBench.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "BenchCommon.h"
#include "ULabelList.h"

namespace ViewBench {

const std::string& Reply(int records) {
    static std::mutex mutex;
    static std::map<int, std::string> replies;
    std::lock_guard<std::mutex> lock(mutex);
    // References into a std::map survive later insertions, so the text can be used after the lock
    // is released.
    std::string& reply = replies[records];
    if (reply.empty()) reply = Bench::ProductReply(records);
    return reply;
}

namespace {

int RecordsOf(const std::string& path) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is taken.
    const std::string last = path.substr(path.find_last_of('/') + 1);
    if (last.empty() || last.find_first_not_of("0123456789") != std::string::npos) return kRecords;
    return std::atoi(last.c_str());
}

}  // namespace

TestSupport::TTestServer* Server() {
    static auto* server = [] {
        auto* s = new TestSupport::TTestServer();
        s->SetHandler([](const TestSupport::TReceivedRequest& r) {
            // The handshake's route is "/", and the client puts another slash before it, so its
            // target ends in two.
            if (r.Target.size() > 2 && r.Target.substr(r.Target.size() - 2) == "//") {
                return TestSupport::TScriptedReply::Json(
                    200, R"({"success":true,"status":200,"count":0,"message":"bench"})");
            }
            auto reply = TestSupport::TScriptedReply::Json(200, Reply(RecordsOf(r.Path)));
            reply.ContentType = "application/json; charset=utf-8";
            return reply;
        });
        return s;
    }();
    return server;
}

std::string BaseURL() { return Server()->BaseURL() + "/kelvoro/v2/mirdeva"; }

std::string ProductsRoute(int records) {
    return "standard/loja01/produtos/" + std::to_string(records);
}

void SetUp(Kelvoro::TKelvoroConnection& connection, const std::string& url,
           const std::string& caFile) {
    connection.SetURL(url);
    connection.SetAuthUser("ana");
    connection.SetAuthPassword("pw");
    connection.SetTransport(Http::TTransport{caFile, ""});
}

void DefineProductView(Kelvoro::TKelvoroView& view, int records) {
    Quorvel::DefineProductView(view);
    view.Params().ParamByName("id").SetAsString(std::to_string(records));
}

void ReloadOnce(Kelvoro::TKelvoroView& view, int records) {
    view.Reload();
    // A failed reload must not be timed as a fast one.
    if (view.RecordCount() != records) {
        std::fprintf(stderr, "reload gave %d rows, not %d\n", view.RecordCount(), records);
        std::abort();
    }
}

}  // namespace ViewBench
