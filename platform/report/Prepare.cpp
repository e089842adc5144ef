#include "report/Prepare.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "report/Barcode.h"

namespace Report {
namespace {

std::string PxText(double px) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f px", px);
    return text;
}

double AlignedStart(double boxStart, double boxSize, double size, bool atStart, bool atEnd) {
    if (atStart) return boxStart;
    if (atEnd) return boxStart + boxSize - size;
    return boxStart + (boxSize - size) / 2;
}

// Places a barcode object's symbol in its box, or answers why it cannot: the symbol does not fit.
std::string PlaceSymbol(const TLayoutObject& o, std::shared_ptr<const TSymbol> symbol,
                        TPlacedObject& p) {
    const double mw = o.moduleWidthPx;
    const double width = symbol->width * mw, height = symbol->height * mw;
    // libzint works in single precision: a symbol made to fill its box may come out a hair over.
    constexpr double tolerance = 0.01;
    if (width > p.box.width() + tolerance || height > p.box.height() + tolerance)
        return std::string("its ") + SymbologyName(o.symbology) + " symbol of " + PxText(width) +
               " x " + PxText(height) + " does not fit the box of " + PxText(p.box.width()) +
               " x " + PxText(p.box.height());
    p.symbolAt = QPointF(AlignedStart(p.box.left(), p.box.width(), width, o.hAlign == THAlign::Left,
                                      o.hAlign == THAlign::Right),
                         AlignedStart(p.box.top(), p.box.height(), height, o.vAlign == TVAlign::Top,
                                      o.vAlign == TVAlign::Bottom));
    p.symbol = std::move(symbol);
    return {};
}

// The expression with each of its field references replaced by the current row's value. With a
// number form, a field without a value is named in `empty` (the first one).
QString Substitute(const QString& expression, const std::vector<TFieldReference>& references,
                   const TReportDataSet& data, const std::optional<TNumberFormat>& number,
                   std::string* empty = nullptr) {
    const QString prefix = QString::fromStdString(data.UserName());
    QString out;
    qsizetype pos = 0;
    for (const TFieldReference& ref : references) {
        if (ref.dataSet != prefix)
            throw EReportError("expression refers to unknown data set '" +
                               ref.dataSet.toStdString() + "'");
        out += expression.mid(pos, ref.start - pos);
        const std::string value = data.FieldText(ref.field.toStdString());
        if (number && value.empty() && empty != nullptr && empty->empty())
            *empty = ref.field.toStdString();
        out += number ? FormatNumber(value, *number) : QString::fromStdString(value);
        pos = ref.end;
    }
    out += expression.mid(pos);
    return out;
}

constexpr int DecimalBase = 10;

// Rounding in the stored figures must not push a band that fits exactly onto the next page.
constexpr double FitTolerancePx = 1e-6;

class TPageBuilder {
public:
    TPageBuilder(TPreparedReport& header, const TLayout& layout, const TPageSink& sink)
        : FHeader(header), FLayout(layout), FSink(sink), FReferences(header.objects.size()) {}

    // Hands the page being filled to the sink; the last one is always handed over, even empty.
    void Finish() {
        FSink(FHeader, std::move(FPage));
        FPage = {};
        FSymbols.clear();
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

    // Places a band's objects for the current row of `data`, the `label`-th row printed. What
    // cannot print is left out and said, naming the label and its row.
    void Place(std::uint32_t first, const TBand& band, double x, double y,
               const TReportDataSet& data, int label) {
        auto& page = FPage.objects;
        const auto warn = [&](const std::string& what) {
            const std::string row = data.RowName();
            FHeader.warnings.push_back("label " + std::to_string(label) +
                                       (row.empty() ? "" : " (" + row + ")") + ": " + what);
        };
        for (std::size_t i = 0; i < band.objects.size(); ++i) {
            const TLayoutObject& o = band.objects[i];
            TPlacedObject p;
            p.object = first + static_cast<std::uint32_t>(i);
            p.box = o.geometry.translated(x, y);
            if (o.kind == TObjectKind::Memo) {
                std::string empty;
                p.text =
                    Substitute(o.expression, References(p.object), data, o.numberFormat, &empty);
                // "R$ " without its price would be a wrong label: the memo is left out.
                if (!empty.empty()) {
                    warn("text '" + o.name + "' left out: field '" + empty + "' has no value");
                    continue;
                }
            }
            if (o.kind == TObjectKind::Barcode) {
                p.text = Substitute(o.expression, References(p.object), data, o.numberFormat);
                std::shared_ptr<const TSymbol> symbol;
                std::string problem = SymbolOf(o, p.text.toStdString(), symbol);
                if (problem.empty()) problem = PlaceSymbol(o, std::move(symbol), p);
                if (!problem.empty()) warn("barcode '" + o.name + "' left out: " + problem);
            }
            page.push_back(std::move(p));
        }
    }

private:
    // An object's field references, found in its expression once per run, not once per label.
    const std::vector<TFieldReference>& References(std::uint32_t object) {
        std::optional<std::vector<TFieldReference>>& r = FReferences[object];
        if (!r) r = FieldReferences(FHeader.objects[object].expression);
        return *r;
    }

    // The symbol of a barcode object's value, made once per page for each value and form and
    // shared by the objects that show it; or why the value cannot be encoded. One encoder serves
    // every object: symbols are never kept per object, so that a layout of many barcode objects
    // takes little memory.
    std::string SymbolOf(const TLayoutObject& o, const std::string& value,
                         std::shared_ptr<const TSymbol>& symbol) {
        TSymbolKey key{o.symbology, o.humanReadable, o.barHeightModules, value};
        if (const auto found = FSymbols.find(key); found != FSymbols.end()) {
            symbol = found->second;
            return {};
        }
        if (!FEncoder)
            FEncoder =
                std::make_unique<TBarcodeEncoder>(o.symbology, o.humanReadable, o.barHeightModules);
        else
            FEncoder->Configure(o.symbology, o.humanReadable, o.barHeightModules);
        auto made = std::make_shared<TSymbol>();
        if (std::string problem = FEncoder->Encode(value, *made); !problem.empty()) return problem;
        symbol = made;
        FSymbols.emplace(std::move(key), std::move(made));
        return {};
    }

    TPreparedReport& FHeader;
    const TLayout& FLayout;
    const TPageSink& FSink;
    TPreparedPage FPage;
    double FUsed = 0;
    std::vector<std::optional<std::vector<TFieldReference>>> FReferences;  // per object
    std::unique_ptr<TBarcodeEncoder> FEncoder;  // made when the first barcode is placed
    using TSymbolKey = std::tuple<TSymbology, bool, double, std::string>;
    std::map<TSymbolKey, std::shared_ptr<const TSymbol>> FSymbols;  // of the page being filled
};

}  // namespace

QString FormatNumber(const std::string& text, const TNumberFormat& format) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return QString::fromStdString(text);
    // Rounded from the decimal text, half away from zero, as a till rounds it: "2.675" is 2,68,
    // where the binary double nearest to it (2.67499...) would give 2,67.
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) ++i;
    std::string digits;  // every mantissa digit, the point left out
    long point = 0;      // digits before the decimal point
    bool seenPoint = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            seenPoint = true;
            continue;
        }
        digits.push_back(text[i]);
        if (!seenPoint) ++point;
    }
    if (digits.find_first_not_of('0') == std::string::npos) {
        digits = "0";  // zero, whatever exponent it is written with
        point = 1;
    } else if (i < text.size()) {
        // A finite double's exponent is small, so the digits stay few.
        point += std::strtol(text.c_str() + i + 1, nullptr, DecimalBase);
    }
    if (point < 0) {
        digits.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    }
    const std::size_t keep = static_cast<std::size_t>(point) + format.decimals;
    if (digits.size() < keep) digits.append(keep - digits.size(), '0');
    const bool roundUp = digits.size() > keep && digits[keep] >= '5';
    digits.resize(keep);
    if (roundUp) {
        std::size_t d = keep;
        while (d > 0 && digits[d - 1] == '9') digits[--d] = '0';
        if (d == 0) {
            digits.insert(digits.begin(), '1');
            ++point;
        } else {
            ++digits[d - 1];
        }
    }
    std::string whole = digits.substr(0, static_cast<std::size_t>(point));
    const std::string fraction = digits.substr(static_cast<std::size_t>(point));
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.empty()) whole = "0";
    // A value that rounds to zero prints without a sign.
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    QString grouped = negative && !zero ? QStringLiteral("-") : QString();
    for (std::size_t k = 0; k < whole.size(); ++k) {
        if (k > 0 && (whole.size() - k) % 3 == 0) grouped += format.thousandsSeparator;
        grouped += QLatin1Char(whole[k]);
    }
    if (format.decimals > 0) grouped += format.decimalSeparator + QString::fromLatin1(fraction);
    return grouped;
}

QString SubstituteFields(const QString& expression, const TReportDataSet& data,
                         const std::optional<TNumberFormat>& number) {
    return Substitute(expression, FieldReferences(expression), data, number);
}

TPreparedReport PrepareStream(const TLayout& layout, TReportDataSet& data, const TPageSink& sink) {
    TPreparedReport out;
    out.name = layout.name;
    out.page = layout.page;
    out.previewZoomPercent = layout.previewZoomPercent;
    out.offsetMm = layout.offsetMm;
    CheckBindings(layout, data.UserName(),
                  [&data](const std::string& field) { return data.HasField(field); });
    if (const std::string problem = OffsetProblem(layout, layout.offsetMm); !problem.empty())
        throw EReportError(problem);
    std::uint32_t detailFirst = 0;
    if (layout.master) {
        out.objects = layout.master->objects;
        detailFirst = static_cast<std::uint32_t>(out.objects.size());
    }
    out.objects.insert(out.objects.end(), layout.detail.objects.begin(),
                       layout.detail.objects.end());

    TPageBuilder pages(out, layout, sink);
    data.First();
    if (layout.master) {
        // The master band's one row is the data set's first. Over an empty data set the band
        // still takes its place on the one page, but has no row to fill its objects from.
        const double y = pages.Reserve(layout.master->heightPx);
        if (!data.Eof() && !data.Blank()) pages.Place(0, *layout.master, pages.Left(), y, data, 1);
    }

    const TBand& detail = layout.detail;
    double rowTop = 0;
    int column = 0;
    int label = 0;
    for (; !data.Eof(); data.Next()) {
        if (column == 0) rowTop = pages.Reserve(detail.heightPx);
        if (!data.Blank())
            pages.Place(detailFirst, detail, pages.Left() + column * detail.columnWidthPx, rowTop,
                        data, ++label);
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
