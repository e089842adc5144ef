// The window look-ups on Windows: a parent window is an HWND, and every session has a desktop.
#include "host/NativeWindow.h"

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

#include "host/FloatingPointWin32.h"
#include "text/Exception.h"

namespace Host {

std::optional<TWindowSize> ForeignWindowSize(std::uintptr_t id) {
    const auto window = reinterpret_cast<HWND>(id);
    RECT client{};
    if (!::IsWindow(window) || !::GetClientRect(window, &client))
        throw Sys::Exception("The parent window " + std::to_string(id) + " names no window");
    return TWindowSize{client.right - client.left, client.bottom - client.top};
}

namespace {

// Our subclass of the host's windows that hold the module's, and of their top-level ancestors.
constexpr UINT_PTR HostSubclassId = 0x51564C;  // any number of our own

// How many of the module's windows each subclassed host window is kept for.
std::map<HWND, int>& KeptHostWindows() {
    static auto* kept = new std::map<HWND, int>;
    return *kept;
}

// The module's window that each host window hands the keyboard on to.
std::map<HWND, HWND>& KeyboardChildren() {
    static auto* children = new std::map<HWND, HWND>;
    return *children;
}

// The host's procedure runs under the host's floating-point settings when the module's code
// sent the message (a window of the module's taking the activation from the frame, a box
// disabling it). A host window given the focus (the host activating its frame, or setting the
// focus on the area the module fills) passes it on to the module's window inside it.
LRESULT CALLBACK AsTheHost(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                           DWORD_PTR /*data*/) {
    LRESULT result = 0;
    {
        const THostFloatingPoint hostsCode;
        result = ::DefSubclassProc(window, message, wParam, lParam);
    }
    if (message == WM_SETFOCUS) {
        const auto it = KeyboardChildren().find(window);
        if (it != KeyboardChildren().end() && ::IsWindowVisible(it->second)) ::SetFocus(it->second);
    }
    return result;
}

// The window and its top-level ancestor, those of them this thread's: a window procedure can be
// subclassed only on the thread that runs it.
std::vector<HWND> WithTopLevel(HWND window) {
    std::vector<HWND> windows;
    for (const HWND w : {window, ::GetAncestor(window, GA_ROOT)}) {
        if (w != nullptr && ::GetWindowThreadProcessId(w, nullptr) == ::GetCurrentThreadId() &&
            (windows.empty() || windows.front() != w))
            windows.push_back(w);
    }
    return windows;
}

}  // namespace

void KeepForeignParent(std::uintptr_t id) {
    for (const HWND window : WithTopLevel(reinterpret_cast<HWND>(id))) {
        if (KeptHostWindows()[window]++ == 0)
            ::SetWindowSubclass(window, &AsTheHost, HostSubclassId, 0);
    }
}

void ReleaseForeignParent(std::uintptr_t id) {
    for (const HWND window : WithTopLevel(reinterpret_cast<HWND>(id))) {
        const auto it = KeptHostWindows().find(window);
        if (it == KeptHostWindows().end() || --it->second > 0) continue;
        KeptHostWindows().erase(it);
        ::RemoveWindowSubclass(window, &AsTheHost, HostSubclassId);
    }
}

void TakeKeyboardFocus(std::uintptr_t id) {
    const auto window = reinterpret_cast<HWND>(id);
    const HWND parent = ::GetParent(window);
    if (parent != nullptr) KeyboardChildren()[parent] = window;
    ::SetFocus(window);
}

void ForgetKeyboardFocus(std::uintptr_t id) {
    const auto window = reinterpret_cast<HWND>(id);
    std::erase_if(KeyboardChildren(), [window](const auto& kept) { return kept.second == window; });
}

bool DisplayOpens() { return true; }

const char* DisplayVariable() { return nullptr; }

const char* HeadlessPlatform() { return nullptr; }

}  // namespace Host
