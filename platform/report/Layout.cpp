#include "report/Layout.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "json/JsonParse.h"
#include "report/Barcode.h"
#include "text/RegularFile.h"
#include "text/Text.h"

namespace Report {
namespace {

constexpr int MaxDecimals = 6;

// The largest page a PDF can hold (14,400 units of 1/72 inch), and in px the largest figure of a
// position or size on one.
constexpr double MaxPageMm = 5080;
constexpr double MaxFigurePx = MaxPageMm * PxPerMm;
// Bands lower than this (a quarter of a millimetre) would stack rows of labels on one another.
constexpr double MinBandHeightPx = 1;
// The narrowest bar a label printer draws: one dot at 203 dpi.
constexpr double MinModuleMm = MmPerInch / 203;
// Figures this large print in exponent form: "1e+300 px" rather than 300 digits.
constexpr double PlainFigureLimit = 1e9;

// Layouts store figures with two decimals: a band as wide as the printable width may come out a
// hundredth over it.
constexpr double StoredFigureTolerancePx = 0.01;

// A figure with its unit and at most two decimals: "12.50 px", "1e+300 mm".
std::string Figure(double value, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof text, std::fabs(value) < PlainFigureLimit ? "%.2f %s" : "%.3g %s",
                  value, unit);
    return text;
}

// Reads members of one JSON object, naming the full member path in every error, and the object
// or band it belongs to. It remembers which members were read, so that one it does not know (a
// misspelt name that would silently fall back to a default) is reported, and so is a member
// given twice.
class TReader {
public:
    TReader(const Json::TJSONObject& object, std::string path, std::string subject = std::string())
        : FObject(&object), FPath(std::move(path)), FSubject(std::move(subject)) {}

    std::string Where(std::string_view key) const {
        return FPath.empty() ? std::string(key) : FPath + "." + std::string(key);
    }

    [[noreturn]] void Fail(std::string_view key, const std::string& what) const {
        throw EReportError(Prefix() + "layout member '" + Where(key) + "' " + what);
    }
    [[noreturn]] void FailHere(const std::string& what) const {
        throw EReportError(Prefix() + what);
    }

    // "object 'Memo1' in band 'DetailData1': ", or nothing at the layout's top.
    std::string Prefix() const { return FSubject.empty() ? std::string() : FSubject + ": "; }
    TReader About(std::string subject) const {
        return TReader(*FObject, FPath, std::move(subject));
    }

    bool Has(const char* key) const { return Last(key) != nullptr; }

    double Number(const char* key) const {
        const Json::TJSONValue* v = Value(key);
        if (v == nullptr || v->Kind() != Json::TJSONKind::Number)
            Fail(key, Has(key) ? "is not a number" : "is missing");
        double d = 0;
        if (!Text::TryStrToFloat(v->TextView(), d)) Fail(key, "is not a finite number");
        return d;
    }
    double Number(const char* key, double fallback) const {
        return Has(key) ? Number(key) : fallback;
    }
    double NonNegative(const char* key, double fallback) const {
        const double d = Number(key, fallback);
        if (d < 0) Fail(key, "must not be negative");
        return d;
    }
    // A figure that must lie within [low, high] (in `unit`), or is refused naming both bounds.
    double Within(const char* key, double value, double low, double high, const char* unit) const {
        if (value < low || value > high)
            Fail(key, "is " + Figure(value, unit) + ", outside " + Figure(low, unit) + " to " +
                          Figure(high, unit));
        return value;
    }
    double Within(const char* key, double low, double high, const char* unit) const {
        return Within(key, Number(key), low, high, unit);
    }
    double Within(const char* key, double fallback, double low, double high, const char* unit,
                  bool optional) const {
        return optional && !Has(key) ? fallback : Within(key, low, high, unit);
    }
    double Positive(const char* key) const {
        const double d = Number(key);
        if (d <= 0) Fail(key, "must be greater than zero");
        return d;
    }
    double Positive(const char* key, double fallback) const {
        return Has(key) ? Positive(key) : fallback;
    }
    int Integer(const char* key, int fallback) const {
        if (!Has(key)) return fallback;
        const double d = Number(key);
        if (d != std::floor(d) || std::fabs(d) > MaxWholeNumber) Fail(key, "is not a whole number");
        return static_cast<int>(d);
    }
    QString Text(const char* key) const {
        const Json::TJSONValue* v = Value(key);
        if (v == nullptr || v->Kind() != Json::TJSONKind::String)
            Fail(key, Has(key) ? "is not a text" : "is missing");
        const std::string_view utf8 = v->TextView();
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    QString Text(const char* key, const QString& fallback) const {
        return Has(key) ? Text(key) : fallback;
    }
    bool Bool(const char* key, bool fallback) const {
        if (!Has(key)) return fallback;
        const Json::TJSONValue* v = Value(key);
        if (v->Kind() != Json::TJSONKind::True && v->Kind() != Json::TJSONKind::False)
            Fail(key, "is not true or false");
        return v->Kind() == Json::TJSONKind::True;
    }
    TReader Object(const char* key) const {
        const Json::TJSONObject* o = Json::AsObject(Value(key));
        if (o == nullptr) Fail(key, Has(key) ? "is not an object" : "is missing");
        return TReader(*o, Where(key), FSubject);
    }
    std::optional<TReader> OptionalObject(const char* key) const {
        if (!Has(key)) return std::nullopt;
        return Object(key);
    }
    std::vector<TReader> Objects(const char* key) const {
        std::vector<TReader> out;
        if (!Has(key)) return out;
        const Json::TJSONArray* a = Json::AsArray(Value(key));
        if (a == nullptr) Fail(key, "is not an array");
        for (std::size_t i = 0; i < a->Count(); ++i) {
            const std::string where = Where(key) + "[" + std::to_string(i) + "]";
            const Json::TJSONObject* o = Json::AsObject(&a->Items(i));
            if (o == nullptr)
                throw EReportError(Prefix() + "layout member '" + where + "' is not an object");
            out.emplace_back(*o, where, FSubject);
        }
        return out;
    }
    template <typename E>
    E Choice(const char* key, std::initializer_list<std::pair<const char*, E>> choices,
             E fallback) const {
        if (!Has(key)) return fallback;
        const QString t = Text(key);
        std::string known;
        for (const auto& [name, value] : choices) {
            if (t == QLatin1String(name)) return value;
            known += (known.empty() ? "" : ", ") + std::string(name);
        }
        Fail(key, "has an unknown value '" + t.toStdString() + "' (known: " + known + ")");
    }
    // Members the engine accepts and passes over: settings a layout records that printing here
    // does not depend on.
    void Ignore(std::initializer_list<const char*> keys) const {
        for (const char* key : keys) FRead.insert(key);
    }
    // Raises for the first member that nothing has read.
    void CheckAllRead() const {
        std::set<std::string_view> seen;
        for (std::size_t i = 0; i < FObject->Count(); ++i) {
            const std::string_view name = FObject->Pairs(i).Name;
            if (!FRead.contains(name)) Fail(name, "is unknown");
            // Which of two values was meant cannot be told.
            if (!seen.insert(name).second) Fail(name, "is given twice");
        }
    }

private:
    // Whole numbers beyond this are no count, size or percentage a layout means.
    static constexpr double MaxWholeNumber = 1e6;

    const Json::TJSONValue* Value(const char* key) const {
        FRead.insert(key);
        return Last(key);
    }
    const Json::TJSONValue* Last(std::string_view key) const {
        for (std::size_t i = FObject->Count(); i-- > 0;)
            if (FObject->Pairs(i).Name == key) return &FObject->Pairs(i).Value;
        return nullptr;
    }

    const Json::TJSONObject* FObject;  // in the document LoadLayout holds while it reads
    std::string FPath;
    std::string FSubject;
    mutable std::set<std::string, std::less<>> FRead;
};

// Barcodes: the default module widths, the smallest value of each symbology (for checking that
// its box can hold a symbol at all), and the lowest bars that still scan comfortably.
constexpr double Ean13ModuleMm = 0.33;
constexpr double QrModuleMm = 0.5;
constexpr double MinBarHeightModules = 15;
constexpr double ProbeBarHeightModules = 50;
// Rounding in the stored figures must not make a box that fits exactly too small.
constexpr double FitTolerancePx = 1e-6;
// The digits' face, as text that every barcode object shares rather than a copy of its own.
QString DigitsFamily() { return QStringLiteral("Arial"); }

// Two decimals are for messages only: 1.2472 becomes "1.25 px". A figure too long for the buffer
// is cut short by snprintf, not written past its end.
std::string Px(double px) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f px", px);
    return text;
}

// An EAN-13 number has 13 digits, the last a check digit, which is 0 for twelve zeros. The other
// symbologies take values of varying length, so a single character stands for the smallest symbol.
const char* SampleValue(TSymbology s) { return s == TSymbology::Ean13 ? "0000000000000" : "0"; }

// The smallest value's symbol, with bars ProbeBarHeightModules high, in a symbology and form. It
// is the same for every barcode object, so each is encoded once in the process, not once per
// object of every layout loaded.
const TSymbol& SampleSymbol(const TReader& r, TSymbology symbology, bool humanReadable) {
    static std::mutex lock;
    static auto* samples = new std::map<std::pair<TSymbology, bool>, TSymbol>;
    const std::lock_guard<std::mutex> held(lock);
    const auto key = std::make_pair(symbology, humanReadable);
    if (const auto it = samples->find(key); it != samples->end()) return it->second;
    TBarcodeEncoder probe(symbology, humanReadable, ProbeBarHeightModules);
    TSymbol sample;
    if (const std::string problem = probe.Encode(SampleValue(symbology), sample); !problem.empty())
        r.FailHere("cannot make a " + std::string(SymbologyName(symbology)) +
                   " symbol: " + problem);
    return samples->emplace(key, std::move(sample)).first->second;
}

// Works out the bars' height and the texts' size that fill the box, and checks that the box can
// hold the symbol at its module width (for code128 and qr: the shortest value's symbol).
void FitBarcode(const TReader& r, TLayoutObject& o) {
    const TSymbol& sample = SampleSymbol(r, o.symbology, o.humanReadable);
    const double mw = o.moduleWidthPx;
    const bool square = o.symbology == TSymbology::Qr;
    const double textHeight = square ? 0 : sample.height - ProbeBarHeightModules;
    const double neededWidth = sample.width * mw;
    const double neededHeight =
        square ? sample.height * mw : (MinBarHeightModules + textHeight) * mw;
    // libzint works in single precision: allow for its rounding.
    constexpr double zintTolerancePx = 0.01;
    if (neededWidth > o.geometry.width() + zintTolerancePx ||
        neededHeight > o.geometry.height() + zintTolerancePx)
        r.FailHere(std::string("the barcode does not fit its box: ") + SymbologyName(o.symbology) +
                   " at a module width of " + Px(mw) + " needs " +
                   (o.symbology == TSymbology::Ean13 ? "" : "at least ") + Px(neededWidth) + " x " +
                   Px(neededHeight) + ", the box is " + Px(o.geometry.width()) + " x " +
                   Px(o.geometry.height()));
    o.barHeightModules = square ? 0 : o.geometry.height() / mw - textHeight;
    o.font.family = DigitsFamily();
    o.font.sizePx = sample.textSize > 0 ? sample.textSize * mw : 1;
    o.font.bold = false;
}

// hAlign and vAlign; text and barcodes start at the top of their box unless told otherwise.
void ReadAlignment(const TReader& r, TLayoutObject& o, THAlign hFallback) {
    // The horizontal fallback is the caller's: left for memos, centre for barcodes.
    o.hAlign = r.Choice<THAlign>(
        "hAlign", {{"left", THAlign::Left}, {"center", THAlign::Center}, {"right", THAlign::Right}},
        hFallback);
    o.vAlign = r.Choice<TVAlign>(
        "vAlign", {{"top", TVAlign::Top}, {"center", TVAlign::Center}, {"bottom", TVAlign::Bottom}},
        TVAlign::Top);
}

void ReadBarcode(const TReader& r, TLayoutObject& o) {
    o.expression = r.Text("text");
    if (!r.Has("symbology")) r.Fail("symbology", "is missing");
    o.symbology = r.Choice<TSymbology>(
        "symbology",
        {{"ean13", TSymbology::Ean13}, {"code128", TSymbology::Code128}, {"qr", TSymbology::Qr}},
        TSymbology::Ean13);
    const double defaultModuleMm = o.symbology == TSymbology::Qr ? QrModuleMm : Ean13ModuleMm;
    o.moduleWidthPx = r.Within("moduleWidth", defaultModuleMm * PxPerMm, MinModuleMm * PxPerMm,
                               MaxFigurePx, "px", true);
    o.humanReadable = r.Bool("humanReadable", o.symbology == TSymbology::Ean13);
    if (o.humanReadable && o.symbology == TSymbology::Qr)
        r.Fail("humanReadable", "must be false: a qr symbol has no human-readable text");
    ReadAlignment(r, o, THAlign::Center);
    FitBarcode(r, o);
}

TFontStyle ReadFont(const TReader& f) {
    TFontStyle font;
    font.family = f.Text("family");
    font.sizePx = f.Positive("size");
    f.Within("size", font.sizePx, 0, MaxFigurePx, "px");
    font.bold = f.Bool("bold", false);
    f.Ignore({"color", "charset"});
    f.CheckAllRead();
    return font;
}

TNumberFormat ReadNumberFormat(const TReader& n) {
    TNumberFormat format;
    // The fallbacks are the values the struct starts with, so its defaults are stated in one place
    // only.
    format.decimals = n.Integer("decimals", format.decimals);
    if (format.decimals < 0 || format.decimals > MaxDecimals)
        n.Fail("decimals", "must be from 0 to " + std::to_string(MaxDecimals));
    format.decimalSeparator = n.Text("decimalSeparator", format.decimalSeparator);
    format.thousandsSeparator = n.Text("thousandsSeparator", format.thousandsSeparator);
    n.CheckAllRead();
    return format;
}

void ReadMemo(const TReader& r, TLayoutObject& o) {
    o.expression = r.Text("text");
    o.font = ReadFont(r.Object("font"));
    ReadAlignment(r, o, THAlign::Left);
    o.wordWrap = r.Bool("wordWrap", true);
    o.shrinkToFit = r.Bool("shrinkToFit", false);
    // Leaving the member out and giving an empty object differ: without it the field texts print
    // as they are, while {} turns on formatting with the default two decimals.
    if (const std::optional<TReader> n = r.OptionalObject("numberFormat"))
        o.numberFormat = ReadNumberFormat(*n);
}

TLayoutObject ReadObject(const TReader& at, const std::string& band) {
    TLayoutObject o;
    // The name is read first, so that every later message can say which object is at fault.
    o.name = at.Text("name").toStdString();
    const TReader r = at.About("object '" + o.name + "' in band '" + band + "'");
    r.Text("name");
    if (!r.Has("type")) r.Fail("type", "is missing");
    o.kind = r.Choice<TObjectKind>("type",
                                   {{"shape", TObjectKind::Shape},
                                    {"memo", TObjectKind::Memo},
                                    {"barcode", TObjectKind::Barcode}},
                                   TObjectKind::Memo);
    const double left = r.Within("left", -MaxFigurePx, MaxFigurePx, "px");
    const double top = r.Within("top", -MaxFigurePx, MaxFigurePx, "px");
    const double width = r.Number("width"), height = r.Number("height");
    if (width < 0) r.Fail("width", "must not be negative");
    if (height < 0) r.Fail("height", "must not be negative");
    o.geometry = QRectF(left, top, r.Within("width", width, 0, MaxFigurePx, "px"),
                        r.Within("height", height, 0, MaxFigurePx, "px"));
    r.Ignore({"frame"});
    switch (o.kind) {
        case TObjectKind::Shape:
            if (r.Text("shape", QStringLiteral("rectangle")) != QLatin1String("rectangle"))
                r.Fail("shape", "has an unknown value (known: rectangle)");
            o.lineWidthPx = r.NonNegative("lineWidth", 1);
            r.Within("lineWidth", o.lineWidthPx, 0, MaxFigurePx, "px");
            r.Ignore({"lineColor", "fill"});
            break;
        case TObjectKind::Memo: ReadMemo(r, o); break;
        case TObjectKind::Barcode: ReadBarcode(r, o); break;
    }
    r.CheckAllRead();
    return o;
}

TBand ReadBand(const TReader& at, const TPageSetup& page) {
    TBand b;
    b.name = at.Text("name").toStdString();
    const TReader r = at.About("band '" + b.name + "'");
    r.Ignore({"name", "kind"});
    b.dataSet = r.Text("dataSet").toStdString();
    b.heightPx = r.Positive("height");
    if (b.heightPx > page.PrintableHeightPx() + FitTolerancePx)
        r.Fail("height", "is " + Px(b.heightPx) + ", taller than the page's printable height of " +
                             Px(page.PrintableHeightPx()));
    r.Within("height", b.heightPx, MinBandHeightPx, MaxFigurePx, "px");
    const double printable = page.PrintableWidthPx() + StoredFigureTolerancePx;
    b.widthPx = r.NonNegative("width", 0);
    if (b.widthPx > printable)
        r.Fail("width", "is " + Px(b.widthPx) + ", wider than the page's printable width of " +
                            Px(page.PrintableWidthPx()));
    b.columns = r.Integer("columns", 1);
    if (b.columns < 1) r.Fail("columns", "must be at least 1");
    b.columnWidthPx = r.NonNegative("columnWidth", 0);
    if (b.columnWidthPx > printable)
        r.Fail("columnWidth", "is " + Px(b.columnWidthPx) +
                                  ", wider than the page's printable width of " +
                                  Px(page.PrintableWidthPx()));
    for (const TReader& o : r.Objects("objects")) b.objects.push_back(ReadObject(o, b.name));
    r.CheckAllRead();
    return b;
}

TPageSetup ReadPage(const TReader& p) {
    TPageSetup page;
    page.name = p.Text("name").toStdString();
    page.paper = p.Text("paper", QString()).toStdString();
    page.paperSize = p.Integer("paperSize", 0);
    page.orientation = p.Choice<TOrientation>(
        "orientation",
        {{"portrait", TOrientation::Portrait}, {"landscape", TOrientation::Landscape}},
        TOrientation::Portrait);
    page.widthMm = p.Positive("width");
    page.heightMm = p.Positive("height");
    p.Within("width", page.widthMm, 0, MaxPageMm, "mm");
    p.Within("height", page.heightMm, 0, MaxPageMm, "mm");
    // The paper is set up from its size and orientation: the two must agree.
    if (page.orientation == TOrientation::Portrait && page.widthMm > page.heightMm)
        p.Fail("orientation", "is portrait (the default), but the page is wider than it is high");
    if (page.orientation == TOrientation::Landscape && page.widthMm < page.heightMm)
        p.Fail("orientation", "is landscape, but the page is higher than it is wide");
    const TReader m = p.Object("margins");
    page.marginLeftMm = m.Within("left", 0, 0, MaxPageMm, "mm", true);
    page.marginTopMm = m.Within("top", 0, 0, MaxPageMm, "mm", true);
    page.marginRightMm = m.Within("right", 0, 0, MaxPageMm, "mm", true);
    page.marginBottomMm = m.Within("bottom", 0, 0, MaxPageMm, "mm", true);
    m.CheckAllRead();
    p.CheckAllRead();
    if (page.PrintableWidthPx() <= 0 || page.PrintableHeightPx() <= 0)
        throw EReportError("layout member 'page.margins' leaves no printable area");
    return page;
}

// A band's labels, its objects repeated in every column, must stay within the printable width
// and clear of one another, and must not reach above the paper.
void CheckLabelsOnPage(const TBand& band, const TPageSetup& page) {
    if (band.objects.empty()) return;
    double left = MaxFigurePx, right = -MaxFigurePx, top = MaxFigurePx;
    for (const TLayoutObject& o : band.objects) {
        left = std::min(left, o.geometry.left());
        right = std::max(right, o.geometry.right());
        top = std::min(top, o.geometry.top());
    }
    const std::string where = "band '" + band.name + "': ";
    const double lastRight = (band.columns - 1) * band.columnWidthPx + right;
    if (left < -StoredFigureTolerancePx ||
        lastRight > page.PrintableWidthPx() + StoredFigureTolerancePx)
        throw EReportError(where + "its labels span " + Px(left) + " to " + Px(lastRight) +
                           " across, beyond the page's printable width of 0.00 px to " +
                           Px(page.PrintableWidthPx()));
    if (band.columns > 1 &&
        right - std::min(left, 0.0) > band.columnWidthPx + StoredFigureTolerancePx)
        throw EReportError(where + "its labels overlap: each is " +
                           Px(right - std::min(left, 0.0)) + " wide, its columns " +
                           Px(band.columnWidthPx) + " apart");
    if (top < -page.marginTopMm * PxPerMm - StoredFigureTolerancePx)
        throw EReportError(where + "its objects reach " + Px(-top) + " above the band, beyond " +
                           "the paper's top edge " + Px(page.marginTopMm * PxPerMm) + " above it");
}

TLayout ReadLayout(const TReader& r) {
    TLayout l;
    const int format = r.Integer("format", LayoutFormat);
    if (format != LayoutFormat)
        r.Fail("format", "is " + std::to_string(format) + ": this version reads format " +
                             std::to_string(LayoutFormat));
    l.name = r.Text("name").toStdString();
    l.printer = r.Text("printer", QString()).toStdString();
    l.previewZoomPercent = r.Integer("previewZoom", 100);
    if (l.previewZoomPercent < 1) r.Fail("previewZoom", "must be at least 1");
    r.Ignore({"script", "printOnPageSizePaper", "previewButtons"});
    l.page = ReadPage(r.Object("page"));

    bool haveDetail = false;
    for (const TReader& b : r.Objects("bands")) {
        const QString kind = b.Text("kind");
        if (kind == QLatin1String("masterData")) {
            if (l.master) throw EReportError("layout has more than one master-data band");
            l.master = ReadBand(b, l.page);
        } else if (kind == QLatin1String("detailData")) {
            if (haveDetail) throw EReportError("layout has more than one detail-data band");
            l.detail = ReadBand(b, l.page);
            haveDetail = true;
        } else {
            b.Fail("kind", "has an unknown value '" + kind.toStdString() +
                               "' (known: masterData, detailData)");
        }
    }
    r.CheckAllRead();
    if (!haveDetail) throw EReportError("layout has no detail-data band");
    const double printable = l.page.PrintableWidthPx();
    for (TBand* band : {l.master ? &*l.master : nullptr, &l.detail}) {
        if (band == nullptr) continue;
        if (band->widthPx <= 0) band->widthPx = printable;
        if (band->columnWidthPx <= 0) band->columnWidthPx = band->widthPx / band->columns;
        CheckLabelsOnPage(*band, l.page);
    }
    return l;
}

// "line 3, column 7" for a byte offset into the text.
std::string Position(const QByteArray& bytes, std::size_t offset) {
    int line = 1, column = 1;
    for (qsizetype i = 0; i < bytes.size() && static_cast<std::size_t>(i) < offset; ++i) {
        if (bytes[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

// Scans from left to right and resumes behind each match, so references never overlap. For [a."b"]
// the bracket is at 0, the dot at 2 and the closing quote at 5, which gives start 0, end 7, data
// set "a" and field "b".
std::vector<TFieldReference> FieldReferences(const QString& expression) {
    std::vector<TFieldReference> out;
    qsizetype pos = 0;
    while (pos < expression.size()) {
        const qsizetype open = expression.indexOf(QLatin1Char('['), pos);
        if (open < 0) break;
        // The form is [name."field"]: a dot, then the field in double quotes, then the bracket.
        const qsizetype dot = expression.indexOf(QLatin1String(".\""), open + 1);
        const qsizetype close = dot < 0 ? -1 : expression.indexOf(QLatin1String("\"]"), dot + 2);
        const qsizetype nextOpen = expression.indexOf(QLatin1Char('['), open + 1);
        // A second bracket before the dot means that the first one opens plain text: in [x]
        // [a."b"] the search moves on by one character and finds the reference at 4. A bracket
        // after the dot is part of the field's name.
        if (close < 0 || (nextOpen >= 0 && nextOpen < dot)) {
            pos = open + 1;
            continue;
        }
        out.push_back({open, close + 2, expression.mid(open + 1, dot - open - 1),
                       expression.mid(dot + 2, close - dot - 2)});
        pos = close + 2;
    }
    return out;
}

namespace {

// How far the objects of a layout's labels reach on the paper, in px from its top-left corner.
struct TExtent {
    double left = 0, top = 0, right = 0, bottom = 0;
};

TExtent LabelExtent(const TLayout& layout) {
    const TPageSetup& page = layout.page;
    const double marginLeft = page.marginLeftMm * PxPerMm, marginTop = page.marginTopMm * PxPerMm;
    const double masterHeight = layout.master ? layout.master->heightPx : 0;
    TExtent e{MaxFigurePx, MaxFigurePx, -MaxFigurePx, -MaxFigurePx};
    for (const TBand* band : {layout.master ? &*layout.master : nullptr, &layout.detail}) {
        if (band == nullptr || band->objects.empty()) continue;
        // The first row's top, and the last row's top on the first page and on the later ones.
        double firstTop = marginTop, lastTop = marginTop;
        if (band == &layout.detail) {
            const auto rows = [&](double room) {
                return std::max(1.0, std::floor((room + FitTolerancePx) / band->heightPx));
            };
            firstTop = marginTop + masterHeight;
            lastTop = std::max(
                firstTop + (rows(page.PrintableHeightPx() - masterHeight) - 1) * band->heightPx,
                marginTop + (rows(page.PrintableHeightPx()) - 1) * band->heightPx);
        }
        for (const TLayoutObject& o : band->objects) {
            e.left = std::min(e.left, marginLeft + o.geometry.left());
            e.right = std::max(e.right, marginLeft + (band->columns - 1) * band->columnWidthPx +
                                            o.geometry.right());
            // Later pages start their rows at the top margin.
            e.top = std::min(e.top, marginTop + o.geometry.top());
            e.bottom = std::max(e.bottom, lastTop + o.geometry.bottom());
        }
    }
    return e;
}

std::string Mm(double mm) { return Figure(mm, "mm"); }

}  // namespace

std::string OffsetProblem(const TLayout& layout, QPointF offsetMm) {
    const double dx = offsetMm.x(), dy = offsetMm.y();
    const std::string offset = "the offset of " + Mm(dx) + " across and " + Mm(dy) + " down";
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > MaxOffsetMm ||
        std::fabs(dy) > MaxOffsetMm)
        return offset + " is larger than the " + Mm(MaxOffsetMm) +
               " a printer's calibration may be";
    if (dx == 0 && dy == 0) return {};
    const TExtent e = LabelExtent(layout);
    if (e.left > e.right) return {};  // nothing is printed
    const TPageSetup& page = layout.page;
    const std::string paper = "off the " + Mm(page.widthMm) + " x " + Mm(page.heightMm) + " paper";
    const double left = e.left / PxPerMm + dx, right = e.right / PxPerMm + dx;
    const double top = e.top / PxPerMm + dy, bottom = e.bottom / PxPerMm + dy;
    constexpr double toleranceMm = StoredFigureTolerancePx / PxPerMm;
    if (left < -toleranceMm)
        return offset + " moves the labels' left edge to " + Mm(left) + ", " + paper;
    if (right > page.widthMm + toleranceMm)
        return offset + " moves the labels' right edge to " + Mm(right) + ", " + paper;
    if (top < -toleranceMm)
        return offset + " moves the labels' top edge to " + Mm(top) + ", " + paper;
    if (bottom > page.heightMm + toleranceMm)
        return offset + " moves the labels' bottom edge to " + Mm(bottom) + ", " + paper;
    return {};
}

TLayout LoadLayout(QIODevice& device) {
    // A layout is a few kilobytes; a device that never ends (/dev/zero) must not fill the memory.
    constexpr qint64 MaxLayoutBytes = 4 << 20;
    const QByteArray bytes = device.read(MaxLayoutBytes + 1);
    if (bytes.size() > MaxLayoutBytes)
        throw EReportError("layout is larger than " + std::to_string(MaxLayoutBytes >> 20) +
                           " MiB");
    Json::TJSONParseError error;
    const std::unique_ptr<Json::TJSONValue> document = Json::ParseJSONValue(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), error);
    if (!document)
        throw EReportError("layout is not valid JSON at " + Position(bytes, error.Offset) +
                           " (offset " + std::to_string(error.Offset) + "): " + error.Reason);
    const Json::TJSONObject* top = Json::AsObject(document.get());
    if (top == nullptr) throw EReportError("layout is not a JSON object");
    return ReadLayout(TReader(*top, std::string()));
}

TLayout LoadLayoutFile(const QString& path) {
    // A file on disk is opened without blocking and only when it is a regular file, so that a
    // FIFO named as a layout cannot hold the window up; a resource (":/...") is built in.
    const bool builtIn = path.startsWith(QLatin1Char(':'));
    const Sys::TRegularFile opened(builtIn ? std::string() : path.toStdString());
    QFile file(path);
    const bool open = builtIn
                          ? file.open(QIODevice::ReadOnly)
                          : opened.IsOpen() && file.open(opened.Descriptor(), QIODevice::ReadOnly,
                                                         QFileDevice::DontCloseHandle);
    if (!open)
        throw EReportError(
            "cannot open layout file '" + path.toStdString() + "': " +
            (builtIn || opened.IsOpen() ? file.errorString().toStdString() : opened.Reason()));
    try {
        TLayout layout = LoadLayout(file);
        layout.source = path.toStdString();
        return layout;
    } catch (const EReportError& e) {
        throw EReportError(path.toStdString() + ": " + e.Message());
    }
}

// Stops at the first mismatch. Names are compared exactly, case included, and a text without
// references passes.
void CheckBindings(const TLayout& layout, const std::string& dataSet,
                   const std::function<bool(const std::string&)>& hasField) {
    const std::string file = layout.source.empty() ? std::string() : layout.source + ": ";
    const QString name = QString::fromStdString(dataSet);
    for (const TBand* band : {layout.master ? &*layout.master : nullptr, &layout.detail}) {
        if (band == nullptr) continue;
        if (band->dataSet != dataSet)
            throw EReportError(file + "band '" + band->name + "' follows data set '" +
                               band->dataSet + "', not '" + dataSet + "'");
        for (const TLayoutObject& o : band->objects) {
            // ReadObject gives shapes no expression, so there is nothing to look up.
            if (o.kind == TObjectKind::Shape) continue;
            const std::string where =
                file + "object '" + o.name + "' in band '" + band->name + "': ";
            for (const TFieldReference& ref : FieldReferences(o.expression)) {
                // Cuts the reference out as it was written, brackets included, so that the message
                // shows what to search for in the layout.
                const std::string text =
                    o.expression.mid(ref.start, ref.end - ref.start).toStdString();
                if (ref.dataSet != name)
                    throw EReportError(where + text + " refers to unknown data set '" +
                                       ref.dataSet.toStdString() + "'");
                if (!hasField(ref.field.toStdString()))
                    throw EReportError(where + text + " refers to unknown field '" +
                                       ref.field.toStdString() + "' of data set '" + dataSet + "'");
            }
        }
    }
}

TLayout LoadLayoutFile(const QString& path, const std::string& dataSet,
                       const std::vector<std::string>& fields) {
    TLayout layout = LoadLayoutFile(path);
    // The list is captured by reference, which suffices because CheckBindings uses the function
    // only during this call.
    CheckBindings(layout, dataSet, [&fields](const std::string& field) {
        return std::find(fields.begin(), fields.end(), field) != fields.end();
    });
    return layout;
}

}  // namespace Report
