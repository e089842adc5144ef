/*
 * Reads a configuration file whole through one open Win32 handle and, for OwnerOnly, checks its
 * owner and access list on that same handle before any content is read. ReadConfigFile opens the
 * file, then CheckOwnerOnly compares the owner with the account in the process token and walks the
 * access lists of the file and its folder. Refusals and read errors leave as exceptions, while a
 * missing file comes back with Found false. The read loop keeps the size limit even when the file
 * grows meanwhile.
 */
#include "ConfigFile.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "text/SystemMessage.h"
#include "text/Text.h"

namespace Quorvel {

namespace {

// What lets a user change a file, or put another one in its place in a folder.
constexpr ACCESS_MASK FileWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC |
                                        WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;
// FILE_DELETE_CHILD on a folder lets its holder delete a file inside without any right on the file
// itself, so it counts as a way to swap the file.
constexpr ACCESS_MASK FolderWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                          FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER |
                                          GENERIC_WRITE | GENERIC_ALL;
// Generic bits are listed next to the specific ones because an entry can hold them unmapped.
constexpr ACCESS_MASK ReadRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;

struct THandleClose {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using THandle = std::unique_ptr<void, THandleClose>;
struct TLocalFree {
    void operator()(void* p) const { ::LocalFree(p); }
};
using TSecurity = std::unique_ptr<void, TLocalFree>;

std::wstring Wide(const std::string& utf8) {
    // wchar_t is 16 bits wide on Windows, so each UTF-16 unit fits one element and surrogate pairs
    // carry over unchanged.
    const std::u16string units = Text::Utf8ToUtf16(utf8);
    return std::wstring(units.begin(), units.end());
}

[[noreturn]] void Unreadable(const std::string& path, const std::string& reason) {
    throw EConfigError("Cannot read the configuration file " + path + ": " + reason);
}

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
    throw EConfigRefused("The configuration file " + path + " is refused: " + reason);
}

std::string SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return "an unknown account";
    // The system allocates the string with LocalAlloc, so it must be released with LocalFree, also
    // when the conversion below throws.
    const TSecurity owned(text);
    return Text::Utf16ToUtf8(reinterpret_cast<const char16_t*>(text));
}

// The account running this program.
std::vector<unsigned char> CurrentUser() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    const THandle token(raw);
    // The first call only asks for the size. If it yields none, the second call fails too and the
    // empty result tells the caller that the account is unknown.
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    // The SID in TOKEN_USER points into buffer, which dies on return, so its bytes are copied out.
    std::vector<unsigned char> copy(::GetLengthSid(sid));
    ::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
    return copy;
}

// The owner, the system itself and the administrators may change anything anyway.
bool Trusted(PSID sid, PSID owner) {
    return ::EqualSid(sid, owner) || ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           ::IsWellKnownSid(sid, WinCreatorOwnerSid);
}

// Whether the list lets anyone but the trusted accounts have one of `rights`. No list at all
// lets everyone do everything.
bool OthersMay(PACL dacl, PSID owner, ACCESS_MASK rights) {
    // A null list grants everyone full access, unlike a list with no entries, which grants nothing
    // and ends in false below.
    if (dacl == nullptr) return true;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        // Inherit-only entries apply to children, not to this object. Deny entries are passed over
        // as well, so a right allowed to others counts even where a deny entry would cancel it.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // The SID is stored in place, starting at SidStart and running on past the end of the
        // structure.
        if ((allowed->Mask & rights) != 0 && !Trusted(&allowed->SidStart, owner)) return true;
    }
    return false;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return ".";
    // The separator stays, because "C:" alone means the current folder of that drive: "C:\a.ini"
    // gives "C:\".
    return path.substr(0, slash + 1);
}

// The owner and access list of the open file; whether users other than its owner may read it.
bool CheckOwnerOnly(const std::string& path, HANDLE file) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD got = ::GetSecurityInfo(file, SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &dacl, nullptr, &raw);
    if (got != ERROR_SUCCESS)
        Unreadable(path, "its owner cannot be read: " + Sys::SystemMessage(got));
    // owner and dacl point into this descriptor, so it has to live until the last check below.
    const TSecurity security(raw);
    std::vector<unsigned char> self = CurrentUser();
    // An account that could not be determined is refused like a foreign one; testing for empty
    // first keeps EqualSid from getting a null SID.
    if (self.empty() || !::EqualSid(owner, self.data()))
        Refuse(path, "it belongs to another account (" + SidText(owner) +
                         ") than the one running this program (" +
                         (self.empty() ? std::string("unknown") : SidText(self.data())) + ")");
    if (OthersMay(dacl, owner, FileWriteRights))
        Refuse(path,
               "users other than its owner can change it (remove their write permission "
               "with icacls)");

    const std::string folder = FolderOf(path);
    PACL folderDacl = nullptr;
    PSECURITY_DESCRIPTOR folderRaw = nullptr;
    if (::GetNamedSecurityInfoW(Wide(folder).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, &folderDacl, nullptr,
                                &folderRaw) == ERROR_SUCCESS) {
        const TSecurity folderSecurity(folderRaw);
        if (OthersMay(folderDacl, owner, FolderWriteRights))
            Refuse(path, "its folder " + folder + " can be changed by other users");
    }
    // Being readable by others does not refuse the file; the result only ends up in
    // ReadableByOthers.
    return OthersMay(dacl, owner, ReadRights);
}

}  // namespace

TConfigFile ReadConfigFile(const std::string& path, TConfigTrust trust) {
    TConfigFile file;
    const std::wstring name = Wide(path);
    // READ_CONTROL is what lets GetSecurityInfo read the owner and the list from this handle.
    // Without FILE_SHARE_DELETE the file cannot be renamed or deleted while it is open, though
    // writers are still admitted, hence the growth check in the read loop.
    const THandle handle(::CreateFileW(name.c_str(), GENERIC_READ | READ_CONTROL,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return file;
        // Opening a folder this way fails with a plain access error, so the attributes are
        // consulted to give a clearer reason. The error code was saved first because this call may
        // overwrite it.
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            Unreadable(path, "not a regular file");
        Unreadable(path, Sys::SystemMessage(error));
    }
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) Unreadable(path, "not a regular file");
    if (trust == TConfigTrust::OwnerOnly)
        file.ReadableByOthers = CheckOwnerOnly(path, handle.get());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle.get(), &size))
        Unreadable(path, Sys::SystemMessage(::GetLastError()));
    if (static_cast<unsigned long long>(size.QuadPart) > MaxConfigFileSize)
        Refuse(path, "it is larger than 1 MiB");

    file.Found = true;
    // Room for one byte more than the size tells a file that grew since; it may grow up to one
    // byte over the limit, which refuses it.
    file.Text.resize(std::min(static_cast<std::size_t>(size.QuadPart), MaxConfigFileSize) + 1);
    std::size_t done = 0;
    for (;;) {
        // A 100-byte file gets a 101-byte buffer: one read brings 100 bytes, the next returns 0
        // and the loop ends. If the 101st byte fills too, the file has grown, and the buffer is
        // widened once to the limit plus one; filling that as well refuses the file.
        if (done == file.Text.size()) {
            if (done > MaxConfigFileSize) Refuse(path, "it is larger than 1 MiB");
            file.Text.resize(MaxConfigFileSize + 1);
        }
        DWORD got = 0;
        if (!::ReadFile(handle.get(), file.Text.data() + done,
                        static_cast<DWORD>(file.Text.size() - done), &got, nullptr))
            Unreadable(path, Sys::SystemMessage(::GetLastError()));
        if (got == 0) break;
        done += got;
    }
    // Cuts off the spare bytes, so Text holds exactly what was read, even if the file shrank.
    file.Text.resize(done);
    return file;
}

// Drops the inherited entries and leaves the running account alone with full access.
std::string HowToRestrictReading(const std::string& path) {
    return "icacls \"" + path + "\" /inheritance:r /grant:r \"%USERNAME%:F\"";
}

}  // namespace Quorvel
