#pragma once
// The bytes of a table's rows, back to back. Large buffers are mapped from the system and
// unmapped when the rows go, so that a large table's memory does not stay with the heap after
// the table is emptied or closed.
#include <cstddef>

namespace Data {

class TRowBuffer {
public:
    TRowBuffer() = default;
    ~TRowBuffer();
    TRowBuffer(const TRowBuffer&) = delete;
    TRowBuffer& operator=(const TRowBuffer&) = delete;

    std::byte* Data() const noexcept { return FData; }
    std::size_t Size() const noexcept { return FSize; }

    void Reserve(std::size_t bytes);
    // Appends `n` bytes from `from`.
    void Append(const std::byte* from, std::size_t n);
    // Appends `n` bytes left for the caller to fill; returns where they start.
    std::byte* Grow(std::size_t n);
    void Swap(TRowBuffer& other) noexcept;
    // Removes `n` bytes at `at`, moving the rest down.
    void Erase(std::size_t at, std::size_t n) noexcept;
    // Keeps the storage for the next rows.
    void Clear() noexcept { FSize = 0; }
    // Gives the storage back.
    void Release() noexcept;

private:
    std::byte* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
    bool FMapped = false;
};

}  // namespace Data
