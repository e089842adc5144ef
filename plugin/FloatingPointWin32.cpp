#include "FloatingPointWin32.h"

#include <windows.h>
#include <commctrl.h>

#include <cwchar>

namespace Quorvel {

namespace {

// What the C run-time starts with: x87 exceptions masked, 64-bit precision, rounding to nearest;
// SSE exceptions masked, flags clear.
constexpr uint16_t RunTimeControlWord = 0x037F;
constexpr uint32_t RunTimeMxcsr = 0x1F80;

// Our subclass of Qt's windows.
constexpr UINT_PTR GuardSubclassId = 0x51464C;  // any number of our own

bool HasSse() { return ::IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != 0; }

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

}  // namespace

TRunTimeFloatingPoint::TRunTimeFloatingPoint() noexcept {
    __asm__ volatile("fnstcw %0" : "=m"(FControlWord));
    uint16_t word = RunTimeControlWord;
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(word));
    if (HasSse()) {
        __asm__ volatile("stmxcsr %0" : "=m"(FMxcsr));
        uint32_t mxcsr = RunTimeMxcsr;
        __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    }
}

TRunTimeFloatingPoint::~TRunTimeFloatingPoint() {
    // Pending x87 flags would raise at the host's next instruction once its masks are back.
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(FControlWord));
    if (HasSse()) __asm__ volatile("ldmxcsr %0" : : "m"(FMxcsr));
}

void GuardQtWindowProcedures() {
    static const HHOOK hook =
        ::SetWindowsHookExW(WH_CBT, &WatchCreation, nullptr, ::GetCurrentThreadId());
    (void)hook;
}

}  // namespace Quorvel
