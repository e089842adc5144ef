// Barcodes and the shelf-edge sheet: symbols read back from real PDFs with a barcode reader,
// values that cannot be encoded, prices in reais, and the output's calibration offset.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include "Fixtures.h"

namespace {

using Report::PxPerMm;
using Report::TPreparedReport;

// A print-list row with the fields a shelf label prints.
struct TShelfLabel {
    std::string nome, ean, preco;
};

// A valid EAN-13 for each i: the prefix 789, i in nine digits, then the check digit.
std::string Ean(int i) {
    std::string code = "789" + std::string(9 - std::to_string(i).size(), '0') + std::to_string(i);
    int sum = 0;
    for (std::size_t d = 0; d < code.size(); ++d) sum += (code[d] - '0') * (d % 2 ? 3 : 1);
    return code + char('0' + (10 - sum % 10) % 10);
}

std::vector<TShelfLabel> Numbered(int count) {
    std::vector<TShelfLabel> out;
    for (int i = 1; i <= count; ++i)
        out.push_back({"PRODUTO " + std::to_string(i), Ean(i), std::to_string(i) + ".9"});
    return out;
}

std::unique_ptr<Report::TMemoryDataSet> ShelfList(const std::vector<TShelfLabel>& labels) {
    auto data = std::make_unique<Report::TMemoryDataSet>(
        "frxDBDataset1", std::vector<std::string>{"codigo", "nome", "tipo", "cor", "fabricante",
                                                  "nomeFabricante", "ean", "preco"});
    int codigo = 3030000;
    for (const TShelfLabel& l : labels)
        data->AddRow({std::to_string(++codigo), l.nome, "TIPO", "AZ", "ACME", l.nome + " ACME",
                      l.ean, l.preco});
    return data;
}

std::vector<std::string> Eans(const std::vector<TShelfLabel>& labels, std::size_t from,
                              std::size_t to) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < to && i < labels.size(); ++i)
        out.push_back("EAN-13:" + labels[i].ean);
    std::sort(out.begin(), out.end());
    return out;
}

// The placed objects of one layout object (by name) on a page, in placing order.
std::vector<const Report::TPlacedObject*> Placed(const TPreparedReport& r, std::size_t page,
                                                 const char* name) {
    std::vector<const Report::TPlacedObject*> out;
    for (const Report::TPlacedObject& o : r.pages.at(page).objects)
        if (r.Source(o).name == name) out.push_back(&o);
    return out;
}

// The texts of the first page's lines, as poppler reads them.
std::vector<std::string> LineTexts(const QString& pdf) {
    const std::vector<Fixture::TPdfPage> pages = Fixture::ReadPdf(pdf);
    std::vector<std::string> out;
    for (const Fixture::TPdfLine& l : pages.at(0).lines) out.push_back(l.text.toStdString());
    return out;
}

TEST(Ean13, ProblemsSayWhatIsWrong) {
    struct TCase {
        const char* value;
        const char* problem;  // a part of the message; empty: a sound code
    };
    const std::vector<TCase> cases{
        {"7891234567895", ""},
        {"0000000000000", ""},                              // check digit 0
        {"7891234567890", "has the check digit 0, not 5"},  // one digit off
        {"789123456789", "has 12 digits, not 13"},          // the check digit left off
        {"78912345678950", "has 14 digits, not 13"},        //
        {"7891234 67895", "holds characters other than digits"},
        {"", "no EAN-13 value"},  // a product without one
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string problem = Report::Ean13Problem(c.value);
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

TEST(FormatNumber, PricesInReais) {
    const Report::TNumberFormat reais{2, QStringLiteral(","), QStringLiteral(".")};
    struct TCase {
        const char* value;
        const char* printed;
    };
    const std::vector<TCase> cases{
        {"12.9", "12,90"},
        {"0", "0,00"},
        {"999", "999,00"},                // no separator below a thousand
        {"1234.5", "1.234,50"},           //
        {"1234567.891", "1.234.567,89"},  // two groups, rounded down
        {"999.999", "1.000,00"},          // rounding carries into a new group
        {"-1234.5", "-1.234,50"},         //
        {"-0.001", "0,00"},               // no sign on a value that rounds to zero
        {"1e3", "1.000,00"},              // exponent form, as a float field may give it
        // Rounded half up from the decimal text, not from the binary double nearest to it.
        {"2.675", "2,68"},
        {"1.005", "1,01"},
        {"12.345", "12,35"},
        {"-2.675", "-2,68"},
        {"9.995", "10,00"},
        {"0.005", "0,01"},
        {"2.6749", "2,67"},
        {"5e-3", "0,01"},
        {"1.2345e2", "123,45"},
        {"0e999999", "0,00"},  // zero, whatever its exponent
        {"", ""},              // an empty field prints empty
        {"12,90", "12,90"},    // text that is no number prints unchanged
        {"12.9 kg", "12.9 kg"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Report::FormatNumber(c.value, reais).toStdString(), c.printed);
    }
}

TEST(Gondola, TwentyOneLabelsToAPageInTheSheetsPlaces) {
    const Report::TLayout layout = Fixture::Layout("frGondola");
    struct TCase {
        int labels;
        std::vector<int> perPage;
    };
    for (const TCase& c : {TCase{1, {1}}, TCase{21, {21}}, TCase{22, {21, 1}}}) {
        SCOPED_TRACE(c.labels);
        auto data = ShelfList(Numbered(c.labels));
        const TPreparedReport r = Report::Prepare(layout, *data);
        std::vector<int> perPage;
        for (std::size_t p = 0; p < r.pages.size(); ++p)
            perPage.push_back(static_cast<int>(Placed(r, p, "EAN").size()));
        EXPECT_EQ(perPage, c.perPage);
        EXPECT_TRUE(r.warnings.empty()) << (r.warnings.empty() ? "" : r.warnings[0]);
    }
    // The sheet: 3 columns of 63.5 mm with 2.5 mm between them from 7.2 mm, 7 rows of 38.1 mm
    // from 15.15 mm. The name's box starts 2 mm into its label, 1.5 mm down.
    auto data = ShelfList(Numbered(22));
    const TPreparedReport r = Report::Prepare(layout, *data);
    const auto names = Placed(r, 0, "Nome");
    ASSERT_EQ(names.size(), 21U);
    struct TPlace {
        std::size_t page, index;
        int column, row;
    };
    for (const TPlace& p : {TPlace{0, 0, 0, 0}, TPlace{0, 2, 2, 0}, TPlace{0, 3, 0, 1},
                            TPlace{0, 20, 2, 6}, TPlace{1, 0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(p.page) + "/" + std::to_string(p.index));
        const QRectF box = Placed(r, p.page, "Nome").at(p.index)->box;
        EXPECT_NEAR(box.left() / PxPerMm, 7.2 + p.column * (63.5 + 2.5) + 2.0, 0.01);
        EXPECT_NEAR(box.top() / PxPerMm, 15.15 + p.row * 38.1 + 1.5, 0.01);
    }
    // The last row of labels ends on the sheet's bottom margin, inside the page.
    const QRectF last = Placed(r, 0, "EAN").back()->box;
    EXPECT_LE(last.bottom() / PxPerMm, 15.15 + 7 * 38.1);
}

TEST(Gondola, PdfBarcodesDecodeToEachProductsEanWithItsNameAndPrice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<TShelfLabel> labels = Numbered(22);
    labels[0] = {"ARROZ TIPO 1", "7891234567895", "12.9"};
    labels[1] = {"GELADEIRA", "7890000000017", "1234.5"};
    const QString file = dir.filePath("gondola.pdf");
    auto data = ShelfList(labels);
    EXPECT_TRUE(Report::ExportPdf(Fixture::Layout("frGondola"), *data, file).empty());

    const auto codes = Fixture::PdfBarcodes(file);
    ASSERT_EQ(codes.size(), 2U);
    EXPECT_EQ(codes[0], Eans(labels, 0, 21));
    EXPECT_EQ(codes[1], Eans(labels, 21, 22));

    const std::vector<std::string> texts = LineTexts(file);
    for (const char* expected : {"ARROZ TIPO 1", "R$ 12,90", "GELADEIRA", "R$ 1.234,50", "R$ 3,90",
                                 "7", "891234", "567895"}) {
        SCOPED_TRACE(expected);
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end());
    }
}

// Prices of a million reais and more are drawn smaller, whole and inside the price's box; a price
// that fits prints exactly as it would in a memo that does not shrink.
TEST(Gondola, PricesTooWideForTheirBoxShrinkToFitIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<TShelfLabel> labels{{"GERADOR", Ean(1), "1234567.89"},
                                          {"TRATOR", Ean(2), "99999999.99"},
                                          {"ARROZ", Ean(3), "12.9"}};
    const char* const prices[] = {"R$ 1.234.567,89", "R$ 99.999.999,99", "R$ 12,90"};
    Report::TLayout layout = Fixture::Layout("frGondola");
    auto data = ShelfList(labels);
    const TPreparedReport r = Report::Prepare(layout, *data);
    const auto boxes = Placed(r, 0, "Preco");
    ASSERT_EQ(boxes.size(), labels.size());
    const QString file = dir.filePath("shrunk.pdf");
    Report::ExportPdf(r, file);

    // The words whose middle lies in each label's price box.
    const auto wordsIn = [&](const QString& pdf) {
        std::vector<std::vector<Fixture::TPdfLine>> out(labels.size());
        const std::vector<Fixture::TPdfPage> pages = Fixture::ReadPdf(pdf);
        for (const Fixture::TPdfLine& w : pages.at(0).words)
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                const QRectF& px = boxes[i]->box;
                const QRectF mm(px.topLeft() / PxPerMm, px.size() / PxPerMm);
                if (mm.contains(QPointF((w.xMin + w.xMax) / 2, (w.yMin + w.yMax) / 2)))
                    out[i].push_back(w);
            }
        return out;
    };
    const auto shrunk = wordsIn(file);
    constexpr double ToleranceMm = 0.2;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(prices[i]);
        const QRectF& px = boxes[i]->box;
        const QRectF box(px.topLeft() / PxPerMm, px.size() / PxPerMm);
        QStringList shown;
        for (const Fixture::TPdfLine& w : shrunk[i]) {
            shown << w.text;
            EXPECT_GE(w.xMin, box.left() - ToleranceMm) << w.text.toStdString();
            EXPECT_LE(w.xMax, box.right() + ToleranceMm) << w.text.toStdString();
            EXPECT_GE(w.yMin, box.top() - ToleranceMm) << w.text.toStdString();
            EXPECT_LE(w.yMax, box.bottom() + ToleranceMm) << w.text.toStdString();
        }
        EXPECT_EQ(shown.join(QLatin1Char(' ')).toStdString(), prices[i]);
    }
    // Shrunk just enough: the wide prices fill most of the box's width.
    const QRectF first(boxes[0]->box.topLeft() / PxPerMm, boxes[0]->box.size() / PxPerMm);
    ASSERT_EQ(shrunk[0].size(), 2U);
    EXPECT_GT(shrunk[0].back().xMax - shrunk[0].front().xMin, 0.95 * first.width());

    for (Report::TLayoutObject& o : layout.detail.objects) o.shrinkToFit = false;
    const QString plain = dir.filePath("plain.pdf");
    Report::ExportPdf(Report::Prepare(layout, *data), plain);
    const auto unshrunk = wordsIn(plain);
    ASSERT_EQ(unshrunk[2].size(), shrunk[2].size());
    for (std::size_t w = 0; w < shrunk[2].size(); ++w) {
        EXPECT_DOUBLE_EQ(unshrunk[2][w].xMin, shrunk[2][w].xMin);
        EXPECT_DOUBLE_EQ(unshrunk[2][w].xMax, shrunk[2][w].xMax);
        EXPECT_DOUBLE_EQ(unshrunk[2][w].yMin, shrunk[2][w].yMin);
        EXPECT_DOUBLE_EQ(unshrunk[2][w].yMax, shrunk[2][w].yMax);
    }
}

TEST(Barcode, ValueThatCannotBeEncodedLeavesOnlyTheBarcodeOutAndWarns) {
    std::vector<TShelfLabel> labels{{"BOM", "7891234567895", "1"},
                                    {"DIGITO ERRADO", "7891234567890", "2"},
                                    {"CURTO", "789123", "3"},
                                    {"SEM EAN", "", "4"}};
    auto data = ShelfList(labels);
    const Report::TLayout layout = Fixture::Layout("frGondola");
    const TPreparedReport r = Report::Prepare(layout, *data);
    ASSERT_EQ(r.warnings.size(), 3U);
    EXPECT_EQ(r.warnings[0],
              "label 2: barcode 'EAN' left out: EAN-13 value '7891234567890' has the check digit "
              "0, not 5");
    EXPECT_NE(r.warnings[1].find("label 3: barcode 'EAN' left out: EAN-13 value '789123' has 6"),
              std::string::npos);
    EXPECT_NE(r.warnings[2].find("label 4:"), std::string::npos);
    const auto bars = Placed(r, 0, "EAN");
    ASSERT_EQ(bars.size(), 4U);
    EXPECT_NE(bars[0]->symbol, nullptr);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(bars[i]->symbol, nullptr);
    EXPECT_EQ(Placed(r, 0, "Nome").size(), 4U);  // the rest of every label prints

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("warn.pdf");
    data = ShelfList(labels);
    EXPECT_EQ(Report::ExportPdf(layout, *data, file), r.warnings);  // streamed: the same words
    EXPECT_EQ(Fixture::PdfBarcodes(file),
              (std::vector<std::vector<std::string>>{{"EAN-13:7891234567895"}}));
}

// A layout of one's own: a Code 128 of the code, a QR code of the name and an EAN-13 without
// digits, in a file of its own.
const char* const CustomLayout = R"({
  "format": 1, "name": "Prateleira",
  "page": {"name": "P", "width": 100, "height": 150, "margins": {"left": 5, "top": 5}},
  "bands": [{"name": "Etiqueta", "kind": "detailData", "dataSet": "frxDBDataset1",
             "height": 180,
             "objects": [
    {"name": "Codigo", "type": "barcode", "symbology": "code128",
     "text": "[frxDBDataset1.\"codigo\"]", "humanReadable": true,
     "left": 0, "top": 0, "width": 300, "height": 60},
    {"name": "QR", "type": "barcode", "symbology": "qr", "text": "[frxDBDataset1.\"nome\"]",
     "moduleWidth": 3, "left": 0, "top": 70, "width": 110, "height": 110, "hAlign": "left"},
    {"name": "EAN", "type": "barcode", "symbology": "ean13", "text": "[frxDBDataset1.\"ean\"]",
     "humanReadable": false, "left": 120, "top": 70, "width": 180, "height": 100}]}]
})";

TEST(CustomLayout, FileWithCode128QrAndEan13PrintsAndDecodes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = Fixture::WriteFile(dir.path(), "prateleira.json", CustomLayout);
    const Report::TLayout layout =
        Report::LoadLayoutFile(path, "frxDBDataset1", {"codigo", "nome", "ean"});
    auto data = ShelfList(
        {{"ÁGUA MINERAL 500 ML", "7891234567895", "1.5"}, {"SABÃO", "7890000000017", "2"}});
    const QString file = dir.filePath("custom.pdf");
    EXPECT_TRUE(Report::ExportPdf(layout, *data, file).empty());
    const auto codes = Fixture::PdfBarcodes(file);
    ASSERT_EQ(codes.size(), 1U);
    EXPECT_EQ(codes[0], (std::vector<std::string>{"CODE-128:3030001", "CODE-128:3030002",
                                                  "EAN-13:7890000000017", "EAN-13:7891234567895",
                                                  "QR-Code:SABÃO", "QR-Code:ÁGUA MINERAL 500 ML"}));
    // The Code 128 prints its value under it; the EAN-13 here does not.
    const std::vector<std::string> texts = LineTexts(file);
    EXPECT_EQ(texts, (std::vector<std::string>{"3030001", "3030002"}));
}

// The example in the layout format's documentation is a working layout.
TEST(CustomLayout, TheDocumentedExamplePrintsAndDecodes) {
    QFile doc(QStringLiteral(QUORVEL_SOURCE_DIR "/docs/layouts.md"));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(doc.readAll());
    const qsizetype start = text.lastIndexOf(QLatin1String("```json\n"));
    const qsizetype end = text.indexOf(QLatin1String("```"), start + 8);
    ASSERT_TRUE(start >= 0 && end > start);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = Fixture::WriteFile(dir.path(), "exemplo.json",
                                            text.mid(start + 8, end - start - 8).toStdString());
    const Report::TLayout layout =
        Report::LoadLayoutFile(path, "frxDBDataset1", {"nome", "ean", "preco"});
    auto data = ShelfList({{"CAFÉ TORRADO 500 G", "7891234567895", "18.5"}});
    const QString file = dir.filePath("exemplo.pdf");
    EXPECT_TRUE(Report::ExportPdf(layout, *data, file).empty());
    EXPECT_EQ(Fixture::PdfBarcodes(file),
              (std::vector<std::vector<std::string>>{{"EAN-13:7891234567895"}}));
    const std::vector<std::string> texts = LineTexts(file);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "R$ 18,50"), texts.end());
}

TEST(CustomLayout, ValueTooLongForItsBoxIsLeftOutWithAWarning) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Report::TLayout layout =
        Report::LoadLayoutFile(Fixture::WriteFile(dir.path(), "p.json", CustomLayout));
    // A name of 300 letters needs a QR symbol far larger than 110 px at 3 px a module.
    auto data = ShelfList({{std::string(300, 'N'), "7891234567895", "1"}});
    const TPreparedReport r = Report::Prepare(layout, *data);
    ASSERT_EQ(r.warnings.size(), 1U);
    EXPECT_NE(r.warnings[0].find("label 1: barcode 'QR' left out: its qr symbol of "),
              std::string::npos)
        << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("does not fit the box of 110.00 px x 110.00 px"),
              std::string::npos)
        << r.warnings[0];
}

TEST(Offset, ShiftsEverythingOnThePdfByTheGivenMillimetres) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Report::TLayout layout = Fixture::Layout("frGondola");
    const auto linesWith = [&](QPointF offset, const QString& name) {
        layout.offsetMm = offset;
        auto data = ShelfList({{"ARROZ", "7891234567895", "12.9"}});
        const QString file = dir.filePath(name);
        Report::ExportPdf(layout, *data, file);
        return Fixture::ReadPdf(file).at(0).lines;
    };
    const auto plain = linesWith(QPointF(0, 0), "plain.pdf");
    for (const QPointF offset : {QPointF(3.5, -2.25), QPointF(-1.2, 0.8)}) {
        SCOPED_TRACE(std::to_string(offset.x()) + "," + std::to_string(offset.y()));
        const auto shifted = linesWith(offset, "shifted.pdf");
        ASSERT_EQ(shifted.size(), plain.size());
        ASSERT_GE(plain.size(), 5U);  // name, price and the three groups of digits
        for (std::size_t i = 0; i < plain.size(); ++i) {
            SCOPED_TRACE(plain[i].text.toStdString());
            EXPECT_EQ(shifted[i].text, plain[i].text);
            EXPECT_NEAR(shifted[i].xMin - plain[i].xMin, offset.x(), 0.1);
            EXPECT_NEAR(shifted[i].yMin - plain[i].yMin, offset.y(), 0.1);
        }
    }
    // The bars move with the texts and still read.
    layout.offsetMm = QPointF(-1.2, 0.8);
    auto data = ShelfList({{"ARROZ", "7891234567895", "12.9"}});
    Report::ExportPdf(layout, *data, dir.filePath("bars.pdf"));
    EXPECT_EQ(Fixture::PdfBarcodes(dir.filePath("bars.pdf")),
              (std::vector<std::vector<std::string>>{{"EAN-13:7891234567895"}}));
}

}  // namespace
