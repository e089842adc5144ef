// Real PDFs, read back with poppler: where every text lands, wrapping, fonts, empty lists.
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include "Fixtures.h"

namespace {

using Fixture::TLabel;
using Fixture::TPdfLine;
using Report::PxPerMm;

constexpr double ToleranceMm = 0.5;

struct TSheet {
    const char* layout;
    int labelsPerPage;
    int rows;   // print-list rows to fill it with
    int pages;  // pages they take
    double widthMm, heightMm;
};
const TSheet Sheets[] = {
    {"frGrande", 3, 4, 2, 210, 297},    // the fourth label opens page two
    {"frPequeno", 9, 10, 2, 297, 210},  // the tenth label opens page two, top left
};

// The ways a report reaches paper: each must put the texts at the same physical places.
struct TOutput {
    const char* name;
    std::function<void(const Report::TLayout&, const Report::TPreparedReport&,
                       const std::vector<TLabel>&, const QString&)>
        write;
};
const TOutput Outputs[] = {
    {"pdf 1200 dpi",
     [](const auto&, const auto& r, const auto&, const QString& f) { Report::ExportPdf(r, f); }},
    {"pdf 300 dpi", [](const auto&, const auto& r, const auto&,
                       const QString& f) { Report::ExportPdf(r, f, 300); }},
    {"pdf streamed",
     [](const auto& l, const auto&, const auto& labels, const QString& f) {
         auto data = Fixture::PrintList(labels);
         Report::ExportPdf(l, *data, f);
     }},
    {"printer",
     [](const auto&, const auto& r, const auto&, const QString& f) {
         QPrinter printer(QPrinter::HighResolution);
         printer.setOutputFormat(QPrinter::PdfFormat);
         printer.setOutputFileName(f);
         Report::Print(r, printer);
     }},
};

// A memo's box on paper in mm, from the layout's figures: margins, master band, rows, columns.
QRectF ExpectedBox(const Report::TLayout& l, const Report::TLayoutObject& o, int slotOnPage,
                   bool firstPage) {
    const int column = slotOnPage % l.detail.columns, row = slotOnPage / l.detail.columns;
    const double bandLeft = l.page.marginLeftMm * PxPerMm + column * l.detail.columnWidthPx;
    const double bandTop = l.page.marginTopMm * PxPerMm + (firstPage ? l.master->heightPx : 0) +
                           row * l.detail.heightPx;
    const QRectF px = o.geometry.translated(bandLeft, bandTop);
    return QRectF(px.left() / PxPerMm, px.top() / PxPerMm, px.width() / PxPerMm,
                  px.height() / PxPerMm);
}

std::string FieldOf(const TLabel& label, const std::string& memo) {
    if (memo == "Memo1") return label.codigo;
    if (memo == "Memo2") return label.nome;
    if (memo == "Memo3") return label.fabricante;
    if (memo == "Memo4") return label.tipo;
    return label.cor;
}

// Checks that the given text lines lie inside the memo's box: centred across it, and against its
// top or bottom edge as aligned (the line box includes the font's ascent and descent).
void ExpectInBox(const std::vector<TPdfLine>& lines, const QRectF& box, Report::TVAlign align) {
    ASSERT_FALSE(lines.empty());
    for (const TPdfLine& line : lines) {
        SCOPED_TRACE(line.text.toStdString());
        EXPECT_NEAR((line.xMin + line.xMax) / 2, box.center().x(), ToleranceMm);
        EXPECT_GE(line.xMin, box.left() - ToleranceMm);
        EXPECT_LE(line.xMax, box.right() + ToleranceMm);
    }
    if (align == Report::TVAlign::Top) {
        EXPECT_NEAR(lines.front().yMin, box.top(), ToleranceMm);
    } else if (align == Report::TVAlign::Bottom) {
        EXPECT_NEAR(lines.back().yMax, box.bottom(), ToleranceMm);
    }
}

std::vector<TPdfLine> LinesWithin(const Fixture::TPdfPage& page, const QRectF& box,
                                  double slackMm) {
    std::vector<TPdfLine> out;
    const QRectF area = box.adjusted(-slackMm, -slackMm, slackMm, slackMm);
    for (const TPdfLine& l : page.lines)
        if (area.contains(QPointF((l.xMin + l.xMax) / 2, (l.yMin + l.yMax) / 2))) out.push_back(l);
    return out;
}

TEST(Pdf, EveryTextSitsInItsMemoBoxOnEveryOutput) {
    QTemporaryDir dir;
    for (const TSheet& s : Sheets) {
        const Report::TLayout layout = Fixture::Layout(s.layout);
        std::vector<TLabel> labels;
        for (int i = 1; i <= s.rows; ++i) labels.push_back(Fixture::NumberedLabel(i));
        auto data = Fixture::PrintList(labels);
        const Report::TPreparedReport prepared = Report::Prepare(layout, *data);
        for (const TOutput& out : Outputs) {
            SCOPED_TRACE(std::string(s.layout) + ", " + out.name);
            const QString file =
                dir.filePath(QStringLiteral("%1-%2.pdf").arg(s.layout).arg(&out - Outputs));
            out.write(layout, prepared, labels, file);
            EXPECT_EQ(Fixture::PdfPageCount(file), s.pages);
            const auto pages = Fixture::ReadPdf(file);
            ASSERT_EQ(pages.size(), static_cast<std::size_t>(s.pages));
            for (const auto& page : pages) {
                EXPECT_NEAR(page.widthMm, s.widthMm, 0.1);
                EXPECT_NEAR(page.heightMm, s.heightMm, 0.1);
            }
            std::size_t lineCount = 0;
            for (const auto& page : pages) lineCount += page.lines.size();
            EXPECT_EQ(lineCount, labels.size() * 5);  // five one-line memos a label, nothing else

            for (int i = 0; i < s.rows; ++i) {
                const int pageIndex = i / s.labelsPerPage;
                const auto& page = pages[static_cast<std::size_t>(pageIndex)];
                for (const Report::TLayoutObject& o : layout.detail.objects) {
                    if (o.kind != Report::TObjectKind::Memo) continue;
                    const std::string text = FieldOf(labels[static_cast<std::size_t>(i)], o.name);
                    SCOPED_TRACE("label " + std::to_string(i + 1) + " " + o.name + " '" + text +
                                 "'");
                    std::vector<TPdfLine> found;
                    for (const TPdfLine& line : page.lines)
                        if (line.text.toStdString() == text) found.push_back(line);
                    ASSERT_EQ(found.size(), 1u);
                    ExpectInBox(found, ExpectedBox(layout, o, i % s.labelsPerPage, pageIndex == 0),
                                o.vAlign);
                }
            }
        }
    }
}

TEST(Pdf, LongNameWrapsInsideItsBoxInsteadOfWidening) {
    QTemporaryDir dir;
    struct TCase {
        const char* layout;
        const char* name;  // wider than the name's box at its font
    };
    for (const TCase& c : {TCase{"frGrande", "MANGUEIRA WWWWWWW MMMMMMM WWWW"},
                           TCase{"frPequeno", "MANGUEIRA DE JARDIM WWW MMMMMM"}}) {
        SCOPED_TRACE(c.layout);
        const Report::TLayout layout = Fixture::Layout(c.layout);
        const Report::TLayoutObject& memo = layout.detail.objects.at(2);
        ASSERT_EQ(memo.name, "Memo2");
        // The case only probes wrapping if the name cannot fit on one line.
        QPdfWriter probe(dir.filePath(QStringLiteral("probe.pdf")));
        probe.setResolution(static_cast<int>(Report::PxPerInch));
        const QFontMetricsF metrics(Report::MakeFont(memo.font, probe, 1.0), &probe);
        ASSERT_GT(metrics.horizontalAdvance(QString::fromUtf8(c.name)), memo.geometry.width());

        auto data = Fixture::PrintList({{"3030018", c.name, "TIPO", "AZ", "ACME"}});
        const QString file = dir.filePath(QStringLiteral("%1-wrap.pdf").arg(c.layout));
        Report::ExportPdf(Report::Prepare(layout, *data), file);
        const auto pages = Fixture::ReadPdf(file);
        ASSERT_EQ(pages.size(), 1u);

        const QRectF box = ExpectedBox(layout, memo, 0, true);
        // The name's words, and only they, on two lines centred in its box.
        std::vector<TPdfLine> nameLines;
        for (const TPdfLine& l : pages[0].lines)
            if (QString::fromUtf8(c.name).contains(l.text) && l.text != QLatin1String("TIPO"))
                nameLines.push_back(l);
        ASSERT_EQ(nameLines.size(), 2u);
        EXPECT_LT(nameLines[0].yMax, nameLines[1].yMin + ToleranceMm);
        EXPECT_EQ((nameLines[0].text + ' ' + nameLines[1].text).toStdString(), c.name);
        ExpectInBox(nameLines, box, memo.vAlign);
        // The code prints as plain digits, without grouping.
        EXPECT_EQ(
            LinesWithin(pages[0], ExpectedBox(layout, layout.detail.objects.at(1), 0, true), 5)
                .at(0)
                .text,
            QLatin1String("3030018"));
    }
}

TEST(Pdf, EmptyListGivesOnePageWithoutText) {
    QTemporaryDir dir;
    for (const char* name : {"frGrande", "frPequeno"}) {
        SCOPED_TRACE(name);
        auto data = Fixture::PrintList(0);
        const QString prepared = dir.filePath(QStringLiteral("%1-empty.pdf").arg(name));
        const QString streamed = dir.filePath(QStringLiteral("%1-empty-streamed.pdf").arg(name));
        Report::ExportPdf(Report::Prepare(Fixture::Layout(name), *data), prepared);
        Report::ExportPdf(Fixture::Layout(name), *data, streamed);
        for (const QString& file : {prepared, streamed}) {
            EXPECT_EQ(Fixture::PdfPageCount(file), 1);
            const auto pages = Fixture::ReadPdf(file);
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_TRUE(pages[0].lines.empty());
        }
    }
}

TEST(Pdf, StandInFacesAreEmbeddedOnceEach) {
    QTemporaryDir dir;
    struct TCase {
        const char* layout;
        QStringList faces;  // "Arial Black" is drawn in the bold Liberation Sans
    };
    for (const TCase& c : {TCase{"frGrande", {"LiberationSans-Bold", "LiberationSansNarrow-Bold"}},
                           TCase{"frPequeno", {"LiberationSansNarrow-Bold"}}}) {
        SCOPED_TRACE(c.layout);
        auto data = Fixture::PrintList(20);  // several pages
        const QString file = dir.filePath(QStringLiteral("%1-fonts.pdf").arg(c.layout));
        Report::ExportPdf(Report::Prepare(Fixture::Layout(c.layout), *data), file);
        const QStringList rows = Fixture::PdfFonts(file);
        ASSERT_EQ(rows.size(), c.faces.size()) << rows.join('\n').toStdString();
        for (const QString& face : c.faces) {
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [&](const QString& r) { return r.contains(face + ' '); });
            ASSERT_NE(row, rows.end()) << face.toStdString();
            EXPECT_TRUE(row->contains(QLatin1String(" yes "))) << row->toStdString();  // embedded
        }
    }
}

TEST(Pdf, UnwritableFileRaises) {
    auto data = Fixture::PrintList(1);
    const Report::TPreparedReport r = Report::Prepare(Fixture::Layout("frPequeno"), *data);
    EXPECT_THROW(Report::ExportPdf(r, QStringLiteral("/nonexistent/dir/labels.pdf")),
                 Report::EReportError);
}

}  // namespace
