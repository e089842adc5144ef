#pragma once
// The label list window: the code box and product labels, the print list grid, the buttons that
// edit and print the list, and the connection its look-ups go through.
#include <cstdint>
#include <memory>
#include <string>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "Kelvoro.Connection.h"
#include "ServiceSession.h"
#include "ULabelList.h"

class QKeyEvent;
class QWindow;

namespace Ui {
class TFormPrincipal;
}

namespace Report {
class TReportDataSet;
struct TLayout;
}  // namespace Report

namespace Quorvel {

class TPrintListModel;

class TFormPrincipal : public QWidget {
    Q_OBJECT

public:
    // Builds the window from its stored layout as a child of the native window `parentWindow`
    // (QWidget::find, else QWindow::fromWinId), visible and filling the parent, FormShow run.
    // Throws Sys::Exception on failure.
    explicit TFormPrincipal(uintptr_t parentWindow);
    // The same inside a widget of this process; nullptr makes a maximised top-level window.
    explicit TFormPrincipal(QWidget* parent);
    ~TFormPrincipal() override;

    void SetCaption(const QString& caption);
    // Reads the module's configuration into this window's connection (credentials, trust
    // anchors, address mapping; a user's password from the keyring when the file has none) and
    // the host configuration, keeps URLBase and StoreDefault module-wide, writes the
    // connection's URL and then Connected true (the handshake). Throws what stops it.
    void GetConfig();
    Kelvoro::TKelvoroConnection& Connection() { return FSession->Connection(); }
    // Takes the parent's whole client area: a widget's rectangle, or a foreign window's real
    // size as the window system has it now (NewPosition; and at creation). Throws when a
    // foreign parent is gone.
    void FillParent();
    // Inside a foreign window the keyboard comes to this window, as it does to a window the
    // host opens itself; inside a widget the host's own focus rules hold.
    void TakeKeyboard();

    TLabelList& LabelList() { return *FLabelList; }
    TPrintListModel& PrintListModel() { return *FPrintListModel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();

    // Handlers; each shows what it raises in the error box and leaves the window usable.
    void FormShow();
    void FormClose();
    void eCodigoEnter();
    // True when the key was handled here (Enter); every other key goes on to the box.
    bool eCodigoKeyDown(const QKeyEvent& key);
    void DBGrid1KeyDown(const QKeyEvent& key);
    // The grid's own Ctrl+Delete: deletes the current row after "Delete record?".
    bool GridDeleteKey(const QKeyEvent& key);
    void btExcluirClick();
    void btLimparClick();
    void btGrandeClick();
    void btPequenoClick();

    // The window's confirmations and notices. The focus that comes back to the code box
    // after one of them empties it, as a move from elsewhere in the window does.
    bool Ask(const QString& text);
    void Tell(const QString& text);
    template <typename Show>
    auto WindowBox(Show show);

    // The password of a window opened without one, from the keyring once more (never prompting
    // nor unlocking); then the handshake. False, having said why, when the keyring still gives
    // none.
    bool AskKeyringAgain();
    // Enter in the code box: looks the code up, shows the product found, asks, adds it (as many
    // times as CODE*N asks).
    void LookUp();
    // A button's labels: the layout the module's configuration names for it ([Labels] `key`),
    // else the built-in one; what leaves barcodes out is said once, then the preview shows.
    void PrintLabels(const char* key, const char* builtIn);
    // The product labels show the product's texts, or nothing for none.
    void ShowProduct(const TProduct* product);
    template <typename Handler>
    void Guarded(Handler handler);
    // Runs a step of GetConfig; what it raises is kept as FNotConfigured, then passed on.
    template <typename Step>
    void KeepingWhyNotConfigured(Step step);

    // Declared first: the view refers to the session's connection, the model and report data to
    // the list.
    std::unique_ptr<TServiceSession> FSession;
    std::unique_ptr<TLabelList> FLabelList;
    std::unique_ptr<Report::TReportDataSet> FReportDataSet;  // frxDBDataset1
    std::unique_ptr<Ui::TFormPrincipal> FUi;
    TPrintListModel* FPrintListModel = nullptr;  // dsProdutos, owned by the window
    QPointer<QWidget> FParentWidget;
    std::unique_ptr<QWindow> FForeignParent;
    bool FClosed = false;  // FormClose has run
    int FBoxesShown = 0;   // the window's confirmations and notices so far
    bool FBoxOpen = false;
    // When the code box last lost the focus: to one of those boxes, and how many had been shown.
    bool FCodeLeftForBox = false;
    int FBoxesShownWhenCodeLeft = 0;
    // Why GetConfig left the window without usable settings (a refused module file, a password
    // the keyring did not give); empty when it has them.
    QString FNotConfigured;
    // The host this window's service is at, and whether its password is still to come from
    // the keyring.
    std::string FServiceHost;
    bool FAskKeyringAgain = false;
};

}  // namespace Quorvel
