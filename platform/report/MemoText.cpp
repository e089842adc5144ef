#include "report/MemoText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

namespace Report {
namespace {

// Rounding in the stored figures must not hide a line that fits exactly.
constexpr double FitTolerance = 1e-6;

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
    option.setWrapMode(memo.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                     : QTextOption::NoWrap);
    FLayout.setTextOption(option);
    // Keeps the glyphs shaped for breaking the lines for drawing them, instead of shaping twice.
    FLayout.setCacheEnabled(true);

    const double leading = font.leading;
    double height = 0;
    FLayout.beginLayout();
    for (QTextLine line = FLayout.createLine(); line.isValid(); line = FLayout.createLine()) {
        line.setLineWidth(box.width());
        const double top = FShown == 0 ? 0 : height + leading;
        if (FShown > 0 && top + line.height() > box.height() + FitTolerance) break;
        line.setPosition(QPointF(0, top));
        height = top + line.height();
        if (line.naturalTextWidth() > box.width() + FitTolerance) FClip = true;
        ++FShown;
    }
    FLayout.endLayout();  // a line that did not fit may remain: it is never drawn

    double y = box.top();
    switch (memo.vAlign) {
        case TVAlign::Top: break;
        case TVAlign::Center: y += (box.height() - height) / 2; break;
        case TVAlign::Bottom: y = box.bottom() - height; break;
    }
    FLines = QRectF(box.left(), y, box.width(), height);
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
