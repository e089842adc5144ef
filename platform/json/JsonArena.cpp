#include "json/JsonArena.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "text/System.h"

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
// Chunks grow to this size and stay there, so that the chunks a thread keeps serve any
// document, a large one in several of them.
constexpr std::size_t kMaxChunk = 8u << 20;
// How many released mapped chunks a thread keeps for its next documents: their pages are then
// warm instead of fresh (a fault and a zeroing each). At most 16 MiB stay mapped per thread.
constexpr std::size_t kKeptChunks = 2;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Set once the thread's kept chunks are gone: a document released later in the thread's exit
// (a static one, say) unmaps its chunks at once. Trivially destructible, so always readable.
thread_local bool tKeptChunksGone = false;

// The mapped chunks a thread keeps, of kMaxChunk bytes at most each.
class TKeptChunks {
public:
    ~TKeptChunks() {
        tKeptChunksGone = true;
        for (std::size_t i = 0; i < FCount; ++i) Sys::UnmapPages(FChunks[i].Base, FChunks[i].Size);
    }
    // A kept chunk of at least `size` bytes (the smallest that fits), or none.
    bool Take(std::size_t size, void*& base, std::size_t& got) noexcept {
        std::size_t best = FCount;
        for (std::size_t i = 0; i < FCount; ++i) {
            if (FChunks[i].Size >= size && (best == FCount || FChunks[i].Size < FChunks[best].Size))
                best = i;
        }
        if (best == FCount) return false;
        base = FChunks[best].Base;
        got = FChunks[best].Size;
        FChunks[best] = FChunks[--FCount];
        return true;
    }
    // Keeps the chunk, in place of a smaller one when all places are taken, or unmaps it.
    void Give(void* base, std::size_t size) noexcept {
        if (size <= kMaxChunk) {
            if (FCount < kKeptChunks) {
                FChunks[FCount++] = {base, size};
                return;
            }
            std::size_t smallest = 0;
            for (std::size_t i = 1; i < FCount; ++i)
                if (FChunks[i].Size < FChunks[smallest].Size) smallest = i;
            if (FChunks[smallest].Size < size) {
                Sys::UnmapPages(FChunks[smallest].Base, FChunks[smallest].Size);
                FChunks[smallest] = {base, size};
                return;
            }
        }
        Sys::UnmapPages(base, size);
    }

private:
    struct TKept {
        void* Base;
        std::size_t Size;
    };
    TKept FChunks[kKeptChunks] = {};
    std::size_t FCount = 0;
};

// None once the thread is ending.
TKeptChunks* KeptChunks() {
    if (tKeptChunksGone) return nullptr;
    thread_local TKeptChunks kept;
    return &kept;
}

}  // namespace

TJSONArena::TJSONArena(std::size_t expected) noexcept
    : FNextSize(std::max(kFirstChunk, std::min(RoundUp(expected, kAlign), kMaxChunk))) {}

TJSONArena::~TJSONArena() {
    for (const TChunk& chunk : FChunks) Release(chunk);
}

void TJSONArena::Release(const TChunk& chunk) noexcept {
    if (chunk.Mapped) {
        if (TKeptChunks* kept = KeptChunks())
            kept->Give(chunk.Base, chunk.Size);
        else
            Sys::UnmapPages(chunk.Base, chunk.Size);
    } else {
#ifdef QUORVEL_ARENA_ASAN
        ASAN_UNPOISON_MEMORY_REGION(chunk.Base, chunk.Size);
#endif
        Sys::AlignedFree(chunk.Base);
    }
}

void TJSONArena::Rewind() noexcept {
    if (FChunks.empty()) return;
    if (FChunks.size() == 1) {
        FNext = FChunks.front().Base;
#ifdef QUORVEL_ARENA_ASAN
        ASAN_POISON_MEMORY_REGION(FNext, FChunks.front().Size);
#endif
        return;
    }
    auto largest =
        std::max_element(FChunks.begin(), FChunks.end(),
                         [](const TChunk& a, const TChunk& b) { return a.Size < b.Size; });
    const TChunk kept = *largest;
    FChunks.erase(largest);
    for (const TChunk& chunk : FChunks) Release(chunk);
    FChunks.assign(1, kept);  // within the capacity the vector has: no allocation
    FNext = kept.Base;
    FEnd = kept.Base + kept.Size;
#ifdef QUORVEL_ARENA_ASAN
    // A read of a value from before the rewind is reported.
    ASAN_POISON_MEMORY_REGION(kept.Base, kept.Size);
#endif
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
        void* p = nullptr;
        TKeptChunks* kept = KeptChunks();
        if (kept == nullptr || !kept->Take(chunk.Size, p, chunk.Size)) {
            p = Sys::MapPages(chunk.Size);
            if (p == nullptr) throw std::bad_alloc();
            // Large pages where the system offers them on request: a large document then costs
            // a few hundred page faults instead of several thousand.
            if (chunk.Size >= kHugeFrom) Sys::AdviseLargePages(p, chunk.Size);
        }
        chunk.Base = static_cast<char*>(p);
        chunk.Mapped = true;
    }
#endif
    if (!chunk.Mapped) {
        chunk.Base = static_cast<char*>(Sys::AlignedAlloc(kAlign, size));
        if (!chunk.Base) throw std::bad_alloc();
#ifdef QUORVEL_ARENA_ASAN
        ASAN_POISON_MEMORY_REGION(chunk.Base, size);
#endif
    }
    FChunks.push_back(chunk);
    FNext = chunk.Base;
    FEnd = chunk.Base + chunk.Size;
    FNextSize = std::min(size * 2, kMaxChunk);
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
