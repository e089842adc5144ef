// Every verb of the client against a real HTTPS server on the loopback interface.
#include <gtest/gtest.h>

#include "Kelvoro.DB.h"
#include "Sockets.h"
#include "TestServer.h"
#include "http/ServiceRealm.h"

using Kelvoro::TDB;
using TestSupport::TScriptedReply;
using TestSupport::TTestServer;

namespace {

// No slash at the end: the client puts one between this path and the route, so the route "/" goes
// out as the base followed by "//".
const std::string Base = "/kelvoro/v2/mirdeva";
const std::string Envelope2 =
    R"({"success":true,"status":200,"count":2,"message":"ok","datatype":"produtos","data":[{"id":1},{"id":2}]})";

// Collects the class names heard by OnError in order of arrival, so tests can check both how many
// failures were reported and which. The callback keeps a pointer to this object, so it must not be
// moved or destroyed while the client can still report an error. Each message is also checked not
// to contain the password.
struct TErrors {
    std::vector<std::string> classes;
    void Attach(TDB& db) {
        db.SetOnError([this](TDB&, const std::string& c, const std::string& m) {
            classes.push_back(c);
            EXPECT_EQ(m.find("s3cr3t"), std::string::npos) << m;
        });
    }
};

// A client of the test server, trusting its CA.
std::unique_ptr<TDB> ClientOf(const TTestServer& server, const std::string& url = "") {
    // A url given here replaces the server's address, while the CA file below still comes from the
    // server passed in.
    auto db = std::make_unique<TDB>(url.empty() ? server.BaseURL() + Base : url, "ana", "s3cr3t",
                                    Http::ServiceRealm);
    db->SetTransport(Http::TTransport{server.CAFile(), ""});
    db->SetTimeOut(2000);
    return db;
}

// True when a Digest header of "ana" was computed over `target`, the route exactly as sent. The
// test server hands header values over percent-decoded, so the uri item is compared decoded.
bool DigestOverTarget(const std::string& header, const std::string& method,
                      const std::string& target) {
    const auto items = TestSupport::ParseDigest(header);
    // A header that does not parse as a Digest counts as a mismatch, so the caller's expectation
    // fails instead of the test crashing on the lookups below.
    if (!items) return false;
    std::string decoded;
    for (size_t i = 0; i < target.size(); ++i) {
        // An escape needs two characters after the "%", so one nearer the end is copied as it
        // stands. For "a%20b" the test holds at index 1 (3 < 5), a blank is pushed and the loop
        // goes on at "b". std::stoi throws on text such as "zz", so targets passed in must carry
        // valid escapes.
        if (target[i] == '%' && i + 2 < target.size()) {
            decoded.push_back(static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(target[i]);
        }
    }
    if (items->at("uri") != decoded) return false;
    using TestSupport::Md5HexOf;
    const std::string ha1 = Md5HexOf("ana:" + std::string(Http::ServiceRealm) + ":s3cr3t");
    // Hashed over the encoded target, not the decoded copy: the uri item shows the decoded form
    // merely because of the test server, while the client computes its hash over what it sends.
    const std::string ha2 = Md5HexOf(method + ":" + target);
    // The double colon is an empty nonce: the client sends its Digest without waiting for a
    // challenge. The other parts follow the qop=auth order of nonce count, client nonce, qop and
    // ha2.
    return items->at("response") ==
           Md5HexOf(ha1 + "::" + items->at("nc") + ":" + items->at("cnonce") + ":auth:" + ha2);
}

}  // namespace

TEST(Verbs, GetSendsTheRequestFormAndParsesTheReply) {
    TTestServer server;
    // The reply has to be queued before the verb runs, because Get returns after the exchange has
    // ended.
    server.Enqueue(TScriptedReply::Json(200, Envelope2));
    auto db = ClientOf(server);
    TErrors errors;
    errors.Attach(*db);
    auto reply = db->Get("standard/db/produtos/1", true);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetValue("message")->Value(), "ok");
    EXPECT_EQ(db->LastMessage(), Envelope2);
    // Envelope2 has both "count":2 and two rows in "data", so this value does not tell which of
    // them DataCount follows.
    EXPECT_EQ(db->DataCount(), 2);
    EXPECT_TRUE(errors.classes.empty());

    const auto request = server.LastRequest();
    EXPECT_EQ(request.Method, "GET");
    EXPECT_EQ(request.Target, Base + "/standard/db/produtos/1");
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_EQ(request.Header("Content-Encoding"), "utf-8");
    EXPECT_EQ(request.HeaderCount("Authorization"), 1u);
    // The digest covers the route alone, without the base path that is part of the request's
    // target above.
    EXPECT_TRUE(TestSupport::CheckDigest(request.Header("Authorization"), "GET",
                                         "standard/db/produtos/1", "ana", Http::ServiceRealm,
                                         "s3cr3t"))
        << request.Header("Authorization");
}

TEST(Verbs, RoutesAreJoinedAsTheyAre) {
    TTestServer server;
    // No reply is scripted in this test: the rows look at what was sent, and the verb's result
    // does not matter.
    auto db = ClientOf(server);
    struct Row {
        const char* route;
        std::string target;  // after the base path; also the Digest uri, exactly
    };
    // In "standard/50%/produtos/1%2" the first "%" is followed by "/p" and the second by a single
    // digit, so neither starts an escape and both become "%25". In "a%20b" the "%" does start one,
    // and encoding it again would give "a%2520b" and name another resource.
    const Row rows[] = {
        {"/", "/"},                    // the handshake's route doubles the slash
        {"a/./b/../c", "a/./b/../c"},  // no dot segments removed
        {"x?limit=1&offset=2", "x?limit=1&offset=2"},
        // a blank and non-ASCII text in a route parameter go out percent-encoded (UTF-8)
        {"standard/Loja 01/produtos/1", "standard/Loja%2001/produtos/1"},
        {"standard/\xC3\x81gua/produtos/1", "standard/%C3%81gua/produtos/1"},
        {"a%20b", "a%20b"},  // an encoded route stays as it is
        {"standard/a#b/produtos/1", "standard/a%23b/produtos/1"},        // not cut as a fragment
        {"standard/50%/produtos/1%2", "standard/50%25/produtos/1%252"},  // "%" starting no escape
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.route);
        auto reply = db->Get(row.route, true);
        const auto request = server.LastRequest();
        EXPECT_EQ(request.Target, Base + "/" + row.target);
        EXPECT_TRUE(DigestOverTarget(request.Header("Authorization"), "GET", row.target));
    }
}

// The nonce count belongs to the client and not to a verb. It starts at zero and grows with each
// Digest request: GET takes 00000000, the Basic POST takes none, DELETE takes 00000001 and OPTIONS
// 00000002.
TEST(Verbs, DigestCountRunsAcrossVerbsAndSkipsBasic) {
    TTestServer server;
    server.SetHandler([](const auto&) {
        return TScriptedReply::Json(200,
                                    R"({"success":true,"status":200,"count":0,"datatype":"x"})");
    });
    auto db = ClientOf(server);
    bool ok = false;
    db->Get("a", true);
    db->SetBasicAuthorization(true);
    db->Post("b", "", ok);
    db->SetBasicAuthorization(false);
    db->Delete("c", ok);
    db->Options("d", true);
    const auto requests = server.Requests();
    // Four verbs give exactly four requests, so none was repeated after a challenge. This is an
    // ASSERT because the checks below index into the list.
    ASSERT_EQ(requests.size(), 4u);
    // Works on Digest headers alone, which is why the Basic request at index 1 is compared as a
    // whole string instead.
    auto nc = [](const TestSupport::TReceivedRequest& r) {
        return TestSupport::ParseDigest(r.Header("Authorization"))->at("nc");
    };
    EXPECT_EQ(nc(requests[0]), "00000000");
    EXPECT_EQ(requests[1].Header("Authorization"), "Basic YW5hOnMzY3IzdA==");
    EXPECT_EQ(nc(requests[2]), "00000001");
    EXPECT_EQ(nc(requests[3]), "00000002");
    EXPECT_TRUE(TestSupport::CheckDigest(requests[2].Header("Authorization"), "DELETE", "c", "ana",
                                         Http::ServiceRealm, "s3cr3t"));
    EXPECT_TRUE(TestSupport::CheckDigest(requests[3].Header("Authorization"), "OPTIONS", "d", "ana",
                                         Http::ServiceRealm, "s3cr3t"));
}

TEST(Verbs, AcceptedGetStatusesPassTheEnvelopeOn) {
    TTestServer server;
    const std::string notFound = R"({"success":false,"status":404,"count":0,"message":"no"})";
    auto db = ClientOf(server);
    TErrors errors;
    errors.Attach(*db);
    // These statuses still hand the body to the caller, even with "success" false, and raise no
    // error event. 300 and 307 are sent as plain JSON replies here, not through the Redirect
    // script.
    for (int status : {300, 307, 400, 404, 417, 500, 505}) {
        server.Enqueue(TScriptedReply::Json(status, notFound));
        auto reply = db->Get("p", true);
        ASSERT_TRUE(reply) << status;
        EXPECT_EQ(reply->GetValue("message")->Value(), "no");
    }
    EXPECT_TRUE(errors.classes.empty());
    EXPECT_EQ(db->LastMessage(), notFound);

    // Other statuses are the HTTP layer's protocol error; LastMessage keeps its text.
    for (int status : {418, 429, 506}) {
        server.Enqueue(TScriptedReply::Json(status, R"({"other":1})"));
        auto reply = db->Get("p", true);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Count(), 0u);
    }
    // One event for each of the three refused statuses. The caller gets an empty object in their
    // place, so OnError is what tells such a failure from a real "{}" reply.
    EXPECT_EQ(errors.classes, (std::vector<std::string>(3, "EHttpProtocolError")));
    EXPECT_EQ(db->LastMessage(), notFound);

    // A write answered 404 fails the same way.
    errors.classes.clear();
    server.Enqueue(TScriptedReply::Json(404, notFound));
    // Starts as true so that the false below proves the verb wrote it. The same 404 that Get
    // passes on is a failure for Post, which answers with null.
    bool ok = true;
    EXPECT_EQ(db->Post("p", R"({"data":[]})", ok), nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors.classes, std::vector<std::string>{"EHttpProtocolError"});
}

// Runs the same calls against four kinds of broken connection. The fallback depends on the form
// asked for: an empty object, an empty array, an envelope of defaults, or null. The kind of
// breakage shows only in the class name that OnError hears.
TEST(Verbs, FailedExchangesAnswerWithEachFamilysFallback) {
    TestSupport::TClosedPort closed;
    TTestServer silent;
    silent.SetHandler([](const auto&) { return TScriptedReply::Silence(); });
    TestSupport::TPkiOptions untrustedPki;
    untrustedPki.SelfSignedUntrusted = true;
    TTestServer untrusted(untrustedPki);
    TestSupport::TPkiOptions otherHostPki;
    otherHostPki.Host = "other.invalid";
    TTestServer otherHost(otherHostPki);

    struct Case {
        const char* name;
        std::unique_ptr<TDB> db;
        const char* errorClass;  // what OnError hears, so the failures can be told apart
    };
    std::vector<Case> cases;
    // The silent server is passed just for its CA file; the url leads to the closed port, so the
    // connection is refused.
    cases.push_back({"refused",
                     ClientOf(silent, "https://127.0.0.1:" + std::to_string(closed.Port()) + Base),
                     "EHttpTransportError"});
    cases.push_back({"silence", ClientOf(silent), "EHttpTimeout"});
    // Five exchanges are made with this client and each one runs into the timeout, so a shorter
    // value keeps the test quick.
    cases.back().db->SetTimeOut(300);
    cases.push_back({"untrusted", ClientOf(untrusted), "EHttpTlsError"});
    cases.push_back(
        {"wrong host", ClientOf(otherHost, otherHost.LocalhostURL() + Base), "EHttpTlsError"});
    // The client accepts this server's CA, which leaves the host name as the mismatch: the
    // certificate is for "other.invalid" while the url uses the localhost form.
    cases.back().db->SetTransport(Http::TTransport{otherHost.CAFile(), ""});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TErrors errors;
        errors.Attach(*c.db);
        auto object = c.db->Get("x", true);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->Count(), 0u);
        auto array = c.db->Get("x", true, true);
        ASSERT_TRUE(array);
        EXPECT_EQ(array->Count(), 0u);
        // With a model name the empty object still makes an envelope, with its defaults.
        auto envelope = c.db->Get("x", "Produtos");
        ASSERT_TRUE(envelope);
        EXPECT_TRUE(envelope->Success());
        EXPECT_EQ(envelope->Code(), 200);
        // Without one, the missing "datatype" is a second failure.
        EXPECT_EQ(c.db->Get("x", std::string()), nullptr);
        bool ok = true;
        EXPECT_EQ(c.db->Delete("x", ok), nullptr);
        EXPECT_FALSE(ok);
        // Five exchanges give six events: one each for the object, the array, the "Produtos"
        // envelope and the delete, and two for the call with an empty model name, which fails once
        // in the exchange and once more over "datatype".
        ASSERT_EQ(errors.classes.size(), 6u);
        // Only the first event is compared with the expected class, since the list also holds the
        // "datatype" failure, which is not a connection error.
        EXPECT_EQ(errors.classes.front(), c.errorClass);
        EXPECT_EQ(c.db->LastMessage(), "");
    }
}

TEST(Verbs, ReplyShapes) {
    TTestServer server;
    auto db = ClientOf(server);
    TErrors errors;
    errors.Attach(*db);
    // Not JSON: no object in the object form.
    server.Enqueue(TScriptedReply::Text(200, "<html>down</html>", "text/html"));
    // The caller gets null here and not the empty object, and no event is raised; LastMessage
    // still holds the page for diagnosis.
    EXPECT_EQ(db->Get("x", true), nullptr);
    EXPECT_EQ(db->LastMessage(), "<html>down</html>");
    // Array form: "{}" gives an empty array; "data" gives an independent copy.
    server.Enqueue(TScriptedReply::Json(200, "{}"));
    EXPECT_EQ(db->Get("x", false, false)->Count(), 0u);
    server.Enqueue(TScriptedReply::Json(200, Envelope2));
    auto array = db->Get("x", true, true);
    ASSERT_EQ(array->Count(), 2u);
    EXPECT_EQ(array->ToJSON(), R"([{"id":1},{"id":2}])");
    // Array form without a "data" array fails to the caller, not through OnError.
    server.Enqueue(TScriptedReply::Json(200, R"({"success":true,"status":200,"count":0})"));
    EXPECT_THROW(db->Get("x", true, true), Sys::Exception);
    // A reply that is JSON but no object: a failure reported by the verb, the empty object back.
    server.Enqueue(TScriptedReply::Json(200, "[1]"));
    auto fallback = db->Get("x", true);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->Count(), 0u);
    // The single event belongs to the "[1]" reply. Neither the HTML page nor the reply without
    // "data" added one, so a caller cannot rely on OnError to hear of those.
    EXPECT_EQ(errors.classes.size(), 1u);
    // Charsets: UTF-8 decoded, none read as ISO-8859-1, then folded.
    server.Enqueue(TScriptedReply::Text(
        200, "{\"success\":true,\"status\":200,\"count\":0,\"n\":\"\xC3\xA7\"}",
        "application/json; charset=utf-8"));
    // Folding applies to the parsed values: "ç" reads back as "c", while LastMessage below keeps
    // the accent.
    EXPECT_EQ(db->Get("x", true)->GetValue("n")->Value(), "c");
    EXPECT_EQ(db->LastMessage(),
              "{\"success\":true,\"status\":200,\"count\":0,\"n\":\"\xC3\xA7\"}");
    server.Enqueue(TScriptedReply::Text(
        200, "{\"success\":true,\"status\":200,\"count\":0,\"n\":\"\xE7\"}", "application/json"));
    // The byte E7 is "ç" in ISO-8859-1, so the value folds to the same "c" as before, and
    // LastMessage holds it converted to UTF-8 as C3 A7.
    EXPECT_EQ(db->Get("x", true)->GetValue("n")->Value(), "c");
    EXPECT_EQ(db->LastMessage(),
              "{\"success\":true,\"status\":200,\"count\":0,\"n\":\"\xC3\xA7\"}");
}

TEST(Verbs, WritesSendTheirBodiesAndShapeTheirResults) {
    TTestServer server;
    auto db = ClientOf(server);
    TErrors errors;
    errors.Attach(*db);
    const std::string written =
        R"({"success":true,"status":201,"count":1,"code":201,"datatype":"produtos"})";

    Kelvoro::TRequest request;
    request.SetMessage("novo");
    // A bare TModel has no members to write, so it appears as "{}" in the expected body even
    // though "id" is in the list of names.
    request.Data().push_back(std::make_unique<Kelvoro::TModel>());
    server.Enqueue(TScriptedReply::Json(201, written));
    auto envelope = db->Post("standard/loja/produtos", request, {"id"});
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->Code(), 201);
    EXPECT_EQ(envelope->DataType(), "produtos");
    EXPECT_EQ(server.LastRequest().Body, R"({"message":"novo","data":[{}]})");
    EXPECT_EQ(server.LastRequest().Method, "POST");

    for (const char* method : {"PATCH", "PUT", "DELETE"}) {
        server.Enqueue(TScriptedReply::Json(200, written));
        std::unique_ptr<Kelvoro::TController> result;
        // The envelope forms of the verbs are separate methods, so the loop picks one by name. The
        // method is part of the hashed text, hence the digest check for each verb.
        if (std::string(method) == "PATCH") result = db->Patch("r", request, {});
        if (std::string(method) == "PUT") result = db->Put("r", request, {});
        if (std::string(method) == "DELETE") result = db->Delete("r");
        ASSERT_TRUE(result) << method;
        EXPECT_EQ(server.LastRequest().Method, method);
        EXPECT_TRUE(TestSupport::CheckDigest(server.LastRequest().Header("Authorization"), method,
                                             "r", "ana", Http::ServiceRealm, "s3cr3t"));
    }

    // Yes/no form: the text body is folded and rewritten; blank text sends zero bytes.
    bool ok = false;
    server.Enqueue(TScriptedReply::Json(200, R"({"success":"true","status":200,"count":1})"));
    auto reply = db->Patch("r", " {\"data\":[{\"a\":\"\xC3\xA3\"}]} ", ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(reply);
    EXPECT_EQ(server.LastRequest().Body, R"({"data":[{"a":"a"}]})");
    server.Enqueue(TScriptedReply::Json(200, R"({"success":"True","status":200,"count":1})"));
    // ok is still true from the Patch before, so the false that follows shows that Post overwrote
    // it.
    db->Post("r", " \r\n ", ok);
    EXPECT_FALSE(ok);  // only the exact text "true" accepts
    EXPECT_EQ(server.LastRequest().Body, "");
    // A reply that says no is an answer and not a failure: "True" turned ok to false without
    // raising an event.
    EXPECT_TRUE(errors.classes.empty());

    // 204 with no body: no envelope (missing "datatype"), but an empty object for yes/no.
    server.Enqueue(TScriptedReply::Text(204, "", ""));
    EXPECT_EQ(db->Delete("r"), nullptr);
    EXPECT_EQ(errors.classes.size(), 1u);
    server.Enqueue(TScriptedReply::Text(204, "", ""));
    // Set again so that the false below is the verb's doing: an empty object has no "success" to
    // accept. The event count stays at one, as the yes/no form does not need a "datatype".
    ok = true;
    auto empty = db->Delete("r", ok);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Count(), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors.classes.size(), 1u);

    // A body that is no request fails before anything is sent, to the caller.
    const size_t sent = server.RequestCount();
    ok = true;
    EXPECT_THROW(db->Post("r", "[1]", ok), Sys::Exception);
    // Unchanged, because the body is checked before the result flag is touched. After such an
    // exception the flag says nothing about the call.
    EXPECT_TRUE(ok);
    EXPECT_EQ(server.RequestCount(), sent);
}

TEST(Verbs, RedirectsAreFollowedBeforeTheStatusIsJudged) {
    TTestServer server;
    server.SetHandler([](const TestSupport::TReceivedRequest& r) {
        // The new path does not contain "old", so the second request gets the 200 reply and the
        // redirect cannot loop.
        if (r.Path.find("old") != std::string::npos)
            return TScriptedReply::Redirect(302, "/kelvoro/v2/mirdeva/new");
        return TScriptedReply::Json(200,
                                    R"({"success":true,"status":200,"count":0,"message":"moved"})");
    });
    auto db = ClientOf(server);
    auto reply = db->Get("old", true);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetValue("message")->Value(), "moved");
}

// Failures of the transport's own rules reach OnError like any failed exchange, and the verb
// answers with its fallback.
TEST(Verbs, OversizedRepliesAndInsecureRedirectsFailTheExchange) {
    TTestServer server;
    server.SetHandler([&server](const TestSupport::TReceivedRequest& r) {
        // Leads from HTTPS to plain HTTP. A 307 keeps the method and body, so following it would
        // send the POST's data unencrypted.
        if (r.Path.find("plain") != std::string::npos)
            return TScriptedReply::Redirect(
                307, "http://127.0.0.1:" + std::to_string(server.Port()) + "/kelvoro/v2/mirdeva/x");
        return TScriptedReply::Json(200, Envelope2);
    });
    auto db = ClientOf(server);
    // The third value limits the reply's size. Envelope2 is 103 bytes long, so a limit of 64 makes
    // the exchange fail although the status is 200.
    db->SetTransport(Http::TTransport{server.CAFile(), "", 64});
    TErrors errors;
    errors.Attach(*db);
    auto reply = db->Get("large", true);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Count(), 0u);  // a new empty object
    // Takes the small limit away again, so that the next failure can come from the redirect alone.
    db->SetTransport(Http::TTransport{server.CAFile(), ""});
    bool result = true;
    EXPECT_EQ(db->Post("plain", R"({"data":[{"a":1}]})", result), nullptr);
    EXPECT_FALSE(result);
    EXPECT_EQ(errors.classes,
              (std::vector<std::string>{"EHttpProtocolError", "EHttpTransportError"}));
    EXPECT_EQ(db->LastMessage(), "");
}

TEST(Verbs, OptionsFamilies) {
    TTestServer server;
    server.SetHandler([](const auto&) { return TScriptedReply::Json(200, Envelope2); });
    auto db = ClientOf(server);
    EXPECT_TRUE(db->Options("r", true));
    EXPECT_EQ(db->Options("r", true, true)->Count(), 2u);
    // An empty model name is enough here because the reply names its own "datatype"; after a
    // failed exchange the same kind of call gives null.
    auto envelope = db->Options("r", "");
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->Data().size(), 2u);
    EXPECT_EQ(server.LastRequest().Method, "OPTIONS");
}
