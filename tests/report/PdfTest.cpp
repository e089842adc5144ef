// Real PDFs, read back with poppler: where every text lands, wrapping, fonts, empty lists.
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "Fixtures.h"
#include "Platform.h"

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

bool Overlap(const TPdfLine& a, const TPdfLine& b) {
    return a.xMin < b.xMax && b.xMin < a.xMax && a.yMin < b.yMax && b.yMin < a.yMax;
}

// Names longer than their box, in both layouts: the whole name shows, in a font scaled down
// until its lines fit the box, each inside the box's width, clear of every other memo's line and
// inside the label's frame; one too long even at half its size ends in an ellipsis.
TEST(Pdf, LongNamesStayInsideTheirBox) {
    QTemporaryDir dir;
    struct TCase {
        const char* layout;
        std::string name;
        int lines;   // lines shown
        bool whole;  // the whole name shows; else its start and an ellipsis
    };
    const std::string tooLong(300, 'W');
    const TCase cases[] = {
        // The large name box is a little shorter than a line: one line, drawn smaller.
        {"frGrande", "MANGUEIRA WWWWWWW MMMMMMM WWWW", 1, true},
        {"frGrande", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 1, true},  // no space
        {"frGrande", "PARAFUSO SEXTAVADO ZINCADO M10", 1, true},  // at the edge, still one line
        {"frGrande", tooLong, 1, false},
        // The small name box holds two lines, and three when they are drawn smaller.
        {"frPequeno", "MANGUEIRA DE JARDIM WWW MMMMMM", 2, true},
        {"frPequeno", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 2, true},  // broken inside the word
        {"frPequeno", "A WWWWWWWWWWWWWWWWWWWWWWWWWWWW", 3, true},  // a space, then a long word
        {"frPequeno", "A " + tooLong, 5, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " '" + c.name + "'");
        const Report::TLayout layout = Fixture::Layout(c.layout);
        const Report::TLayoutObject& frame = layout.detail.objects.at(0);
        const Report::TLayoutObject& memo = layout.detail.objects.at(2);
        ASSERT_EQ(memo.name, "Memo2");
        const QString name = QString::fromStdString(c.name);
        const std::vector<TLabel> labels(3, {"3030018", c.name, "tipo", "az", "acme"});
        auto data = Fixture::PrintList(labels);
        const QString file = dir.filePath(QStringLiteral("%1-long.pdf").arg(&c - cases));
        Report::ExportPdf(Report::Prepare(layout, *data), file);
        const auto pages = Fixture::ReadPdf(file);
        ASSERT_EQ(pages.size(), 1u);

        for (int slot = 0; slot < 3; ++slot) {
            SCOPED_TRACE("label " + std::to_string(slot + 1));
            const QRectF box = ExpectedBox(layout, memo, slot, true);
            const QRectF border = ExpectedBox(layout, frame, slot, true);
            // Words of this label, the name's (in capitals) apart from the others.
            std::vector<TPdfLine> nameWords, others;
            for (const TPdfLine& w : pages[0].words) {
                const bool inLabel = w.xMax > border.left() && w.xMin < border.right() &&
                                     w.yMax > border.top() && w.yMin < border.bottom();
                if (inLabel) (w.text.at(0).isUpper() ? nameWords : others).push_back(w);
            }
            QString shown;
            std::vector<TPdfLine> lines;  // the name's words gathered into the lines they form
            for (const TPdfLine& w : nameWords) {
                SCOPED_TRACE(w.text.toStdString());
                shown += w.text;
                if (lines.empty() || std::abs(w.yMin - lines.back().yMin) > ToleranceMm)
                    lines.push_back(w);
                lines.back().xMin = std::min(lines.back().xMin, w.xMin);
                lines.back().xMax = std::max(lines.back().xMax, w.xMax);
                EXPECT_GE(w.xMin, box.left() - ToleranceMm);
                EXPECT_LE(w.xMax, box.right() + ToleranceMm);
                EXPECT_GE(w.yMin, border.top());
                EXPECT_LE(w.yMax, border.bottom());
                // The code's line reaches into the name's box by its font's descent, as stored;
                // digits have none.
                for (const TPdfLine& o : others) {
                    if (o.text == QLatin1String("3030018")) continue;
                    EXPECT_FALSE(Overlap(w, o)) << "over '" << o.text.toStdString() << "'";
                }
            }
            EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.lines));
            ExpectInBox(lines, box, memo.vAlign);
            const QString flat = QString(name).remove(QLatin1Char(' '));
            shown.remove(QLatin1Char(' '));
            if (c.whole)
                EXPECT_EQ(shown.toStdString(), flat.toStdString());
            else
                EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && flat.startsWith(shown.chopped(1)) &&
                            shown.size() < flat.size())
                    << shown.toStdString();
            // The code prints as plain digits, without grouping.
            const auto code = LinesWithin(
                pages[0], ExpectedBox(layout, layout.detail.objects.at(1), slot, true), 5);
            ASSERT_FALSE(code.empty());
            EXPECT_EQ(code.at(0).text, QLatin1String("3030018"));
        }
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
        QStringList faces;  // "Arial Black" is drawn in Open Sans ExtraBold
    };
    for (const TCase& c : {TCase{"frGrande", {"OpenSans-Extrabold", "LiberationSansNarrow-Bold"}},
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

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every way an output can fail leaves the file that was there byte for byte, no temporary file
// beside it, and an error that names the file and the cause.
TEST(Pdf, FailedOutputLeavesTheOldFileAsItWas) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("labels.pdf"));
    auto data = Fixture::PrintList(12);
    const Report::TLayout layout = Fixture::Layout("frGrande");
    Report::ExportPdf(layout, *data, target);
    const QByteArray before = ReadAll(target);
    ASSERT_TRUE(before.startsWith("%PDF"));

    struct TCase {
        const char* what;
        std::function<void()> run;
        const char* cause;  // in the message
    };
    const TCase cases[] = {
        {"interrupted after the second page",
         [&] {
             Report::ExportPdf(layout, *data, target, 1200, [](int pages) {
                 if (pages == 2) throw Report::EReportError("interrupted");
             });
         },
         "interrupted"},
        {"a row that cannot print, half way",
         [&] {
             Report::TLayout broken = layout;
             broken.detail.objects.at(2).expression = QStringLiteral("[frxDBDataset1.\"preco\"]");
             Report::ExportPdf(broken, *data, target);
         },
         "preco"},
        {"a prepared report, interrupted",
         [&] {
             auto again = Fixture::PrintList(12);
             Report::ExportPdf(Report::Prepare(layout, *again), target, 300,
                               [](int) { throw Report::EReportError("interrupted"); });
         },
         "interrupted"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const Report::EReportError& e) {
            EXPECT_NE(e.Message().find(c.cause), std::string::npos) << e.Message();
        }
        EXPECT_EQ(ReadAll(target), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("labels.pdf")});
    }

    // A run that completes replaces the file whole and leaves nothing else behind.
    auto fewer = Fixture::PrintList(1);
    Report::ExportPdf(layout, *fewer, target);
    EXPECT_EQ(Fixture::PdfPageCount(target), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("labels.pdf")});
}

TEST(Pdf, OutputErrorsNameTheFileAndTheCause) {
    struct TCase {
        const char* path;
        const char* cause;
    };
    std::vector<TCase> cases = {
        {"/nonexistent/dir/labels.pdf", "/nonexistent/dir/labels.pdf"},
        {"/tmp", "folder"},
    };
    // A device every write fails on, where the system has one.
    if (const char* full = TestSupport::FullDevice())
        cases.push_back({full, "No space left on device"});
    auto data = Fixture::PrintList(300);  // 34 pages
    const Report::TLayout layout = Fixture::Layout("frPequeno");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        int pagesWritten = 0;
        try {
            Report::ExportPdf(layout, *data, QString::fromLatin1(c.path), 1200,
                              [&](int pages) { pagesWritten = pages; });
            ADD_FAILURE() << "no error";
        } catch (const Report::EReportError& e) {
            EXPECT_NE(e.Message().find(c.cause), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(c.path), std::string::npos) << e.Message();
        }
        EXPECT_LT(pagesWritten, 34);  // a full device stops the run before its end
    }
}

// A descriptor of the process's own is written as it was opened: after what it holds already.
TEST(Pdf, OwnDescriptorIsWrittenDirectly) {
    if (!TestSupport::DescriptorsHavePaths())
        GTEST_SKIP() << "descriptors have no paths here (/dev/fd/N is a POSIX name)";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.bin"));
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "HEAD\n", 5), 5);
    auto data = Fixture::PrintList(4);
    Report::ExportPdf(Fixture::Layout("frGrande"), *data, QStringLiteral("/dev/fd/%1").arg(fd));
    ::close(fd);
    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(bytes.startsWith("HEAD\n%PDF")) << bytes.left(16).toStdString();
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("out.bin")});
}

}  // namespace
