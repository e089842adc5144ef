// The window look-ups on Windows: a parent window is an HWND, and every session has a desktop.
#include "host/NativeWindow.h"

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <string>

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

// Our subclass of a host window that holds one of the module's windows.
constexpr UINT_PTR FocusSubclassId = 0x51564C;  // any number of our own

// The module's window that each host window hands the keyboard on to.
std::map<HWND, HWND>& KeyboardChildren() {
    static auto* children = new std::map<HWND, HWND>;
    return *children;
}

// A host window given the focus (the host activating its frame, say, or setting the focus on
// the area the module fills) passes it on to the module's window inside it.
LRESULT CALLBACK PassFocusOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             UINT_PTR /*id*/, DWORD_PTR /*data*/) {
    const LRESULT result = ::DefSubclassProc(window, message, wParam, lParam);
    if (message == WM_SETFOCUS) {
        const auto it = KeyboardChildren().find(window);
        if (it != KeyboardChildren().end() && ::IsWindowVisible(it->second)) ::SetFocus(it->second);
    }
    return result;
}

}  // namespace

void TakeKeyboardFocus(std::uintptr_t id) {
    const auto window = reinterpret_cast<HWND>(id);
    const HWND parent = ::GetParent(window);
    if (parent != nullptr &&
        ::GetWindowThreadProcessId(parent, nullptr) == ::GetCurrentThreadId()) {
        KeyboardChildren()[parent] = window;
        ::SetWindowSubclass(parent, &PassFocusOn, FocusSubclassId, 0);
    }
    ::SetFocus(window);
}

void ForgetKeyboardFocus(std::uintptr_t id) {
    const auto window = reinterpret_cast<HWND>(id);
    for (auto it = KeyboardChildren().begin(); it != KeyboardChildren().end();) {
        if (it->second == window) {
            ::RemoveWindowSubclass(it->first, &PassFocusOn, FocusSubclassId);
            it = KeyboardChildren().erase(it);
        } else {
            ++it;
        }
    }
}

bool DisplayOpens() { return true; }

const char* DisplayVariable() { return nullptr; }

const char* HeadlessPlatform() { return nullptr; }

}  // namespace Host
