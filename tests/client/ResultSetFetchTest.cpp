// A result set fetching its reply: the records stay in the reply's text and are read one at a
// time, with the same outcome as a result set loaded from the parsed reply.
#include <gtest/gtest.h>

#include "Kelvoro.DB.h"
#include "TestServer.h"
#include "http/ServiceRealm.h"

using Kelvoro::TResultSet;
using TestSupport::TScriptedReply;
using TestSupport::TTestServer;

namespace {

std::string Read(const std::function<std::string()>& f) {
    try {
        return "value:" + f();
    } catch (const Sys::Exception& e) {
        return "error:" + e.Message();
    }
}

// Every attribute of every record, as the table view reads it and through the accessor.
std::vector<std::string> Walk(TResultSet& rs) {
    std::vector<std::string> out{std::to_string(rs.Count())};
    if (rs.Attributes().empty()) return out;
    while (!rs.Eof()) {
        for (size_t i = 0; i < rs.Attributes().size(); ++i) {
            out.push_back(Read([&] { return rs.AttributeText(i); }));
            out.push_back(Read([&] { return rs.FieldByName(rs.Attributes()[i])->AsString(); }));
        }
        rs.Next();
    }
    return out;
}

}  // namespace

TEST(ResultSetFetch, RecordsReadFromTheReplyTextMatchTheParsedReply) {
    const struct {
        std::string reply;
        const char* model;
    } rows[] = {
        {R"({"success":true,"status":200,"count":0,"data":{"produtos":[{"id":1,"nome":"BOLA","preco":12.50},)"
         R"({"id":2,"nome":"Ação \u00c7","preco":"12,50"},{"id":3,"preco":1e400}]}})",
         "produtos"},
        // a later record lacking a member, in another order, with duplicates, nested values
        {R"({"success":true,"status":200,"count":0,"data":{"m":[{"a":1,"b":"x"},{"b":"y"},{"b":"z","a":3},)"
         R"({"a":4,"a":5,"b":{}},{"a":[1],"b":null}]}})",
         ""},
        // the model's first member of that name, after a decoy; "data" taken the first time
        {R"({"success":true,"status":200,"count":0,"data":{"x":[{"q":0}],"m":[{"k":"1"}],"m":[{"k":"2"}]},"data":{}})",
         "m"},
        {R"({"success":true,"status":200,"count":0,"data":{"m":[]}})", "m"},
    };
    TTestServer server;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        server.SetHandler([&](const auto&) { return TScriptedReply::Json(200, row.reply); });
        Kelvoro::TDB db(server.BaseURL(), "ana", "pw", Http::ServiceRealm);
        db.SetTransport(Http::TTransport{server.CAFile(), ""});
        auto fetched = TResultSet::CreateLoaded(db);
        fetched->SetModelName(row.model);
        ASSERT_TRUE(fetched->Get("r"));
        // The same text as the client received it (no charset named: ISO-8859-1).
        std::unique_ptr<Json::TJSONValue> parsed = Json::ParseFolded(db.LastMessage());
        auto loaded = TResultSet::Create(nullptr);
        loaded->SetModelName(row.model);
        loaded->LoadData(Json::TakeObject(parsed));
        EXPECT_EQ(fetched->Attributes(), loaded->Attributes());
        EXPECT_EQ(Walk(*fetched), Walk(*loaded));
    }
}

// An accessor stays usable until the next load, however far the walk has moved on.
TEST(ResultSetFetch, AccessorsOutliveTheWalk) {
    TTestServer server;
    server.SetHandler([](const auto&) {
        return TScriptedReply::Json(
            200,
            R"({"success":true,"status":200,"count":0,"data":{"m":[{"a":"one"},{"a":"two"},{"a":"three"}]}})");
    });
    Kelvoro::TDB db(server.BaseURL(), "ana", "pw", Http::ServiceRealm);
    db.SetTransport(Http::TTransport{server.CAFile(), ""});
    auto rs = TResultSet::CreateLoaded(db);
    ASSERT_TRUE(rs->Get("r"));
    auto first = rs->FieldByName("a");
    rs->Next();
    EXPECT_EQ(rs->AttributeText(0), "two");
    rs->Next();
    auto third = rs->FieldByName("a");
    EXPECT_EQ(rs->AttributeText(0), "three");
    EXPECT_EQ(first->AsString(), "one");
    EXPECT_EQ(third->AsString(), "three");
}

TEST(ResultSetFetch, AFaultInAnyRecordMakesTheReplyNoJson) {
    TTestServer server;
    server.SetHandler([](const auto&) {
        return TScriptedReply::Json(
            200, R"({"success":true,"status":200,"count":0,"data":{"m":[{"a":1},{"a":1.}]}})");
    });
    Kelvoro::TDB db(server.BaseURL(), "ana", "pw", Http::ServiceRealm);
    db.SetTransport(Http::TTransport{server.CAFile(), ""});
    auto rs = TResultSet::CreateLoaded(db);
    EXPECT_FALSE(rs->Get("r"));
    EXPECT_EQ(rs->Count(), 0);
    EXPECT_TRUE(rs->Attributes().empty());
}
