#pragma once
// What the libraries ask of the operating system beyond the standard library: memory taken from
// the system directly, aligned heap blocks and the local time. One implementation file per
// platform (linux/, windows/), chosen by the build.
#include <cstddef>
#include <ctime>

namespace Sys {

// `size` bytes of zeroed, readable and writable pages, returned to the system at once by
// UnmapPages (whatever the heap's own thresholds are); nullptr when the system has none.
void* MapPages(std::size_t size) noexcept;
void UnmapPages(void* base, std::size_t size) noexcept;
// Asks for large pages for a mapped block where the system gives them on request: a hint.
void AdviseLargePages(void* base, std::size_t size) noexcept;

// A heap block of `size` bytes aligned to `align` (a power of two), released with AlignedFree;
// nullptr when the heap has none.
void* AlignedAlloc(std::size_t align, std::size_t size) noexcept;
void AlignedFree(void* block) noexcept;

// The broken-down local time of `seconds` since the epoch.
std::tm LocalTime(std::time_t seconds) noexcept;

}  // namespace Sys
