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
// Wrapped text that needs more lines than its box holds is drawn smaller, down to this part of
// its size; the size is found to within 0.5 / 2^steps (under 1 %).
constexpr double MinFitScale = 0.5;
constexpr int FitSearchSteps = 6;
// The ideal size is taken this much smaller: widths follow the size closely, not exactly.
constexpr double IdealMargin = 2e-3;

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

    if (!memo.shrinkToFit && !FComplete && box.width() > 0) height = Fit(text, font);

    double y = box.top();
    switch (memo.vAlign) {
        case TVAlign::Top: break;
        case TVAlign::Center: y += (box.height() - height) / 2; break;
        case TVAlign::Bottom: y = box.bottom() - height; break;
    }
    FLines = QRectF(box.left(), y, box.width(), height);
}

double TMemoText::LayOutScaled(const TMemoFont& font, double scale) {
    QFont scaled = font.font;
    scaled.setPointSizeF(font.font.pointSizeF() * scale);
    FLayout.setFont(QFont(scaled, font.device));  // resolved for the device, as at first
    return LayOut(font.leading * scale);
}

namespace {

// The largest scale at which `width` of text, broken into lines of `boxWidth`, could fit a box
// of `boxHeight` if lines were filled to the edge: an upper bound of the scale that fits, and the
// scale itself for text that fits on one line.
double IdealScale(double width, double lineHeight, double leading, double boxWidth,
                  double boxHeight) {
    double best = 0;
    for (int lines = 1;; ++lines) {
        const double byWidth = lines * boxWidth / width;
        // The first line always shows, however low the box.
        const double byHeight =
            lines == 1 ? 1 : boxHeight / (lines * lineHeight + (lines - 1) * leading);
        best = std::max(best, std::min({1.0, byWidth, byHeight}));
        if (byHeight < MinFitScale || byWidth >= 1) return best;
    }
}

}  // namespace

double TMemoText::Fit(const QString& text, const TMemoFont& font) {
    const QFontMetricsF metrics(font.font, font.device);
    const double ideal =
        IdealScale(metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent(),
                   font.leading, FBox.width(), FBox.height()) *
        (1 - IdealMargin);
    if (ideal > MinFitScale) {
        // Lines filled to the edge need no smaller size; most texts fit at once.
        const double height = LayOutScaled(font, ideal);
        if (FComplete) return height;
    }
    double height = LayOutScaled(font, MinFitScale);
    if (!FComplete && FShown > 0) {
        // Even at the smallest size the text needs more lines than the box holds: the last line
        // shown ends in an ellipsis, so that the label shows that its text goes on.
        const QTextLine last = FLayout.lineAt(FShown - 1);
        const QString rest = text.mid(last.textStart());
        const QFontMetricsF smallest(FLayout.font(), font.device);
        FLayout.setText(text.left(last.textStart()) +
                        smallest.elidedText(rest.simplified(), Qt::ElideRight, FBox.width()));
        return LayOut(font.leading * MinFitScale);
    }
    // The largest size at which every line fits, between the smallest (fits) and the ideal one
    // (does not: words leave room at the lines' ends).
    double fits = MinFitScale, misses = std::max(ideal, MinFitScale);
    bool laidOutAtFits = true;  // the lines are those of `fits`: no need to break them again
    for (int step = 0; step < FitSearchSteps; ++step) {
        const double middle = (fits + misses) / 2;
        const double middleHeight = LayOutScaled(font, middle);
        laidOutAtFits = FComplete;
        if (FComplete) height = middleHeight;
        (FComplete ? fits : misses) = middle;
    }
    return laidOutAtFits ? height : LayOutScaled(font, fits);
}

double TMemoText::LayOut(double leading) {
    FShown = 0;
    FComplete = true;
    FClip = false;
    FWidest = 0;
    double height = 0;
    FLayout.beginLayout();
    for (QTextLine line = FLayout.createLine(); line.isValid(); line = FLayout.createLine()) {
        line.setLineWidth(FBox.width());
        const double top = FShown == 0 ? 0 : height + leading;
        if (FShown > 0 && top + line.height() > FBox.height() + FitTolerance) {
            FComplete = false;
            break;
        }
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
