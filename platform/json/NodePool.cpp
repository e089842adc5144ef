#include "json/Json.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace Json {

#ifndef QUORVEL_PLAIN_HEAP
namespace {

// Slots are handed out in size classes of 16 bytes up to 128; larger objects use the heap.
constexpr std::size_t Granule = 16;
constexpr std::size_t MaxPooled = 128;
constexpr std::size_t ClassCount = MaxPooled / Granule;
constexpr std::size_t BlockBytes = 64 * 1024;

struct TFreeSlot {
    TFreeSlot* Next;
};

// Blocks are never returned: every thread's free lists may hold slots of any block. They stay
// reachable from here for the life of the process.
std::vector<void*>& Blocks() {
    static auto* blocks = new std::vector<void*>();
    return *blocks;
}
std::mutex& BlocksMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

struct TPool {
    TFreeSlot* Heads[ClassCount] = {};
};
thread_local TPool Pool;

std::size_t ClassOf(std::size_t size) noexcept { return (size + Granule - 1) / Granule - 1; }

void Refill(std::size_t cls) {
    const std::size_t slot = (cls + 1) * Granule;
    char* block = static_cast<char*>(::operator new(BlockBytes));
    {
        std::lock_guard<std::mutex> lock(BlocksMutex());
        Blocks().push_back(block);
    }
    TFreeSlot* head = Pool.Heads[cls];
    for (std::size_t offset = 0; offset + slot <= BlockBytes; offset += slot) {
        auto* free = reinterpret_cast<TFreeSlot*>(block + offset);
        free->Next = head;
        head = free;
    }
    Pool.Heads[cls] = head;
}

}  // namespace
#endif

#ifdef QUORVEL_PLAIN_HEAP
// Sanitizer builds give every value its own heap block, so that use after free is caught.
void* TJSONValue::operator new(std::size_t size) { return ::operator new(size); }
void TJSONValue::operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
#else
void* TJSONValue::operator new(std::size_t size) {
    if (size == 0 || size > MaxPooled) {
        return ::operator new(size);
    }
    const std::size_t cls = ClassOf(size);
    if (Pool.Heads[cls] == nullptr) {
        Refill(cls);
    }
    TFreeSlot* slot = Pool.Heads[cls];
    Pool.Heads[cls] = slot->Next;
    return slot;
}

void TJSONValue::operator delete(void* p, std::size_t size) noexcept {
    if (p == nullptr) {
        return;
    }
    if (size == 0 || size > MaxPooled) {
        ::operator delete(p);
        return;
    }
    auto* slot = static_cast<TFreeSlot*>(p);
    const std::size_t cls = ClassOf(size);
    slot->Next = Pool.Heads[cls];
    Pool.Heads[cls] = slot;
}
#endif

}  // namespace Json
