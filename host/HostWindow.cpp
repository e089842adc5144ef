/*
 * Shows loaded modules as menu entries and runs each opened one inside its own tab. AddModule
 * loads a library and files its action under the menu titled with its category; triggering the
 * action leads to OpenEntry, which makes a page, hands its window id to the module and from then
 * on forwards resizes. Closing goes through CloseTab, where a module window can refuse. FModules
 * owns the libraries while entries and pages only point at them, so pages have to be destroyed
 * first.
 */
#include "HostWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>

#include "HostCalls.h"
#include "ModuleLibrary.h"

namespace DravikHost {

namespace {

constexpr int InitialWidth = 1024;
constexpr int InitialHeight = 720;

// The page a module's window is created in. Once the module is open, every resize asks it
// to fit its window to the page again.
class ModuleArea : public QWidget {
public:
    explicit ModuleArea(ModuleLibrary& module) : FModule(module) {
        setObjectName(QStringLiteral("moduleArea"));
    }
    void SetOpened() { FOpened = true; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Adding the page to the tabs can already resize it, before CallProc has run; the flag
        // holds NewPosition back until then.
        if (FOpened) FModule.NewPosition();
    }

private:
    ModuleLibrary& FModule;
    bool FOpened = false;
};

QString IconText(const ModuleLibrary& module) {
    return QStringLiteral("Icon %1, category icon %2")
        .arg(module.SelectIcon())
        .arg(module.CategoryIcon());
}

}  // namespace

HostWindow::HostWindow(QWidget* parent) : QMainWindow(parent), FTabs(new QTabWidget(this)) {
    setWindowTitle(QStringLiteral("Dravik"));
    FTabs->setObjectName(QStringLiteral("moduleTabs"));
    FTabs->setTabsClosable(true);
    FTabs->setDocumentMode(true);
    setCentralWidget(FTabs);
    connect(FTabs, &QTabWidget::tabCloseRequested, this, &HostWindow::CloseTab);
    statusBar()->showMessage(QStringLiteral("Ready"));
    SetHostCallListener([this](const HostCall& call) {
        statusBar()->showMessage(QString::fromStdString(call.Text()));
    });
    resize(InitialWidth, InitialHeight);
}

HostWindow::~HostWindow() {
    // The listener is stored globally and captures this window, so it must be cleared before the
    // window goes.
    SetHostCallListener({});
    // Module windows run module code when destroyed: release them before the modules.
    while (FTabs->count() > 0) {
        QWidget* page = FTabs->widget(0);
        // removeTab() only detaches the page and does not delete it, hence the explicit delete
        // that follows.
        FTabs->removeTab(0);
        delete page;
    }
}

bool HostWindow::AddModule(const std::string& path, std::string& error) {
    std::unique_ptr<ModuleLibrary> module = ModuleLibrary::Load(path, error);
    if (!module) return false;
    QMenu* menu = nullptr;
    for (QAction* top : menuBar()->actions())
        if (top->menu() != nullptr && top->menu()->title() == module->Category())
            menu = top->menu();
    if (menu == nullptr) {
        menu = menuBar()->addMenu(module->Category());
        menu->setToolTipsVisible(true);
        // The tooltip keeps the icon of the first module in the category; later ones reuse the
        // menu unchanged.
        menu->menuAction()->setToolTip(
            QStringLiteral("Category icon %1").arg(module->CategoryIcon()));
    }
    QAction* action = menu->addAction(module->Description());
    action->setToolTip(IconText(*module));
    action->setStatusTip(IconText(*module));
    // This is the position the entry is about to get. Entries are never removed, so the number
    // captured by the action stays valid.
    const int index = int(FEntries.size());
    connect(action, &QAction::triggered, this, [this, index] { OpenEntry(index); });
    FEntries.push_back({module.get(), action});
    FModules.push_back(std::move(module));
    return true;
}

QAction* HostWindow::EntryAction(int index) const { return FEntries.at(size_t(index)).action; }

const ModuleLibrary& HostWindow::EntryModule(int index) const {
    return *FEntries.at(size_t(index)).module;
}

QWidget* HostWindow::OpenEntry(int index) {
    if (index < 0 || index >= EntryCount()) return nullptr;
    ModuleLibrary& module = *FEntries[size_t(index)].module;
    const QString caption = FEntries[size_t(index)].action->text();
    auto* area = new ModuleArea(module);
    FTabs->setCurrentIndex(FTabs->addTab(area, caption));
    const int32_t hostValue = FNextHostValue++;
    // winId() creates the native window if the page has none yet, so the module gets a usable
    // parent.
    module.CallProc(caption, uintptr_t(area->winId()), hostValue);
    area->SetOpened();
    return area;
}

bool HostWindow::CloseTab(int tabIndex) {
    QWidget* page = FTabs->widget(tabIndex);
    if (page == nullptr) return false;
    // close() sends each module window its close request; the module answers there.
    const QList<QWidget*> windows = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* window : windows) {
        QPointer<QWidget> guard(window);
        // Hidden windows are not asked. A refusal keeps the tab, but windows that agreed earlier
        // in the loop are already closed.
        if (guard && !guard->isHidden() && !guard->close()) return false;
    }
    // The index is looked up again because module code ran in between and the tabs may have
    // shifted.
    FTabs->removeTab(FTabs->indexOf(page));
    delete page;
    return true;
}

// Works from the last tab backwards and stops at the first refusal: with three tabs, if the second
// refuses, the third is gone and two remain.
bool HostWindow::CloseAllTabs() {
    while (FTabs->count() > 0)
        if (!CloseTab(FTabs->count() - 1)) return false;
    return true;
}

void HostWindow::closeEvent(QCloseEvent* event) {
    if (CloseAllTabs())
        event->accept();
    else
        event->ignore();
}

}  // namespace DravikHost
