// Host interop on Windows: the executable's path and exports through the module calls, and the
// system's BSTRs (oleaut32), which the host allocates and frees with the same functions.
#include "host/Host.h"

#include <windows.h>
#include <oleauto.h>

#include "host/FloatingPointWin32.h"
#include "text/SystemMessage.h"
#include "text/Text.h"

namespace Host {

namespace {

std::wstring ExecutablePathW() {
    std::wstring path = Sys::ModuleFileName(nullptr);
    if (path.empty())
        throw EOSError("Cannot read the executable path: error " +
                       std::to_string(::GetLastError()));
    return path;
}

}  // namespace

std::string ExecutablePath() {
    const std::wstring path = ExecutablePathW();
    return Text::Utf16ToUtf8(std::u16string(path.begin(), path.end()));
}

void* FindHostExport(const char* name) noexcept {
    if (name == nullptr) return nullptr;
    try {
        // The executable by its path: LoadLibrary hands back the image already mapped (the
        // process's own), and GetProcAddress reads its export table alone.
        HMODULE program = ::LoadLibraryW(ExecutablePathW().c_str());
        if (program == nullptr) return nullptr;
        FARPROC symbol = ::GetProcAddress(program, name);
        // The executable stays mapped for the process's life: the address outlives the handle.
        ::FreeLibrary(program);
        return reinterpret_cast<void*>(symbol);
    } catch (...) {
        return nullptr;
    }
}

void CallHostCallback(void* callback, int32_t value) {
    const THostFloatingPoint hostsCode;
    reinterpret_cast<void(__stdcall*)(int32_t)>(callback)(value);
}

std::u16string FromBSTR(const char16_t* s) {
    if (s == nullptr) return {};
    const auto* units = reinterpret_cast<const OLECHAR*>(s);
    return std::u16string(s, ::SysStringLen(const_cast<BSTR>(units)));
}

char16_t* ToBSTR(std::u16string_view text) noexcept {
    if (text.size() > UINT32_MAX / sizeof(char16_t)) return nullptr;
    // SysAllocStringLen zero-fills for a null source; an empty view may have a null data().
    static constexpr char16_t empty[] = u"";
    return reinterpret_cast<char16_t*>(
        ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.empty() ? empty : text.data()),
                            static_cast<UINT>(text.size())));
}

void FreeBSTR(char16_t* s) noexcept { ::SysFreeString(reinterpret_cast<BSTR>(s)); }

}  // namespace Host
