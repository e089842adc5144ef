#pragma once
// Prints from the modal print preview that `open` shows, as an operator would: Print in the
// preview, OK in the print dialog. Returns the text of the first message box shown meanwhile
// (answered with OK), and its icon.
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QTimer>

#include <functional>
#include <utility>

namespace PreviewTest {

inline std::pair<QString, QMessageBox::Icon> PrintFromPreview(const std::function<void()>& open) {
    QString shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            shown = box->text();
            icon = box->icon();
            box->accept();
        } else if (auto* print = qobject_cast<QPrintDialog*>(modal)) {
            print->accept();
        } else if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
            if (!shown.isEmpty()) {
                preview->reject();
                return;
            }
            for (QAction* a : preview->findChildren<QAction*>()) {
                if (a->text()
                        .remove(QLatin1Char('&'))
                        .compare(QLatin1String("Print"), Qt::CaseInsensitive) == 0) {
                    QTimer::singleShot(0, a, &QAction::trigger);
                    break;
                }
            }
        }
    });
    poll.start(50);
    // A safety net, so that a dialog left open fails the test instead of hanging it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        while (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    watchdog.start(15000);
    open();
    return {shown, icon};
}

}  // namespace PreviewTest
