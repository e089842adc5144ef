/*
 * Allocates each string as one malloc block and hands out the address just past the 4-byte length
 * prefix. BaseOf steps back from that address, so the length functions and SysFreeString work only
 * on null or on pointers this allocator returned.
 */
#include "bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

using Prefix = uint32_t;

// The largest unit count whose byte length still fits in the 32-bit prefix.
constexpr uint32_t MaxUnits = UINT32_MAX / sizeof(char16_t);

char* BaseOf(const char16_t* s) {
    return const_cast<char*>(reinterpret_cast<const char*>(s)) - sizeof(Prefix);
}

Prefix ReadPrefix(const char16_t* s) {
    Prefix bytes;
    std::memcpy(&bytes, BaseOf(s), sizeof bytes);
    return bytes;
}

}  // namespace

char16_t* SysAllocStringLen(const char16_t* units, uint32_t count) {
    if (count > MaxUnits) return nullptr;
    const Prefix bytes = count * sizeof(char16_t);
    // Three units take 4 + 6 + 2 = 12 bytes, and the prefix holds 6: it counts neither itself nor
    // the terminator.
    const size_t total = sizeof(Prefix) + size_t{bytes} + sizeof(char16_t);
    char* base = static_cast<char*>(std::malloc(total));
    if (base == nullptr) return nullptr;
    std::memcpy(base, &bytes, sizeof bytes);
    char* first = base + sizeof(Prefix);
    if (units != nullptr)
        std::memcpy(first, units, bytes);
    else
        std::memset(first, 0, bytes);
    std::memset(first + bytes, 0, sizeof(char16_t));
    return reinterpret_cast<char16_t*>(first);
}

char16_t* SysAllocString(const char16_t* nulTerminated) {
    if (nulTerminated == nullptr) return nullptr;
    size_t count = 0;
    while (nulTerminated[count] != u'\0') ++count;
    // Checked before the cast, which would cut a longer count down to its low 32 bits.
    if (count > MaxUnits) return nullptr;
    return SysAllocStringLen(nulTerminated, static_cast<uint32_t>(count));
}

void SysFreeString(char16_t* s) {
    if (s != nullptr) std::free(BaseOf(s));
}

uint32_t SysStringLen(const char16_t* s) {
    return s == nullptr ? 0 : ReadPrefix(s) / sizeof(char16_t);
}

uint32_t SysStringByteLen(const char16_t* s) { return s == nullptr ? 0 : ReadPrefix(s); }
