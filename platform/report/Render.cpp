/*
 * Draws prepared pages, scaling their px measures to the resolution of the device under the
 * painter, and runs that drawing for PDF files and printers. Paint, PaintPages and TPageStream all
 * end in PaintPage, which draws each placed object as a rectangle, a barcode or memo text with
 * fonts from a cache kept for the run. Pages come from a finished report or, one at a time, from
 * PrepareStream. The paper must be set before painting begins, and an output is complete only
 * after its closing step: the file's commit for a PDF, the job check for a printer.
 */
#include "report/Render.h"

#include <QPagedPaintDevice>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPrinter>

#include "report/Barcode.h"
#include "report/Fonts.h"
#include "report/MemoText.h"
#include "report/OutputFile.h"
#include "report/PrintJob.h"

#include <functional>
#include <map>
#include <tuple>
#include <optional>

namespace Report {
namespace {

QRectF Scaled(const QRectF& r, double s) {
    return QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s);
}

// Device pixels per px, taken from the horizontal resolution and used for both axes: at 1200 dots
// per inch it is 1200 / 96 = 12.5. Without a device or a usable resolution, px are drawn one to
// one.
double DeviceScale(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    if (device == nullptr || device->logicalDpiX() <= 0) return 1.0;
    return device->logicalDpiX() / PxPerInch;
}

void BeginOrThrow(QPainter& painter, QPaintDevice& device, const std::string& what) {
    if (!painter.begin(&device)) throw EReportError("cannot start painting " + what);
}

}  // namespace

// Sorting the two sides first lets a landscape setup give them in either order: 297 x 210 mm and
// 210 x 297 mm both become a 210 x 297 mm size turned by the orientation.
QPageLayout PageLayout(const TPageSetup& page) {
    // QPageSize takes the paper upright; the orientation turns it.
    const double shortSide = std::min(page.widthMm, page.heightMm);
    const double longSide = std::max(page.widthMm, page.heightMm);
    // FuzzyMatch takes a size that is a hair off a standard paper as that paper, so rounding in
    // the millimetres does not make it a custom size.
    const QPageSize size(QSizeF(shortSide, longSide), QPageSize::Millimeter, QString(),
                         QPageSize::FuzzyMatch);
    const auto orientation = page.orientation == TOrientation::Landscape ? QPageLayout::Landscape
                                                                         : QPageLayout::Portrait;
    return QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

namespace {

// Fonts made once per face and size for one painting run, not once per page, label or object,
// already resolved for the device, with their metrics: a layout of many objects in few fonts
// keeps few fonts.
class TFontCache {
public:
    // One empty slot per layout object; For indexes them without a bounds check, so object numbers
    // must stay below this count.
    TFontCache(std::size_t objects, QPaintDevice& device, double devicePxPerPx)
        : FDevice(device), FScale(devicePxPerPx), FFonts(objects) {}

    // The object's own slot answers first, and only an empty slot is looked up by style. Once
    // filled, the slot is returned without looking at `style` again, so an object must keep one
    // style for the whole run.
    const TMemoFont& For(std::uint32_t object, const TFontStyle& style) {
        const TMemoFont*& f = FFonts[object];
        if (f == nullptr) {
            // The key must hold every style property that changes the font made; one left out
            // would let two different styles share a font.
            auto key = std::make_tuple(style.family, style.sizePx, style.bold);
            auto found = FByStyle.find(key);
            if (found == FByStyle.end())
                found = FByStyle
                            .emplace(std::move(key),
                                     TMemoFont(MakeFont(style, FDevice, FScale), &FDevice))
                            .first;
            f = &found->second;
        }
        return *f;
    }

private:
    QPaintDevice& FDevice;
    double FScale;
    std::vector<const TMemoFont*> FFonts;  // per object, into FByStyle
    // FFonts points into this map, which works because std::map never moves its entries when
    // others are added.
    std::map<std::tuple<QString, double, bool>, TMemoFont> FByStyle;
};

// A barcode's bars as filled rectangles and its texts on their baselines. The bars are drawn in
// modules from the symbol's corner, so that a PDF's page holds short whole numbers for them
// rather than four long figures per bar.
void PaintBarcode(const TPlacedObject& placed, const TLayoutObject& o, QPainter& painter,
                  double devicePxPerPx, const QFont& font) {
    if (!placed.symbol) return;
    const TSymbol& symbol = *placed.symbol;
    const double module = o.moduleWidthPx;
    if (!symbol.bars.empty()) {
        painter.save();
        // An outline would widen every bar by the pen's width and upset the proportions of bars
        // and gaps.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        // The move comes before the scaling, so it counts in device pixels and not in modules.
        // With the symbol at x = 10 px, a scale of 12.5 and a module of 2 px, the origin moves to
        // 125 and a module becomes 25 wide, so a bar at module 3 starts at 125 + 75 = 200.
        painter.translate(placed.symbolAt * devicePxPerPx);
        painter.scale(module * devicePxPerPx, module * devicePxPerPx);
        painter.drawRects(symbol.bars.data(), static_cast<int>(symbol.bars.size()));
        painter.restore();
    }
    if (symbol.texts.empty()) return;
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Measured for the painter's device, so that text widths are in the same device pixels as the
    // positions below.
    const QFontMetricsF metrics(font, painter.device());
    for (const TSymbolText& t : symbol.texts) {
        // The bars' transform is already undone here, so the same mapping is worked out by hand: a
        // baseline at module 3 in the example above gives (10 + 3 * 2) * 12.5 = 200.
        const QPointF at = (placed.symbolAt + t.baseline * module) * devicePxPerPx;
        const double width = metrics.horizontalAdvance(t.text);
        double x = at.x();
        // The baseline point is the text's left end, middle or right end, depending on its
        // alignment. A text 80 wide at x = 200 starts at 160 when centred and at 120 when
        // right-aligned.
        if (t.align == THAlign::Center) x -= width / 2;
        if (t.align == THAlign::Right) x -= width;
        painter.drawText(QPointF(x, at.y()), t.text);
    }
}

void PaintPage(const TPreparedReport& report, const TPreparedPage& page, QPainter& painter,
               double devicePxPerPx, TFontCache& fonts) {
    // Paired with the restore at the end; without it the calibration offset would add up from page
    // to page, since one painter serves the whole run.
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // The output's calibration moves the whole page, margins and all.
    painter.translate(report.offsetMm * PxPerMm * devicePxPerPx);
    for (const TPlacedObject& placed : page.objects) {
        const TLayoutObject& o = report.Source(placed);
        const QRectF box = Scaled(placed.box, devicePxPerPx);
        if (o.kind == TObjectKind::Shape) {
            QPen pen(Qt::black, o.lineWidthPx * devicePxPerPx);
            // Qt's default join bevels the corners, which shows on thick frames; a miter keeps
            // them square.
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            painter.drawRect(box);
            continue;
        }
        const TMemoFont& font = fonts.For(placed.object, o.font);
        if (o.kind == TObjectKind::Barcode) {
            PaintBarcode(placed, o, painter, devicePxPerPx, font.font);
            continue;
        }
        painter.setPen(Qt::black);
        TMemoText(placed.text, font, o, box).Draw(painter);
    }
    painter.restore();
}

// Indexes count from 0 and the message from 1: index 3 of a three-page report raises "has no page
// 4".
void CheckPage(const TPreparedReport& report, int pageIndex) {
    if (pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= report.pages.size())
        throw EReportError("report '" + report.name + "' has no page " +
                           std::to_string(pageIndex + 1));
}

}  // namespace

// The painter must already be active, since its device is dereferenced for the fonts. The font
// cache lasts for this one call, so painting many pages this way makes the fonts again for each.
void Paint(const TPreparedReport& report, int pageIndex, QPainter& painter, double devicePxPerPx) {
    CheckPage(report, pageIndex);
    TFontCache fonts(report.objects.size(), *painter.device(), devicePxPerPx);
    PaintPage(report, report.pages[static_cast<std::size_t>(pageIndex)], painter, devicePxPerPx,
              fonts);
}

void Paint(const TPreparedReport& report, int pageIndex, QPainter& painter) {
    Paint(report, pageIndex, painter, DeviceScale(painter));
}

void PaintPages(const TPreparedReport& report, QPagedPaintDevice& device,
                const TPageWritten& onPage) {
    // In full-page mode the origin is the paper's corner, where the pages expect it; otherwise Qt
    // would put it at the corner of the printable area.
    if (auto* printer = dynamic_cast<QPrinter*>(&device)) printer->setFullPage(true);
    QPainter painter;
    BeginOrThrow(painter, device, "report '" + report.name + "'");
    const double scale = DeviceScale(painter);
    TFontCache fonts(report.objects.size(), device, scale);
    for (std::size_t i = 0; i < report.pages.size(); ++i) {
        // A new page is asked for only between pages, because beginning the painter already opens
        // the first; asking after the last one would add a blank sheet.
        if (i > 0 && !device.newPage()) {
            painter.end();
            throw EReportError("cannot start page " + std::to_string(i + 1) + " of report '" +
                               report.name + "'");
        }
        PaintPage(report, report.pages[i], painter, scale, fonts);
        if (onPage) onPage(static_cast<int>(i + 1));
    }
    // Ending the painter completes the document, so a failure may show up only here; the
    // destructor would end it too but drop the result.
    if (!painter.end()) throw EReportError("cannot finish report '" + report.name + "'");
}

namespace {

// A PDF writer set up for a report's paper, in full-page mode with the given resolution.
void SetUpWriter(QPdfWriter& writer, const TPreparedReport& report, int dotsPerInch) {
    writer.setResolution(dotsPerInch);
    writer.setPageLayout(PageLayout(report.page));
    writer.setCreator(QStringLiteral("Quorvel"));
    writer.setTitle(QString::fromStdString(report.name));
}

// Paints pages handed over one at a time onto a paged device, keeping none of them: the caller
// lets each go once it is painted. `describe` words a failure ("cannot start" -> the message
// raised).
class TPageStream {
public:
    using TDescribe = std::function<std::string(const std::string& what)>;
    using TSetUp = std::function<void(const TPreparedReport& header)>;
    TPageStream(QPagedPaintDevice& device, TDescribe describe, TPageWritten onPage,
                TSetUp setUp = {})
        : FDevice(device),
          FDescribe(std::move(describe)),
          FOnPage(std::move(onPage)),
          FSetUp(std::move(setUp)) {}

    // The first page starts the document: set-up, then the painter, then the scale and fonts, each
    // needing the step before. Later calls only ask for a new page. The fonts are sized from the
    // first header, so all pages of a stream must share the same objects.
    void Add(const TPreparedReport& header, const TPreparedPage& page) {
        if (FPages == 0) {
            if (FSetUp) FSetUp(header);
            if (!FPainter.begin(&FDevice)) throw EReportError(FDescribe("cannot start"));
            FScale = DeviceScale(FPainter);
            FFonts.emplace(header.objects.size(), FDevice, FScale);
        } else if (!FDevice.newPage()) {
            throw EReportError(FDescribe("cannot start page " + std::to_string(FPages + 1)));
        }
        PaintPage(header, page, FPainter, FScale, *FFonts);
        // Counted only after painting, so 0 means that no page has been completed and the callback
        // gets the number of pages done.
        ++FPages;
        if (FOnPage) FOnPage(FPages);
    }

    // Does nothing when no page was added, as the painter was never begun. Call it before the
    // stream goes, or a failure to end passes unnoticed.
    void Finish() {
        if (FPainter.isActive() && !FPainter.end())
            throw EReportError(FDescribe("cannot finish the document"));
    }

private:
    QPagedPaintDevice& FDevice;
    TDescribe FDescribe;
    TPageWritten FOnPage;
    TSetUp FSetUp;
    QPainter FPainter;
    // Empty until the first page, because the cache needs the object count and the scale, known
    // only once painting has begun.
    std::optional<TFontCache> FFonts;
    double FScale = 1;
    int FPages = 0;
};

// Paints pages one by one into a PDF on a safely written output file.
class TPdfPages {
public:
    TPdfPages(const QString& fileName, int dotsPerInch, const TPageWritten& onPage)
        : FFile(fileName),
          FWriter(&FFile),
          FPages(
              FWriter,
              [this](const std::string& what) {
                  return FFile.Describe(QString::fromStdString(what));
              },
              [this, onPage](int pages) {
                  // A device that refuses writes ends the run at once instead of after every page.
                  if (FFile.Failed()) FFile.Commit();
                  if (onPage) onPage(pages);
              },
              [this, dotsPerInch](const TPreparedReport& header) {
                  SetUpWriter(FWriter, header, dotsPerInch);
              }) {}

    void Add(const TPreparedReport& header, const TPreparedPage& page) { FPages.Add(header, page); }

    // Ending the painter writes the last of the PDF into the file, so the commit must come second.
    // When an exception skips this call, nothing is committed.
    void Finish() {
        FPages.Finish();
        FFile.Commit();
    }

private:
    TOutputFile FFile;  // declared first: the writer and the painter end before it goes
    QPdfWriter FWriter;
    TPageStream FPages;
};

}  // namespace

void ExportPdf(const TPreparedReport& report, const QString& fileName, int dotsPerInch,
               const TPageWritten& onPage) {
    TPdfPages out(fileName, dotsPerInch, onPage);
    for (const TPreparedPage& page : report.pages) out.Add(report, page);
    out.Finish();
}

std::vector<std::string> ExportPdf(const TLayout& layout, TReportDataSet& data,
                                   const QString& fileName, int dotsPerInch,
                                   const TPageWritten& onPage) {
    TPdfPages out(fileName, dotsPerInch, onPage);
    // Each page is painted inside the callback and then released; the returned header is needed
    // only for its warnings.
    const TPreparedReport header = PrepareStream(
        layout, data,
        [&out](const TPreparedReport& header, TPreparedPage&& page) { out.Add(header, page); });
    out.Finish();
    return header.warnings;
}

namespace {

void SetUpPrinter(QPrinter& printer, const TPageSetup& page, const std::string& name) {
    printer.setFullPage(true);
    printer.setPageLayout(PageLayout(page));
    printer.setDocName(QString::fromStdString(name));
}

}  // namespace

void Print(const TPreparedReport& report, QPrinter& printer, const TPageWritten& onPage,
           const TJobWatch& onWait) {
    SetUpPrinter(printer, report.page, report.name);
    // Made after the printer is set up and before anything is painted, so that it can note the
    // newest job already on the queue. It stands outside the try because a failure here leaves no
    // job to withdraw.
    const TPrintJobCheck job(printer);
    try {
        PaintPages(report, printer, onPage);
        job.Check(onWait);
    } catch (...) {
        // By now unwinding has destroyed the painter inside PaintPages and so ended the painting;
        // whatever Qt sent to the spooler can be found and withdrawn.
        job.Cancel();
        throw;
    }
}

std::vector<std::string> Print(const TLayout& layout, TReportDataSet& data, QPrinter& printer,
                               const TPageWritten& onPage, const TJobWatch& onWait) {
    // The paper comes from the layout, known before any page is prepared, so the stream below
    // needs no set-up callback of its own.
    SetUpPrinter(printer, layout.page, layout.name);
    const TPrintJobCheck job(printer);
    try {
        // Declared outside the inner block because its warnings are returned after the page stream
        // has gone.
        TPreparedReport header;
        {
            // Ends before the job is checked: Qt hands the document to the spooler then.
            TPageStream pages(
                printer,
                [&layout](const std::string& what) {
                    return what + " (report '" + layout.name + "')";
                },
                onPage);
            header = PrepareStream(layout, data,
                                   [&pages](const TPreparedReport& head, TPreparedPage&& page) {
                                       pages.Add(head, page);
                                   });
            // Called explicitly so that a failure to end raises here, before the job check,
            // instead of being lost in the destructor.
            pages.Finish();
        }
        job.Check(onWait);
        return header.warnings;
    } catch (...) {
        job.Cancel();
        throw;
    }
}

}  // namespace Report
