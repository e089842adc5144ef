#pragma once
// Font faces for layouts that name the common proprietary families.
#include <QFont>

#include "report/Layout.h"

class QPaintDevice;

namespace Report {

// Chooses the font engine the application draws with, before the first QGuiApplication: the one
// that places text as on every other platform. A Qt platform the environment names is kept.
void ChooseFontEngine();

// The installed family drawn for a stored one: the family itself when installed, else its
// stand-in from the one substitution table ("Arial" -> "Liberation Sans", "Arial Narrow" ->
// "Liberation Sans Narrow", both metric-compatible; "Arial Black", which has no metric twin, ->
// Open Sans ExtraBold, the closest packaged face by the digits' advance and stroke weight).
struct TResolvedFamily {
    QString family;
    // The stand-in's own weight, which replaces the stored bold flag; 0: the flag decides.
    int weight = 0;
};
TResolvedFamily ResolveFamily(const QString& family);

// A stored font's weight as drawn: the stand-in's own, else bold or normal as stored.
QFont::Weight WeightOf(const TFontStyle& fontStyle, const TResolvedFamily& resolved);

// The font for `fontStyle` on a device, sized from px at 96 per inch to `devicePxPerPx` device pixels
// each, exactly (no rounding to whole pixels), whatever the device's resolution.
QFont MakeFont(const TFontStyle& fontStyle, const QPaintDevice& device, double devicePxPerPx);

}  // namespace Report
