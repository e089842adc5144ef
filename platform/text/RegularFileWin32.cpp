#include "text/RegularFile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "text/SystemMessage.h"
#include "text/Text.h"

namespace Sys {

namespace {

long long Join(DWORD high, DWORD low) {
    return static_cast<long long>((static_cast<unsigned long long>(high) << 32) | low);
}

}  // namespace

// Opened through the system with every sharing mode, so that a writer or a rename elsewhere is
// not locked out, then handed to a C descriptor; a folder or a device is refused by its type.
TRegularFile::TRegularFile(const std::string& path) {
    const std::u16string units = Text::Utf8ToUtf16(path);
    const auto* name = reinterpret_cast<const wchar_t*>(units.c_str());
    const HANDLE handle =
        ::CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        FMissing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        const DWORD attributes = ::GetFileAttributesW(name);
        // Nothing there reads as it does on POSIX systems, as the C library words it.
        FReason = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                      ? "not a regular file"
                  : FMissing ? std::strerror(ENOENT)
                             : SystemMessage(error);
        return;
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        FReason = "not a regular file";
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info))
        FStamp = {static_cast<long long>(info.dwVolumeSerialNumber),
                  Join(info.nFileIndexHigh, info.nFileIndexLow),
                  Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime), 0,
                  Join(info.nFileSizeHigh, info.nFileSizeLow)};
    const int descriptor =
        ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) ::CloseHandle(handle);
    Adopt(descriptor);
}

TFileStamp TRegularFile::Stamp() const { return FStamp; }

}  // namespace Sys
