// The host window driven in-process with the fake module; this test executable exports the
// host callbacks itself, so the module finds them exactly as in dravik-host.
#include <chrono>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "HostCalls.h"
#include "HostWindow.h"

namespace {

using DravikHost::HostCall;
using DravikHost::HostCalls;
using DravikHost::HostWindow;

// Runs the event loop until done() holds, for at most about five seconds. The condition is tested
// before any event is processed, so one that already holds returns at once.
bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Looks at direct children only, so a module window placed deeper or elsewhere gives null and
// fails the test.
QWidget* ModuleWindowIn(QWidget* area) {
    return area->findChild<QWidget*>(QStringLiteral("FakeModuleWindow"),
                                     Qt::FindDirectChildrenOnly);
}

// Gives each test a shown window with one loaded module, which is entry 0.
class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The call log is reached through free functions, not through the window, so calls left by
        // an earlier test would otherwise mix with this one's.
        DravikHost::ClearHostCalls();
        window.show();
        std::string error;
        ASSERT_TRUE(window.AddModule(FAKE_MODULE, error)) << error;
    }

    HostWindow window;
};

TEST_F(HostWindowTest, ListsModulesUnderTheirCategoryAndReportsBadOnes) {
    struct Bad {
        const char* path;
        const char* inError;
    } const bad[] = {
        {"/nonexistent/libNothing.so", "/nonexistent/libNothing.so"},  // cannot be loaded
        {FAKE_MODULE_PARTIAL, "CallProc"},                             // lacks one export
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.path);
        std::string error;
        EXPECT_FALSE(window.AddModule(b.path, error));
        EXPECT_NE(error.find(b.inError), std::string::npos) << error;
    }
    std::string error;
    // The same module again: with the one from SetUp this makes two entries, and the two failed
    // attempts must add none.
    ASSERT_TRUE(window.AddModule(FAKE_MODULE, error)) << error;

    // Both good entries share one category menu; the failures left no trace.
    ASSERT_EQ(window.EntryCount(), 2);
    ASSERT_EQ(window.menuBar()->actions().size(), 1);
    EXPECT_EQ(window.menuBar()->actions()[0]->text(), QStringLiteral("Premiações"));
    for (int i = 0; i < window.EntryCount(); ++i) {
        QAction* entry = window.EntryAction(i);
        EXPECT_EQ(entry->text(), QStringLiteral("Módulo de teste"));
        // The numbers are what the module's SelectIcon and CategoryIcon return.
        EXPECT_EQ(entry->toolTip(), QStringLiteral("Icon 11, category icon 34"));
    }
}

TEST_F(HostWindowTest, EachOpeningGetsAFreshAreaAndTheNextHostValue) {
    QWidget* first = window.OpenEntry(0);
    QWidget* second = window.OpenEntry(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(window.Tabs()->count(), 2);
    // Only entry 0 exists, so index 1 is out of range and must give null without opening a tab or
    // using up a host value.
    EXPECT_EQ(window.OpenEntry(1), nullptr);

    // Host values follow the order of opening and start at 1 for a new window.
    int expectedHostValue = 1;
    for (QWidget* area : {first, second}) {
        SCOPED_TRACE(expectedHostValue);
        QWidget* module = ModuleWindowIn(area);
        ASSERT_NE(module, nullptr) << "module window is not a child of the host's area";
        EXPECT_EQ(module->windowTitle(), QStringLiteral("Módulo de teste"));
        EXPECT_EQ(module->property("hostValue").toInt(), expectedHostValue);
        EXPECT_EQ(module->property("unused").toInt(), 0);
        // The module writes "-" for a null text and the length otherwise, so four zeros prove that
        // the host passes empty strings, not nulls.
        EXPECT_EQ(module->property("spare").toString(),
                  QStringLiteral("0,0,0,0"));  // four empty texts
        ++expectedHostValue;
    }
    const std::vector<HostCall> expected = {{"SetLibOpen", 1}, {"SetLibOpen", 2}};
    EXPECT_EQ(HostCalls(), expected);
    EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("SetLibOpen(2)"));
}

TEST_F(HostWindowTest, ResizingTheAreaRefitsTheModuleWindow) {
    QWidget* area = window.OpenEntry(0);
    ASSERT_NE(area, nullptr);
    QWidget* module = ModuleWindowIn(area);
    ASSERT_NE(module, nullptr);
    // Taken before the resize, because the new size may reach the area only once events are
    // processed; WaitFor then watches for the difference.
    const QSize before = area->size();
    window.resize(window.width() + 150, window.height() + 90);
    ASSERT_TRUE(WaitFor([&] { return area->size() != before; }));
    // The module raises this property in NewPosition, where it also takes its parent's rectangle,
    // so both checks together show that the host called it after the area had its new size.
    EXPECT_GT(module->property("newPositionCalls").toInt(), 0);
    EXPECT_EQ(module->geometry(), area->rect());
}

TEST_F(HostWindowTest, ClosingSendsTheModuleItsCloseRequest) {
    ASSERT_NE(window.OpenEntry(0), nullptr);
    ASSERT_NE(window.OpenEntry(0), nullptr);
    // Tab 0 is the first opening, so the module reports host value 1 from its close event.
    ASSERT_TRUE(window.CloseTab(0));
    EXPECT_EQ(window.Tabs()->count(), 1);
    EXPECT_EQ(HostCalls().back(), (HostCall{"ResetLibOpen", 1}));
    // Closing the main window closes what is left.
    EXPECT_TRUE(window.close());
    EXPECT_EQ(window.Tabs()->count(), 0);
    EXPECT_EQ(HostCalls().back(), (HostCall{"ResetLibOpen", 2}));
    // Two SetLibOpen and two ResetLibOpen: no window was closed twice or left open.
    EXPECT_EQ(HostCalls().size(), 4u);
}

}  // namespace
