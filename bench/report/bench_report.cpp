// 10,000 labels of each layout to PDF: through the engine (laying out and painting page by page) and
// drawn straight with QPainter into the same kind of PDF writer. For the shelf labels (gondola)
// both sides encode every EAN-13 with libzint and draw the same bars and texts. Time comes from Google Benchmark;
// peak memory from running each case once more in a child process of its own (VmHWM). Also the
// peak memory of printing 100,000 labels on a capture queue of a spooler of the run's own, pages
// streamed, against writing the same labels to PDF; and of two labels of a layout with 10,000
// barcode objects.
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "report/Report.h"
#ifdef QUORVEL_BENCH_PRINTING
#include "CupsServer.h"
#endif

namespace {

constexpr int Labels = 10000;
constexpr int SmallRun = 1000;  // a tenth of the pages, to see whether memory grows with them
constexpr int Dpi = 1200;
constexpr int PrintedLabels = 100000;
constexpr int ManyObjects = 10000;

struct TRow {
    std::string codigo, nome, tipo, cor, fabricante, ean, preco;
};
constexpr std::size_t Columns = 7;

// A valid EAN-13 for each i: 789, i in nine digits, the check digit.
std::string Ean(int i) {
    std::string code = std::to_string(789000000000LL + i);
    int sum = 0;
    for (std::size_t d = 0; d < code.size(); ++d) sum += (code[d] - '0') * (d % 2 ? 3 : 1);
    return code + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// A text of exactly `size` characters: `start`, then the row number, then wide letters.
std::string Longest(std::string start, int i, std::size_t size) {
    start += std::to_string(i) + ' ';
    while (start.size() < size) start += 'W';
    start.resize(size);
    return start;
}

// An ordinary row, or one whose texts are as long as the print list's fields allow (30, 30, 3
// and 30 characters, a ten-digit code): names that wrap and words that break.
TRow Row(int i, bool longest) {
    const std::string n = std::to_string(i);
    if (longest)
        return {std::to_string(2000000000 + i), Longest("MANGUEIRA REFORCADA", i, 30),
                Longest("JARDIM", i, 30),       "AZW",
                Longest("FABRICANTE", i, 30),   Ean(i),
                std::to_string(i % 2000) + ".9"};
    return {std::to_string(3030000 + i),
            "PRODUTO DE TESTE " + n,
            "TIPO " + n,
            "AZ",
            "FABRICANTE " + n,
            Ean(i),
            std::to_string(i % 2000) + ".9"};
}

std::vector<TRow> Rows(int count, bool longest) {
    std::vector<TRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) rows.push_back(Row(i, longest));
    return rows;
}

Report::TLayout Layout(const std::string& name) {
    return Report::LoadLayoutFile(QString::fromStdString(":/reports/" + name + ".json"));
}

QString OutFile(const std::string& tag) {
    static QTemporaryDir dir;
    return dir.filePath(QString::fromStdString(tag + ".pdf"));
}

QFont FontOf(const Report::TFontStyle& style, double scale) {
    const Report::TResolvedFamily family = Report::ResolveFamily(style.family);
    QFont f(family.family);
    f.setPointSizeF(style.sizePx * scale * 72.0 / Dpi);  // px at 96 per inch to points
    f.setWeight(Report::WeightOf(style, family));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

Report::TMemoryDataSet DataSet(int count, bool longest, bool rowByRow = false);

void ExportEngine(const std::string& layoutName, int count, bool longest, bool rowByRow) {
    const Report::TLayout layout = Layout(layoutName);
    Report::TMemoryDataSet data = DataSet(count, longest, rowByRow);
    Report::ExportPdf(layout, data, OutFile("engine-" + layoutName), Dpi);
}

void Engine(const std::string& layoutName, int count, bool longest) {
    ExportEngine(layoutName, count, longest, false);
}

// With `rowByRow`, each row is made and moved in on its own: the peak is then the data set's and
// the output's, without a second copy of all the rows beside it.
Report::TMemoryDataSet DataSet(int count, bool longest, bool rowByRow) {
    Report::TMemoryDataSet data("frxDBDataset1",
                                {"codigo", "nome", "tipo", "cor", "fabricante", "ean", "preco"});
    const auto add = [&data](TRow& r) {
        data.AddRow({std::move(r.codigo), std::move(r.nome), std::move(r.tipo), std::move(r.cor),
                     std::move(r.fabricante), std::move(r.ean), std::move(r.preco)});
    };
    if (rowByRow) {
        for (int i = 0; i < count; ++i) {
            TRow r = Row(i, longest);
            add(r);
        }
    } else {
        for (TRow& r : Rows(count, longest)) add(r);
    }
    return data;
}

// Prints through the engine on a capture queue; false where no spooler can be started.
bool PrintEngine(const std::string& layoutName, int count) {
#ifdef QUORVEL_BENCH_PRINTING
    CupsTest::TServer spooler;
    if (!spooler.Available()) {
        std::fprintf(stderr, "no print spooler: %s\n", spooler.Reason().c_str());
        return false;
    }
    spooler.AddQueue("captura");
    const Report::TLayout layout = Layout(layoutName);
    Report::TMemoryDataSet data = DataSet(count, false, true);
    QPrinter printer(QPrinterInfo::printerInfo(QStringLiteral("captura")),
                     QPrinter::HighResolution);
    Report::Print(layout, data, printer);
    // Only whether the queue took the job: reading the document back would add its size here.
    constexpr auto captureWait = std::chrono::minutes(5);
    return spooler.HasJob(1, captureWait);
#else
    static_cast<void>(layoutName);
    static_cast<void>(count);
    return false;
#endif
}

// Two labels of a layout holding `count` EAN-13 objects, to PDF.
void ManyBarcodes(int count) {
    std::string objects;
    for (int i = 0; i < count; ++i)
        objects += std::string(i > 0 ? "," : "") + R"({"name":"B)" + std::to_string(i) +
                   R"(","type":"barcode","symbology":"ean13","text":"[frxDBDataset1.\"ean\"]",)"
                   R"("left":0,"top":0,"width":150,"height":80})";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("many.json"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return;
        out.write(
            (R"({"format":1,"name":"Muitos","page":{"name":"P","width":100,"height":100,"margins":{}},)"
             R"("bands":[{"name":"D","kind":"detailData","dataSet":"frxDBDataset1",)"
             R"("height":100,"objects":[)" +
             objects + "]}]}")
                .c_str());
    }
    const Report::TLayout layout = Report::LoadLayoutFile(file);
    Report::TMemoryDataSet data = DataSet(2, false);
    Report::ExportPdf(layout, data, OutFile("many-barcodes"), Dpi);
}

// The same boxes and texts, placed by hand and drawn with QPainter, no engine in between.
void Direct(const std::string& layoutName, int count, bool longest) {
    const Report::TLayout layout = Layout(layoutName);
    const std::vector<TRow> rows = Rows(count, longest);
    QPdfWriter writer(OutFile("direct-" + layoutName));
    writer.setResolution(Dpi);
    writer.setPageLayout(Report::PageLayout(layout.page));
    QPainter painter(&writer);
    const double s = Dpi / Report::PxPerInch;
    const Report::TBand& band = layout.detail;
    std::vector<QFont> fonts;
    for (const Report::TLayoutObject& o : band.objects) fonts.push_back(FontOf(o.font, s));
    const double left = layout.page.marginLeftMm * Report::PxPerMm,
                 top = layout.page.marginTopMm * Report::PxPerMm;
    const double height = layout.page.PrintableHeightPx();
    double y = layout.master->heightPx;
    int column = 0;
    for (const TRow& r : rows) {
        if (column == 0 && y + band.heightPx > height + 1e-6) {
            writer.newPage();
            y = 0;
        }
        const double x0 = left + column * band.columnWidthPx, y0 = top + y;
        const std::string* texts[] = {nullptr, &r.codigo, &r.nome, &r.fabricante, &r.tipo, &r.cor};
        for (std::size_t i = 0; i < band.objects.size(); ++i) {
            const Report::TLayoutObject& o = band.objects[i];
            const QRectF g = o.geometry.translated(x0, y0);
            const QRectF box(g.x() * s, g.y() * s, g.width() * s, g.height() * s);
            if (o.kind == Report::TObjectKind::Shape) {
                painter.setPen(QPen(Qt::black, o.lineWidthPx * s));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(box);
                continue;
            }
            painter.setFont(fonts[i]);
            painter.setPen(Qt::black);
            const int v = o.vAlign == Report::TVAlign::Bottom ? Qt::AlignBottom : Qt::AlignTop;
            painter.drawText(box, Qt::AlignHCenter | v | Qt::TextWordWrap | Qt::TextDontClip,
                             QString::fromStdString(*texts[i]));
        }
        column = (column + 1) % band.columns;
        if (column == 0) y += band.heightPx;
    }
}

// The shelf labels by hand: name and price as texts, the EAN-13's bars as filled rectangles and
// its digits on their baselines, 3 x 7 to a page.
void DirectGondola(int count) {
    const Report::TLayout layout = Layout("frGondola");
    const std::vector<TRow> rows = Rows(count, false);
    QPdfWriter writer(OutFile("direct-gondola"));
    writer.setResolution(Dpi);
    writer.setPageLayout(Report::PageLayout(layout.page));
    QPainter painter(&writer);
    const double s = Dpi / Report::PxPerInch;
    const Report::TBand& band = layout.detail;
    const Report::TLayoutObject &name = band.objects[0], &price = band.objects[1],
                                &code = band.objects[2];
    const QFont nameFont = FontOf(name.font, s), priceFont = FontOf(price.font, s),
                digitsFont = FontOf(code.font, s);
    const QFontMetricsF digits(digitsFont, &writer);
    const Report::TNumberFormat reais{2, QStringLiteral(","), QStringLiteral(".")};
    Report::TBarcodeEncoder encoder(Report::TSymbology::Ean13, true, code.barHeightModules);
    const auto scaled = [s](const QRectF& r) {
        return QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s);
    };
    const double left = layout.page.marginLeftMm * Report::PxPerMm,
                 top = layout.page.marginTopMm * Report::PxPerMm;
    const int perPage = 3 * 7;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int place = static_cast<int>(i % perPage);
        if (i > 0 && place == 0) writer.newPage();
        const double x0 = left + (place % 3) * band.columnWidthPx,
                     y0 = top + (place / 3) * band.heightPx;
        painter.setPen(Qt::black);
        painter.setFont(nameFont);
        painter.drawText(scaled(name.geometry.translated(x0, y0)),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromStdString(rows[i].nome));
        painter.setFont(priceFont);
        painter.drawText(scaled(price.geometry.translated(x0, y0)),
                         Qt::AlignHCenter | Qt::AlignVCenter,
                         QStringLiteral("R$ ") + Report::FormatNumber(rows[i].preco, reais));
        Report::TSymbol symbol;
        if (!encoder.Encode(rows[i].ean, symbol).empty()) continue;
        const double mw = code.moduleWidthPx;
        const QRectF box = code.geometry.translated(x0, y0);
        const double bx = box.left() + (box.width() - symbol.width * mw) / 2, by = box.top();
        std::vector<QRectF> bars;
        bars.reserve(symbol.bars.size());
        for (const QRectF& b : symbol.bars)
            bars.emplace_back((bx + b.x() * mw) * s, (by + b.y() * mw) * s, b.width() * mw * s,
                              b.height() * mw * s);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRects(bars.data(), static_cast<int>(bars.size()));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(Qt::black);
        painter.setFont(digitsFont);
        for (const Report::TSymbolText& t : symbol.texts) {
            const double w = digits.horizontalAdvance(t.text);
            const double shift = t.align == Report::THAlign::Center  ? w / 2
                                 : t.align == Report::THAlign::Right ? w
                                                                     : 0;
            painter.drawText(
                QPointF((bx + t.baseline.x() * mw) * s - shift, (by + t.baseline.y() * mw) * s),
                t.text);
        }
    }
}

// The direct side of a case: the shelf labels have their own.
void DirectSide(const std::string& layout, int count, bool longest) {
    if (layout == "frGondola")
        DirectGondola(count);
    else
        Direct(layout, count, longest);
}

bool Run(const std::string& kind, const std::string& layout, int count) {
    if (kind == "engine")
        Engine(layout, count, false);
    else if (kind == "pdf")  // the printing case's counterpart, its rows made as printing's are
        ExportEngine(layout, count, false, true);
    else if (kind == "direct")
        DirectSide(layout, count, false);
    else if (kind == "print")
        return PrintEngine(layout, count);
    else if (kind == "barcodes")
        ManyBarcodes(count);
    return true;
}

// The fastest time of each side of a case, in seconds.
struct TBest {
    double engine = 0, direct = 0;
};
std::map<std::string, TBest> Best;

double Seconds(void (*side)(const std::string&, int, bool), const std::string& layout,
               bool longest) {
    const auto start = std::chrono::steady_clock::now();
    side(layout, Labels, longest);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both sides of a ratio in each iteration, one after the other, so that a change in the
// machine's load meets both alike; the ratio takes each side's fastest run.
void BM_Pair(benchmark::State& state, std::string name, std::string layout, bool longest) {
    TBest& best = Best[name];
    for (auto _ : state) {
        const double e = Seconds(Engine, layout, longest);
        const double d = Seconds(DirectSide, layout, longest);
        best.engine = best.engine > 0 ? std::min(best.engine, e) : e;
        best.direct = best.direct > 0 ? std::min(best.direct, d) : d;
    }
    state.counters["labels"] = Labels;
    state.counters["engine_ms"] = best.engine * 1000;
    state.counters["direct_ms"] = best.direct * 1000;
}

// The peak resident set of this process so far, in KiB (VmHWM: unlike ru_maxrss it is not
// carried over from the parent through exec).
long PeakKiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

struct TPeak {
    long before = -1, after = -1;  // KiB: with the application started, and after the case
};

// Runs one case in a child process of its own and reads its peaks back through a pipe.
TPeak ChildPeak(const std::string& self, const std::string& kind, const std::string& layout,
                int count) {
    const std::string command =
        "'" + self + "' --rss-case " + kind + " " + layout + " " + std::to_string(count);
    TPeak peak;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return peak;
    if (std::fscanf(p, "%ld %ld", &peak.before, &peak.after) != 2) peak = TPeak{};
    if (pclose(p) != 0) peak = TPeak{};
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 5 && std::strcmp(argv[1], "--rss-case") == 0) {
        QGuiApplication app(argc, argv);
        const long before = PeakKiB();
        if (!Run(argv[2], argv[3], std::atoi(argv[4]))) return 1;
        std::printf("%ld %ld\n", before, PeakKiB());
        return 0;
    }
    QGuiApplication app(argc, argv);
    struct TCase {
        const char* name;
        const char* layout;
        bool longest;
        const char* what;  // on the ratio line
    };
    const TCase cases[] = {
        {"grande", "frGrande", false, "grande"},
        {"pequeno", "frPequeno", false, "pequeno"},
        {"gondola", "frGondola", false, "gondola, with EAN-13 barcodes"},
        {"grande-longest", "frGrande", true, "grande, the longest texts"},
        {"pequeno-longest", "frPequeno", true, "pequeno, the longest texts"},
    };
    for (const TCase& c : cases)
        benchmark::RegisterBenchmark(c.name, BM_Pair, std::string(c.name), std::string(c.layout),
                                     c.longest)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    std::printf("peak RSS growth of a child process running one case (KiB):\n");
    for (const char* layout : {"frGrande", "frPequeno", "frGondola"}) {
        for (int count : {SmallRun, Labels}) {
            const TPeak engine = ChildPeak(self, "engine", layout, count);
            const TPeak direct = ChildPeak(self, "direct", layout, count);
            std::printf("  %-9s %5d labels: engine %7ld  direct %7ld  (process at start %ld)\n",
                        layout, count, engine.after - engine.before, direct.after - direct.before,
                        engine.before);
        }
    }
    // Printing streams its pages as a PDF does: its peak should stay near the PDF run's.
    const TPeak pdf = ChildPeak(self, "pdf", "frPequeno", PrintedLabels);
    const TPeak printed = ChildPeak(self, "print", "frPequeno", PrintedLabels);
    if (printed.after < 0)
        std::printf("  printing %d labels: no print spooler\n", PrintedLabels);
    else
        std::printf("  frPequeno %d labels: printed %ld, to PDF %ld (print / PDF %.2f)\n",
                    PrintedLabels, printed.after - printed.before, pdf.after - pdf.before,
                    static_cast<double>(printed.after - printed.before) /
                        static_cast<double>(std::max(1L, pdf.after - pdf.before)));
    const TPeak many = ChildPeak(self, "barcodes", "-", ManyObjects);
    std::printf("  a layout of %d barcode objects, 2 labels: %ld (peak of the process %ld)\n",
                ManyObjects, many.after - many.before, many.after);
    for (const TCase& c : cases) {
        const double e = Best[c.name].engine, d = Best[c.name].direct;
        if (d <= 0) continue;  // left out by --benchmark_filter
        std::printf("%s: engine %.0f ms, direct %.0f ms\n", c.name, e * 1000, d * 1000);
        std::printf("ratio: %.2f engine / direct QPainter (%s)\n", d > 0 ? e / d : 0.0, c.what);
    }
    benchmark::Shutdown();
    return 0;
}
