// The module's own application on Windows: Qt's windows platform, whose event dispatcher keeps
// its timers and posted events on a window of its own, so that any loop that dispatches the
// thread's messages (the host's GetMessage/DispatchMessage) drives Qt.
#include <windows.h>

#include <map>

#include <QApplication>
#include <QThread>

#include "FloatingPointWin32.h"
#include "OwnApplication.h"
#include "Places.h"

namespace Quorvel {

namespace {

// How long a task waits before it is asked again while a loop of Qt's own runs.
constexpr UINT RetryMs = 50;

// Tasks by the id of the thread timer that runs them.
std::map<UINT_PTR, void (*)()>& Pending() {
    static auto* pending = new std::map<UINT_PTR, void (*)()>;
    return *pending;
}

// A timer without a window: DispatchMessage calls this for the WM_TIMER it posts, which the
// system makes only when the thread's queue holds nothing else.
void CALLBACK RunPending(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
    const TRunTimeFloatingPoint runTime;
    const auto it = Pending().find(id);
    if (it == Pending().end()) return;
    // Inside a loop of Qt's own (a message box, say) the application is still in use.
    if (QCoreApplication::instance() != nullptr &&
        QCoreApplication::instance()->thread()->loopLevel() > 0) {
        ::SetTimer(nullptr, id, RetryMs, &RunPending);
        return;
    }
    void (*task)() = it->second;
    Pending().erase(it);
    ::KillTimer(nullptr, id);
    task();
}

}  // namespace

std::string WhyNoOwnApplication() { return {}; }

void BeforeOwnApplication() {
    // The application's own windows are made from here on: the dispatcher's first.
    GuardQtWindowProcedures();
    // The module folder holds the platforms/ and styles/ plug-ins it ships with.
    const std::string folder = ModuleFolder();
    if (!folder.empty()) QCoreApplication::addLibraryPath(QString::fromStdString(folder));
}

void AfterOwnApplication(QApplication& application) { DispatchHostMessagesAsTheHost(application); }

const THostLoopDispatcher HostLoopDispatcher{"QEventDispatcherWin32", "Windows"};

void WhenHostLoopIdle(void (*task)()) {
    const UINT_PTR id = ::SetTimer(nullptr, 0, 0, &RunPending);
    if (id != 0) Pending()[id] = task;
}

}  // namespace Quorvel
