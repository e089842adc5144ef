/*
 * Checks barcode values and has libzint turn them into bar rectangles and placed texts. An encoder
 * owns one libzint symbol for its whole life; Configure changes only the stored settings, which
 * take effect at the next Encode. Encode applies them afresh on each call and copies the drawing
 * out, so a result does not depend on the encoder afterwards. A value that cannot be encoded is
 * answered in words, while a failed allocation throws. Calls on one encoder share its symbol and
 * must not overlap.
 */
#include "report/Barcode.h"

#include <zint.h>

#include <cstring>

#include "text/Ean13.h"

namespace Report {
namespace {

// libzint draws two vector units per module at scale 1: half that gives one unit per module.
constexpr float ModuleScale = 0.5F;
constexpr int Utf8Eci = 26;

int ZintSymbology(TSymbology s) {
    switch (s) {
        case TSymbology::Ean13: return BARCODE_EANX;
        case TSymbology::Code128: return BARCODE_CODE128;
        case TSymbology::Qr: return BARCODE_QRCODE;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new one is not handled.
    return BARCODE_CODE128;
}

THAlign AlignOf(int zintAlign) {
    switch (zintAlign) {
        case 1: return THAlign::Left;
        case 2: return THAlign::Right;
        // libzint's 0 means centred, and lands here with any value it does not name.
        default: return THAlign::Center;
    }
}

// libzint's messages begin with "Error NNN: "; the rest says what is wrong.
std::string Reason(const char* errtxt) {
    // Only the first ": " is cut at, so later colons stay in the message; without one the text is
    // returned whole.
    const char* colon = std::strstr(errtxt, ": ");
    return colon != nullptr ? std::string(colon + 2) : std::string(errtxt);
}

}  // namespace

std::string Ean13Problem(std::string_view value) {
    const std::string quoted = "EAN-13 value '" + std::string(value) + "'";
    if (value.empty()) return "no EAN-13 value";
    for (const char c : value)
        if (c < '0' || c > '9') return quoted + " holds characters other than digits";
    if (value.size() != Text::Ean13Digits)
        return quoted + " has " + std::to_string(value.size()) + " digits, not 13";
    // Digits and length are settled by now, so the last character is the check digit.
    // 1234567890123 is refused with "3, not 8".
    if (const char check = Text::Ean13CheckDigit(value); value.back() != check)
        return quoted + " has the check digit " + value.back() + ", not " + check;
    return {};
}

const char* SymbologyName(TSymbology symbology) {
    switch (symbology) {
        case TSymbology::Ean13: return "ean13";
        case TSymbology::Code128: return "code128";
        case TSymbology::Qr: return "qr";
    }
    return "";
}

void TBarcodeEncoder::TDeleter::operator()(zint_symbol* s) const { ZBarcode_Delete(s); }

TBarcodeEncoder::TBarcodeEncoder(TSymbology symbology, bool humanReadable, double barHeight)
    : FSymbology(symbology),
      FHumanReadable(humanReadable),
      FBarHeight(barHeight),
      FSymbol(ZBarcode_Create()) {
    // Encode uses the symbol without a null check, so construction must not succeed without one.
    if (!FSymbol) throw EReportError("out of memory for a barcode");
}

TBarcodeEncoder::~TBarcodeEncoder() = default;

void TBarcodeEncoder::Configure(TSymbology symbology, bool humanReadable, double barHeight) {
    FSymbology = symbology;
    FHumanReadable = humanReadable;
    FBarHeight = barHeight;
}

std::string TBarcodeEncoder::Encode(const std::string& value, TSymbol& symbol) {
    if (FSymbology == TSymbology::Ean13) {
        if (std::string problem = Ean13Problem(value); !problem.empty()) return problem;
    } else if (value.empty()) {
        return std::string("no value for the ") + SymbologyName(FSymbology) + " symbol";
    }
    zint_symbol* s = FSymbol.get();
    // The symbol still holds the previous value's drawing, which has to go before the next one is
    // made.
    ZBarcode_Clear(s);
    s->symbology = ZintSymbology(FSymbology);
    s->input_mode = UNICODE_MODE;
    // QR codes say that their bytes are UTF-8, so that readers do not take them for Latin-1.
    s->eci = FSymbology == TSymbology::Qr ? Utf8Eci : 0;
    s->scale = ModuleScale;
    s->height = static_cast<float>(FBarHeight);
    s->show_hrt = FHumanReadable ? 1 : 0;
    // Scanners need the margins around the bars; EAN-13 has its own in any case.
    s->output_options = BARCODE_QUIET_ZONES;
    // The explicit length keeps a NUL inside the value from ending it. libzint takes a length of 0
    // as "measure the string", but empty values have already returned. The final 0 is the
    // rotation.
    const int rc = ZBarcode_Encode_and_Buffer_Vector(
        s, reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()), 0);
    // libzint's warnings rank below ZINT_ERROR and still yield a drawing, so they pass.
    if (rc >= ZINT_ERROR || s->vector == nullptr)
        return std::string(SymbologyName(FSymbology)) + " value '" + value +
               "' cannot be encoded: " + Reason(s->errtxt);

    // Reset only after success, which leaves the caller's symbol alone on failure; the loops below
    // append and need empty lists.
    symbol = TSymbol{};
    symbol.width = s->vector->width;
    symbol.height = s->vector->height;
    for (const zint_vector_rect* r = s->vector->rectangles; r != nullptr; r = r->next)
        if (r->colour == -1) symbol.bars.emplace_back(r->x, r->y, r->width, r->height);
    for (const zint_vector_string* t = s->vector->strings; t != nullptr; t = t->next) {
        symbol.texts.push_back({QPointF(t->x, t->y), AlignOf(t->halign),
                                QString::fromUtf8(reinterpret_cast<const char*>(t->text))});
        // The last string's size stands for them all; without strings it keeps the 0 from the
        // reset.
        symbol.textSize = t->fsize;
    }
    return {};
}

}  // namespace Report
