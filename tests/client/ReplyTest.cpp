// The reply side of the client: envelope checks, events, request bodies, envelope objects.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Kelvoro.DB.h"
#include "TDBTestAccess.h"
#include "data/MemTable.h"
#include "http/ServiceRealm.h"

using Kelvoro::TDB;
using Kelvoro::TDBTestAccess;

namespace {

struct TEvents {
    std::vector<std::string> log;
    void Attach(TDB& db) {
        db.SetOnResponse(
            [this](TDB&, int32_t count) { log.push_back("response " + std::to_string(count)); });
        db.SetOnCancelled([this](TDB&) { log.push_back("cancelled"); });
        db.SetOnError([this](TDB&, const std::string& c, const std::string&) {
            log.push_back("error " + c);
        });
    }
};

// "/" as the writer escapes it.
std::string Slashed(std::string s) {
    for (size_t i = s.find('/'); i != std::string::npos; i = s.find('/', i + 2))
        s.replace(i, 1, "\\/");
    return s;
}

std::unique_ptr<Json::TJSONObject> Obj(const std::string& text) {
    auto v = Json::ParseJSONValue(text);
    return Json::TakeObject(v);
}

}  // namespace

TEST(ParseReply, EnvelopeChecksInOrder) {
    struct Row {
        const char* text;
        bool object;        // a JSON object comes back
        int32_t dataCount;  // DataCount afterwards (starts at 7)
        const char* events;
    };
    const Row rows[] = {
        // Blank text: a new empty object, nothing else changes.
        {" \r\n\t ", true, 7, ""},
        {"{}", true, 7, ""},
        {"\n{}\n", true, 7, ""},
        // Not JSON at all: no object, no failure.
        {"<html>error</html>", false, 7, ""},
        // "success" false as a literal or a string stops before the status is read.
        {R"({"success":false,"status":"x","count":"y"})", true, 7, ""},
        {R"({"success":"false","status":200,"count":5})", true, 7, ""},
        // Capital F is not "false": the reply goes on.
        {R"({"success":"False","status":200,"count":5})", true, 5, "response 5"},
        // Status 300 stops; 299 passes.
        {R"({"success":true,"status":300,"count":5})", true, 7, ""},
        {R"({"success":true,"status":299,"count":5})", true, 5, "response 5"},
        // A status written as a string of digits counts like the number.
        {R"({"success":true,"status":"200","count":3})", true, 3, "response 3"},
        // 200.0 and 2E2 read as 200.
        {R"({"success":true,"status":2E2,"count":4.0})", true, 4, "response 4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        TDB db("https://h/b", "u", "p", Http::ServiceRealm);
        TEvents events;
        events.Attach(db);
        db.SetDataCount(7);
        auto reply = TDBTestAccess::ParseReply(db, row.text);
        EXPECT_EQ(reply != nullptr, row.object);
        EXPECT_EQ(db.LastMessage(), row.text);
        EXPECT_EQ(db.DataCount(), row.dataCount);
        std::string joined;
        for (auto& e : events.log) joined += (joined.empty() ? "" : ",") + e;
        EXPECT_EQ(joined, row.events);
    }
}

TEST(ParseReply, FailuresLeaveLastMessageSetAndCountAlone) {
    const char* failing[] = {
        "[]",                                             // JSON but not an object
        "\"text\"",                                       // a string
        R"({"success":true,"status":200,"count":null})",  // count not an integer
        R"({"success":true,"status":"abc","count":1})",   // status not an integer
        R"({"success":true,"status":200,"count":1.5})",   // a fraction
        R"({"status":200,"count":1})",                    // no "success"
        R"({"success":true,"count":1})",                  // no "status"
        R"({"success":true,"status":200})",               // no "count"
    };
    for (const char* text : failing) {
        SCOPED_TRACE(text);
        TDB db("https://h/b", "u", "p", Http::ServiceRealm);
        TEvents events;
        events.Attach(db);
        db.SetDataCount(7);
        EXPECT_THROW(TDBTestAccess::ParseReply(db, text), Sys::Exception);
        EXPECT_EQ(db.LastMessage(), text);
        EXPECT_EQ(db.DataCount(), 7);
        EXPECT_TRUE(events.log.empty());
    }
}

TEST(ParseReply, DataLimitRaisesCancelledAfterResponse) {
    struct Row {
        int32_t limit;
        int count;
        const char* events;
    };
    const Row rows[] = {
        {0, 1000, "response 1000"},         // no threshold
        {10, 10, "response 10"},            // at the limit
        {10, 11, "response 11,cancelled"},  // over it, once, after the response event
        {-5, 11, "response 11"},            // below zero means none
    };
    for (const Row& row : rows) {
        TDB db("https://h/b", "u", "p", Http::ServiceRealm);
        TEvents events;
        events.Attach(db);
        db.SetDataLimit(row.limit);
        TDBTestAccess::ParseReply(
            db, R"({"success":true,"status":200,"count":)" + std::to_string(row.count) + "}");
        std::string joined;
        for (auto& e : events.log) joined += (joined.empty() ? "" : ",") + e;
        EXPECT_EQ(joined, row.events) << row.limit << " " << row.count;
    }
}

TEST(ParseReply, ResponseHandlerChangingLimitCountsButChangingCountDoesNot) {
    TDB db("https://h/b", "u", "p", Http::ServiceRealm);
    bool cancelled = false;
    db.SetDataLimit(100);
    db.SetOnResponse([](TDB& sender, int32_t) {
        sender.SetDataLimit(5);
        sender.SetDataCount(0);
    });
    db.SetOnCancelled([&](TDB&) { cancelled = true; });
    TDBTestAccess::ParseReply(db, R"({"success":true,"status":200,"count":6})");
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(db.DataCount(), 0);
}

TEST(ParseReply, AccentsSurviveOnlyWhenEscaped) {
    TDB db("https://h/b", "u", "p", Http::ServiceRealm);
    const std::string text =
        "{\"success\":true,\"status\":200,\"count\":1,\"a\":\"Cal\xC3\xA7\x61\",\"b\":"
        "\"Cal\\u00E7a\"}";
    auto reply = TDBTestAccess::ParseReply(db, text);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetValue("a")->Value(), "Calca");
    EXPECT_EQ(reply->GetValue("b")->Value(), "Cal\xC3\xA7\x61");
    EXPECT_EQ(db.LastMessage(), text);
}

TEST(IsEmptyJSON, OnlyNoneAndTheEmptyObject) {
    EXPECT_TRUE(TDB::IsEmptyJSON(nullptr));
    EXPECT_TRUE(TDB::IsEmptyJSON(Json::ParseJSONValue("{}").get()));
    EXPECT_FALSE(TDB::IsEmptyJSON(Json::ParseJSONValue("[]").get()));
    EXPECT_FALSE(TDB::IsEmptyJSON(Json::ParseJSONValue(R"({"a":1})").get()));
    EXPECT_FALSE(TDB::IsEmptyJSON(Json::ParseJSONValue("\"\"").get()));
    EXPECT_FALSE(TDB::IsEmptyJSON(Json::ParseJSONValue("null").get()));
}

TEST(PrepareBody, DropsNamedMembersAndMovesDataLast) {
    TDB db("https://h/b", "u", "p", Http::ServiceRealm);
    EXPECT_EQ(
        TDBTestAccess::PrepareBody(db, R"({"data":[{"id":1,"nome":"A"}],"message":"m"})", {"id"}),
        R"({"message":"m","data":[{"nome":"A"}]})");
    // Only the first member of a name goes, names in the given order; others pass unchanged.
    EXPECT_EQ(
        TDBTestAccess::PrepareBody(db, R"({"data":[{"id":1,"id":2,"x":"a/b"}]})", {"id", "zz"}),
        R"({"data":[{"id":2,"x":"a\/b"}]})");
    // Text is folded and rewritten even with no names.
    EXPECT_EQ(TDBTestAccess::PrepareBody(db, "{ \"message\" : \"\xC3\xA7\", \"data\" : [ ] }", {}),
              R"({"message":"c","data":[]})");
    Kelvoro::TRequest request;
    EXPECT_EQ(TDBTestAccess::PrepareBody(db, request.ToJsonString(), {}),
              R"({"message":"","data":[]})");
}

TEST(PrepareBody, RefusesWhatIsNotARequest) {
    TDB db("https://h/b", "u", "p", Http::ServiceRealm);
    for (const char* text :
         {"[]", "not json", R"({"message":"m"})", R"({"data":{}})", R"({"data":[1]})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(TDBTestAccess::PrepareBody(db, text, {}), Sys::Exception);
    }
}

TEST(Controller, DefaultsAndJsonForm) {
    Kelvoro::TController controller;
    EXPECT_TRUE(controller.Success());
    EXPECT_EQ(controller.Code(), 200);
    EXPECT_EQ(controller.DataType(), "model");
    ASSERT_EQ(controller.TimeStamp().size(), 19u);
    EXPECT_EQ(controller.TimeStamp()[2], '/');
    EXPECT_EQ(controller.TimeStamp()[5], '/');
    EXPECT_EQ(controller.ToJsonString(),
              R"({"success":true,"code":200,"message":"","timeStamp":")" +
                  Slashed(controller.TimeStamp()) +
                  R"(","count":0,"offset":0,"limit":0,"dataType":"model","data":[]})");
    EXPECT_THROW(
        {
            try {
                Data::TFDMemTable table;
                controller.CollectionToDataSet(table);
            } catch (const Sys::Exception& e) {
                EXPECT_EQ(e.Message(), "Abstract Error");
                throw;
            }
        },
        Sys::EAbstractError);
}

// An envelope class for another model kind takes DataType from its own module name, whether it
// is made directly, written out or filled from a reply that does not name the kind; a module
// name without a dot leaves it empty; a set value wins.
TEST(Controller, ADescendantsDataTypeComesFromItsOwnModuleName) {
    struct TProdutos : Kelvoro::TController {
        std::string ModuleName() const override { return "Kelvoro.Produtos.Controller"; }
    };
    struct TPlain : Kelvoro::TController {
        std::string ModuleName() const override { return "Plain"; }
    };
    EXPECT_EQ(TProdutos().DataType(), "produtos");
    EXPECT_EQ(TPlain().DataType(), "");
    EXPECT_NE(TProdutos().ToJsonString().find(R"("dataType":"produtos")"), std::string::npos);
    TProdutos set;
    set.SetDataType("outro");
    EXPECT_EQ(set.DataType(), "outro");

    Kelvoro::RegisterController("Kelvoro.Produtos.Controller.TProdutosController",
                                [] { return std::make_unique<TProdutos>(); });
    TDB db("https://h/b", "u", "p", Http::ServiceRealm);
    EXPECT_EQ(TDBTestAccess::CreateController(db, *Obj(R"({"code":200})"), "Produtos")->DataType(),
              "produtos");
    EXPECT_EQ(
        TDBTestAccess::CreateController(db, *Obj(R"({"datatype":"x"})"), "Produtos")->DataType(),
        "x");
    Kelvoro::RegisterController("Kelvoro.Produtos.Controller.TProdutosController", nullptr);
}

TEST(Request, EscapesSlashAndNonAscii) {
    Kelvoro::TRequest request;
    request.SetMessage("a/b \xC3\xA7");
    EXPECT_EQ(request.ToJsonString(), R"({"message":"a\/b \u00E7","data":[]})");
}

TEST(CreateController, FillsABaseEnvelope) {
    TDB db("https://h/b", "u", "p", Http::ServiceRealm);
    auto reply =
        Obj(R"({"success":true,"code":201,"message":"ok","datatype":"produtos","status":404})");
    auto c = TDBTestAccess::CreateController(db, *reply, "");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->Success());
    EXPECT_EQ(c->Code(), 201);
    EXPECT_EQ(c->Message(), "ok");
    EXPECT_EQ(c->DataType(), "produtos");
    EXPECT_EQ(c->Count(), 0);

    // Member names match ignoring case; "status" has no field; text "false" is false.
    auto c2 = TDBTestAccess::CreateController(
        db,
        *Obj(
            R"({"SUCCESS":"false","datatype":"x","DataType":"y","data":[{"a":1},{"b":2}],"count":"12"})"),
        "");
    EXPECT_FALSE(c2->Success());
    EXPECT_EQ(c2->Data().size(), 2u);
    EXPECT_EQ(c2->Count(), 12);
    EXPECT_EQ(c2->Code(), 200);
    EXPECT_EQ(c2->DataType(), "y");  // filled twice, in member order

    // "data" as an object leaves Data empty; a model name stands in for a missing datatype.
    auto c3 = TDBTestAccess::CreateController(db, *Obj(R"({"data":{"produtos":[]}})"), "Produtos");
    ASSERT_TRUE(c3);
    EXPECT_TRUE(c3->Data().empty());
}

TEST(CreateController, Failures) {
    TDB db("https://h/b", "u", "p", Http::ServiceRealm);
    for (const char* text :
         {R"({"success":true})", R"({"datatype":""})", R"({"datatype":"x","data":"s"})",
          R"({"datatype":"x","message":{}})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(TDBTestAccess::CreateController(db, *Obj(text), ""), Sys::Exception);
    }
}

TEST(CreateController, LooksUpEnvelopeClassesByCapitalisedKind) {
    struct TProdutos : Kelvoro::TController {};
    std::string seen;
    Kelvoro::RegisterController("Kelvoro.Produtos.Controller.TProdutosController", [&] {
        seen = "made";
        return std::make_unique<TProdutos>();
    });
    TDB db("https://h/b", "u", "p", Http::ServiceRealm);
    auto c = TDBTestAccess::CreateController(db, *Obj(R"({"datatype":"PRODUTOS"})"), "");
    EXPECT_EQ(seen, "made");
    EXPECT_NE(dynamic_cast<TProdutos*>(c.get()), nullptr);
    // A given model name is used unchanged: "produtos" names no class.
    seen.clear();
    TDBTestAccess::CreateController(db, *Obj(R"({"datatype":"x"})"), "produtos");
    EXPECT_EQ(seen, "");
    Kelvoro::RegisterController("Kelvoro.Produtos.Controller.TProdutosController", nullptr);
}

TEST(Authentication, DigestAndBasicForms) {
    TDB db("https://h/b", "ana", "s3cr3t", Http::ServiceRealm);
    const std::string first = db.GetAuthentication("standard/db/produtos/1", "GET", false);
    EXPECT_EQ(
        first.rfind("Digest username=\"ana\", realm=\"" + std::string(Http::ServiceRealm) +
                        "\", nonce=\"\", algorithm=\"MD5\", "
                        "uri=\"standard/db/produtos/1\", qop=\"auth\", nc=00000000, cnonce=\"",
                    0),
        0u)
        << first;
    EXPECT_EQ(db.GetAuthentication("x", "POST", true), "Basic YW5hOnMzY3IzdA==");
    // Basic in between does not move the count.
    EXPECT_NE(db.GetAuthentication("/", "GET", false).find("nc=00000001"), std::string::npos);

    TDB noUser("https://h/b", "", "p", Http::ServiceRealm);
    EXPECT_EQ(noUser.GetAuthentication("/", "GET", false), "Digest");
    TDB noPassword("https://h/b", "u", "", Http::ServiceRealm);
    EXPECT_EQ(noPassword.GetAuthentication("/", "GET", true), "Basic dTo=");
}

TEST(TDB, CreateDefaults) {
    TDB db("B", "u", "p", "r");
    EXPECT_EQ(db.URLBase(), "B");
    EXPECT_EQ(db.TimeOut(), 15000);
    EXPECT_EQ(db.DataLimit(), 0);
    EXPECT_EQ(db.DataCount(), 0);
    EXPECT_FALSE(db.BasicAuthorization());
    EXPECT_EQ(db.LastMessage(), "");
    EXPECT_EQ(db.SecurityServiceURL(), "");
}

TEST(SaveToFile, WritesAnsiLinesEndedByCrLf) {
    const auto path =
        std::filesystem::temp_directory_path() / ("kelvoro-save-" + std::to_string(::getpid()));
    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    struct Row {
        std::string reply;
        std::string file;
    };
    const Row rows[] = {
        {"a\nb", "a\r\nb\r\n"},
        {"a\r\nb\rc\n", "a\r\nb\r\nc\r\n"},  // CR LF, lone CR, lone LF; a final break adds no line
        {"", ""},
        {"\xC3\xA7", "\xE7\r\n"},  // the ANSI code page, no byte-order mark
    };
    for (const Row& row : rows) {
        TDB db("https://h/b", "u", "p", Http::ServiceRealm);
        TDBTestAccess::ParseReply(db, row.reply);
        db.SaveToFile(path.string());
        EXPECT_EQ(read(), row.file);
    }
    std::filesystem::remove(path);
    TDB db("https://h/b", "u", "p", Http::ServiceRealm);
    EXPECT_THROW(db.SaveToFile("/nonexistent-dir/x.txt"), Sys::Exception);
}
