/*
 * Walks the field definitions once, giving each field either a packed offset in the row block or
 * an index in the side list. Offsets are not aligned, which is why TRow copies values with memcpy.
 * An Integer followed by a String of size 10 gives one flag byte, the integer at 1, the text at 5
 * and a row of 17 bytes.
 */
#include "data/RowLayout.h"

namespace Data {

namespace {

// Longer 8-bit texts, and texts with no size bound, go to the side list.
constexpr int kMaxInlineText = 1024;

}  // namespace

TRowLayout::TRowLayout(const TFieldDefs& defs) {
    const int count = defs.Count();
    FSlots.resize(static_cast<std::size_t>(count));
    // Rounded up to whole bytes: 9 fields need 2.
    std::size_t offset = (static_cast<std::size_t>(count) + 7) / 8;  // the null flags
    for (int i = 0; i < count; ++i) {
        const TFieldDef& def = defs.Items(i);
        TFieldSlot& slot = FSlots[static_cast<std::size_t>(i)];
        slot.Type = def.DataType;
        switch (def.DataType) {
            case TFieldType::Integer:
                slot.Offset = static_cast<std::uint32_t>(offset);
                offset += sizeof(std::int32_t);
                break;
            case TFieldType::Float:
                slot.Offset = static_cast<std::uint32_t>(offset);
                offset += sizeof(double);
                break;
            case TFieldType::WideString: slot.Side = static_cast<std::int32_t>(FSideTexts++); break;
            default:
                if (def.Size > 0 && def.Size <= kMaxInlineText) {
                    slot.Offset = static_cast<std::uint32_t>(offset);
                    slot.Capacity = static_cast<std::uint32_t>(def.Size);
                    offset += sizeof(std::uint16_t) + static_cast<std::size_t>(def.Size);
                } else {
                    slot.Side = static_cast<std::int32_t>(FSideTexts++);
                }
                break;
        }
    }
    FBytes = offset;
}

}  // namespace Data
