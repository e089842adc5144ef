#pragma once
// What the Windows back-ends ask of the system itself: its words for an error code, and the file
// a loaded module was mapped from.
#include <string>

namespace Sys {

// The full path of the loaded module `module` (an HMODULE; null: the program), or empty when the
// system does not tell it.
std::wstring ModuleFileName(void* module);

// What the system says of `error` (a GetLastError code) in UTF-8, trimmed; "error N" where the
// system has no text for it.
std::string SystemMessage(unsigned long error);

}  // namespace Sys
