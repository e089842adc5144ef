/*
 * Supplies the Windows answers to what the tests ask of the platform. SetPermissions does the real
 * work, turning POSIX-style mode bits into an access list; the rest are thin system calls or fixed
 * answers. The functions share no state of their own, so their order does not matter.
 */
#include "Platform.h"

#include <windows.h>
#include <aclapi.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace TestSupport {

void SetEnv(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());
}

// An empty value removes the variable.
void UnsetEnv(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

bool MakeFifo(const std::string&) { return false; }

void SetPermissions(const std::string& path, std::filesystem::perms mode) {
    using std::filesystem::perms;
    std::filesystem::permissions(path, mode);  // the read-only attribute
    // A file of the owner's alone keeps the access list it was made with (private, in a user's
    // folder); under Wine any list set anew comes back with everyone reading.
    if ((mode & (perms::group_all | perms::others_all)) == perms::none) return;
    // Either bit in a mask is enough. With mode 0640 the group's read bit gives EVERYONE read
    // access, as there is no separate group entry. Execute bits add nothing.
    const auto rights = [&](perms read, perms write) {
        return ((mode & read) != perms::none ? FILE_GENERIC_READ : 0u) |
               ((mode & write) != perms::none ? FILE_GENERIC_WRITE : 0u);
    };
    std::vector<EXPLICIT_ACCESS_A> grants;
    const auto grant = [&](DWORD access, const char* trustee) {
        // Mode 0711 gets past the early return but gives EVERYONE 0, so no entry is made.
        if (access == 0) return;
        EXPLICIT_ACCESS_A e{};
        e.grfAccessPermissions = access;
        e.grfAccessMode = GRANT_ACCESS;
        e.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
        e.Trustee.ptstrName = const_cast<char*>(trustee);
        grants.push_back(e);
    };
    // The two extra rights let the user read and replace the list again, even when the mode has no
    // owner bits.
    grant(rights(perms::owner_read, perms::owner_write) | READ_CONTROL | WRITE_DAC, "CURRENT_USER");
    grant(rights(perms::group_read | perms::others_read, perms::group_write | perms::others_write),
          "EVERYONE");
    PACL dacl = nullptr;
    if (::SetEntriesInAclA(static_cast<ULONG>(grants.size()), grants.data(), nullptr, &dacl) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot make an access list for " + path);
    // PROTECTED keeps the folder's inheritable entries out, which could otherwise grant more than
    // the mode does.
    const DWORD set =
        ::SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr);
    ::LocalFree(dacl);
    // Checked after the list is freed, so that throwing does not leak it.
    if (set != ERROR_SUCCESS) throw std::runtime_error("cannot set the access list of " + path);
}

std::filesystem::path ExecutablePath() {
    // A result equal to the buffer size means the path was cut short, so the buffer doubles: 260,
    // 520, 1040.
    std::vector<wchar_t> name(MAX_PATH);
    while (::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())) ==
           name.size())
        name.resize(name.size() * 2);
    return std::filesystem::path(name.data());
}

// No device of Windows refuses every write.
const char* FullDevice() { return nullptr; }

bool DescriptorsHavePaths() { return false; }

bool NativePrintDialogs() { return true; }

}  // namespace TestSupport
