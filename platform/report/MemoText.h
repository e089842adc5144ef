#pragma once
// A memo's text laid out in its box, the same way on every device.
#include <QFont>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include "report/Layout.h"

class QPainter;
class QPaintDevice;

namespace Report {

// A memo's font as one device draws it, with the gap it leaves between lines.
struct TMemoFont {
    TMemoFont(const QFont& font, QPaintDevice* device);
    QFont font;
    QPaintDevice* device;
    double leading = 0;
};

// Lines break at spaces; a word wider than the box breaks inside the word. The box's height
// decides how many lines show: every line that fits whole, and always the first one, so that a box
// a little shorter than its font's line still shows its text. Lines never reach past the box's
// left and right edges. The lines shown sit against the box's top, middle or bottom as the memo is
// aligned, one leading apart. A memo that shrinks to fit keeps its text on one line and, where that
// line is wider than the box, draws it in its font scaled down just enough to fit the width.
// Wrapped text that needs more lines than the box holds is drawn in its font scaled down just
// enough for every line to fit (the lines break again at each size), but no smaller than half
// its size: there, the last line that fits ends in an ellipsis. Text that fits is drawn as given.
class TMemoText {
public:
    TMemoText(const QString& text, const TMemoFont& font, const TLayoutObject& memo,
              const QRectF& box);

    void Draw(QPainter& painter) const;

private:
    // Breaks the text into the lines the box shows; returns their height.
    double LayOut(double leading);
    double LayOutScaled(const TMemoFont& font, double scale);
    // Lays the text out in the largest size at which all of it fits; returns the lines' height.
    double Fit(const QString& text, const TMemoFont& font);

    QTextLayout FLayout;
    QRectF FBox;
    QRectF FLines;          // where the lines shown are drawn
    int FShown = 0;         // lines that fit, from the first
    double FWidest = 0;     // the natural width of the widest line shown
    bool FClip = false;     // a glyph or an unwrapped line is wider than the box
    bool FComplete = true;  // every line of the text fits the box
};

}  // namespace Report
