#include "FloatingPointWin32.h"

#include <windows.h>
#include <commctrl.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

namespace Quorvel {

namespace {

// Our subclass of Qt's windows.
constexpr UINT_PTR GuardSubclassId = 0x51464C;  // any number of our own

LRESULT CALLBACK Guarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                         DWORD_PTR /*data*/) {
    const TRunTimeFloatingPoint runTime;
    if (message == WM_NCDESTROY) ::RemoveWindowSubclass(window, &Guarded, GuardSubclassId);
    return ::DefSubclassProc(window, message, wParam, lParam);
}

// Qt's window classes, for its windows and its event dispatcher's, all begin with "Q".
bool IsQtWindow(HWND window) {
    wchar_t name[64] = {};
    return ::GetClassNameW(window, name, 64) > 0 && name[0] == L'Q';
}

LRESULT CALLBACK WatchCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const auto window = reinterpret_cast<HWND>(wParam);
        if (IsQtWindow(window)) ::SetWindowSubclass(window, &Guarded, GuardSubclassId, 0);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// A message Qt's loop would dispatch into the host's code: one for a window not of Qt's, or a
// thread timer's, whose procedure may be the host's (the module's own guards itself).
bool ForTheHost(const MSG& message) {
    if (message.hwnd == nullptr) return message.message == WM_TIMER && message.lParam != 0;
    return !IsQtWindow(message.hwnd);
}

class THostMessages final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
        // Qt's window procedures hand on their messages under this name as well: those are for
        // Qt's windows and stay with Qt.
        if (type != "windows_generic_MSG" || !Host::InsideModule()) return false;
        const auto* taken = static_cast<const MSG*>(message);
        if (!ForTheHost(*taken)) return false;
        const Host::THostFloatingPoint hostsCode;
        ::TranslateMessage(taken);
        ::DispatchMessageW(taken);
        return true;
    }
};

}  // namespace

void GuardQtWindowProcedures() {
    static const HHOOK hook =
        ::SetWindowsHookExW(WH_CBT, &WatchCreation, nullptr, ::GetCurrentThreadId());
    (void)hook;
}

void DispatchHostMessagesAsTheHost(QCoreApplication& application) {
    // Kept for the process: the filter outlives each application the module makes.
    static auto* filter = new THostMessages;
    application.installNativeEventFilter(filter);
}

}  // namespace Quorvel
