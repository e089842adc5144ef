#pragma once
// The Windows ANSI code page: Windows-1252 by table both ways on Linux, the system's ANSI code
// page (with its best fit) on Windows. Characters without a form in it, malformed UTF-8 bytes and,
// by table, the five bytes 1252 leaves undefined become '?'. Text is composed
// (NFC) before it is converted; C1 control characters are left out, and the line and paragraph
// separators (U+0085, U+2028, U+2029) become a space.
#include <cstddef>
#include <string>
#include <string_view>

namespace Text {

std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

// Writes at most `capacity` Windows-1252 bytes of `utf8` to `out` (one byte per character, so a
// cut keeps whole characters) and returns how many it wrote.
std::size_t Utf8ToAnsiInto(std::string_view utf8, char* out, std::size_t capacity) noexcept;
// The size in bytes of the UTF-8 form of Windows-1252 bytes, known before it is made.
std::size_t AnsiAsUtf8Size(std::string_view ansi) noexcept;
// Appends the UTF-8 form of Windows-1252 bytes.
void AppendAnsiAsUtf8(std::string& out, std::string_view ansi);

}  // namespace Text
