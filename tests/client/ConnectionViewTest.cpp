// The connection's handshake and the table view's reload, against the loopback test server.
#include <gtest/gtest.h>

#include "Kelvoro.Connection.h"
#include "Kelvoro.View.h"
#include "TestServer.h"
#include "http/ServiceRealm.h"

using Kelvoro::TKelvoroConnection;
using Kelvoro::TKelvoroView;
using TestSupport::TScriptedReply;
using TestSupport::TTestServer;

namespace {

const std::string Base = "/kelvoro/v2/mirdeva";

// The value goes in as raw JSON, so the caller decides its type: true gives the literal, and the
// same word with its quotes gives a string.
std::string Handshake(const std::string& success) {
    return R"({"success":)" + success + R"(,"status":200,"count":0,"message":"mirdeva 1.0"})";
}

// Takes the records as ready JSON objects joined by commas. The count stays 1 whatever is passed,
// so tests with two records or none also show that the rows come from the array and not from the
// count.
std::string Products(const std::string& records) {
    return R"({"success":true,"status":200,"count":1,"datatype":"produtos","data":{"produtos":[)" +
           records + "]}}";
}

// A connection to the test server with all four settings filled.
void Configure(TKelvoroConnection& c, const TTestServer& server) {
    // The default transport belongs to the whole process and outlasts the test, so each test sets
    // it again for its own server's CA file.
    Http::SetDefaultTransport(Http::TTransport{server.CAFile(), ""});
    c.SetURL(server.BaseURL() + Base);
    c.SetAuthUser("ana");
    c.SetAuthPassword("pw");
}

// These are all the fields the view tests have; a member such as cor finds none, which one of the
// tests relies on.
void DefineProductFields(TKelvoroView& view) {
    view.FieldDefs().Add("id", Data::TFieldType::Integer, 0);
    view.FieldDefs().Add("nome", Data::TFieldType::String, 30);
    view.FieldDefs().Add("preco", Data::TFieldType::Float, 0);
}

}  // namespace

TEST(Connection, Defaults) {
    TKelvoroConnection c;
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.APIVersion(), Kelvoro::TAPIVersion::v2);
    EXPECT_EQ(c.Realm(), Http::ServiceRealm);
    EXPECT_EQ(c.URL(), "https://" + Kelvoro::DefaultServiceHost() + ":8000/kelvoro/v2/mirdeva");
    EXPECT_EQ(c.Message(), "");
    // There is no client before a handshake makes one, so callers must expect null here.
    EXPECT_EQ(c.DB(), nullptr);
}

TEST(Connection, HandshakeOutcomes) {
    struct Row {
        std::string success;
        bool connected;
    };
    // The string is compared with its letter case, so a capital T fails, and the number 1 does not
    // pass for true.
    const Row rows[] = {
        {"true", true},      {"\"true\"", true},  // the literal and the string both connect
        {"\"True\"", false}, {"1", false},       {"false", false},
    };
    TTestServer server;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.success);
        server.Enqueue(TScriptedReply::Json(200, Handshake(row.success)));
        // A new connection for each row, so no message or client is left over from the row before.
        TKelvoroConnection c;
        Configure(c, server);
        c.SetConnected(true);
        EXPECT_EQ(c.Connected(), row.connected);
        // Each reply carries the same message, but it is kept only when the handshake succeeds.
        EXPECT_EQ(c.Message(), row.connected ? "mirdeva 1.0" : "");
        // A refused handshake leaves its client in place, with the same time-out as a successful
        // one.
        ASSERT_NE(c.DB(), nullptr);
        EXPECT_EQ(c.DB()->TimeOut(), 180000);
        EXPECT_EQ(server.LastRequest().Target, Base + "//");
    }
}

TEST(Connection, WritingFalse) {
    TTestServer server;
    server.SetHandler([](const auto&) { return TScriptedReply::Json(200, Handshake("true")); });
    TKelvoroConnection c;
    Configure(c, server);
    // All four settings filled: nothing is sent and no client is made.
    c.SetConnected(false);
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_EQ(c.DB(), nullptr);
    // One setting empty: the handshake goes out all the same; Connected stays false.
    c.SetAuthPassword("");
    c.SetConnected(false);
    EXPECT_EQ(server.RequestCount(), 1u);
    // The reply reports success and its message is stored, but the value written was false, so the
    // connection does not count as connected.
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.Message(), "mirdeva 1.0");
}

TEST(Connection, EveryTrueMakesANewClient) {
    TTestServer server;
    server.SetHandler([](const auto&) { return TScriptedReply::Json(200, Handshake("true")); });
    TKelvoroConnection c;
    Configure(c, server);
    c.SetConnected(true);
    c.SetConnected(true);
    // Writing true while already connected is not skipped as no change: it sends a second
    // handshake.
    EXPECT_EQ(server.RequestCount(), 2u);
    EXPECT_NE(c.DB(), nullptr);
    EXPECT_TRUE(c.Connected());
}

// A connection's own transport reaches a service the process-wide default does not trust, for
// the handshake's client and for every later one; a view's reload goes through it too.
TEST(Connection, ItsOwnTransportServesEveryClientItMakes) {
    TTestServer server;
    server.SetHandler([](const auto&) { return TScriptedReply::Json(200, Handshake("true")); });
    TKelvoroConnection c;
    Configure(c, server);
    // Must come after Configure, which would put the test CA back into the default.
    Http::SetDefaultTransport({});  // the system store: the test CA is unknown to it
    c.SetConnected(true);
    EXPECT_FALSE(c.Connected());

    // Connections meant for localhost on port 443 go to the loopback address and the test server's
    // own port. The URL below can therefore leave the port out, 443 being the default for https.
    const std::string mapping = "localhost:443:127.0.0.1:" + std::to_string(server.Port());
    c.SetTransport(Http::TTransport{server.CAFile(), mapping});
    c.SetURL("https://localhost" + Base);
    c.SetConnected(true);
    EXPECT_TRUE(c.Connected());
    c.SetConnected(true);  // a new client, the same transport
    EXPECT_TRUE(c.Connected());
    ASSERT_TRUE(c.Transport().has_value());
    // Reading the transport back shows that the connection still holds its own after making two
    // clients with it.
    EXPECT_EQ(c.Transport()->ConnectTo, mapping);

    // Set after the handshake, it reaches the current client as well.
    c.SetTransport(std::nullopt);
    std::string error;
    // The client reports a failed request through this callback, so text in error afterwards means
    // that the request did not get through.
    c.DB()->SetOnError(
        [&](Kelvoro::TDB&, const std::string&, const std::string& message) { error = message; });
    c.DB()->Get("/", true);
    EXPECT_NE(error, "") << "back on the default transport, which cannot reach the name";
}

// A failed handshake keeps why, as it happened: the captured failure with the status of a status
// the client refuses, or the service's own answer; a success keeps nothing.
TEST(Connection, AFailedHandshakeKeepsItsFailure) {
    struct Row {
        const char* what;
        TScriptedReply reply;
        std::string className;
        int status;
        std::string message;
    };
    // An empty class name means that no exception lay behind the failure. The 401 answer was read
    // and its own message kept, while 418 was captured as a protocol error. The blank reply came
    // with HTTP 200 and yet leaves the status 0, so the status is not simply that of the HTTP
    // reply.
    const Row rows[] = {
        {"status refused", TScriptedReply::Json(418, "{}"), "EHttpProtocolError", 418,
         "HTTP/1.1 418"},
        {"service refuses",
         TScriptedReply::Json(401, R"({"success":false,"status":401,"message":"who?"})"), "", 401,
         "who?"},
        {"blank reply", TScriptedReply::Json(200, ""), "", 0, ""},
        {"cut off", TScriptedReply::Drop(), "EHttpTransportError", 0, ""},
    };
    TTestServer server;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // One reply for each row, used up by that row's single handshake.
        server.Enqueue(row.reply);
        TKelvoroConnection c;
        Configure(c, server);
        c.SetConnected(true);
        EXPECT_FALSE(c.Connected());
        ASSERT_TRUE(c.HandshakeFailure().has_value());
        EXPECT_EQ(c.HandshakeFailure()->ClassName, row.className);
        EXPECT_EQ(c.HandshakeFailure()->HttpStatus, row.status);
        // Searching backwards from position 0 is a test for a prefix: HTTP/1.1 418 matches
        // whatever follows it. An empty expected text matches anything, so for those rows only the
        // class and the status are pinned.
        EXPECT_EQ(c.HandshakeFailure()->Message.rfind(row.message, 0), 0u)
            << c.HandshakeFailure()->Message;
    }
    // The same server now gives a good answer, as the counterpart to the rows above.
    server.Enqueue(TScriptedReply::Json(200, Handshake("true")));
    TKelvoroConnection c;
    Configure(c, server);
    c.SetHandshakeTimeOut(5000);
    c.SetConnected(true);
    EXPECT_TRUE(c.Connected());
    EXPECT_FALSE(c.HandshakeFailure().has_value());
    EXPECT_EQ(c.DB()->TimeOut(), 5000) << "the handshake's client waits as long as set";
}

TEST(Connection, UnreachableServiceLeavesAClient) {
    TTestServer server;
    TKelvoroConnection c;
    Configure(c, server);
    // Replaces the address set by Configure. Nothing is expected to listen on port 1, so the
    // handshake fails at the connection itself; the test server is there only for Configure.
    c.SetURL("https://127.0.0.1:1" + Base);
    c.SetConnected(true);
    EXPECT_FALSE(c.Connected());
    ASSERT_NE(c.DB(), nullptr);
    EXPECT_EQ(c.DB()->TimeOut(), 180000);
}

TEST(View, RouteSubstitution) {
    struct Row {
        const char* comment;
        std::vector<std::pair<std::string, std::optional<std::string>>> params;
        const char* query;
        const char* route;
    };
    using P = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // Each parameter replaces its placeholder as plain text, one parameter after another. With id
    // added before idx, the template :idx has its :id part replaced by 1, which leaves 1x and
    // nothing for idx to match. The route parameter is itself substituted, but only once: a/:route
    // becomes a/a/:route and is not expanded further. A query is tested for being blank but is not
    // trimmed when appended.
    const Row rows[] = {
        {"plain",
         P{{"route", "standard/:db/:model/:id"},
           {"db", "abc"},
           {"model", "produtos"},
           {"id", "3030018"}},
         "", "standard/abc/produtos/3030018"},
        {"query text", P{{"route", "s/:id"}, {"id", "1"}}, "a=1", "s/1?a=1"},
        {"blank query adds nothing", P{{"route", "s/:id"}, {"id", "1"}}, " \t", "s/1"},
        {"leading blank kept", P{{"route", "s/:id"}, {"id", "1"}}, " a=1", "s/1? a=1"},
        {"letter case ignored", P{{"route", "s/:ID"}, {"id", "7"}}, "", "s/7"},
        {"twice", P{{"route", ":id/:id"}, {"id", "7"}}, "", "7/7"},
        {"null leaves the placeholder", P{{"route", "s/:id"}, {"id", std::nullopt}}, "", "s/:id"},
        {"empty text removes it", P{{"route", "s/:id"}, {"id", ""}}, "", "s/"},
        {"id before idx", P{{"route", ":idx"}, {"id", "1"}, {"idx", "2"}}, "", "1x"},
        {":route gets the template once", P{{"route", "a/:route"}}, "", "a/a/:route"},
        {"null route", P{{"route", std::nullopt}, {"id", "1"}}, "", ""},
        {"Route in capitals is the route", P{{"Route", "r/:id"}, {"id", "2"}}, "", "r/2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.comment);
        TKelvoroView view;
        for (const auto& [name, value] : row.params) {
            Data::TParam& p = view.Params().Add(name, Data::TFieldType::String);
            // Without a value the parameter is never set and stays null, which keeps the
            // placeholder; an empty string is a value and removes it.
            if (value) p.SetAsString(*value);
        }
        view.SetQueryParams(row.query);
        EXPECT_EQ(view.Route(), row.route);
    }
    TKelvoroView integer;
    integer.Params().Add("route").SetAsString("p/:id");
    // A number is put in as its decimal text, so parameters need not be strings.
    integer.Params().Add("id", Data::TFieldType::Integer).SetAsInteger(3030018);
    EXPECT_EQ(integer.Route(), "p/3030018");
}

TEST(View, ClearNullsAllButRoute) {
    TKelvoroView view;
    view.Params().Add("route").SetAsString("r");
    view.Params().Add("db").SetAsString("x");
    // Route() accepts this spelling as the route too, as the table above shows, but Clear goes by
    // the exact name.
    view.Params().Add("Route").SetAsString("y");
    view.Clear();
    EXPECT_FALSE(view.Params().Items(0).IsNull());
    EXPECT_TRUE(view.Params().Items(1).IsNull());
    EXPECT_TRUE(view.Params().Items(2).IsNull());  // only "route" exactly is kept
}

// Wires a server, a connection and a view together without connecting them. Replies put in the
// server's queue are used first; after them the handler sends whatever next holds at the time of
// the request, so a test changes the answer by assigning next between reloads.
class ViewReload : public ::testing::Test {
protected:
    void SetUp() override {
        server.SetHandler([this](const auto&) { return TScriptedReply::Json(200, next); });
        Configure(connection, server);
        view.SetConnection(&connection);
        // Must be the name Products gives the array under data.
        view.SetModelResponse("produtos");
        // With the values below the route becomes standard/loja/produtos/1.
        view.Params().Add("route").SetAsString("standard/:db/produtos/:id");
        view.Params().Add("db").SetAsString("loja");
        view.Params().Add("id").SetAsString("1");
        DefineProductFields(view);
    }
    // Leaves the cursor past the last row, so a test must move it before looking at a row again. A
    // null name comes out as an empty string.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (view.First(); !view.Eof(); view.Next())
            names.push_back(view.FieldByName("nome").AsString());
        return names;
    }

    // Members are destroyed in reverse order: the view goes before the connection it points to,
    // and both go before the server.
    TTestServer server;
    // Starts as a good handshake, so a test can connect first and put products here afterwards.
    std::string next = Handshake("true");
    TKelvoroConnection connection;
    TKelvoroView view;
};

TEST_F(ViewReload, ConnectsFirstThenReplacesTheRows) {
    // Nothing has connected yet, so the reload sends two requests: the handshake takes this queued
    // reply and the products come from next.
    server.Enqueue(TScriptedReply::Json(200, Handshake("true")));
    next = Products(R"({"id":1,"nome":"BOLA","preco":2.5},{"id":2,"nome":"CAL\u00C7A","preco":3})");
    view.Reload();
    EXPECT_TRUE(connection.Connected());
    // The reload leaves the client with its own time-out, not the 180000 of a handshake.
    EXPECT_EQ(connection.DB()->TimeOut(), 600000);
    // The JSON escape for the letter arrives as the UTF-8 bytes C3 87. The literal is split
    // because A is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(Names(), (std::vector<std::string>{"BOLA",
                                                 "CAL\xC3\x87"
                                                 "A"}));
    view.First();
    EXPECT_EQ(view.RecNo(), 1);
    EXPECT_EQ(view.FieldByName("id").AsInteger(), 1);
    EXPECT_EQ(server.LastRequest().Target, Base + "/standard/loja/produtos/1");

    // A failed request keeps the rows; an empty record array empties the table.
    server.Enqueue(TScriptedReply::Json(200, R"({"success":false,"status":404,"count":0})"));
    view.Reload();
    EXPECT_EQ(view.RecordCount(), 2);
    // The connection breaks without any reply, which must keep the rows just as a refusal does.
    server.Enqueue(TScriptedReply::Drop());
    view.Reload();
    EXPECT_EQ(view.RecordCount(), 2);
    next = Products("");
    view.Reload();
    EXPECT_EQ(view.RecordCount(), 0);
}

TEST_F(ViewReload, MembersOnlyOfLaterRecordsAreNotTransferred) {
    connection.SetConnected(true);
    // The first record decides which members are transferred. It has only id, so the nome of the
    // second is passed over without an error.
    next = Products(R"({"id":1},{"id":2,"nome":"X"})");
    view.Reload();
    ASSERT_EQ(view.RecordCount(), 2);
    view.Last();
    EXPECT_TRUE(view.FieldByName("nome").IsNull());
    EXPECT_TRUE(view.FieldByName("preco").IsNull());
}

TEST_F(ViewReload, MemberWithoutAFieldRaisesKeepingTheFilledPart) {
    connection.SetConnected(true);
    // Members are set in the order they come: id and nome succeed, then cor finds no field and
    // raises.
    next = Products(R"({"id":9,"nome":"A","cor":"AZ"})");
    EXPECT_THROW(view.Reload(), Data::EDatabaseError);
    // The open row had id and nome set, so it was posted when the cursor moved.
    ASSERT_EQ(view.RecordCount(), 1);
    EXPECT_EQ(view.FieldByName("nome").AsString(), "A");
    // A record with the unknown member first: nothing was set, the row is dropped.
    next = Products(R"({"cor":"AZ","id":9})");
    EXPECT_THROW(view.Reload(), Data::EDatabaseError);
    // The row kept from the first reload is gone too, so the old rows are not restored when a
    // record raises.
    EXPECT_EQ(view.RecordCount(), 0);
}

TEST_F(ViewReload, LaterRecordMissingAMemberKeepsEarlierRows) {
    connection.SetConnected(true);
    // The first record sets the members to id and nome. The third has no nome, which raises,
    // whereas a member that only later records have is ignored.
    next = Products(R"({"id":1,"nome":"A"},{"id":2,"nome":"B"},{"id":3})");
    EXPECT_THROW(view.Reload(), Sys::Exception);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", ""}));  // the third row had id set
}

TEST_F(ViewReload, UnconvertibleValueRaises) {
    connection.SetConnected(true);
    next = Products(R"({"id":"abc"})");
    try {
        view.Reload();
        // Reached only if nothing was thrown; FAIL ends the test by returning, so the catch below
        // does not see it.
        FAIL();
    } catch (const Sys::Exception& e) {
        // The message quotes the text that did not convert, so its exact wording is part of what
        // is checked.
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
}

TEST_F(ViewReload, ARecordFailureCountsOnlyOnceTheReplyHasSucceeded) {
    connection.SetConnected(true);
    // The single row that each failing reply below must leave untouched.
    next = Products(R"({"id":1,"nome":"A"})");
    view.Reload();
    // The rows are filled as the reply is read: whatever proves the reply a failure later on,
    // even after a record that does not convert, keeps the rows and raises nothing.
    for (const char* reply :
         {R"({"success":false,"status":200,"data":{"produtos":[{"id":2}]}})",
          R"({"data":{"produtos":[{"id":2},{"id":"abc"}]},"success":false})",
          R"({"success":true,"status":200,"data":{"produtos":[{"id":"abc"},{"id":01}]}})",
          R"({"success":true,"status":200,"data":{"produtos":[{"id":2},{"id":3})",
          R"({"success":true,"status":200,"data":{"produtos":[7,{"id":3}]}})"}) {
        // The replies fail in five ways: success is false ahead of the data, success is false
        // after it, the number 01 is not valid JSON, the text breaks off before its closing
        // brackets, and an array element is not an object. In the second and third a value that
        // does not convert comes before the proof of failure, and still must not raise.
        SCOPED_TRACE(reply);
        next = reply;
        EXPECT_NO_THROW(view.Reload());
        EXPECT_EQ(Names(), std::vector<std::string>{"A"});
    }
    // The same failing record in a reply that succeeds raises, over the rows before it.
    next = R"({"data":{"produtos":[{"id":2,"nome":"B"},{"id":"abc"}]},"success":true,"status":200,)"
           R"("count":2})";
    try {
        view.Reload();
        FAIL();
    } catch (const Sys::Exception& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
    // Row A has been replaced by B. The record with abc leaves no row, since its only member could
    // not be set.
    EXPECT_EQ(Names(), std::vector<std::string>{"B"});
}

TEST_F(ViewReload, MissingRouteParameterSendsNothing) {
    TKelvoroView bare;
    bare.SetConnection(&connection);
    connection.SetConnected(true);
    // Taken after the handshake, so only a request made by the reload itself could raise the
    // count.
    const size_t before = server.RequestCount();
    EXPECT_THROW(bare.Reload(), Data::EDatabaseError);
    EXPECT_EQ(server.RequestCount(), before);
    // The view is left open although the reload raised.
    EXPECT_TRUE(bare.Active());
}

TEST(View, ReloadWithoutConnectionIsRefused) {
    TKelvoroView view;
    // The route is given, so the lack of a connection is the reason left for the refusal.
    view.Params().Add("route").SetAsString("x");
    EXPECT_THROW(view.Reload(), Data::EDatabaseError);
}
