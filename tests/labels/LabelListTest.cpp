// The label list without widgets: the product view's stored definition, the look-up against
// the loopback test server, and the rows it adds to the print list.
#include <gtest/gtest.h>

#include "Kelvoro.Connection.h"
#include "TestServer.h"
#include "ULabelList.h"
#include "http/Http.h"
#include "text/Exception.h"

namespace {

using TestSupport::TScriptedReply;

// Wraps `records`, the inside of the `produtos` array, in the service's success envelope. The text
// is pasted in unescaped, so it must already be valid JSON objects, and `count` stays 1 whatever
// is passed.
std::string Reply(const std::string& records) {
    return R"({"success":true,"status":200,"count":1,"data":{"produtos":[)" + records + "]}}";
}

// GoogleTest builds a new fixture for each test, so the request count, the connection state and
// the print list start afresh every time. FList is built from FConnection before SetUp fills in
// the URL and the user, so it has to see those later changes through the connection itself.
class LabelList : public ::testing::Test {
protected:
    void SetUp() override {
        FConnection.SetTransport(Http::TTransport{FServer.CAFile(), ""});
        FConnection.SetURL(FServer.BaseURL() + "/kelvoro/v2/mirdeva");
        FConnection.SetAuthUser("operador");
        FConnection.SetAuthPassword("segredo");
        FConnection.SetConnected(false);  // all four set: sends nothing
    }

    // The order of these members matters: FList is given FConnection, so it is declared after it
    // and destroyed before it, and the server outlives both.
    TestSupport::TTestServer FServer;
    Kelvoro::TKelvoroConnection FConnection;
    Quorvel::TLabelList FList{FConnection};
};

TEST_F(LabelList, StoredViewAndPrintList) {
    Kelvoro::TKelvoroView& view = FList.ProductView();
    EXPECT_EQ(view.Connection(), &FConnection);
    EXPECT_EQ(view.ModelResponse(), "produtos");
    EXPECT_TRUE(view.QueryParams().empty());
    EXPECT_TRUE(view.Active());
    EXPECT_TRUE(FList.PrintList().Active());
    // Fatal on a wrong count, because the lines below index into the parameters.
    ASSERT_EQ(view.Params().Count(), 4);
    EXPECT_EQ(view.Params().Items(0).Name(), "route");
    EXPECT_EQ(view.Params().Items(0).DataType(), Data::TFieldType::WideString);
    EXPECT_EQ(view.Route(), "standard/loja01/produtos/42") << "the stored design-time values";

    std::vector<std::string> fields;
    for (int i = 0; i < view.FieldCount(); ++i) fields.push_back(view.Fields(i).FieldName());
    // Compared as a whole list, so a field moved, added or renamed in the stored view fails here.
    EXPECT_EQ(fields,
              (std::vector<std::string>{"id", "nome", "tipo", "cor", "fabricante", "filo", "ean",
                                        "ncm", "site", "unidade", "sincronizado",
                                        "codigoReferencia", "preco", "custoSaida", "estoque"}));
    EXPECT_EQ(view.FieldByName("ean").Size(), 0) << "kept whole, however long";
    EXPECT_EQ(view.FieldByName("preco").DataType(), Data::TFieldType::Float);

    const Data::TFDMemTable& list = FList.PrintList();
    ASSERT_EQ(list.FieldCount(), 8);
    EXPECT_EQ(list.Fields(0).DataType(), Data::TFieldType::Integer);
    // ean and preco come last, for the layouts that print them.
    EXPECT_EQ(list.Fields(6).FieldName(), "ean");
    EXPECT_EQ(list.Fields(6).Size(), 0);
    EXPECT_EQ(list.Fields(7).FieldName(), "preco");
    EXPECT_EQ(list.Fields(7).DataType(), Data::TFieldType::Float);
    // These two sizes are the lengths LongTextsAreCutToTheirFields sees texts cut to: VERDE
    // becomes VER, and a joined text of 61 characters loses its last one.
    EXPECT_EQ(list.FieldByName("cor").Size(), 3);
    EXPECT_EQ(list.FieldByName("nomeFabricante").Size(), 60);
    EXPECT_EQ(FServer.RequestCount(), 0u);
}

TEST_F(LabelList, LookUpFillsTheRouteAndAddsTheProduct) {
    // The handler answers every request alike, so the handshake gets this product reply too and
    // takes it as a success.
    FServer.SetHandler([](const TestSupport::TReceivedRequest&) {
        return TScriptedReply::Json(200,
                                    Reply(R"({"id":3030018,"nome":"BOLA","tipo":"BRINQUEDO",)"
                                          R"("cor":"AZ","fabricante":"ACME","ean":"7891234567895",)"
                                          R"("preco":1234.5})"));
    });
    // The store is given as Loja01 but must reach the path as loja01, and 3030018 must replace the
    // stored 42.
    const std::optional<Quorvel::TProduct> found = FList.LookUp("Loja01", "3030018");
    ASSERT_TRUE(found);
    // The first request is the handshake the view makes for a connection not yet connected.
    EXPECT_EQ(FServer.LastRequest().Path, "/kelvoro/v2/mirdeva/standard/loja01/produtos/3030018");
    EXPECT_EQ(found->Codigo, 3030018);
    EXPECT_EQ(found->Nome, "BOLA");
    EXPECT_EQ(found->Tipo, "BRINQUEDO");
    EXPECT_EQ(found->Cor, "AZ");
    EXPECT_EQ(found->Fabricante, "ACME");
    EXPECT_EQ(found->Ean, "7891234567895");
    // 1234.5 has an exact binary form, so it can be compared without a tolerance.
    EXPECT_EQ(found->Preco, 1234.5);
    EXPECT_EQ(FList.PrintList().RecordCount(), 0) << "finding is not adding";
    FList.Add(*found);
    FList.Add(*found);  // the same product twice makes two rows

    const Data::TFDMemTable& list = FList.PrintList();
    ASSERT_EQ(list.RecordCount(), 2);
    // RecNo counts from 1, so 2 is the second of two rows. The FieldByName checks below read that
    // current row.
    EXPECT_EQ(list.RecNo(), 2) << "the new row is current, at the end";
    EXPECT_EQ(list.CellText(0, 0), "3030018");
    EXPECT_EQ(list.FieldByName("nomeFabricante").AsString(), "BOLA ACME");
    EXPECT_EQ(list.FieldByName("tipo").AsString(), "BRINQUEDO");
    EXPECT_EQ(list.FieldByName("ean").AsString(), "7891234567895");
    EXPECT_EQ(list.FieldByName("preco").AsString(), "1234.5");
}

TEST_F(LabelList, LongTextsAreCutToTheirFields) {
    const std::string nome30(30, 'N');
    const std::string fabricante30(30, 'F');
    // The handler keeps references to this test's strings while the server lives on in the
    // fixture, so requests may come only while the test body runs.
    FServer.SetHandler([&](const TestSupport::TReceivedRequest&) {
        return TScriptedReply::Json(
            200, Reply(R"({"id":1,"nome":")" + nome30 + "XYZ" +
                       R"(","cor":"VERDE","fabricante":")" + fabricante30 + R"("})"));
    });
    const std::optional<Quorvel::TProduct> found = FList.LookUp("loja", "1");
    ASSERT_TRUE(found);
    FList.Add(*found);
    const Data::TFDMemTable& list = FList.PrintList();
    // 33 characters were sent and XYZ is gone. The joined text below lacks XYZ as well, so it is
    // made from the name already cut to 30.
    EXPECT_EQ(list.FieldByName("nome").AsString(), nome30);
    EXPECT_EQ(list.FieldByName("cor").AsString(), "VER");
    // 30 + 1 + 30 characters joined, the first 60 kept.
    EXPECT_EQ(list.FieldByName("nomeFabricante").AsString(), nome30 + " " + std::string(29, 'F'));
    EXPECT_TRUE(list.FieldByName("tipo").AsString().empty()) << "a member the reply lacks";
    EXPECT_TRUE(list.FieldByName("preco").IsNull()) << "no price given, none kept";
}

TEST_F(LabelList, ACodeThatIsNoIntegerRaisesBeforeAnythingIsSent) {
    // A trailing letter, no digits at all, digits only but beyond the 32-bit maximum of
    // 2147483647, and a decimal fraction.
    for (const char* code : {"12a", "", "99999999999", "1.5"}) {
        SCOPED_TRACE(code);
        try {
            FList.LookUp("loja01", code);
            // Records the failure without leaving the loop, so the remaining codes are still
            // tried.
            ADD_FAILURE() << "no error";
        } catch (const Sys::EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(code) + "' is not a valid integer value");
        }
        // The parameters are reset already; the sample code is gone.
        EXPECT_TRUE(FList.ProductView().Params().ParamByName("id").IsNull());
    }
    // Zero also rules out a handshake: the code is converted before the connection is used.
    EXPECT_EQ(FServer.RequestCount(), 0u);
}

TEST_F(LabelList, AFailedLookUpFindsNothingInsteadOfThePreviousProduct) {
    // Replies are taken in the order queued. Only the first look-up is given a handshake reply;
    // each later one gets a single reply.
    FServer.Enqueue(TScriptedReply::Json(200, R"({"success":true,"message":"ok"})"));  // handshake
    FServer.Enqueue(TScriptedReply::Json(200, Reply(R"({"id":5,"nome":"BOLA"})")));
    ASSERT_TRUE(FList.LookUp("loja01", "5"));

    // The same code is asked again on purpose: a record left from the look-up that succeeded would
    // match it and pass for a find.
    FServer.Enqueue(TScriptedReply::Json(500, R"({"success":false})"));
    EXPECT_FALSE(FList.LookUp("loja01", "5"));
    FServer.Enqueue(TScriptedReply::Drop());
    EXPECT_FALSE(FList.LookUp("loja01", "5"));
    // The view itself must be empty too, not just the returned result.
    EXPECT_EQ(FList.ProductView().RecordCount(), 0);
}

}  // namespace
