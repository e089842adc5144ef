#include "text/System.h"

#include <sys/mman.h>

#include <cstdlib>

namespace Sys {

void* MapPages(std::size_t size) noexcept {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void UnmapPages(void* base, std::size_t size) noexcept { ::munmap(base, size); }

void AdviseLargePages(void* base, std::size_t size) noexcept {
    ::madvise(base, size, MADV_HUGEPAGE);
}

void* AlignedAlloc(std::size_t align, std::size_t size) noexcept {
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

void AlignedFree(void* block) noexcept { std::free(block); }

std::tm LocalTime(std::time_t seconds) noexcept {
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace Sys
