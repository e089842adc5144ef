#pragma once
// Host interop for the module and the host: the process's executable, exports looked up in
// it and called, and C++ helpers over the strings that cross the boundary (BSTRs: libbstr's on
// Linux, the system's on Windows). One back-end per platform: HostPosix.cpp, HostWin32.cpp.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text/Exception.h"

namespace Host {

QUORVEL_EXCEPTION(EOSError, Sys::Exception);  // a system call failed

// Full path of the running process's executable (/proc/self/exe; GetModuleFileName(NULL)).
// Throws EOSError.
std::string ExecutablePath();

// The address of `name` among the dynamic exports of the process's executable itself, or
// nullptr when the executable does not export it (names defined only in shared libraries do
// not count). Never throws.
void* FindHostExport(const char* name) noexcept;

// Calls a host callback found above, `void F(int32_t)` in the platform's convention for the
// host's exports (the C convention on Linux, stdcall on Windows).
void CallHostCallback(void* callback, int32_t value);

// The units of a BSTR, embedded NULs included; nullptr gives the empty text.
std::u16string FromBSTR(const char16_t* s);

// A new BSTR with the given units; whoever receives it frees it with SysFreeString. nullptr
// when memory runs out or the text is too long.
char16_t* ToBSTR(std::u16string_view text) noexcept;

// SysFreeString; nullptr is allowed.
void FreeBSTR(char16_t* s) noexcept;

// Owns one BSTR.
struct BStrDeleter {
    void operator()(char16_t* s) const noexcept { FreeBSTR(s); }
};
using BStrPtr = std::unique_ptr<char16_t, BStrDeleter>;

}  // namespace Host
