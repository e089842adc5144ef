#include "Places.h"

#include <windows.h>

#include "text/Text.h"

namespace Quorvel {

namespace {

// Long enough for any path the system hands out (its own limit for extended paths).
constexpr DWORD kLongestPath = 32768;

}  // namespace

std::string DefaultHostIniPath() { return "C:\\Dravik\\Bin\\Dravik.ini"; }

std::string ModuleFolder() {
    HMODULE self = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&ModuleFolder), &self))
        return {};
    std::u16string path(kLongestPath, u'\0');
    const DWORD length =
        ::GetModuleFileNameW(self, reinterpret_cast<wchar_t*>(path.data()), kLongestPath);
    if (length == 0 || length >= kLongestPath) return {};
    path.resize(length);
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::string()
                                         : Text::Utf16ToUtf8(path.substr(0, slash + 1));
}

}  // namespace Quorvel
