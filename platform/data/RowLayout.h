#pragma once
// Where each field's value sits in a table row. A row is one block of bytes laid out from the
// field definitions: null flags, 32-bit integers, doubles and 8-bit texts cut to their size,
// filled by copying and emptied without freeing anything per field. Texts without a size bound
// and wide texts (UTF-8) sit in a short list of side texts beside the block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "data/FieldDefs.h"
#include "data/FieldType.h"

namespace Data {

struct TFieldSlot {
    TFieldType Type = TFieldType::Unknown;
    std::uint32_t Offset = 0;    // of the value; for an inline text, of its 16-bit length
    std::uint32_t Capacity = 0;  // bytes of an inline text
    std::int32_t Side = -1;      // index among the row's side texts, or -1 for inline
};

class TRowLayout {
public:
    TRowLayout() = default;
    explicit TRowLayout(const TFieldDefs& defs);

    std::size_t Bytes() const noexcept { return FBytes; }
    std::size_t SideTexts() const noexcept { return FSideTexts; }
    const TFieldSlot& Slot(int field) const { return FSlots[static_cast<std::size_t>(field)]; }

private:
    std::vector<TFieldSlot> FSlots;
    std::size_t FBytes = 0;
    std::size_t FSideTexts = 0;
};

// One row seen through its layout. A text reads as stored: Windows-1252 bytes for an 8-bit text
// field, UTF-8 for a wide one.
class TRow {
public:
    TRow(const TRowLayout& layout, std::byte* bytes, std::string* side) noexcept
        : FLayout(&layout), FBytes(bytes), FSide(side) {}

    TFieldType Type(int field) const noexcept { return FLayout->Slot(field).Type; }
    std::uint32_t TextCapacity(int field) const noexcept { return FLayout->Slot(field).Capacity; }
    bool IsInline(int field) const noexcept { return FLayout->Slot(field).Side < 0; }

    bool IsNull(int field) const noexcept {
        return (std::to_integer<unsigned>(FBytes[field / 8]) & (1u << (field % 8))) == 0;
    }
    void SetNull(int field) noexcept {
        FBytes[field / 8] &= static_cast<std::byte>(~(1u << (field % 8)));
        const TFieldSlot& slot = FLayout->Slot(field);
        if (slot.Side >= 0) FSide[slot.Side].clear();
    }
    std::int32_t Integer(int field) const noexcept { return Load<std::int32_t>(field); }
    double Float(int field) const noexcept { return Load<double>(field); }
    void SetInteger(int field, std::int32_t v) noexcept { Store(field, v); }
    void SetFloat(int field, double v) noexcept { Store(field, v); }

    std::string_view Text(int field) const noexcept {
        const TFieldSlot& slot = FLayout->Slot(field);
        if (slot.Side >= 0) return FSide[slot.Side];
        std::uint16_t n = 0;
        std::memcpy(&n, FBytes + slot.Offset, sizeof n);
        return {reinterpret_cast<const char*>(FBytes + slot.Offset + sizeof n), n};
    }
    // Room for an inline text: write at most `Capacity` bytes there, then CommitText.
    char* TextRoom(int field) noexcept {
        return reinterpret_cast<char*>(FBytes + FLayout->Slot(field).Offset +
                                       sizeof(std::uint16_t));
    }
    void CommitText(int field, std::size_t n) noexcept {
        const auto length = static_cast<std::uint16_t>(n);
        std::memcpy(FBytes + FLayout->Slot(field).Offset, &length, sizeof length);
        MarkSet(field);
    }
    std::string& SideText(int field) noexcept {
        MarkSet(field);
        return FSide[FLayout->Slot(field).Side];
    }

private:
    void MarkSet(int field) noexcept {
        FBytes[field / 8] |= static_cast<std::byte>(1u << (field % 8));
    }
    template <typename T>
    T Load(int field) const noexcept {
        T v;
        std::memcpy(&v, FBytes + FLayout->Slot(field).Offset, sizeof v);
        return v;
    }
    template <typename T>
    void Store(int field, T v) noexcept {
        std::memcpy(FBytes + FLayout->Slot(field).Offset, &v, sizeof v);
        MarkSet(field);
    }

    const TRowLayout* FLayout;
    std::byte* FBytes;
    std::string* FSide;
};

}  // namespace Data
