// The window's labels beyond the two stored layouts: several labels of one code at once, the
// layouts the module's configuration names for the buttons, and barcodes left out of a print.
#include <fstream>
#include <utility>

#include "WindowFixture.h"

namespace WindowTest {
namespace {

using Quorvel::TBoxKind;

// A product whose EAN-13 is the given text.
std::string ProductWithEan(int id, const std::string& ean) {
    return R"({"success":true,"status":200,"count":1,"message":"","datatype":"produtos",)"
           R"("data":{"produtos":[{"id":)" +
           std::to_string(id) + R"(,"nome":"CAIXA","ean":")" + ean + R"(","preco":3}]}})";
}

class TLabelsTest : public TWindowTest {
protected:
    // Adds `text` to the module's configuration file.
    void Configure(const std::string& text) {
        std::ofstream(FDir + "/Quorvel.ini", std::ios::app) << text;
    }
};

TEST_F(TLabelsTest, CodeTimesNAddsNRowsAfterOneLookUpAndOneQuestion) {
    OpenWindow();
    ServeProduct("loja01", "42", {{42, "BOLA", "BRINQUEDO", "AZ", "ACME"}});
    LookUp("42*3", QMessageBox::Yes);
    EXPECT_EQ(LookUpRequests(), 1);
    EXPECT_EQ(Asked(), std::vector<QString>{"Deseja adicionar 3 etiquetas desse produto?"});
    ASSERT_EQ(PrintList().RecordCount(), 3);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(PrintList().CellText(row, 0), "42");
    EXPECT_EQ(Code().text(), "");

    // One label asks as a plain code does; No adds none of them.
    LookUp("42*1", QMessageBox::Yes);
    LookUp("42*999", QMessageBox::No);
    EXPECT_EQ(Asked().at(1), "Deseja adicionar esse produto?");
    EXPECT_EQ(Asked().at(2), "Deseja adicionar 999 etiquetas desse produto?");
    EXPECT_EQ(PrintList().RecordCount(), 4);
    EXPECT_EQ(LookUpRequests(), 3);
}

TEST_F(TLabelsTest, CopiesOutsideOneTo999AreAnErrorAndSendNothing) {
    OpenWindow();
    const QString notANumber = QStringLiteral("must be a whole number of at least 1");
    const QString overTheBound = QStringLiteral("must be at most 999.");
    // A count past the range of a number is over the bound as well, not a wrapped count.
    const std::pair<const char*, QString> cases[] = {
        {"42*0", notANumber},  {"42*", notANumber},       {"42*x", notANumber},
        {"42*-2", notANumber}, {"42*1000", overTheBound}, {"42*99999999999", overTheBound}};
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        FBoxes.clear();
        LookUp(QString::fromLatin1(text));
        ASSERT_EQ(FBoxes.size(), 1U);
        EXPECT_EQ(FBoxes[0].Kind, TBoxKind::Error);
        EXPECT_TRUE(FBoxes[0].Text.startsWith(
            QStringLiteral("the label count in '%1' ").arg(QLatin1String(text))))
            << FBoxes[0].Text.toStdString();
        EXPECT_TRUE(FBoxes[0].Text.contains(message)) << FBoxes[0].Text.toStdString();
        EXPECT_EQ(Code().text(), QLatin1String(text)) << "the box keeps what was typed";
    }
    EXPECT_EQ(LookUpRequests(), 0);
    EXPECT_EQ(PrintList().RecordCount(), 0);
}

TEST_F(TLabelsTest, ButtonsPrintTheLayoutsTheConfigurationNames) {
    std::ofstream(FDir + "/minha.json") << R"({"format": 1, "name": "Minha",
        "page": {"name": "P", "width": 100, "height": 150, "margins": {}},
        "bands": [{"name": "D", "kind": "detailData", "dataSet": "frxDBDataset1", "height": 50,
                   "objects": [{"name": "N", "type": "memo", "text": "[frxDBDataset1.\"nome\"]",
                                "left": 0, "top": 0, "width": 300, "height": 40,
                                "font": {"family": "Arial", "size": 20}}]}]})";
    Configure("[Labels]\nGrande=gondola\nPequeno=minha.json\n");
    OpenWindow();
    EXPECT_EQ(PreviewTitle("btGrande"), "frGondola");
    EXPECT_EQ(PreviewTitle("btPequeno"), "Minha");  // found beside the configuration
    EXPECT_TRUE(FBoxes.empty()) << (FBoxes.empty() ? "" : FBoxes[0].Text.toStdString());

    // A file that fails is shown in an error box naming it, and no preview opens.
    std::ofstream(FDir + "/minha.json") << R"({"format": 1, "name": "Minha", "page": })";
    EXPECT_EQ(PreviewTitle("btPequeno"), "");
    ASSERT_EQ(FBoxes.size(), 1U);
    EXPECT_EQ(FBoxes[0].Kind, TBoxKind::Error);
    EXPECT_TRUE(FBoxes[0].Text.startsWith(QString::fromStdString(FDir + "/minha.json: layout is "
                                                                        "not valid JSON")))
        << FBoxes[0].Text.toStdString();
}

TEST_F(TLabelsTest, BarcodesLeftOutAreSaidOnceAPrintBeforeThePreview) {
    Configure("[Labels]\nGrande=gondola\n");
    OpenWindow();
    FServer->SetHandler([](const TestSupport::TReceivedRequest& request) {
        const bool bad = request.Path.find("/produtos/7") != std::string::npos;
        return TestSupport::TScriptedReply::Json(
            200, ProductWithEan(bad ? 7 : 8, bad ? "789123" : "7891234567895"));
    });
    LookUp("8", QMessageBox::Yes);
    LookUp("7*2", QMessageBox::Yes);
    ASSERT_EQ(PrintList().RecordCount(), 3);
    FBoxes.clear();
    EXPECT_EQ(PreviewTitle("btGrande"), "frGondola");
    ASSERT_EQ(FBoxes.size(), 1U);
    EXPECT_EQ(FBoxes[0].Kind, TBoxKind::Notice);
    EXPECT_EQ(FBoxes[0].Text,
              "label 2 (product 7): barcode 'EAN' left out: EAN-13 value '789123' has 6 digits, "
              "not 13.\n"
              "label 3 (product 7): barcode 'EAN' left out: EAN-13 value '789123' has 6 digits, "
              "not 13.");
    // The stored layouts print no barcode and say nothing.
    FBoxes.clear();
    EXPECT_EQ(PreviewTitle("btPequeno"), "frPequeno");
    EXPECT_TRUE(FBoxes.empty());
}

}  // namespace
}  // namespace WindowTest
