#include "text/System.h"
#include "text/SystemMessage.h"

#include <malloc.h>
#include <windows.h>

#include <string>

#include "text/Text.h"

namespace Sys {

void* MapPages(std::size_t size) noexcept {
    return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void UnmapPages(void* base, std::size_t) noexcept { ::VirtualFree(base, 0, MEM_RELEASE); }

// Large pages on Windows need a privilege that ordinary users lack: the hint is dropped.
void AdviseLargePages(void*, std::size_t) noexcept {}

void* AlignedAlloc(std::size_t align, std::size_t size) noexcept {
    return ::_aligned_malloc(size, align);
}

void AlignedFree(void* block) noexcept { ::_aligned_free(block); }

std::tm LocalTime(std::time_t seconds) noexcept {
    std::tm local{};
    ::localtime_s(&local, &seconds);
    return local;
}

std::wstring ModuleFileName(void* module) {
    // Long enough for any path the system hands out (its own limit for extended paths).
    constexpr DWORD LongestPath = 32768;
    std::wstring path(LongestPath, L'\0');
    const DWORD length =
        ::GetModuleFileNameW(static_cast<HMODULE>(module), path.data(), LongestPath);
    if (length == 0 || length >= LongestPath) return {};
    path.resize(length);
    return path;
}

std::string SystemMessage(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0) return "error " + std::to_string(error);
    std::string message(Text::Trim(Text::Utf16ToUtf8(std::u16string(text, text + n))));
    ::LocalFree(text);
    return message;
}

}  // namespace Sys
