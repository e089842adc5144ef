#pragma once
// The region a JSON document lives in: its values, member and element arrays, unescaped texts
// and its copy of the text. Everything goes at once when the arena goes; large chunks are
// mapped from the system and unmapped on release, so a large reply's memory does not linger
// in the heap after its document is gone.
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace Json {

class TJSONArena {
public:
    // `expected`: how many bytes the first chunk should offer (0: a small first chunk). Only
    // the touched part of a mapped chunk takes memory, so an estimate on the high side is cheap.
    explicit TJSONArena(std::size_t expected = 0) noexcept;
    ~TJSONArena();
    TJSONArena(const TJSONArena&) = delete;
    TJSONArena& operator=(const TJSONArena&) = delete;

    // Uninitialised storage for `bytes` bytes, aligned for any value of the document. Throws
    // std::bad_alloc when the system has no memory to give.
    void* Allocate(std::size_t bytes);
    // A copy of the bytes inside the arena.
    std::string_view Copy(std::string_view bytes);
    // Keeps `owner` alive as long as the arena: a shared text that values point into.
    void Keep(std::shared_ptr<const void> owner);
    // Takes `other` over whole: its chunks live as long as this arena from now on.
    void Absorb(std::unique_ptr<TJSONArena> other);
    // Forgets everything allocated so far (nothing may point into it any more), keeping the
    // largest chunk for what comes next: a scratch region reused value after value.
    void Rewind() noexcept;

private:
    struct TChunk {
        char* Base;
        std::size_t Size;
        bool Mapped;
    };
    void NewChunk(std::size_t atLeast);
    static void Release(const TChunk& chunk) noexcept;

    std::vector<TChunk> FChunks;
    char* FNext = nullptr;
    char* FEnd = nullptr;
    std::size_t FNextSize;
    std::vector<std::shared_ptr<const void>> FKept;
    std::vector<std::unique_ptr<TJSONArena>> FAbsorbed;
};

}  // namespace Json
