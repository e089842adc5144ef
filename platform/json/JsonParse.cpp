// Parsing: RapidJSON's SAX reader feeding an ordered tree. Numbers arrive as their raw text.
#include "json/Json.h"

#include <cstdint>
#include <cstring>

// SSE2 is part of every x86-64 processor: let the reader scan strings and blanks with it.
#if defined(__SSE4_2__)
#define RAPIDJSON_SSE42
#elif defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include "text/Text.h"
#include "text/Utf8.h"

namespace Json {

namespace {

// The reader scans for the end of a string sixteen bytes at a time when SIMD is on; the parse
// buffer carries this many NUL bytes after the text so that no scan reads past it.
constexpr size_t kPadding = 64;

// True when a string holds the UTF-8 form of a UTF-16 surrogate (ED A0..BF). The reader checks
// an escaped high surrogate for its pair but lets a lone escaped low surrogate through.
inline bool HoldsSurrogate(const char* s, size_t n) noexcept {
    // Most strings are plain ASCII: test eight bytes at a time for a high bit first.
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, sizeof w);
        any |= w;
    }
    for (; i < n; ++i) any |= static_cast<unsigned char>(s[i]);
    if ((any & kHighBits) == 0) return false;
    for (i = 0; i + 1 < n; ++i)
        if (static_cast<unsigned char>(s[i]) == 0xED &&
            (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0)
            return true;
    return false;
}

class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
public:
    explicit TreeBuilder(std::vector<TJSONPair>& slots) noexcept : FSlots(slots) {}

    bool Null() { return Put(std::make_unique<TJSONNull>()); }
    bool Bool(bool b) { return Put(std::make_unique<TJSONBool>(b)); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        return Put(std::make_unique<TJSONNumber>(std::string(s, n)));
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        if (HoldsSurrogate(s, n)) return false;
        return Put(std::make_unique<TJSONString>(std::string(s, n)));
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (HoldsSurrogate(s, n)) return false;
        FSlots.push_back(TJSONPair{std::string(s, n), nullptr});
        FKeyPending = true;
        return true;
    }
    bool StartObject() { return Enter(); }
    bool StartArray() { return Enter(); }
    bool EndObject(rapidjson::SizeType count) {
        auto object = std::make_unique<TJSONObject>();
        object->Reserve(count);
        const size_t first = FSlots.size() - count;
        for (size_t i = first; i < FSlots.size(); ++i)
            object->AddPair(std::move(FSlots[i].Name), std::move(FSlots[i].Value));
        FSlots.resize(first);
        Leave();
        return Put(std::move(object));
    }
    bool EndArray(rapidjson::SizeType count) {
        auto array = std::make_unique<TJSONArray>();
        array->Reserve(count);
        const size_t first = FSlots.size() - count;
        for (size_t i = first; i < FSlots.size(); ++i) array->Add(std::move(FSlots[i].Value));
        FSlots.resize(first);
        Leave();
        return Put(std::move(array));
    }

    std::unique_ptr<TJSONValue> Result() {
        return FSlots.size() == 1 ? std::move(FSlots.front().Value) : nullptr;
    }

private:
    // Members and elements wait in one slot list until their container ends; a value goes to
    // the member whose name came just before it, else into a new slot (an element, the root).
    bool Put(std::unique_ptr<TJSONValue> value) {
        if (FKeyPending) {
            FSlots.back().Value = std::move(value);
            FKeyPending = false;
        } else {
            FSlots.push_back(TJSONPair{std::string(), std::move(value)});
        }
        return true;
    }
    bool Enter() {
        if (FOuterKeyPending.size() == MaxDepth) return false;  // too deep: abort the parse
        FOuterKeyPending.push_back(FKeyPending);
        FKeyPending = false;
        return true;
    }
    void Leave() {
        FKeyPending = FOuterKeyPending.back();
        FOuterKeyPending.pop_back();
    }

    std::vector<TJSONPair>& FSlots;
    std::vector<bool> FOuterKeyPending;  // one entry per open container
    bool FKeyPending = false;
};

// Parses `buffer` in place; it holds the text followed by kPadding NUL bytes.
template <unsigned Flags>
std::unique_ptr<TJSONValue> ParseInPlace(std::string& buffer) {
    // Without kParseStopWhenDoneFlag the reader refuses anything after the value.
    constexpr unsigned kFlags = Flags | rapidjson::kParseInsituFlag |
                                rapidjson::kParseNumbersAsStringsFlag |
                                rapidjson::kParseIterativeFlag;
    const size_t size = buffer.size() - kPadding;
    rapidjson::InsituStringStream stream(buffer.data());
    std::vector<TJSONPair> slots;
    slots.reserve(64);
    TreeBuilder builder(slots);
    rapidjson::Reader reader;
    const rapidjson::ParseResult ok = reader.Parse<kFlags>(stream, builder);
    // A NUL byte reads as the end of the text: the whole text must have been taken.
    if (!ok || stream.Tell() != size) return nullptr;
    return builder.Result();
}

std::string PaddedCopy(std::string_view text) {
    std::string buffer;
    buffer.reserve(text.size() + kPadding);
    buffer.append(text);
    buffer.append(kPadding, '\0');
    return buffer;
}

}  // namespace

std::unique_ptr<TJSONValue> ParseJSONValue(std::string_view utf8) {
    std::string buffer = PaddedCopy(utf8);
    if (Text::IsAscii(utf8)) return ParseInPlace<rapidjson::kParseDefaultFlags>(buffer);
    return ParseInPlace<rapidjson::kParseValidateEncodingFlag>(buffer);
}

std::unique_ptr<TJSONValue> ParseFolded(std::string_view text) {
    std::string buffer;
    if (Text::IsAscii(text)) {
        buffer = PaddedCopy(text);
    } else {
        buffer = Text::FoldToAscii(text);
        buffer.append(kPadding, '\0');
    }
    return ParseInPlace<rapidjson::kParseDefaultFlags>(buffer);
}

}  // namespace Json
