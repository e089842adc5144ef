#include "text/System.h"

#include <malloc.h>
#include <windows.h>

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

}  // namespace Sys
