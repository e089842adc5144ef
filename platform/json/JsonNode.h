#pragma once
// How the parser and the value code build nodes in place: internal to platform/json.
#include <cstdint>
#include <memory>
#include <string_view>

#include "json/JsonArena.h"
#include "json/JsonValue.h"

namespace Json::Detail {

inline constexpr std::uint8_t kOwnsArena = 1;  // the value heads its document
inline constexpr std::uint8_t kGrown = 2;      // the slot array has power-of-two capacity

struct TNodeAccess {
    // A node's fields before it has a home.
    struct TRaw {
        const void* Data = nullptr;
        std::uint32_t Count = 0;
        TJSONKind Kind = TJSONKind::Null;
    };

    static void Set(TJSONValue& node, const TRaw& raw, TJSONArena* arena) noexcept {
        node.FData = raw.Data;
        node.FCount = raw.Count;
        node.FKind = raw.Kind;
        node.FArena = arena;
        node.FFlags = 0;
    }
    // Moves a slot's fields to another slot of the same container.
    static void MoveSlot(TJSONValue& to, const TJSONValue& from) noexcept {
        to.FData = from.FData;
        to.FCount = from.FCount;
        to.FKind = from.FKind;
        to.FArena = from.FArena;
        to.FFlags = from.FFlags;
    }
    // Constructs a value in uninitialised storage.
    static TJSONValue* Place(void* slot, const TRaw& raw, TJSONArena* arena) noexcept {
        auto* node = new (slot) TJSONValue(raw.Kind);
        Set(*node, raw, arena);
        return node;
    }
    static TJSONPair* PlacePair(void* slot, std::string_view name, const TRaw& raw,
                                TJSONArena* arena) noexcept {
        auto* pair = new (slot) TJSONPair(name, raw.Kind);
        Set(pair->Value, raw, arena);
        return pair;
    }
    // A new heap value of the raw's kind that heads `arena`'s document.
    static std::unique_ptr<TJSONValue> NewHead(const TRaw& raw, std::unique_ptr<TJSONArena> arena);
    // A new heap value of `kind` with no fields set.
    static std::unique_ptr<TJSONValue> NewOfKind(TJSONKind kind);
};

}  // namespace Json::Detail
