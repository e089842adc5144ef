// The modal preview, offscreen: it paints the prepared pages, survives its page set-up, closes.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "Platform.h"

namespace {

// What the test saw inside the running preview.
struct TSeen {
    int pages = -1;
    double zoom = 0;
    bool pageSetupOpened = false;
    int pagesAfterSetup = -1;
    int pagesTurned = -1;  // after the other orientation
    QPageLayout::Orientation turnedTo = QPageLayout::Portrait;
};

QAction* Action(QDialog& dialog, const char* text) {
    for (QAction* a : dialog.findChildren<QAction*>())
        if (a->text().remove(QLatin1Char('&')).compare(QLatin1String(text), Qt::CaseInsensitive) ==
            0)
            return a;
    return nullptr;
}

// The preview paints the pages prepared for its paper; turned to the other orientation it
// prepares them anew, and the page count follows.
TEST(Preview, PaintsEveryPageSurvivesPageSetupAndFollowsTheOrientation) {
    struct TCase {
        const char* layout;
        int rows;
        int pages;
        const char* turn;  // the preview's orientation button
        int pagesTurned;
    };
    for (const TCase& c : {TCase{"frGrande", 3, 1, "Landscape", 2},  // two labels a page
                           TCase{"frPequeno", 9, 1, "Portrait", 2},  // two columns, four rows
                           TCase{"frPequeno", 0, 1, "Portrait", 1}}) {
        SCOPED_TRACE(c.layout);
        TSeen seen;
        // A safety net: whatever stays open is closed, so a fault fails the test instead of hanging it.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            while (QWidget* w = QApplication::activeModalWidget())
                if (auto* d = qobject_cast<QDialog*>(w))
                    d->reject();
                else
                    break;
        });
        watchdog.start(10000);

        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            auto* view = dialog->findChild<QPrintPreviewWidget*>();
            if (view != nullptr) {
                seen.pages = view->pageCount();
                seen.zoom = view->zoomFactor();
            }
            if (QAction* setup = Action(*dialog, "Page setup")) {
                QTimer::singleShot(0, [&] {
                    if (auto* d =
                            qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget())) {
                        seen.pageSetupOpened = true;
                        d->accept();
                    }
                });
                setup->trigger();  // runs the page set-up dialog's own modal loop
                if (view != nullptr) seen.pagesAfterSetup = view->pageCount();
            }
            if (QAction* turn = Action(*dialog, c.turn); turn != nullptr && view != nullptr) {
                turn->trigger();
                view->updatePreview();  // the preview repaints on its next event otherwise
                seen.pagesTurned = view->pageCount();
                seen.turnedTo = view->orientation();
            }
            dialog->reject();
        });

        auto data = Fixture::PrintList(c.rows);
        Report::ShowPreview(Fixture::Layout(c.layout), *data, nullptr);
        EXPECT_TRUE(watchdog.isActive()) << "the preview had to be closed by the watchdog";
        EXPECT_EQ(seen.pages, c.pages);
        EXPECT_DOUBLE_EQ(seen.zoom, 1.0);
        // The system's own page set-up dialog (Windows) is no Qt widget to find and accept.
        EXPECT_TRUE(seen.pageSetupOpened || TestSupport::NativePrintDialogs());
        EXPECT_EQ(seen.pagesAfterSetup, c.pages);
        EXPECT_EQ(seen.pagesTurned, c.pagesTurned);
        EXPECT_EQ(seen.turnedTo, std::string(c.turn) == "Landscape" ? QPageLayout::Landscape
                                                                    : QPageLayout::Portrait);
        EXPECT_TRUE(data->Eof());  // the data set was walked and left open
    }
}

// The calibration comes from the printer the pages are drawn for, asked each time they are.
TEST(Preview, AsksTheCalibrationOfThePrinterItDrawsFor) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    watchdog.start(10000);
    int pagesSeen = -1;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        if (auto* view = dialog->findChild<QPrintPreviewWidget*>()) pagesSeen = view->pageCount();
        dialog->reject();
    });
    std::vector<QString> askedFor;
    auto data = Fixture::PrintList(4);
    Report::ShowPreview(Fixture::Layout("frGrande"), *data, nullptr,
                        [&askedFor](const QPrinter& target) {
                            askedFor.push_back(target.printerName());
                            return QPointF(3, -2);
                        });
    EXPECT_TRUE(watchdog.isActive()) << "the preview had to be closed by the watchdog";
    EXPECT_EQ(pagesSeen, 2);
    ASSERT_FALSE(askedFor.empty());
    EXPECT_EQ(askedFor.front(), QPrinter(QPrinter::HighResolution).printerName());
}

}  // namespace
