#pragma once
// Host interop for the module and the host: the process's executable, exports looked up in
// it, and C++ helpers over the length-prefixed strings of libbstr.
#include <memory>
#include <string>
#include <string_view>

#include "host/bstr.h"
#include "text/Exception.h"

namespace Host {

QUORVEL_EXCEPTION(EOSError, Sys::Exception);  // a system call failed

// Full path of the running process's executable (/proc/self/exe). Throws EOSError.
std::string ExecutablePath();

// The address of `name` among the dynamic exports of the process's executable itself, or
// nullptr when the executable does not export it (names defined only in shared libraries do
// not count). Never throws.
void* FindHostExport(const char* name) noexcept;

// The units of a libbstr string, embedded NULs included; nullptr gives the empty text.
std::u16string FromBSTR(const char16_t* s);

// A new libbstr string with the given units; whoever receives it frees it with
// SysFreeString. nullptr when memory runs out or the text is too long.
char16_t* ToBSTR(std::u16string_view text) noexcept;

// Owns one libbstr string.
struct BStrDeleter {
    void operator()(char16_t* s) const noexcept { SysFreeString(s); }
};
using BStrPtr = std::unique_ptr<char16_t, BStrDeleter>;

}  // namespace Host
