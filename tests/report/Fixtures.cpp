/*
 * Supplies the report tests with layouts and print lists, and turns finished PDFs back into
 * figures they can check. The PDF readers run poppler's tools through RunTool, which throws unless
 * the tool ended in time with code 0, so what they parse comes from a completed run. PdfBarcodes
 * uses PdfPageCount and RunTool to render the pages, but calls RunHostTool itself for the barcode
 * reader, where one non-zero code is a valid answer.
 */
#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <stdexcept>

#include "HostTool.h"

namespace Fixture {
namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so a page 595.28 pt wide comes out as 210 mm.
constexpr double MmPerPt = 25.4 / 72.0;

double MmAttr(const QXmlStreamAttributes& a, const char* name) {
    return a.value(QLatin1String(name)).toDouble() * MmPerPt;
}

}  // namespace

Report::TLayout Layout(const char* name) {
    return Report::LoadLayoutFile(QStringLiteral(":/reports/%1.json").arg(QLatin1String(name)));
}

TLabel NumberedLabel(int i) {
    const std::string n = std::to_string(i);
    return {std::to_string(3030000 + i), "NOME-" + n, "TIPO-" + n, "C" + n, "FAB-" + n};
}

std::unique_ptr<Report::TMemoryDataSet> PrintList(const std::vector<TLabel>& labels) {
    auto data = std::make_unique<Report::TMemoryDataSet>(
        "frxDBDataset1",
        std::vector<std::string>{"codigo", "nome", "tipo", "cor", "fabricante", "nomeFabricante"});
    // The values must keep the order of the column names above. The last one joins two fields:
    // NumberedLabel(1) gives "NOME-1 FAB-1".
    for (const TLabel& l : labels)
        data->AddRow({l.codigo, l.nome, l.tipo, l.cor, l.fabricante, l.nome + " " + l.fabricante});
    return data;
}

std::unique_ptr<Report::TMemoryDataSet> PrintList(int count) {
    // A count of 0 gives a data set that has its columns but no rows.
    std::vector<TLabel> labels;
    for (int i = 1; i <= count; ++i) labels.push_back(NumberedLabel(i));
    return PrintList(labels);
}

std::vector<int> LabelsPerPage(const Report::TPreparedReport& report) {
    std::vector<int> counts;
    for (const Report::TPreparedPage& page : report.pages) {
        int n = 0;
        // The stored layouts draw one shape per label, its frame, so shapes stand for labels; a
        // second shape in a layout would double the count.
        for (const Report::TPlacedObject& o : page.objects)
            if (report.Source(o).kind == Report::TObjectKind::Shape) ++n;
        counts.push_back(n);
    }
    return counts;
}

QString RunTool(const QString& program, const QStringList& args) {
    const THostToolRun run = RunHostTool(program, args, 20000);
    if (!run.finished || run.exitCode != 0)
        throw std::runtime_error(
            (program + " failed: " + QString::fromLocal8Bit(run.err)).toStdString());
    return QString::fromUtf8(run.out);
}

std::vector<TPdfPage> ReadPdf(const QString& path) {
    const QString xml =
        RunTool(QStringLiteral(QUORVEL_PDFTOTEXT), {QStringLiteral("-bbox-layout"), path, "-"});
    std::vector<TPdfPage> pages;
    QXmlStreamReader r(xml);
    // Points into the current page's lines and is null outside a line element, so words found
    // elsewhere are skipped. Growing that vector may move its elements, but each push_back is
    // followed at once by a new assignment.
    TPdfLine* line = nullptr;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("page")) {
            pages.push_back(
                {MmAttr(r.attributes(), "width"), MmAttr(r.attributes(), "height"), {}, {}});
        } else if (r.isStartElement() && r.name() == QLatin1String("line") && !pages.empty()) {
            const auto a = r.attributes();
            pages.back().lines.push_back({QString(), MmAttr(a, "xMin"), MmAttr(a, "yMin"),
                                          MmAttr(a, "xMax"), MmAttr(a, "yMax")});
            line = &pages.back().lines.back();
        } else if (r.isStartElement() && r.name() == QLatin1String("word") && line != nullptr) {
            // The attributes must be taken first: readElementText moves the reader on to the
            // word's end tag, which has none.
            const auto a = r.attributes();
            const QString word = r.readElementText();
            pages.back().words.push_back(
                {word, MmAttr(a, "xMin"), MmAttr(a, "yMin"), MmAttr(a, "xMax"), MmAttr(a, "yMax")});
            line->text += line->text.isEmpty() ? word : QLatin1Char(' ') + word;
        } else if (r.isEndElement() && r.name() == QLatin1String("line")) {
            line = nullptr;
        }
    }
    // The loop also ends at malformed XML, so without this check a cut-off document would pass for
    // a short one.
    if (r.hasError())
        throw std::runtime_error("pdftotext output: " + r.errorString().toStdString());
    return pages;
}

int PdfPageCount(const QString& path) {
    const QString info = RunTool(QStringLiteral(QUORVEL_PDFINFO), {path});
    // The count stands on a line of its own among others, so ^ has to match at line starts:
    // "Pages:   34" gives 34.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    if (!m.hasMatch()) throw std::runtime_error("pdfinfo printed no page count");
    return m.captured(1).toInt();
}

QStringList PdfFonts(const QString& path) {
    QStringList rows =
        RunTool(QStringLiteral(QUORVEL_PDFFONTS), {path}).split('\n', Qt::SkipEmptyParts);
    // The size check keeps the erase within the list when the output has fewer than two rows.
    if (rows.size() >= 2) rows.erase(rows.begin(), rows.begin() + 2);  // heading and its rule
    return rows;
}

}  // namespace Fixture

namespace Fixture {

std::vector<std::vector<std::string>> PdfBarcodes(const QString& path) {
    // The folder and the page images in it are removed when this goes out of scope, also when a
    // tool fails and throws.
    QTemporaryDir dir;
    if (!dir.isValid()) throw std::runtime_error("no temporary folder");
    std::vector<std::vector<std::string>> pages;
    const int count = PdfPageCount(path);
    for (int page = 1; page <= count; ++page) {
        // With -singlefile, pdftoppm adds just ".png" to this prefix and no page number, so the
        // reader below knows the name.
        const QString prefix = dir.filePath(QStringLiteral("page%1").arg(page));
        RunTool(QStringLiteral(QUORVEL_PDFTOPPM),
                {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                 QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                 QString::number(page), QStringLiteral("-singlefile"), path, prefix});
        // zbarimg exits with 4 when it finds no symbol: an answer here, not a failure.
        const THostToolRun zbar = RunHostTool(QStringLiteral(QUORVEL_ZBARIMG),
                                              {QStringLiteral("-q"), prefix + ".png"}, 30000);
        if (!zbar.finished || (zbar.exitCode != 0 && zbar.exitCode != 4))
            throw std::runtime_error("zbarimg failed: " +
                                     QString::fromLocal8Bit(zbar.err).toStdString());
        std::vector<std::string> codes;
        for (const QString& line : QString::fromUtf8(zbar.out).split('\n', Qt::SkipEmptyParts))
            codes.push_back(line.toStdString());
        std::sort(codes.begin(), codes.end());
        // A page without barcodes adds an empty list, so that index 0 stays page 1, index 1 page 2
        // and so on.
        pages.push_back(std::move(codes));
    }
    return pages;
}

QString WriteFile(const QString& dir, const QString& name, const std::string& text) {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    // A write that takes fewer bytes than the text holds counts as a failure too, not just an
    // error result.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

}  // namespace Fixture
