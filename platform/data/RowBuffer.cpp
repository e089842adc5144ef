/*
 * Manages one growing block of raw bytes, taken from malloc when small and from mapped pages from
 * 1 MiB up. Append and Grow extend it through Reserve, which may move the block, so earlier
 * pointers into it then become invalid.
 */
#include "data/RowBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "text/System.h"

namespace Data {

namespace {

constexpr std::size_t kMapFrom = 1u << 20;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugeFrom = 4u << 20;

}  // namespace

TRowBuffer::~TRowBuffer() { Release(); }

void TRowBuffer::Release() noexcept {
    if (FData != nullptr) {
        // FMapped records which allocator the block came from, as each needs its own way of
        // freeing.
        if (FMapped)
            Sys::UnmapPages(FData, FCapacity);
        else
            std::free(FData);
    }
    FData = nullptr;
    FSize = FCapacity = 0;
    FMapped = false;
}

void TRowBuffer::Reserve(std::size_t bytes) {
    if (bytes <= FCapacity) return;
    std::byte* data = nullptr;
    std::size_t capacity = bytes;
    bool mapped = false;
    if (bytes >= kMapFrom) {
        // Rounds up to whole pages: 1,050,000 bytes become 257 pages, 1,052,672 bytes.
        capacity = (bytes + kPage - 1) / kPage * kPage;
        void* p = Sys::MapPages(capacity);
        if (p == nullptr) throw std::bad_alloc();
        data = static_cast<std::byte*>(p);
        mapped = true;
        // Large pages where the system offers them on request: a large table's fresh pages
        // then cost a few faults instead of thousands.
        if (capacity >= kHugeFrom) Sys::AdviseLargePages(p, capacity);
    } else {
        data = static_cast<std::byte*>(std::malloc(capacity));
        if (data == nullptr) throw std::bad_alloc();
    }
    if (FSize > 0) std::memcpy(data, FData, FSize);
    // Release zeroes FSize, so it is saved first. The old block goes only after the copy, so a
    // failed allocation leaves the buffer intact.
    const std::size_t size = FSize;
    Release();
    FData = data;
    FSize = size;
    FCapacity = capacity;
    FMapped = mapped;
}

void TRowBuffer::Append(const std::byte* from, std::size_t n) {
    if (n == 0) return;
    std::memcpy(Grow(n), from, n);
}

std::byte* TRowBuffer::Grow(std::size_t n) {
    // At least doubling keeps repeated appends from copying the rows each time.
    if (FSize + n > FCapacity) Reserve(std::max(FSize + n, FCapacity * 2));
    std::byte* at = FData + FSize;
    FSize += n;
    return at;
}

void TRowBuffer::Swap(TRowBuffer& other) noexcept {
    std::swap(FData, other.FData);
    std::swap(FSize, other.FSize);
    std::swap(FCapacity, other.FCapacity);
    std::swap(FMapped, other.FMapped);
}

void TRowBuffer::Erase(std::size_t at, std::size_t n) noexcept {
    if (n == 0) return;
    // The ranges may overlap, hence memmove. The caller must keep at + n within FSize, or the
    // length wraps around.
    std::memmove(FData + at, FData + at + n, FSize - at - n);
    FSize -= n;
}

}  // namespace Data
