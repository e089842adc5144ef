#include "report/Layout.h"

#include <QFile>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace Report {
namespace {

// Reads members of one JSON object, naming the full member path in every error.
class TReader {
public:
    TReader(QJsonObject object, std::string path)
        : FObject(std::move(object)), FPath(std::move(path)) {}

    std::string Where(const char* key) const { return FPath.empty() ? key : FPath + "." + key; }

    [[noreturn]] void Fail(const char* key, const char* what) const {
        throw EReportError("layout member '" + Where(key) + "' " + what);
    }

    bool Has(const char* key) const { return FObject.contains(QLatin1String(key)); }

    double Number(const char* key) const {
        const QJsonValue v = FObject.value(QLatin1String(key));
        if (!v.isDouble()) Fail(key, Has(key) ? "is not a number" : "is missing");
        const double d = v.toDouble();
        if (!std::isfinite(d)) Fail(key, "is not a finite number");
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
    double Positive(const char* key) const {
        const double d = Number(key);
        if (d <= 0) Fail(key, "must be greater than zero");
        return d;
    }
    int Integer(const char* key, int fallback) const {
        if (!Has(key)) return fallback;
        const double d = Number(key);
        if (d != std::floor(d) || std::fabs(d) > 1e6) Fail(key, "is not a whole number");
        return static_cast<int>(d);
    }
    QString Text(const char* key) const {
        const QJsonValue v = FObject.value(QLatin1String(key));
        if (!v.isString()) Fail(key, Has(key) ? "is not a text" : "is missing");
        return v.toString();
    }
    QString Text(const char* key, const QString& fallback) const {
        return Has(key) ? Text(key) : fallback;
    }
    bool Bool(const char* key, bool fallback) const {
        if (!Has(key)) return fallback;
        const QJsonValue v = FObject.value(QLatin1String(key));
        if (!v.isBool()) Fail(key, "is not true or false");
        return v.toBool();
    }
    TReader Object(const char* key) const {
        const QJsonValue v = FObject.value(QLatin1String(key));
        if (!v.isObject()) Fail(key, Has(key) ? "is not an object" : "is missing");
        return TReader(v.toObject(), Where(key));
    }
    std::vector<TReader> Objects(const char* key) const {
        std::vector<TReader> out;
        if (!Has(key)) return out;
        const QJsonValue v = FObject.value(QLatin1String(key));
        if (!v.isArray()) Fail(key, "is not an array");
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            const std::string where = Where(key) + "[" + std::to_string(i) + "]";
            if (!a[i].isObject())
                throw EReportError("layout member '" + where + "' is not an object");
            out.emplace_back(a[i].toObject(), where);
        }
        return out;
    }
    template <typename E>
    E Choice(const char* key, std::initializer_list<std::pair<const char*, E>> choices,
             E fallback) const {
        if (!Has(key)) return fallback;
        const QString t = Text(key);
        for (const auto& [name, value] : choices)
            if (t == QLatin1String(name)) return value;
        Fail(key, "has an unknown value");
    }

private:
    QJsonObject FObject;
    std::string FPath;
};

TLayoutObject ReadObject(const TReader& r) {
    TLayoutObject o;
    o.name = r.Text("name").toStdString();
    if (!r.Has("type")) r.Fail("type", "is missing");
    o.kind = r.Choice<TObjectKind>(
        "type", {{"shape", TObjectKind::Shape}, {"memo", TObjectKind::Memo}}, TObjectKind::Memo);
    o.geometry = QRectF(r.Number("left"), r.Number("top"), r.Number("width"), r.Number("height"));
    if (o.geometry.width() < 0) r.Fail("width", "must not be negative");
    if (o.geometry.height() < 0) r.Fail("height", "must not be negative");
    if (o.kind == TObjectKind::Shape) {
        if (r.Text("shape", QStringLiteral("rectangle")) != QLatin1String("rectangle"))
            r.Fail("shape", "has an unknown value");
        o.lineWidthPx = r.NonNegative("lineWidth", 1);
        return o;
    }
    o.expression = r.Text("text");
    const TReader f = r.Object("font");
    o.font.family = f.Text("family");
    o.font.sizePx = f.Positive("size");
    o.font.bold = f.Bool("bold", false);
    o.hAlign = r.Choice<THAlign>(
        "hAlign", {{"left", THAlign::Left}, {"center", THAlign::Center}, {"right", THAlign::Right}},
        THAlign::Left);
    o.vAlign = r.Choice<TVAlign>(
        "vAlign", {{"top", TVAlign::Top}, {"center", TVAlign::Center}, {"bottom", TVAlign::Bottom}},
        TVAlign::Top);
    o.wordWrap = r.Bool("wordWrap", true);
    return o;
}

TBand ReadBand(const TReader& r) {
    TBand b;
    b.name = r.Text("name").toStdString();
    b.dataSet = r.Text("dataSet").toStdString();
    b.heightPx = r.Positive("height");
    b.widthPx = r.NonNegative("width", 0);
    b.columns = r.Integer("columns", 1);
    if (b.columns < 1) r.Fail("columns", "must be at least 1");
    b.columnWidthPx = r.NonNegative("columnWidth", 0);
    for (const TReader& o : r.Objects("objects")) b.objects.push_back(ReadObject(o));
    return b;
}

TLayout ReadLayout(const TReader& r) {
    TLayout l;
    l.name = r.Text("name").toStdString();
    l.printer = r.Text("printer", QString()).toStdString();
    l.previewZoomPercent = r.Integer("previewZoom", 100);
    if (l.previewZoomPercent < 1) r.Fail("previewZoom", "must be at least 1");

    const TReader p = r.Object("page");
    l.page.name = p.Text("name").toStdString();
    l.page.paper = p.Text("paper", QString()).toStdString();
    l.page.paperSize = p.Integer("paperSize", 0);
    l.page.orientation = p.Choice<TOrientation>(
        "orientation",
        {{"portrait", TOrientation::Portrait}, {"landscape", TOrientation::Landscape}},
        TOrientation::Portrait);
    l.page.widthMm = p.Positive("width");
    l.page.heightMm = p.Positive("height");
    const TReader m = p.Object("margins");
    l.page.marginLeftMm = m.NonNegative("left", 0);
    l.page.marginTopMm = m.NonNegative("top", 0);
    l.page.marginRightMm = m.NonNegative("right", 0);
    l.page.marginBottomMm = m.NonNegative("bottom", 0);
    if (l.page.PrintableWidthPx() <= 0 || l.page.PrintableHeightPx() <= 0)
        throw EReportError("layout member 'page.margins' leaves no printable area");

    bool haveDetail = false;
    for (const TReader& b : r.Objects("bands")) {
        const QString kind = b.Text("kind");
        if (kind == QLatin1String("masterData")) {
            if (l.master) throw EReportError("layout has more than one master-data band");
            l.master = ReadBand(b);
        } else if (kind == QLatin1String("detailData")) {
            if (haveDetail) throw EReportError("layout has more than one detail-data band");
            l.detail = ReadBand(b);
            haveDetail = true;
        } else {
            b.Fail("kind", "has an unknown value");
        }
    }
    if (!haveDetail) throw EReportError("layout has no detail-data band");
    const double printable = l.page.PrintableWidthPx();
    for (TBand* band : {l.master ? &*l.master : nullptr, &l.detail}) {
        if (band == nullptr) continue;
        if (band->widthPx <= 0) band->widthPx = printable;
        if (band->columnWidthPx <= 0) band->columnWidthPx = band->widthPx / band->columns;
    }
    return l;
}

}  // namespace

TLayout LoadLayout(QIODevice& device) {
    const QByteArray bytes = device.readAll();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw EReportError("layout is not valid JSON at offset " + std::to_string(error.offset) +
                           ": " + error.errorString().toStdString());
    if (!doc.isObject()) throw EReportError("layout is not a JSON object");
    return ReadLayout(TReader(doc.object(), std::string()));
}

TLayout LoadLayoutFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EReportError("cannot open layout file '" + path.toStdString() +
                           "': " + file.errorString().toStdString());
    try {
        return LoadLayout(file);
    } catch (const EReportError& e) {
        throw EReportError(path.toStdString() + ": " + e.Message());
    }
}

}  // namespace Report
