#include "report/Prepare.h"

namespace Report {
namespace {

// Rounding in the stored figures must not push a band that fits exactly onto the next page.
constexpr double FitTolerancePx = 1e-6;

class TPageBuilder {
public:
    TPageBuilder(const TPreparedReport& header, const TLayout& layout, const TPageSink& sink)
        : FHeader(header), FLayout(layout), FSink(sink) {}

    // Hands the page being filled to the sink; the last one is always handed over, even empty.
    void Finish() {
        FSink(FHeader, std::move(FPage));
        FPage = {};
    }

    double Left() const { return FLayout.page.marginLeftMm * PxPerMm; }
    double Top() const { return FLayout.page.marginTopMm * PxPerMm; }

    // Makes room for a band row of the given height, breaking the page when it does not fit.
    // A band taller than the printable height still goes on its own page rather than looping.
    double Reserve(double height) {
        if (FUsed > 0 && FUsed + height > FLayout.page.PrintableHeightPx() + FitTolerancePx) {
            Finish();
            FUsed = 0;
        }
        const double y = Top() + FUsed;
        FUsed += height;
        return y;
    }

    void Place(std::uint32_t first, const TBand& band, double x, double y,
               const TReportDataSet& data) {
        auto& page = FPage.objects;
        for (std::size_t i = 0; i < band.objects.size(); ++i) {
            const TLayoutObject& o = band.objects[i];
            TPlacedObject p;
            p.object = first + static_cast<std::uint32_t>(i);
            p.box = o.geometry.translated(x, y);
            if (o.kind == TObjectKind::Memo) p.text = SubstituteFields(o.expression, data);
            page.push_back(std::move(p));
        }
    }

private:
    const TPreparedReport& FHeader;
    const TLayout& FLayout;
    const TPageSink& FSink;
    TPreparedPage FPage;
    double FUsed = 0;
};

void CheckBinding(const TBand& band, const TReportDataSet& data) {
    if (band.dataSet != data.UserName())
        throw EReportError("band '" + band.name + "' follows data set '" + band.dataSet +
                           "', not '" + data.UserName() + "'");
}

}  // namespace

QString SubstituteFields(const QString& expression, const TReportDataSet& data) {
    const QString prefix = QString::fromStdString(data.UserName());
    QString out;
    qsizetype pos = 0;
    while (pos < expression.size()) {
        const qsizetype open = expression.indexOf(QLatin1Char('['), pos);
        if (open < 0) break;
        // The form is [name."field"]: a dot, then the field in double quotes, then the bracket.
        const qsizetype dot = expression.indexOf(QLatin1String(".\""), open + 1);
        const qsizetype close = dot < 0 ? -1 : expression.indexOf(QLatin1String("\"]"), dot + 2);
        const qsizetype nextOpen = expression.indexOf(QLatin1Char('['), open + 1);
        if (close < 0 || (nextOpen >= 0 && nextOpen < dot)) {
            out += expression.mid(pos, open + 1 - pos);
            pos = open + 1;
            continue;
        }
        const QString name = expression.mid(open + 1, dot - open - 1);
        const QString field = expression.mid(dot + 2, close - dot - 2);
        if (name != prefix)
            throw EReportError("expression refers to unknown data set '" + name.toStdString() +
                               "'");
        out += expression.mid(pos, open - pos);
        out += QString::fromStdString(data.FieldText(field.toStdString()));
        pos = close + 2;
    }
    out += expression.mid(pos);
    return out;
}

TPreparedReport PrepareStream(const TLayout& layout, TReportDataSet& data, const TPageSink& sink) {
    TPreparedReport out;
    out.name = layout.name;
    out.page = layout.page;
    out.previewZoomPercent = layout.previewZoomPercent;
    std::uint32_t detailFirst = 0;
    if (layout.master) {
        CheckBinding(*layout.master, data);
        out.objects = layout.master->objects;
        detailFirst = static_cast<std::uint32_t>(out.objects.size());
    }
    CheckBinding(layout.detail, data);
    out.objects.insert(out.objects.end(), layout.detail.objects.begin(),
                       layout.detail.objects.end());

    TPageBuilder pages(out, layout, sink);
    data.First();
    if (layout.master) {
        // The master band's one row is the data set's first. Over an empty data set the band
        // still takes its place on the one page, but has no row to fill its objects from.
        const double y = pages.Reserve(layout.master->heightPx);
        if (!data.Eof() && !data.Blank()) pages.Place(0, *layout.master, pages.Left(), y, data);
    }

    const TBand& detail = layout.detail;
    double rowTop = 0;
    int column = 0;
    for (; !data.Eof(); data.Next()) {
        if (column == 0) rowTop = pages.Reserve(detail.heightPx);
        if (!data.Blank())
            pages.Place(detailFirst, detail, pages.Left() + column * detail.columnWidthPx, rowTop,
                        data);
        column = (column + 1) % detail.columns;
    }
    pages.Finish();
    return out;
}

TPreparedReport Prepare(const TLayout& layout, TReportDataSet& data) {
    std::vector<TPreparedPage> pages;
    TPreparedReport out =
        PrepareStream(layout, data, [&pages](const TPreparedReport&, TPreparedPage&& page) {
            pages.push_back(std::move(page));
        });
    out.pages = std::move(pages);
    return out;
}

}  // namespace Report
