/*
 * Gives the Windows paths, taking the module's folder from the file name of the module that
 * contains ModuleFolder's own address.
 */
#include "Places.h"

#include <windows.h>

#include "text/SystemMessage.h"
#include "text/Text.h"

namespace Quorvel {

std::string DefaultHostIniPath() { return "C:\\Dravik\\Bin\\Dravik.ini"; }

std::string ModuleFolder() {
    HMODULE self = nullptr;
    // UNCHANGED_REFCOUNT adds no reference, so this handle must not be freed.
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&ModuleFolder), &self))
        return {};
    const std::wstring path = Sys::ModuleFileName(self);
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos
               ? std::string()
               : Text::Utf16ToUtf8(std::u16string(path.begin(), path.begin() + slash + 1));
}

}  // namespace Quorvel
