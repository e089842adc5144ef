#pragma once
// The one step of the ANSI conversion that depends on the platform: the code page form of one
// character. Windows-1252 by table (CodePageTable.cpp), or the system's ANSI code page through
// the system's converter (CodePageWin32.cpp), chosen by the build.
#include <cstddef>

namespace Text {

// The most bytes one character takes in an ANSI code page (the double-byte ones use two).
inline constexpr std::size_t MaxAnsiForm = 2;

// Writes the code page form of `cp` ('?' where the code page has none) and returns its length.
std::size_t AnsiFormOf(char32_t cp, char (&form)[MaxAnsiForm]) noexcept;

}  // namespace Text
