#pragma once
// What the module's exports do, called by the exports of the platform's file (ExportsPosix.cpp:
// C functions returning libbstr strings; ExportsWin32.cpp: stdcall with the host's BSTRs).
// None of them lets an exception out.
#include <cstdint>
#include <string_view>

namespace Quorvel {

std::u16string_view DescriptionText();
std::u16string_view CategoryText();
int32_t SelectIconNumber();
int32_t CategoryIconNumber();

// Fits the most recent window to its parent's client area again.
void Reposition() noexcept;

// Opens a window inside `parentWindow` (a native window id, an HWND on Windows) with the units
// of the BSTR `caption`, which stays the caller's.
void OpenWindow(const char16_t* caption, uintptr_t parentWindow, int32_t hostValue) noexcept;

}  // namespace Quorvel
