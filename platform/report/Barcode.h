#pragma once
// Barcode symbols as vectors: bars and human-readable texts worked out by libzint, in modules.
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/Layout.h"

struct zint_symbol;

namespace Report {

// A line of human-readable text under a symbol: its baseline point, the text's left edge, centre
// or right edge standing at it as `align` says.
struct TSymbolText {
    QPointF baseline;
    THAlign align = THAlign::Center;
    QString text;
};

// One symbol, in modules from its top-left corner (quiet zones included).
struct TSymbol {
    double width = 0, height = 0;
    std::vector<QRectF> bars;
    std::vector<TSymbolText> texts;
    double textSize = 0;  // the texts' font size (em) in modules; 0 without texts
};

// Why a value is no EAN-13 code: wrong length, other characters, or a wrong check digit. Empty
// when it is one.
std::string Ean13Problem(std::string_view value);

// The symbology's name as layouts write it ("ean13").
const char* SymbologyName(TSymbology symbology);

// Encodes values again and again with one libzint symbol.
class TBarcodeEncoder {
public:
    // `barHeight` in modules: the height of the bars of a linear symbol, without its texts.
    TBarcodeEncoder(TSymbology symbology, bool humanReadable, double barHeight);
    ~TBarcodeEncoder();
    TBarcodeEncoder(const TBarcodeEncoder&) = delete;
    TBarcodeEncoder& operator=(const TBarcodeEncoder&) = delete;

    // The symbol of `value` (UTF-8). A value the symbology cannot hold leaves `symbol` as it was
    // and answers why, in words; the answer is empty when the symbol is made.
    std::string Encode(const std::string& value, TSymbol& symbol);
    // Encodes the next values in another symbology or form, with the same libzint symbol: one
    // encoder serves every barcode object of a layout (a libzint symbol takes some 40 KB).
    void Configure(TSymbology symbology, bool humanReadable, double barHeight);

private:
    struct TDeleter {
        void operator()(zint_symbol* s) const;
    };
    TSymbology FSymbology;
    bool FHumanReadable;
    double FBarHeight;
    std::unique_ptr<zint_symbol, TDeleter> FSymbol;
};

}  // namespace Report
