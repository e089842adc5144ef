#include "json/JsonArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_ARENA_ASAN 1
#endif
#endif
#ifdef QUORVEL_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace Json {
namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kFirstChunk = 256;
// Chunks from this size on are mapped from the system directly: unmapping returns them at
// once, whatever the heap's own thresholds are at the time.
constexpr std::size_t kMapFrom = 256 * 1024;
constexpr std::size_t kHugeFrom = 4u << 20;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

TJSONArena::TJSONArena(std::size_t expected) noexcept
    : FNextSize(std::max(kFirstChunk, RoundUp(expected, kAlign))) {}

TJSONArena::~TJSONArena() {
    for (const TChunk& chunk : FChunks) {
        if (chunk.Mapped) {
            ::munmap(chunk.Base, chunk.Size);
        } else {
#ifdef QUORVEL_ARENA_ASAN
            ASAN_UNPOISON_MEMORY_REGION(chunk.Base, chunk.Size);
#endif
            std::free(chunk.Base);
        }
    }
}

void TJSONArena::NewChunk(std::size_t atLeast) {
    const std::size_t size = std::max(FNextSize, RoundUp(atLeast, kAlign));
    FChunks.reserve(FChunks.size() + 1);
    TChunk chunk{nullptr, size, false};
#ifndef QUORVEL_ARENA_ASAN
    // Sanitizer builds keep every chunk on the heap, so that a read of a released document is
    // reported as a use after free.
    if (size >= kMapFrom) {
        chunk.Size = RoundUp(size, 4096);
        void* p =
            ::mmap(nullptr, chunk.Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        chunk.Base = static_cast<char*>(p);
        chunk.Mapped = true;
        // Large pages where the system offers them on request: a large document then costs a
        // few hundred page faults instead of several thousand.
        if (chunk.Size >= kHugeFrom) ::madvise(p, chunk.Size, MADV_HUGEPAGE);
    }
#endif
    if (!chunk.Mapped) {
        chunk.Base = static_cast<char*>(std::aligned_alloc(kAlign, size));
        if (!chunk.Base) throw std::bad_alloc();
#ifdef QUORVEL_ARENA_ASAN
        ASAN_POISON_MEMORY_REGION(chunk.Base, size);
#endif
    }
    FChunks.push_back(chunk);
    FNext = chunk.Base;
    FEnd = chunk.Base + chunk.Size;
    FNextSize = std::min<std::size_t>(size * 2, 64u << 20);
}

void* TJSONArena::Allocate(std::size_t bytes) {
    const std::size_t n = RoundUp(std::max<std::size_t>(bytes, 1), kAlign);
    if (static_cast<std::size_t>(FEnd - FNext) < n) NewChunk(n);
    void* p = FNext;
    FNext += n;
#ifdef QUORVEL_ARENA_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#endif
    return p;
}

std::string_view TJSONArena::Copy(std::string_view bytes) {
    if (bytes.empty()) return {};
    char* p = static_cast<char*>(Allocate(bytes.size()));
    std::memcpy(p, bytes.data(), bytes.size());
    return {p, bytes.size()};
}

void TJSONArena::Keep(std::shared_ptr<const void> owner) { FKept.push_back(std::move(owner)); }

void TJSONArena::Absorb(std::unique_ptr<TJSONArena> other) {
    if (other) FAbsorbed.push_back(std::move(other));
}

}  // namespace Json
