// The layout step without a painter: pages, columns, order and field substitution.
#include <QPageLayout>
#include <QPageSize>

#include <gtest/gtest.h>

#include "Fixtures.h"

namespace {

using Report::PxPerMm;
using Report::TPreparedReport;

// The frames (Shape1) of a page's labels, in placing order.
std::vector<QRectF> Frames(const TPreparedReport& r, std::size_t page) {
    std::vector<QRectF> out;
    for (const auto& o : r.pages.at(page).objects)
        if (r.Source(o).kind == Report::TObjectKind::Shape) out.push_back(o.box);
    return out;
}

// The texts of one memo (by name) over all pages, in placing order.
std::vector<std::string> Texts(const TPreparedReport& r, const char* memo) {
    std::vector<std::string> out;
    for (const auto& page : r.pages)
        for (const auto& o : page.objects)
            if (r.Source(o).name == memo) out.push_back(o.text.toStdString());
    return out;
}

TEST(Prepare, LabelsPerPage) {
    struct TCase {
        const char* layout;
        int rows;
        std::vector<int> perPage;
    };
    const std::vector<TCase> cases{
        {"frGrande", 0, {0}},  // an empty list still gives one page, without labels
        {"frGrande", 1, {1}},
        {"frGrande", 3, {3}},  // master band plus three labels fill the first page
        {"frGrande", 4, {3, 1}},
        {"frGrande", 10, {3, 3, 3, 1}},  // later pages hold three as well
        {"frPequeno", 0, {0}},
        {"frPequeno", 1, {1}},
        {"frPequeno", 4, {4}},  // a row of three, then one on the second row
        {"frPequeno", 9, {9}},
        {"frPequeno", 10, {9, 1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " with " + std::to_string(c.rows) + " rows");
        auto data = Fixture::PrintList(c.rows);
        const TPreparedReport r = Report::Prepare(Fixture::Layout(c.layout), *data);
        EXPECT_EQ(Fixture::LabelsPerPage(r), c.perPage);
        EXPECT_TRUE(data->Eof());  // walked to the end, left open
    }
}

TEST(Prepare, SmallLabelsFillColumnsThenRowsThenPages) {
    auto data = Fixture::PrintList(10);
    const TPreparedReport r = Report::Prepare(Fixture::Layout("frPequeno"), *data);
    const double left = 10 * PxPerMm, top = 5 * PxPerMm, master = 3.73, row = 233.77,
                 column = 306.14;
    const double frameLeft = 1.33, frameTop = 2.68;
    const std::vector<QRectF> first = Frames(r, 0);
    ASSERT_EQ(first.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(first[i].left(), left + (i % 3) * column + frameLeft, 1e-6);
        EXPECT_NEAR(first[i].top(), top + master + (i / 3) * row + frameTop, 1e-6);
        EXPECT_NEAR(first[i].width(), 302.36, 1e-6);
    }
    // The tenth label opens the second page at its top-left, with no master band above it.
    const std::vector<QRectF> second = Frames(r, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NEAR(second[0].left(), left + frameLeft, 1e-6);
    EXPECT_NEAR(second[0].top(), top + frameTop, 1e-6);
}

TEST(Prepare, LargeCodeReachesAboveItsBandOnEveryPage) {
    auto data = Fixture::PrintList(4);
    const TPreparedReport r = Report::Prepare(Fixture::Layout("frGrande"), *data);
    const double top = 10 * PxPerMm;
    ASSERT_EQ(r.pages.size(), 2u);
    std::vector<double> codeTops;
    for (const auto& page : r.pages)
        for (const auto& o : page.objects)
            if (r.Source(o).name == "Memo1") codeTops.push_back(o.box.top());
    ASSERT_EQ(codeTops.size(), 4u);
    EXPECT_NEAR(codeTops[0], top + 22.68 - 16.88, 1e-6);
    EXPECT_NEAR(codeTops[2], top + 22.68 + 2 * 313.52 - 16.88, 1e-6);
    EXPECT_NEAR(codeTops[3], top - 16.88, 1e-6);  // page two: into the top margin
}

TEST(Prepare, RowsPrintInListOrderWithRepeatsAndTextsSubstituted) {
    const Fixture::TLabel bola{"3030018", "BOLA", "BRINQUEDO", "AZ", "ACME"};
    const Fixture::TLabel pa{"42", "PÁ DE JARDIM", "FERRAMENTA", "VD", "ÁGUA & CIA"};
    for (const char* layout : {"frGrande", "frPequeno"}) {
        SCOPED_TRACE(layout);
        auto data = Fixture::PrintList({bola, pa, bola});
        const TPreparedReport r = Report::Prepare(Fixture::Layout(layout), *data);
        EXPECT_EQ(Texts(r, "Memo1"), (std::vector<std::string>{"3030018", "42", "3030018"}));
        EXPECT_EQ(Texts(r, "Memo2"), (std::vector<std::string>{"BOLA", "PÁ DE JARDIM", "BOLA"}));
        EXPECT_EQ(Texts(r, "Memo3"), (std::vector<std::string>{"ACME", "ÁGUA & CIA", "ACME"}));
        EXPECT_EQ(Texts(r, "Memo4"),
                  (std::vector<std::string>{"BRINQUEDO", "FERRAMENTA", "BRINQUEDO"}));
        EXPECT_EQ(Texts(r, "Memo5"), (std::vector<std::string>{"AZ", "VD", "AZ"}));
        // A second run starts from the first row again and gives the same pages.
        const TPreparedReport again = Report::Prepare(Fixture::Layout(layout), *data);
        EXPECT_EQ(Texts(again, "Memo1"), Texts(r, "Memo1"));
    }
}

// The first `blanks` rows of a print list are blank places; the rest are the list's rows.
class TBlankFirst : public Report::TReportDataSet {
public:
    TBlankFirst(Report::TReportDataSet& rows, int blanks) : FRows(rows), FBlanks(blanks) {}
    void First() override {
        FAt = 0;
        FRows.First();
    }
    void Next() override { FAt < FBlanks ? void(++FAt) : FRows.Next(); }
    bool Eof() const override { return FAt >= FBlanks && FRows.Eof(); }
    std::string FieldText(std::string_view field) const override {
        return Blank() ? "" : FRows.FieldText(field);
    }
    std::string UserName() const override { return FRows.UserName(); }
    bool Blank() const override { return FAt < FBlanks; }

private:
    Report::TReportDataSet& FRows;
    int FBlanks;
    int FAt = 0;
};

TEST(Prepare, BlankRowsKeepTheirPlacesAndPrintNothing) {
    auto rows = Fixture::PrintList(8);
    TBlankFirst data(*rows, 2);
    const TPreparedReport r = Report::Prepare(Fixture::Layout("frPequeno"), data);
    // Two empty places, then eight labels: seven on the first page, the last opening the second.
    EXPECT_EQ(Fixture::LabelsPerPage(r), (std::vector<int>{7, 1}));
    const std::vector<QRectF> first = Frames(r, 0);
    const double left = 10 * PxPerMm, column = 306.14, frameLeft = 1.33;
    EXPECT_NEAR(first[0].left(), left + 2 * column + frameLeft, 1e-6);  // third column, first row
    EXPECT_EQ(Texts(r, "Memo1").front(), "3030001");
    // Nothing at all stands in a blank place: the page holds the objects of its seven labels only.
    EXPECT_EQ(r.pages[0].objects.size(), 7 * Fixture::Layout("frPequeno").detail.objects.size());
}

// Every output refuses a calibration that would move labels off the paper, whoever set it.
TEST(Prepare, AnOffsetThatMovesLabelsOffThePaperPrintsNothing) {
    Report::TLayout layout = Fixture::Layout("frGrande");
    auto data = Fixture::PrintList(1);
    layout.offsetMm = QPointF(15, 0);  // the frame's right edge, 199.56 mm across, goes past 210
    try {
        Report::Prepare(layout, *data);
        ADD_FAILURE() << "no error";
    } catch (const Report::EReportError& e) {
        EXPECT_EQ(e.Message(),
                  "the offset of 15.00 mm across and 0.00 mm down moves the labels' right edge to "
                  "214.56 mm, off the 210.00 mm x 297.00 mm paper");
    }
    layout.offsetMm = QPointF(10, 0);
    EXPECT_NO_THROW(Report::Prepare(layout, *data));
}

TEST(Prepare, BandsMustFollowTheGivenDataSet) {
    Report::TMemoryDataSet other("frxDBDataset2", {"codigo"});
    other.AddRow({"1"});
    EXPECT_THROW(Report::Prepare(Fixture::Layout("frGrande"), other), Report::EReportError);
}

TEST(SubstituteFields, ReplacesReferencesToTheDataSetOnly) {
    Report::TMemoryDataSet data("ds", {"a", "b"});
    data.AddRow({"1", "x]y"});
    data.First();
    struct TCase {
        const char* expression;
        const char* expected;
    };
    const std::vector<TCase> cases{
        {"[ds.\"a\"]", "1"},
        {"Código: [ds.\"a\"]/[ds.\"b\"] fim", "Código: 1/x]y fim"},  // texts around, two references
        {"[ds.\"b\"][ds.\"a\"]", "x]y1"},        // substituted text is not re-read
        {"[sem ponto] e [", "[sem ponto] e ["},  // brackets that are no reference
        {"[[ds.\"a\"]]", "[1]"},
        {"", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Report::SubstituteFields(QString::fromUtf8(c.expression), data).toStdString(),
                  c.expected);
    }
    EXPECT_THROW(Report::SubstituteFields(QStringLiteral("[outro.\"a\"]"), data),
                 Report::EReportError);
    EXPECT_THROW(Report::SubstituteFields(QStringLiteral("[ds.\"z\"]"), data),
                 Report::EReportError);
}

}  // namespace

namespace {

// Other paper in the preview's page set-up: the bands flow anew on it, columns that no longer
// fit across move to the next row, and every label stays whole on its page.
TEST(PrepareOn, OtherPaperFlowsTheLabelsAnewAndKeepsThemWhole) {
    struct TCase {
        const char* layout;
        QPageSize::PageSizeId paper;
        QPageLayout::Orientation orientation;
        int rows;
        std::vector<int> perPage;
    };
    const TCase cases[] = {
        {"frGrande", QPageSize::A4, QPageLayout::Landscape, 3, {2, 1}},   // two labels a page
        {"frGrande", QPageSize::A4, QPageLayout::Portrait, 4, {3, 1}},    // as stored
        {"frPequeno", QPageSize::A4, QPageLayout::Portrait, 10, {8, 2}},  // two columns
        {"frPequeno", QPageSize::A5, QPageLayout::Portrait, 4, {3, 1}},   // one column
        {"frPequeno", QPageSize::Letter, QPageLayout::Landscape, 10, {9, 1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " on " + QPageSize(c.paper).name().toStdString() +
                     (c.orientation == QPageLayout::Landscape ? " landscape" : " portrait"));
        const QPageLayout paper(QPageSize(c.paper), c.orientation, QMarginsF());
        auto data = Fixture::PrintList(c.rows);
        const TPreparedReport r = Report::PrepareOn(Fixture::Layout(c.layout), *data, paper);
        EXPECT_EQ(Fixture::LabelsPerPage(r), c.perPage);
        const QRectF sheet(QPointF(0, 0), paper.fullRectPixels(96).size());
        EXPECT_NEAR(r.page.widthMm * PxPerMm, sheet.width(), 1);
        EXPECT_NEAR(r.page.heightMm * PxPerMm, sheet.height(), 1);
        for (const auto& page : r.pages) {
            for (const auto& o : page.objects) {
                if (r.Source(o).kind == Report::TObjectKind::Shape) {
                    EXPECT_TRUE(sheet.contains(o.box)) << o.box.x() << ", " << o.box.y();
                }
            }
        }
    }
}

}  // namespace
