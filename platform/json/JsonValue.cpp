/*
 * Builds, edits, copies, compares and reads JSON values whose texts and slots live in arenas. One
 * node per document carries kOwnsArena and deletes the arena; the nodes inside are plain views, so
 * moving or removing one copies fields and frees nothing. Adding to a container goes through
 * Reserve, which may replace the slot array, then Adopt, which brings the value's storage under
 * the container's arena, and only then raises the count. Taking a value out goes through Detach,
 * whose handle never owns the arena and so must not outlive the document.
 */
#include "json/JsonValue.h"

#include <bit>

#include "json/JsonArena.h"
#include "json/JsonNode.h"
#include "json/JsonNumber.h"
#include "text/ListIndex.h"

namespace Json {

using Detail::kGrown;
using Detail::kOwnsArena;
using Detail::TNodeAccess;

namespace {

// Only for strings and numbers: any other kind would have its data pointer read as number text.
std::string_view TextOf(const TJSONValue& v) {
    return v.Kind() == TJSONKind::String ? static_cast<const TJSONString&>(v).Text()
                                         : static_cast<const TJSONNumber&>(v).Text();
}

// A deep copy of `src` into the already constructed `dst`, its storage taken from `arena`.
void CopyInto(TJSONValue& dst, const TJSONValue& src, TJSONArena& arena) {
    // The fields are gathered here and written to `dst` by the single Set at the end, so a throw
    // while copying children leaves `dst` as it was. The recursion goes one call deeper per
    // nesting level.
    TNodeAccess::TRaw raw;
    raw.Kind = src.Kind();
    switch (src.Kind()) {
        case TJSONKind::Null:
        case TJSONKind::False:
        case TJSONKind::True: break;
        case TJSONKind::Number:
        case TJSONKind::String: {
            const std::string_view text = arena.Copy(TextOf(src));
            raw.Data = text.data();
            raw.Count = static_cast<std::uint32_t>(text.size());
            break;
        }
        case TJSONKind::Array: {
            const auto& a = static_cast<const TJSONArray&>(src);
            raw.Count = static_cast<std::uint32_t>(a.Count());
            // Exactly Count() slots, with no spare room. Each slot has to be constructed by Place
            // before the recursive call, which expects a live node to fill.
            auto* slots = static_cast<TJSONValue*>(arena.Allocate(sizeof(TJSONValue) * a.Count()));
            for (size_t i = 0; i < a.Count(); ++i) {
                TNodeAccess::Place(&slots[i], {}, &arena);
                CopyInto(slots[i], a.Items(i), arena);
            }
            raw.Data = slots;
            break;
        }
        case TJSONKind::Object: {
            const auto& o = static_cast<const TJSONObject&>(src);
            raw.Count = static_cast<std::uint32_t>(o.Count());
            auto* pairs = static_cast<TJSONPair*>(arena.Allocate(sizeof(TJSONPair) * o.Count()));
            for (size_t i = 0; i < o.Count(); ++i) {
                // The name is copied along with the value; a shared view would tie the copy to the
                // source document's lifetime.
                TJSONPair* pair =
                    TNodeAccess::PlacePair(&pairs[i], arena.Copy(o.Pairs(i).Name), {}, &arena);
                CopyInto(pair->Value, o.Pairs(i).Value, arena);
            }
            raw.Data = pairs;
            break;
        }
    }
    TNodeAccess::Set(dst, raw, &arena);
}

}  // namespace

// ---- making and releasing values -----------------------------------------------------------

std::unique_ptr<TJSONValue> Detail::TNodeAccess::NewOfKind(TJSONKind kind) {
    // Numbers and strings start from an empty text because that constructor then returns before
    // making an arena. Callers can overwrite every field with Set and leak nothing.
    switch (kind) {
        case TJSONKind::Null: return std::make_unique<TJSONNull>();
        case TJSONKind::False: return std::make_unique<TJSONBool>(false);
        case TJSONKind::True: return std::make_unique<TJSONBool>(true);
        case TJSONKind::Number: return std::make_unique<TJSONNumber>(std::string_view());
        case TJSONKind::String: return std::make_unique<TJSONString>(std::string_view());
        case TJSONKind::Array: return std::make_unique<TJSONArray>();
        case TJSONKind::Object: return std::make_unique<TJSONObject>();
    }
    return std::make_unique<TJSONNull>();
}

std::unique_ptr<TJSONValue> Detail::TNodeAccess::NewHead(const TRaw& raw,
                                                         std::unique_ptr<TJSONArena> arena) {
    // The head is made while `arena` still holds the storage, so a failed allocation here frees
    // it; release() comes after that.
    std::unique_ptr<TJSONValue> head = NewOfKind(raw.Kind);
    Set(*head, raw, arena.release());
    head->FFlags = kOwnsArena;
    return head;
}

TJSONValue::TJSONValue(TJSONKind kind, std::string_view text) : FKind(kind) {
    // An empty text needs no storage: data stays null, the length 0, and the node owns no arena.
    if (text.empty()) return;
    auto arena = std::make_unique<TJSONArena>(text.size());
    const std::string_view copy = arena->Copy(text);
    FData = copy.data();
    FCount = static_cast<std::uint32_t>(copy.size());
    FArena = arena.release();
    FFlags = kOwnsArena;
}

// Copies the fields but drops kOwnsArena, since two owners would delete the same arena twice.
// kGrown is kept because Capacity needs it to judge the shared slot array.
TJSONValue::TJSONValue(const TJSONValue& other, TCopyTag) noexcept
    : FData(other.FData),
      FArena(other.FArena),
      FCount(other.FCount),
      FKind(other.FKind),
      FFlags(static_cast<std::uint8_t>(other.FFlags & ~kOwnsArena)) {}

TJSONValue::~TJSONValue() {
    if (FFlags & kOwnsArena) delete FArena;
}

// Spelled out in the class because its placement form would otherwise hide the global operator new
// from make_unique.
void* TJSONValue::operator new(std::size_t size) { return ::operator new(size); }

// There is no virtual destructor. The derived kinds add no fields, as the header's static_assert
// checks, so running the base destructor and freeing the block is right for each of them.
void TJSONValue::operator delete(TJSONValue* p, std::destroying_delete_t) noexcept {
    p->~TJSONValue();
    ::operator delete(static_cast<void*>(p));
}

// The temporary string lives until the base constructor has copied it into the arena; -5 is kept
// as the two characters "-5".
TJSONNumber::TJSONNumber(int64_t value) : TJSONValue(TJSONKind::Number, std::to_string(value)) {}

// ---- containers ----------------------------------------------------------------------------

TJSONArena& TJSONValue::Arena() {
    // Made on first need, so an empty container costs no arena. A node that already points at an
    // arena, such as a handle from Detach, keeps using that one without owning it.
    if (!FArena) {
        FArena = new TJSONArena();
        FFlags |= kOwnsArena;
    }
    return *FArena;
}

// Capacity is worked out from the count, not stored. An array built by the parser or by CopyInto
// is full at FCount; a grown one has a power of two of at least 4, so 5 elements mean 8 slots and
// 2 mean 4.
std::size_t TJSONValue::Capacity() const noexcept {
    if (!FData) return 0;
    return (FFlags & kGrown) ? std::bit_ceil(std::max<std::uint32_t>(FCount, 4)) : FCount;
}

// `slot` must already be constructed. A null `value` is stored as JSON null.
void TJSONValue::Adopt(TJSONValue* slot, std::unique_ptr<TJSONValue> value) {
    TJSONArena& arena = Arena();
    if (!value) value = std::make_unique<TJSONNull>();
    TJSONValue& v = *value;
    if (v.FFlags & kOwnsArena) {
        // The value's arena joins this one; the values inside it keep pointing at it.
        arena.Absorb(std::unique_ptr<TJSONArena>(v.FArena));
        // Ownership has passed to the container's arena, so the flag must go before `value` is
        // destroyed at the end of this function, or its destructor would delete the absorbed
        // arena.
        v.FFlags = static_cast<std::uint8_t>(v.FFlags & ~kOwnsArena);
        TNodeAccess::Set(*slot, {v.FData, v.FCount, v.FKind}, v.FArena);
    } else if (v.FArena == nullptr || v.FArena == &arena) {
        // Nothing to copy: either the value has no arena, like a literal or an empty string, or it
        // already lives in this one, like an element removed and then added back.
        TNodeAccess::Set(*slot, {v.FData, v.FCount, v.FKind}, v.FArena);
    } else {
        CopyInto(*slot, v, arena);
    }
    slot->FFlags = static_cast<std::uint8_t>(v.FFlags & kGrown);
    // Gives literals and empty containers the document's arena. Without it, a later Add to an
    // empty nested array would make Arena() create a separate arena owned by a slot.
    if (!slot->FArena) slot->FArena = &arena;
}

std::unique_ptr<TJSONValue> TJSONValue::Detach(const TJSONValue& slot) const {
    std::unique_ptr<TJSONValue> handle = TNodeAccess::NewOfKind(slot.FKind);
    TNodeAccess::Set(*handle, {slot.FData, slot.FCount, slot.FKind}, slot.FArena);
    handle->FFlags = static_cast<std::uint8_t>(slot.FFlags & kGrown);
    return handle;
}

// `slotSize` must match FKind: the size of a value for arrays, of a pair for objects. Growing
// copies the nodes to new slots, so a reference obtained earlier from Items or GetValue still
// points at the old copy and has to be fetched again.
void TJSONValue::Reserve(std::size_t n, std::size_t slotSize) {
    if (n <= Capacity()) return;
    if (n > UINT32_MAX) throw EJSONException("JSON container too large");
    // Rounding up to a power of two keeps repeated adds cheap and matches what Capacity assumes: 3
    // gives 4, 5 gives 8.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(n, 4));
    TJSONArena& arena = Arena();
    void* slots = arena.Allocate(capacity * slotSize);
    // Slots hold views only: moving them is copying their fields.
    if (FKind == TJSONKind::Array) {
        auto* from = static_cast<const TJSONValue*>(FData);
        auto* to = static_cast<TJSONValue*>(slots);
        for (std::uint32_t i = 0; i < FCount; ++i) new (&to[i]) TJSONValue(from[i], TCopyTag{});
    } else {
        auto* from = static_cast<const TJSONPair*>(FData);
        auto* to = static_cast<TJSONPair*>(slots);
        for (std::uint32_t i = 0; i < FCount; ++i)
            new (&to[i]) TJSONPair(from[i].Name, from[i].Value);
    }
    FData = slots;
    FFlags |= kGrown;
}

const TJSONValue& TJSONArray::Items(size_t index) const {
    return Slots()[Sys::CheckedIndex("JSON array", index, FCount)];
}

TJSONValue& TJSONArray::Items(size_t index) {
    return Slots()[Sys::CheckedIndex("JSON array", index, FCount)];
}

void TJSONArray::Reserve(size_t n) { TJSONValue::Reserve(n, sizeof(TJSONValue)); }

void TJSONArray::Add(std::unique_ptr<TJSONValue> value) {
    // Widened before adding 1, so a full 32-bit count reaches the size check in Reserve instead of
    // wrapping to 0. Slots() is read only afterwards, as Reserve may have replaced the array.
    Reserve(static_cast<size_t>(FCount) + 1);
    TJSONValue* slot = TNodeAccess::Place(&Slots()[FCount], {}, FArena);
    Adopt(slot, std::move(value));
    // Counted last: if Adopt throws, the half-made slot stays outside the array.
    ++FCount;
}

std::unique_ptr<TJSONValue> TJSONArray::Remove(size_t index) {
    if (index >= FCount) return nullptr;
    TJSONValue* slots = Slots();
    // The handle takes the fields before the shift overwrites the slot. Removing index 1 of [a, b,
    // c] moves c into slot 1 and leaves a count of 2.
    std::unique_ptr<TJSONValue> item = Detach(slots[index]);
    for (size_t i = index + 1; i < FCount; ++i) TNodeAccess::MoveSlot(slots[i - 1], slots[i]);
    --FCount;
    return item;
}

const TJSONPair& TJSONObject::Pairs(size_t index) const {
    return Members()[Sys::CheckedIndex("JSON member", index, FCount)];
}

const TJSONValue* TJSONObject::GetValue(std::string_view name) const {
    const TJSONPair* members = Members();
    for (std::uint32_t i = 0; i < FCount; ++i)
        if (members[i].Name == name) return &members[i].Value;
    return nullptr;
}

TJSONValue* TJSONObject::GetValue(std::string_view name) {
    return const_cast<TJSONValue*>(static_cast<const TJSONObject*>(this)->GetValue(name));
}

void TJSONObject::Reserve(size_t n) { TJSONValue::Reserve(n, sizeof(TJSONPair)); }

void TJSONObject::AddPair(std::string_view name, std::unique_ptr<TJSONValue> value) {
    Reserve(static_cast<size_t>(FCount) + 1);
    // The caller's name may be a short-lived view, so the member keeps a copy in the arena.
    const std::string_view ownName = Arena().Copy(name);
    TJSONPair* pair = TNodeAccess::PlacePair(&Members()[FCount], ownName, {}, FArena);
    Adopt(&pair->Value, std::move(value));
    ++FCount;
}

std::unique_ptr<TJSONValue> TJSONObject::RemovePair(std::string_view name) {
    TJSONPair* members = Members();
    for (std::uint32_t index = 0; index < FCount; ++index) {
        // Only the first match is removed; a later member of the same name stays and becomes the
        // one GetValue finds.
        if (members[index].Name != name) continue;
        std::unique_ptr<TJSONValue> value = Detach(members[index].Value);
        for (std::uint32_t i = index + 1; i < FCount; ++i) {
            members[i - 1].Name = members[i].Name;
            TNodeAccess::MoveSlot(members[i - 1].Value, members[i].Value);
        }
        --FCount;
        return value;
    }
    return nullptr;
}

// ---- reading -------------------------------------------------------------------------------

const char* TJSONValue::ClassName() const noexcept {
    switch (FKind) {
        case TJSONKind::Null: return "TJSONNull";
        case TJSONKind::False: return "TJSONFalse";
        case TJSONKind::True: return "TJSONTrue";
        case TJSONKind::Number: return "TJSONNumber";
        case TJSONKind::String: return "TJSONString";
        case TJSONKind::Array: return "TJSONArray";
        case TJSONKind::Object: return "TJSONObject";
    }
    return "TJSONValue";
}

std::string_view TJSONValue::TextView() const noexcept {
    switch (FKind) {
        case TJSONKind::Number:
        case TJSONKind::String: return {static_cast<const char*>(FData), FCount};
        case TJSONKind::True: return "true";
        case TJSONKind::False: return "false";
        default: return {};
    }
}

std::string TJSONValue::Value() const {
    switch (FKind) {
        case TJSONKind::Null: return "null";
        case TJSONKind::Number: return NumberValue(TextView());
        case TJSONKind::Array:
        case TJSONKind::Object: return std::string();
        // Strings, true and false: their text view is already the wanted result.
        default: return std::string(TextView());
    }
}

std::unique_ptr<TJSONValue> TJSONValue::Clone() const {
    auto arena = std::make_unique<TJSONArena>();
    // The reference stays good after the move, which hands over the pointer and not the arena
    // itself. The head owns the arena before copying begins, so a throw midway releases the
    // partial copy.
    TJSONArena& a = *arena;
    std::unique_ptr<TJSONValue> head = TNodeAccess::NewHead({nullptr, 0, FKind}, std::move(arena));
    CopyInto(*head, *this, a);
    head->FFlags = kOwnsArena;
    return head;
}

// Strict comparison: numbers are compared as written, so 1 and 1.0 differ, and objects with the
// same members in another order are unequal.
bool TJSONValue::Equals(const TJSONValue& other) const {
    if (FKind != other.FKind) return false;
    switch (FKind) {
        case TJSONKind::Null:
        case TJSONKind::False:
        case TJSONKind::True: return true;
        case TJSONKind::Number:
        case TJSONKind::String: return TextView() == other.TextView();
        case TJSONKind::Array: {
            const auto& a = static_cast<const TJSONArray&>(*this);
            const auto& b = static_cast<const TJSONArray&>(other);
            if (a.Count() != b.Count()) return false;
            for (size_t i = 0; i < a.Count(); ++i)
                if (!a.Items(i).Equals(b.Items(i))) return false;
            return true;
        }
        case TJSONKind::Object: {
            const auto& a = static_cast<const TJSONObject&>(*this);
            const auto& b = static_cast<const TJSONObject&>(other);
            if (a.Count() != b.Count()) return false;
            for (size_t i = 0; i < a.Count(); ++i)
                if (a.Pairs(i).Name != b.Pairs(i).Name ||
                    !a.Pairs(i).Value.Equals(b.Pairs(i).Value))
                    return false;
            return true;
        }
    }
    return false;
}

// ---- downcasts -----------------------------------------------------------------------------

const TJSONObject* AsObject(const TJSONValue* v) noexcept {
    // The kind tag decides, as the class has no virtual functions for dynamic_cast to work with.
    return v && v->IsObject() ? static_cast<const TJSONObject*>(v) : nullptr;
}
TJSONObject* AsObject(TJSONValue* v) noexcept {
    return v && v->IsObject() ? static_cast<TJSONObject*>(v) : nullptr;
}
const TJSONArray* AsArray(const TJSONValue* v) noexcept {
    return v && v->IsArray() ? static_cast<const TJSONArray*>(v) : nullptr;
}
TJSONArray* AsArray(TJSONValue* v) noexcept {
    return v && v->IsArray() ? static_cast<TJSONArray*>(v) : nullptr;
}

std::unique_ptr<TJSONObject> TakeObject(std::unique_ptr<TJSONValue>& v) noexcept {
    if (!v || !v->IsObject()) return nullptr;
    // Released only after the kind check, so on a mismatch the caller still owns the value.
    return std::unique_ptr<TJSONObject>(static_cast<TJSONObject*>(v.release()));
}

std::unique_ptr<TJSONArray> TakeArray(std::unique_ptr<TJSONValue>& v) noexcept {
    if (!v || !v->IsArray()) return nullptr;
    return std::unique_ptr<TJSONArray>(static_cast<TJSONArray*>(v.release()));
}

}  // namespace Json
