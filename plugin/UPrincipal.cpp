#include "UPrincipal.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <string_view>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPrinter>
#include <QShowEvent>
#include <QWindow>

#include "CodeEntry.h"
#include "Config.h"
#include "Keyring.h"
#include "LabelLayouts.h"
#include "MessageBoxes.h"
#include "Messages.h"
#include "ModuleState.h"
#include "host/NativeWindow.h"
#include "PrintListModel.h"
#include "PrintListReportData.h"
#include "report/Report.h"
#include "text/Exception.h"
#include "text/Text.h"
#include "ui_UPrincipal.h"

namespace Quorvel {

namespace {

constexpr int WindowFontPx = 11;
constexpr int CaptionFontPx = 11;
constexpr int ProductFontPx = 13;
constexpr int GridTitleFontPx = 11;
// Warnings shown in one box; the rest are counted.
constexpr std::size_t MaxWarningsShown = 10;

// The barcodes a print leaves out, one sentence a line.
QString WarningText(const std::vector<std::string>& warnings) {
    QStringList lines;
    for (std::size_t i = 0; i < warnings.size() && i < MaxWarningsShown; ++i)
        lines.append(QString::fromStdString(Sentence(warnings[i])));
    if (warnings.size() > MaxWarningsShown)
        lines.append(QStringLiteral("... and %1 more.").arg(warnings.size() - MaxWarningsShown));
    return lines.join(QLatin1Char('\n'));
}

void SetPixelSize(QWidget& widget, int px) {
    QFont font = widget.font();
    font.setPixelSize(px);
    widget.setFont(font);
}

}  // namespace

TFormPrincipal::TFormPrincipal(uintptr_t parentWindow) : QWidget(nullptr) {
    QWidget* parentWidget = parentWindow != 0 ? QWidget::find(parentWindow) : nullptr;
    if (parentWidget == nullptr && parentWindow != 0) {
        Host::ForeignWindowSize(parentWindow);  // an id that names no window goes no further
        FForeignParent.reset(QWindow::fromWinId(parentWindow));
        if (FForeignParent == nullptr) {
            throw Sys::Exception("The parent window " + std::to_string(parentWindow) +
                                 " cannot be used");
        }
    }
    if (parentWidget != nullptr) setParent(parentWidget);
    Build();
    // Before the window shows: showing it sends the host's frame its first messages.
    if (FForeignParent != nullptr) Host::KeepForeignParent(parentWindow);
}

TFormPrincipal::TFormPrincipal(QWidget* parent) : QWidget(parent) { Build(); }

TFormPrincipal::~TFormPrincipal() {
    // The foreign parent window owns the native child window; take ours back before it goes.
    if (FForeignParent != nullptr && windowHandle() != nullptr) {
        windowHandle()->removeEventFilter(this);
        Host::ForgetKeyboardFocus(uintptr_t(winId()));
        hide();
        windowHandle()->setParent(nullptr);
    }
    if (FForeignParent != nullptr) Host::ReleaseForeignParent(uintptr_t(FForeignParent->winId()));
    // The child widgets outlive the members: stop hearing them, and detach the grid's model
    // (which listens to the print list) before the list goes.
    if (FParentWidget != nullptr) FParentWidget->removeEventFilter(this);
    if (FUi != nullptr) {
        FUi->eCodigo->removeEventFilter(this);
        FUi->DBGrid1->removeEventFilter(this);
        FUi->DBGrid1->setModel(nullptr);
    }
    delete FPrintListModel;
    FPrintListModel = nullptr;
}

void TFormPrincipal::Build() {
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);

    // The stored connection (default host, realm, no credentials), Connected false: creating the
    // window sends nothing. The module's configuration reaches it in GetConfig, before the first
    // handshake.
    FSession = std::make_unique<TServiceSession>(TModuleConfig{});
    FSession->Connection().SetConnected(false);

    FLabelList = std::make_unique<TLabelList>(FSession->Connection());
    FReportDataSet = std::make_unique<TPrintListReportData>(FLabelList->PrintList());

    FUi = std::make_unique<Ui::TFormPrincipal>();
    FUi->setupUi(this);
    SetPixelSize(*this, WindowFontPx);
    for (QLabel* caption : {FUi->Label1, FUi->Label2, FUi->Label3, FUi->Label5, FUi->Label7}) {
        SetPixelSize(*caption, CaptionFontPx);
        caption->adjustSize();
    }
    // The product labels show the service's texts as they are: a name holding tags is no markup.
    for (QLabel* product : {FUi->lNome, FUi->lTipo, FUi->lCor, FUi->lFabricante}) {
        product->setTextFormat(Qt::PlainText);
        SetPixelSize(*product, ProductFontPx);
        product->adjustSize();
    }

    // The grid over the print list.
    FPrintListModel = new TPrintListModel(FLabelList->PrintList());
    QTableView& grid = *FUi->DBGrid1;
    grid.setModel(FPrintListModel);
    QHeaderView& titles = *grid.horizontalHeader();
    constexpr int GridRowPaddingPx = 6;
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPixelSize(GridTitleFontPx);
    titleFont.setBold(false);
    titles.setFont(titleFont);
    titles.setSectionResizeMode(QHeaderView::Interactive);
    titles.setSectionsClickable(true);
    // Titles stay regular when rows are selected: no bold for the selected rows' columns.
    titles.setHighlightSections(false);
    // One line a row, as tall as the window font needs, long texts cut off at their column.
    grid.verticalHeader()->setDefaultSectionSize(grid.fontMetrics().height() + GridRowPaddingPx);
    const auto& columns = TPrintListModel::Columns();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        if (columns[static_cast<size_t>(i)].Width > 0)
            grid.setColumnWidth(i, columns[static_cast<size_t>(i)].Width);
    }
    FPrintListModel->FollowSelection(grid.selectionModel());

    FUi->eCodigo->installEventFilter(this);
    grid.installEventFilter(this);
    connect(FUi->btExcluir, &QPushButton::clicked, this, [this] { btExcluirClick(); });
    connect(FUi->btLimpar, &QPushButton::clicked, this, [this] { btLimparClick(); });
    connect(FUi->btGrande, &QPushButton::clicked, this, [this] { btGrandeClick(); });
    connect(FUi->btPequeno, &QPushButton::clicked, this, [this] { btPequenoClick(); });

    // Stored as visible and maximised: shown during creation, which runs FormShow.
    if (FForeignParent != nullptr) {
        setAttribute(Qt::WA_NativeWindow);
        winId();
        windowHandle()->setParent(FForeignParent.get());
        windowHandle()->installEventFilter(this);
    } else if (parentWidget() != nullptr) {
        FParentWidget = parentWidget();
        FParentWidget->installEventFilter(this);
    } else {
        setWindowState(Qt::WindowMaximized);
    }
    FillParent();
    show();
}

void TFormPrincipal::FillParent() {
    if (FForeignParent != nullptr) {
        const std::optional<Host::TWindowSize> size =
            Host::ForeignWindowSize(uintptr_t(FForeignParent->winId()));
        setGeometry(
            QRect(QPoint(0, 0), size ? QSize(size->Width, size->Height) : FForeignParent->size()));
    } else if (FParentWidget != nullptr) {
        setGeometry(FParentWidget->rect());
    }
}

void TFormPrincipal::TakeKeyboard() {
    if (FForeignParent != nullptr) Host::TakeKeyboardFocus(uintptr_t(winId()));
}

void TFormPrincipal::SetCaption(const QString& caption) { setWindowTitle(caption); }

void TFormPrincipal::GetConfig() {
    // This window's own credentials and transport; a refused file or a password the keyring
    // does not give ends the step here, and the window stays without a connection.
    KeepingWhyNotConfigured([this] {
        FSession->Configure(LoadModuleConfig());
        FSession->CheckTrustAnchors();
    });
    const THostConfig host = FSession->ReadHostConfig();
    TModuleState& state = ModuleState();
    state.URLBase = ExtractHost(host.URLBase);
    state.StoreDefault = host.StoreDefault;
    FServiceHost = state.URLBase;
    KeepingWhyNotConfigured([this] {
        try {
            FSession->CompleteCredentials(FServiceHost);
        } catch (const EKeyringError&) {
            FAskKeyringAgain = true;
            throw;
        }
    });
    FSession->Connect(FServiceHost);
}

bool TFormPrincipal::AskKeyringAgain() {
    try {
        FSession->CompleteCredentials(FServiceHost);
    } catch (const EKeyringError& e) {
        FNotConfigured = QString::fromStdString(e.Message());
        Tell(FNotConfigured);
        return false;
    }
    FAskKeyringAgain = false;
    FNotConfigured.clear();
    FSession->Connect(FServiceHost);
    return true;
}

template <typename Step>
void TFormPrincipal::KeepingWhyNotConfigured(Step step) {
    try {
        step();
    } catch (const Sys::Exception& e) {
        FNotConfigured = QString::fromStdString(e.Message());
        throw;
    }
}

template <typename Handler>
void TFormPrincipal::Guarded(Handler handler) {
    try {
        handler();
    } catch (const Sys::Exception& e) {
        ShowError(QString::fromStdString(e.Message()));
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
    // A box or a preview took the keyboard; it comes back here.
    TakeKeyboard();
}

bool TFormPrincipal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FUi->eCodigo) {
        if (event->type() == QEvent::FocusIn) {
            // A move from elsewhere in the window empties the box, and so does the focus coming
            // back after a box of the window (it comes as the window becoming active again);
            // the window becoming active again with nothing of its own in between keeps it.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const bool reactivated =
                reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
            if (!reactivated || FCodeLeftForBox || FBoxesShown != FBoxesShownWhenCodeLeft)
                eCodigoEnter();
        } else if (event->type() == QEvent::FocusOut) {
            FCodeLeftForBox = FBoxOpen;
            FBoxesShownWhenCodeLeft = FBoxesShown;
        } else if (event->type() == QEvent::KeyPress) {
            return eCodigoKeyDown(*static_cast<QKeyEvent*>(event));
        }
    } else if (watched == FUi->DBGrid1 && event->type() == QEvent::KeyPress) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        DBGrid1KeyDown(key);
        return GridDeleteKey(key);
    } else if (watched == FParentWidget && event->type() == QEvent::Resize) {
        FillParent();
    } else if (watched == windowHandle() && event->type() == QEvent::MouseButtonPress) {
        // A click inside a foreign parent gives the keyboard to the window clicked, as it does
        // to the host's own windows.
        TakeKeyboard();
    }
    return QWidget::eventFilter(watched, event);
}

void TFormPrincipal::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TFormPrincipal::closeEvent(QCloseEvent* event) {
    // A second close request before the release (WM_DELETE_WINDOW twice, say) tells the host
    // nothing more: the window closed once.
    if (!FClosed) {
        FClosed = true;
        FormClose();
    }
    event->accept();
}

void TFormPrincipal::FormShow() { FUi->eCodigo->setFocus(Qt::OtherFocusReason); }

void TFormPrincipal::FormClose() {
    NotifyHost("ResetLibOpen");
    // WA_DeleteOnClose then releases the window with its list, view and connection.
}

void TFormPrincipal::eCodigoEnter() { FUi->eCodigo->clear(); }

template <typename Show>
auto TFormPrincipal::WindowBox(Show show) {
    ++FBoxesShown;
    FBoxOpen = true;
    struct TClosed {
        bool& Open;
        ~TClosed() { Open = false; }
    } closed{FBoxOpen};
    return show();
}

bool TFormPrincipal::Ask(const QString& text) {
    return WindowBox([&] { return Confirm(text); });
}

void TFormPrincipal::Tell(const QString& text) {
    WindowBox([&] { Notice(text); });
}

bool TFormPrincipal::eCodigoKeyDown(const QKeyEvent& key) {
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
    Guarded([this] { LookUp(); });
    return true;
}

void TFormPrincipal::LookUp() {
    QLineEdit& code = *FUi->eCodigo;
    // A password the keyring did not give is asked for again (the operator may have unlocked
    // it since); refused settings are not used, not even to try again: the window says why
    // once more.
    if (FAskKeyringAgain) {
        if (!AskKeyringAgain()) return;
    } else if (!FNotConfigured.isEmpty()) {
        Tell(FNotConfigured);
        return;
    }
    // CODE*N in the code box adds N labels of CODE at once.
    const std::string typed = code.text().toStdString();
    const auto [codeText, copies] = ParseCodeEntry(typed);
    const std::optional<TProduct> product =
        FLabelList->LookUp(ModuleState().StoreDefault, codeText, typed);
    if (!product) {
        Tell(QString::fromUtf8(CodeNotFoundMessage));
        code.setFocus(Qt::OtherFocusReason);
        return;
    }
    ShowProduct(&*product);
    const QString question =
        copies == 1 ? QStringLiteral("Deseja adicionar esse produto?")
                    : QStringLiteral("Deseja adicionar %1 etiquetas desse produto?").arg(copies);
    if (Ask(question))
        for (int i = 0; i < copies; ++i) FLabelList->Add(*product);
    ShowProduct(nullptr);
    code.clear();
    code.setFocus(Qt::OtherFocusReason);
    code.selectAll();
}

void TFormPrincipal::ShowProduct(const TProduct* product) {
    static const std::string None;
    const std::pair<QLabel*, const std::string*> labels[] = {
        {FUi->lNome, product ? &product->Nome : &None},
        {FUi->lTipo, product ? &product->Tipo : &None},
        {FUi->lCor, product ? &product->Cor : &None},
        {FUi->lFabricante, product ? &product->Fabricante : &None}};
    for (const auto& [label, text] : labels) {
        label->setText(QString::fromStdString(*text));
        label->adjustSize();
    }
}

void TFormPrincipal::DBGrid1KeyDown(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Escape) FUi->eCodigo->setFocus(Qt::OtherFocusReason);
}

bool TFormPrincipal::GridDeleteKey(const QKeyEvent& key) {
    if (key.key() != Qt::Key_Delete || !(key.modifiers() & Qt::ControlModifier)) return false;
    Guarded([this] {
        Data::TFDMemTable& list = FLabelList->PrintList();
        if (list.RecordCount() == 0) return;
        TBoxRequest request;
        request.Kind = TBoxKind::Confirmation;
        request.Text = QStringLiteral("Delete record?");
        request.Buttons = QMessageBox::Ok | QMessageBox::Cancel;
        request.DefaultButton = QMessageBox::Ok;
        if (ShowBox(request) == QMessageBox::Ok) list.Delete();
    });
    return true;
}

void TFormPrincipal::btExcluirClick() {
    Guarded([this] {
        Data::TFDMemTable& list = FLabelList->PrintList();
        if (list.RecordCount() == 0) return;
        if (Ask(QStringLiteral("Deseja realmente excluir esse item?"))) {
            list.Delete();
            FUi->DBGrid1->setFocus(Qt::OtherFocusReason);
        } else {
            FUi->eCodigo->setFocus(Qt::OtherFocusReason);
        }
    });
}

void TFormPrincipal::btLimparClick() {
    Guarded([this] {
        if (!Ask(QStringLiteral("Deseja limpar a lista de produtos?"))) return;
        FLabelList->PrintList().EmptyDataSet();
        FUi->eCodigo->setFocus(Qt::OtherFocusReason);
        FUi->eCodigo->clear();
    });
}

void TFormPrincipal::btGrandeClick() { PrintLabels("Grande", "grande"); }

void TFormPrincipal::btPequenoClick() { PrintLabels("Pequeno", "pequeno"); }

void TFormPrincipal::PrintLabels(const char* key, const char* builtIn) {
    Guarded([&] {
        const std::string configured = ConfiguredLayout(key);
        const Report::TLayout layout = LoadLabelLayout(configured.empty() ? builtIn : configured);
        const std::vector<std::string> warnings = Report::Prepare(layout, *FReportDataSet).warnings;
        if (!warnings.empty()) Tell(WarningText(warnings));
        // A printer's calibration applies to what is printed on it, not to a file.
        Report::ShowPreview(layout, *FReportDataSet, this, [](const QPrinter& target) {
            if (target.outputFormat() != QPrinter::NativeFormat) return QPointF();
            const TPrinterOffset offset = PrinterOffset(target.printerName().toStdString());
            return QPointF(offset.X, offset.Y);
        });
    });
}

}  // namespace Quorvel
