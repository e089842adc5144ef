// The window look-ups on Windows: a parent window is an HWND, and every session has a desktop.
#include "host/NativeWindow.h"

#include <windows.h>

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

bool DisplayOpens() { return true; }

const char* DisplayVariable() { return nullptr; }

const char* HeadlessPlatform() { return nullptr; }

}  // namespace Host
