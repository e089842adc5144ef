// The cursor over one reply's records and the typed reads of its members.
#include <gtest/gtest.h>

#include <cmath>

#include "Kelvoro.DB.h"

using Kelvoro::TResultSet;

namespace {

std::unique_ptr<Json::TJSONObject> Obj(const std::string& text) {
    auto v = Json::ParseJSONValue(text);
    auto o = Json::TakeObject(v);
    EXPECT_TRUE(o) << text;
    return o;
}

const char* TwoProducts =
    R"({"success":true,"data":{"produtos":[{"id":1,"nome":"BOLA","preco":12.50},{"id":2,"preco":"12,50"}],"x":[]}})";

}  // namespace

TEST(ResultSet, LoadsTheFirstMemberOfDataAndWalksIt) {
    auto rs = TResultSet::Create(Obj(TwoProducts));
    EXPECT_EQ(rs->Count(), 2);
    EXPECT_EQ(rs->Attributes(), (std::vector<std::string>{"id", "nome", "preco"}));
    EXPECT_TRUE(rs->Bof());
    EXPECT_FALSE(rs->Eof());
    EXPECT_EQ(rs->FieldByName("id")->AsInteger(), 1);
    EXPECT_EQ(rs->RecNo(), 1);
    EXPECT_FALSE(rs->Bof());
    // Numbers read as text exactly as written; as floats with '.'; not as integers.
    EXPECT_EQ(rs->FieldByName("preco")->AsString(), "12.50");
    EXPECT_DOUBLE_EQ(rs->FieldByName("preco")->AsFloat(), 12.5);
    EXPECT_THROW(rs->FieldByName("preco")->AsInteger(), Sys::EConvertError);
    rs->Next();
    EXPECT_EQ(rs->FieldByName("id")->AsString(), "2");
    // A later record that lacks a member named by the first fails, naming it.
    try {
        rs->FieldByName("nome")->AsString();
        FAIL();
    } catch (const Sys::Exception& e) {
        EXPECT_EQ(e.Message(), "Value 'nome' not found");
    }
    EXPECT_THROW(rs->FieldByName("preco")->AsFloat(), Sys::EConvertError);  // "12,50"
    rs->Next();
    EXPECT_TRUE(rs->Eof());
}

TEST(ResultSet, CursorMovesFreely) {
    auto rs = TResultSet::Create(Obj(R"({"success":true,"data":{"m":[{"a":1},{"a":2},{"a":3}]}})"));
    rs->First();
    rs->Prior();
    EXPECT_EQ(rs->RecNo(), 0);
    EXPECT_FALSE(rs->Bof());
    EXPECT_FALSE(rs->Eof());
    rs->Last();
    EXPECT_EQ(rs->RecNo(), 3);
    EXPECT_FALSE(rs->Eof());
    rs->Next();
    EXPECT_TRUE(rs->Eof());
    EXPECT_THROW(rs->FieldByName("a")->AsString(), Sys::Exception);  // no current record
}

TEST(ResultSet, RepliesThatDoNotQualifyLoadNothing) {
    for (const char* text :
         {R"({"success":false,"data":{"m":[{"a":1}]}})", "{}", R"({"success":0})",
          R"({"success":"FALSE"})", R"({"success":true,"data":{"m":[]}})"}) {
        SCOPED_TRACE(text);
        auto rs = TResultSet::Create(Obj(text));
        EXPECT_EQ(rs->Count(), 0);
        EXPECT_TRUE(rs->Attributes().empty());
        EXPECT_FALSE(rs->Eof());  // position -1 is not above 0
    }
}

TEST(ResultSet, LoadFailures) {
    const char* failing[] = {
        R"({"data":{"m":[]}})",                  // no success
        R"({"success":"yes"})",                  // not a Boolean
        R"({"success":true})",                   // no data
        R"({"success":true,"data":[]})",         // data not an object
        R"({"success":true,"data":{}})",         // data without members
        R"({"success":true,"data":{"m":{}}})",   // records not an array
        R"({"success":true,"data":{"m":[1]}})",  // first record not an object
    };
    for (const char* text : failing) {
        SCOPED_TRACE(text);
        EXPECT_THROW(TResultSet::Create(Obj(text)), Sys::Exception);
    }
}

TEST(ResultSet, ModelNameSelectsTheMember) {
    Kelvoro::TDB db("https://127.0.0.1:1/x", "u", "p", "r");
    auto bound = TResultSet::CreateLoaded(db);
    bound->SetModelName("x");
    bound->LoadData(Obj(TwoProducts));
    EXPECT_EQ(bound->Count(), 0);
    bound->SetModelName("nope");
    EXPECT_THROW(bound->LoadData(Obj(TwoProducts)), Sys::Exception);
    EXPECT_EQ(bound->Count(), 0);
}

TEST(ResultSet, CreateLoadedSetsTheClientsTimeOut) {
    Kelvoro::TDB db("https://127.0.0.1:1/x", "u", "p", "r");
    db.SetTimeOut(180000);
    auto rs = TResultSet::CreateLoaded(db);
    EXPECT_EQ(db.TimeOut(), 600000);
    EXPECT_EQ(rs->RecNo(), 0);
}

TEST(Value, ConversionTable) {
    auto rs = TResultSet::Create(Obj(
        R"({"success":true,"data":{"m":[{"n":null,"t":true,"f":false,"o":{"a":[1,{"b":"x"}]},"d":"2020-03-17T14:05:09-03:00","s":"12a"}]}})"));
    auto v = [&](const char* name) { return rs->FieldByName(name); };
    EXPECT_EQ(v("n")->AsString(), "");
    EXPECT_THROW(v("n")->AsInteger(), Sys::Exception);
    EXPECT_EQ(v("t")->AsString(), "true");
    EXPECT_EQ(v("t")->AsInteger(), 1);
    EXPECT_EQ(v("f")->AsFloat(), 0.0);
    EXPECT_THROW(v("o")->AsString(), Sys::Exception);
    EXPECT_EQ(v("o.a[1].b")->AsString(), "x");
    EXPECT_THROW(v(".o")->AsString(), Sys::Exception);
    try {
        v("s")->AsInteger();
        FAIL();
    } catch (const Sys::Exception& e) {
        EXPECT_EQ(e.Message(), "'12a' is not a valid integer value");
    }
    // The zone offset is applied: 14:05:09 at -03:00 is 17:05:09 UTC, the date kept.
    const double d = v("d")->AsDate();
    EXPECT_NEAR(d, Text::EncodeDateTime(2020, 3, 17, 17, 5, 9), 1e-8);
    EXPECT_DOUBLE_EQ(v("d")->AsTime(), d);
    EXPECT_DOUBLE_EQ(v("t")->AsDateTime(), 1.0);
    EXPECT_THROW(v("s")->AsDate(), Sys::Exception);
}

// The positional read the table view uses must agree with the by-name accessor on every record
// shape: same order, reordered, a later duplicate, a member missing, a nested value, path names.
TEST(ResultSet, AttributeTextAgreesWithTheAccessor) {
    const char* replies[] = {
        R"({"success":true,"data":{"m":[{"a":1,"b":"x","c":null},{"a":2,"b":"y","c":true},)"
        R"({"b":"z","a":3,"c":false},{"a":4,"a":5,"b":"w","c":1},{"a":6,"c":2},{"a":7,"b":{},"c":3},)"
        R"({"x":0,"a":8,"b":"v","c":4},{"a":9,"b":"u","c":5,"b":"t"}]}})",
        // duplicates and path syntax in the first record: the accessor's rules decide
        R"({"success":true,"data":{"m":[{"a":1,"a":2,"b.c":3},{"a":4,"b.c":5},{"b.c":6,"a":7}]}})",
    };
    for (const char* text : replies) {
        SCOPED_TRACE(text);
        auto viaName = TResultSet::Create(Obj(text));
        auto viaIndex = TResultSet::Create(Obj(text));
        const auto& attributes = viaName->Attributes();
        auto read = [](auto&& f) -> std::string {
            try {
                return "value:" + f();
            } catch (const Sys::Exception& e) {
                return "error:" + e.Message();
            }
        };
        int records = 0;
        do {
            for (size_t i = 0; i < attributes.size(); ++i) {
                const std::string expected =
                    read([&] { return viaName->FieldByName(attributes[i])->AsString(); });
                EXPECT_EQ(read([&] { return viaIndex->AttributeText(i); }), expected)
                    << "record " << viaName->RecNo() << " attribute " << attributes[i];
            }
            viaName->Next();
            viaIndex->Next();
            ++records;
        } while (!viaName->Eof());
        EXPECT_EQ(records, viaName->Count());
        EXPECT_EQ(viaIndex->RecNo(), viaName->RecNo());
    }
}
