#include "report/MemoText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace Report {
namespace {

// Rounding in the stored figures must not hide a line that fits exactly.
constexpr double FitTolerance = 1e-6;
// A shrunk font that still misses the width after these many tries is clipped as any other.
constexpr int MaxShrinkAttempts = 4;

Qt::Alignment HorizontalAlignment(THAlign a) {
    switch (a) {
        case THAlign::Left: return Qt::AlignLeft;
        case THAlign::Center: return Qt::AlignHCenter;
        case THAlign::Right: return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

}  // namespace

TMemoFont::TMemoFont(const QFont& f, QPaintDevice* d)
    : font(f), device(d), leading(QFontMetricsF(f, d).leading()) {}

TMemoText::TMemoText(const QString& text, const TMemoFont& font, const TLayoutObject& memo,
                     const QRectF& box)
    : FLayout(text, font.font, font.device), FBox(box) {
    QTextOption option(HorizontalAlignment(memo.hAlign));
    option.setWrapMode(memo.wordWrap && !memo.shrinkToFit
                           ? QTextOption::WrapAtWordBoundaryOrAnywhere
                           : QTextOption::NoWrap);
    FLayout.setTextOption(option);
    // Keeps the glyphs shaped for breaking the lines for drawing them, instead of shaping twice.
    FLayout.setCacheEnabled(true);

    double height = LayOut(font.leading);
    if (memo.shrinkToFit && FClip && box.width() > 0) {
        // Widths follow the size closely but not exactly (shaping, rounding): the size is scaled
        // again, a little further each time, until the line fits.
        QFont scaled = font.font;
        for (int attempt = 0; attempt < MaxShrinkAttempts && FClip; ++attempt) {
            const double ratio = (box.width() / FWidest) * (1 - attempt * 1e-3);
            scaled.setPointSizeF(scaled.pointSizeF() * ratio);
            FLayout.setFont(QFont(scaled, font.device));  // resolved for the device, as at first
            height = LayOut(font.leading * scaled.pointSizeF() / font.font.pointSizeF());
        }
    }

    double y = box.top();
    switch (memo.vAlign) {
        case TVAlign::Top: break;
        case TVAlign::Center: y += (box.height() - height) / 2; break;
        case TVAlign::Bottom: y = box.bottom() - height; break;
    }
    FLines = QRectF(box.left(), y, box.width(), height);
}

double TMemoText::LayOut(double leading) {
    FShown = 0;
    FClip = false;
    FWidest = 0;
    double height = 0;
    FLayout.beginLayout();
    for (QTextLine line = FLayout.createLine(); line.isValid(); line = FLayout.createLine()) {
        line.setLineWidth(FBox.width());
        const double top = FShown == 0 ? 0 : height + leading;
        if (FShown > 0 && top + line.height() > FBox.height() + FitTolerance) break;
        line.setPosition(QPointF(0, top));
        height = top + line.height();
        FWidest = std::max(FWidest, line.naturalTextWidth());
        ++FShown;
    }
    FLayout.endLayout();  // a line that did not fit may remain: it is never drawn
    FClip = FWidest > FBox.width() + FitTolerance;
    return height;
}

void TMemoText::Draw(QPainter& painter) const {
    if (FClip) {
        painter.save();
        // Only sideways: a first line taller than its box keeps its ascent and descent.
        painter.setClipRect(FLines.united(FBox).adjusted(0, -1, 0, 1), Qt::IntersectClip);
    }
    for (int i = 0; i < FShown; ++i) FLayout.lineAt(i).draw(&painter, FLines.topLeft());
    if (FClip) painter.restore();
}

}  // namespace Report
