// The Kelvoro client against the real mirdeva binary: the handshake, a look-up through the
// product view, the write verbs, and a refused password.
#include <filesystem>

#include <gtest/gtest.h>

#include "Certificates.h"
#include "Kelvoro.Connection.h"
#include "Kelvoro.View.h"
#include "MirdevaProcess.h"
#include "ULabelList.h"
#include "http/ServiceRealm.h"

namespace {

const std::string kBinary = MIRDEVA_BINARY;

class ClientAgainstService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new std::string(TestSupport::TempDir("mirdeva-client"));
        pki = new TestSupport::TPki(TestSupport::MakePki(*dir + "/pki"));
        const std::string data = *dir + "/data";
        ASSERT_EQ(
            MirdevaTest::MakeCatalogue({.dataDir = data, .user = "ana", .password = "pw-ana"}), "");
        server = new MirdevaTest::Server();
        server->Start({kBinary, "serve", "--data", data, "--listen", "127.0.0.1:0", "--cert",
                       pki->CertFile, "--key", pki->KeyFile});
        Http::SetDefaultTransport(Http::TTransport{pki->CAFile, ""});
    }
    static void TearDownTestSuite() {
        delete server;
        std::filesystem::remove_all(*dir);
        delete pki;
        delete dir;
    }
    static std::string URL() {
        return "https://localhost:" + std::to_string(server->Port()) + "/kelvoro/v2/mirdeva";
    }

    // Only stores the settings; the handshake runs when the caller sets Connected.
    static void Configure(Kelvoro::TKelvoroConnection& c, const std::string& password = "pw-ana") {
        c.SetURL(URL());
        c.SetAuthUser("ana");
        c.SetAuthPassword(password);
    }

    static inline std::string* dir = nullptr;
    static inline TestSupport::TPki* pki = nullptr;
    static inline MirdevaTest::Server* server = nullptr;
};

}  // namespace

TEST_F(ClientAgainstService, HandshakeConnectsWithDigestAndWithBasic) {
    Kelvoro::TKelvoroConnection c;
    Configure(c);
    c.SetConnected(true);
    EXPECT_TRUE(c.Connected());
    EXPECT_NE(c.Message().find("mirdeva"), std::string::npos) << c.Message();
    // A second handshake of a new client, right after the first, is not taken for a replay.
    c.SetConnected(true);
    EXPECT_TRUE(c.Connected());

    Kelvoro::TDB basic(URL(), "ana", "pw-ana", Http::ServiceRealm);
    basic.SetBasicAuthorization(true);
    auto reply = basic.Get("/", true);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetValue("success")->Value(), "true");
}

TEST_F(ClientAgainstService, WrongPasswordDoesNotConnect) {
    Kelvoro::TKelvoroConnection c;
    Configure(c, "wrong");
    // A refusal is not expected to throw: it shows in Connected() and in the last message.
    c.SetConnected(true);
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.DB()->LastMessage().find("\"status\":401") != std::string::npos, true)
        << c.DB()->LastMessage();
}

TEST_F(ClientAgainstService, LookUpThroughTheProductView) {
    Kelvoro::TKelvoroConnection c;
    Configure(c);
    Kelvoro::TKelvoroView view;
    view.SetConnection(&c);
    // The view gets its definition before the "id" parameter is looked up by name.
    Quorvel::DefineProductView(view);
    view.Params().ParamByName("id").SetAsInteger(42);
    view.Reload();
    ASSERT_EQ(view.RecordCount(), 1);
    EXPECT_EQ(view.FieldByName("id").AsInteger(), 42);
    // Accents travel escaped and arrive intact.
    EXPECT_EQ(view.FieldByName("nome").AsString(),
              "Bandeja T\xC3\xA9rmica M\xC3\xA9"
              "dia 2 L");
    // This literal needs no split: "s", "o" and the space are not hex digits. The "d" of "dia"
    // above is one, and would be read as part of the \xA9 escape.
    EXPECT_EQ(view.FieldByName("fabricante").AsString(), "Pl\xC3\xA1sticos S\xC3\xA3o Jo\xC3\xA3o");
    EXPECT_DOUBLE_EQ(view.FieldByName("preco").AsFloat(), 12.5);

    // An unknown id is a 404 envelope: the view keeps its rows.
    view.Params().ParamByName("id").SetAsInteger(99999);
    view.Reload();
    EXPECT_EQ(view.RecordCount(), 1);
}

TEST_F(ClientAgainstService, WriteVerbs) {
    Kelvoro::TDB db(URL(), "ana", "pw-ana", Http::ServiceRealm);
    std::string errors;
    db.SetOnError([&](Kelvoro::TDB&, const std::string& c, const std::string& m) {
        errors += c + ": " + m + "\n";
    });
    const std::string record =
        R"({"id":777,"nome":"Pote Herm\u00E9tico","tipo":"Pote","cor":"AZ","fabricante":"ACME","filo":"S",)"
        R"("ean":"7891000007779","ncm":"39241000","site":"N","unidade":"UN","sincronizado":"S",)"
        R"("codigoReferencia":7770,"preco":3.25,"custoSaida":2.10,"estoque":5})";
    bool ok = false;
    auto posted =
        db.Post("standard/loja01/produtos", R"({"message":"novo","data":[)" + record + "]}", ok);
    EXPECT_TRUE(ok) << db.LastMessage() << errors;

    auto read = db.Get("standard/loja01/produtos/777", "produtos");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->Success());

    ok = false;
    db.Patch("standard/loja01/produtos", R"({"message":"","data":[{"id":777,"estoque":9}]})", ok);
    EXPECT_TRUE(ok) << db.LastMessage() << errors;
    auto options = db.Options("standard/loja01/produtos", true);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->GetValue("success")->Value(), "true");

    auto deleted = db.Delete("standard/loja01/produtos/777");
    ASSERT_TRUE(deleted) << db.LastMessage() << errors;
    EXPECT_TRUE(deleted->Success());
    auto gone = db.Get("standard/loja01/produtos/777", true);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->GetValue("status")->Value(), "404");
    EXPECT_EQ(errors, "");
}
