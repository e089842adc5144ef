#include "report/Render.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPrinter>

#include "report/Fonts.h"

#include <optional>

namespace Report {
namespace {

Qt::Alignment AlignmentOf(const TLayoutObject& o) {
    Qt::Alignment a;
    switch (o.hAlign) {
        case THAlign::Left: a |= Qt::AlignLeft; break;
        case THAlign::Center: a |= Qt::AlignHCenter; break;
        case THAlign::Right: a |= Qt::AlignRight; break;
    }
    switch (o.vAlign) {
        case TVAlign::Top: a |= Qt::AlignTop; break;
        case TVAlign::Center: a |= Qt::AlignVCenter; break;
        case TVAlign::Bottom: a |= Qt::AlignBottom; break;
    }
    return a;
}

QRectF Scaled(const QRectF& r, double s) {
    return QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s);
}

double DeviceScale(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    if (device == nullptr || device->logicalDpiX() <= 0) return 1.0;
    return device->logicalDpiX() / PxPerInch;
}

void BeginOrThrow(QPainter& painter, QPaintDevice& device, const std::string& what) {
    if (!painter.begin(&device)) throw EReportError("cannot start painting " + what);
}

}  // namespace

QPageLayout PageLayout(const TPageSetup& page) {
    // QPageSize takes the paper upright; the orientation turns it.
    const double shortSide = std::min(page.widthMm, page.heightMm);
    const double longSide = std::max(page.widthMm, page.heightMm);
    const QPageSize size(QSizeF(shortSide, longSide), QPageSize::Millimeter, QString(),
                         QPageSize::FuzzyMatch);
    const auto orientation = page.orientation == TOrientation::Landscape ? QPageLayout::Landscape
                                                                         : QPageLayout::Portrait;
    return QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

namespace {

// Fonts made once per layout object for one painting run, not once per page or label.
class TFontCache {
public:
    TFontCache(const TPreparedReport& report, const QPaintDevice& device, double devicePxPerPx)
        : FReport(report), FDevice(device), FScale(devicePxPerPx), FFonts(report.objects.size()) {}

    const QFont& For(std::uint32_t object) {
        std::optional<QFont>& f = FFonts[object];
        if (!f) f = MakeFont(FReport.objects[object].font, FDevice, FScale);
        return *f;
    }

private:
    const TPreparedReport& FReport;
    const QPaintDevice& FDevice;
    double FScale;
    std::vector<std::optional<QFont>> FFonts;
};

void PaintPage(const TPreparedReport& report, std::size_t pageIndex, QPainter& painter,
               double devicePxPerPx, TFontCache& fonts) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (const TPlacedObject& placed : report.pages[pageIndex].objects) {
        const TLayoutObject& o = report.Source(placed);
        const QRectF box = Scaled(placed.box, devicePxPerPx);
        if (o.kind == TObjectKind::Shape) {
            QPen pen(Qt::black, o.lineWidthPx * devicePxPerPx);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            painter.drawRect(box);
            continue;
        }
        painter.setFont(fonts.For(placed.object));
        painter.setPen(Qt::black);
        // Text that does not fit stays whole rather than being cut at the box edge.
        int flags = static_cast<int>(AlignmentOf(o)) | Qt::TextDontClip;
        if (o.wordWrap) flags |= Qt::TextWordWrap;
        painter.drawText(box, flags, placed.text);
    }
    painter.restore();
}

void CheckPage(const TPreparedReport& report, int pageIndex) {
    if (pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= report.pages.size())
        throw EReportError("report '" + report.name + "' has no page " +
                           std::to_string(pageIndex + 1));
}

}  // namespace

void Paint(const TPreparedReport& report, int pageIndex, QPainter& painter, double devicePxPerPx) {
    CheckPage(report, pageIndex);
    TFontCache fonts(report, *painter.device(), devicePxPerPx);
    PaintPage(report, static_cast<std::size_t>(pageIndex), painter, devicePxPerPx, fonts);
}

void Paint(const TPreparedReport& report, int pageIndex, QPainter& painter) {
    Paint(report, pageIndex, painter, DeviceScale(painter));
}

void PaintPages(const TPreparedReport& report, QPagedPaintDevice& device) {
    if (auto* printer = dynamic_cast<QPrinter*>(&device)) printer->setFullPage(true);
    QPainter painter;
    BeginOrThrow(painter, device, "report '" + report.name + "'");
    const double scale = DeviceScale(painter);
    TFontCache fonts(report, device, scale);
    for (std::size_t i = 0; i < report.pages.size(); ++i) {
        if (i > 0 && !device.newPage()) {
            painter.end();
            throw EReportError("cannot start page " + std::to_string(i + 1) + " of report '" +
                               report.name + "'");
        }
        PaintPage(report, i, painter, scale, fonts);
    }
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

EReportError WriteError(const QString& fileName) {
    return EReportError("cannot write PDF file '" + fileName.toStdString() + "'");
}

}  // namespace

void ExportPdf(const TPreparedReport& report, const QString& fileName, int dotsPerInch) {
    QPdfWriter writer(fileName);
    SetUpWriter(writer, report, dotsPerInch);
    try {
        PaintPages(report, writer);
    } catch (const EReportError&) {
        throw WriteError(fileName);
    }
}

void ExportPdf(const TLayout& layout, TReportDataSet& data, const QString& fileName,
               int dotsPerInch) {
    QPdfWriter writer(fileName);
    QPainter painter;
    std::optional<TFontCache> fonts;
    double scale = 1;
    bool first = true;
    // One page of the report at a time: the header's objects and this page's placements.
    TPreparedReport single;
    PrepareStream(layout, data, [&](const TPreparedReport& header, TPreparedPage&& page) {
        if (first) {
            single.name = header.name;
            single.page = header.page;
            single.objects = header.objects;
            single.pages.resize(1);
            SetUpWriter(writer, single, dotsPerInch);
            if (!painter.begin(&writer)) throw WriteError(fileName);
            scale = DeviceScale(painter);
            fonts.emplace(single, writer, scale);
        } else if (!writer.newPage()) {
            throw WriteError(fileName);
        }
        first = false;
        single.pages[0] = std::move(page);
        PaintPage(single, 0, painter, scale, *fonts);
    });
    if (!painter.end()) throw WriteError(fileName);
}

void Print(const TPreparedReport& report, QPrinter& printer) {
    printer.setFullPage(true);
    printer.setPageLayout(PageLayout(report.page));
    printer.setDocName(QString::fromStdString(report.name));
    PaintPages(report, printer);
}

}  // namespace Report
