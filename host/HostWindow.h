#pragma once
// The host's main window: a menu per module category, a tab per opened module window, the
// callbacks shown in the status bar.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

class QTabWidget;
class QAction;

namespace DravikHost {

class ModuleLibrary;

class HostWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit HostWindow(QWidget* parent = nullptr);
    ~HostWindow() override;

    // Loads a module and lists it under its category. On failure nothing is listed and
    // `error` holds the reason.
    bool AddModule(const std::string& path, std::string& error);

    // Menu entries in the order they were listed (one per loaded module).
    int EntryCount() const { return int(FEntries.size()); }
    QAction* EntryAction(int index) const;
    const ModuleLibrary& EntryModule(int index) const;

    // Opens entry `index` (0-based) in a fresh tab and returns the area the module's window
    // lives in, or nullptr for a bad index. The host value counts up from 1.
    QWidget* OpenEntry(int index);

    // Asks the module windows in one tab to close; the tab goes when all of them agree.
    bool CloseTab(int tabIndex);
    bool CloseAllTabs();

    QTabWidget* Tabs() const { return FTabs; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Entry {
        ModuleLibrary* module;
        QAction* action;
    };

    QTabWidget* FTabs = nullptr;
    std::vector<std::unique_ptr<ModuleLibrary>> FModules;
    std::vector<Entry> FEntries;
    int32_t FNextHostValue = 1;
};

}  // namespace DravikHost
