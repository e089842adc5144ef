// Parsing: simdjson's On-Demand front end finds the structure (and checks UTF-8); the values
// are laid out in the document's arena, texts as views into the text wherever they need no
// unescaping, numbers as their raw text.
#include "json/JsonParse.h"

#include <simdjson.h>

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <vector>

#include "json/JsonArena.h"
#include "json/JsonNode.h"
#include "json/JsonNumber.h"
#include "text/ListIndex.h"
#include "text/Text.h"
#include "text/Utf8.h"

namespace Json {

namespace {

namespace od = simdjson::ondemand;
using TRaw = Detail::TNodeAccess::TRaw;

static_assert(TJSONSource::kPadding >= simdjson::SIMDJSON_PADDING);

// After a document larger than this the parser's buffers go back to the system instead of
// waiting for the thread's next parse. Below it they stay: re-created, they are fresh pages
// for every document (about one byte of structural index per byte of a reply's text).
constexpr std::size_t kKeepParserCapacity = 16u << 20;
constexpr std::size_t kKeepSlots = 1u << 16;
// The first chunk of a document whose records are deferred or visited: the envelope alone.
constexpr std::size_t kEnvelopeBytes = 64u << 10;
// A visited array's first scratch chunk: room for a record of a few hundred members.
constexpr std::size_t kScratchBytes = 16u << 10;

struct TSlot {
    std::string_view Name;
    TRaw Raw;
};

struct TThreadParser {
    od::parser Parser;
    std::vector<TSlot> Slots;  // members and elements waiting for their container's end
};

TThreadParser& ThreadParser() {
    thread_local TThreadParser parser;
    return parser;
}

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadHex4(const char* p, const char* end, unsigned& unit) noexcept {
    if (end - p < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = HexDigit(p[i]);
        if (d < 0) return false;
        unit = unit * 16 + static_cast<unsigned>(d);
    }
    return true;
}

#if defined(__SSE2__)
constexpr unsigned kScanWidth = 16;
// Offset of the first '"', '\\' or control character in the sixteen bytes at `p`, or 16.
inline unsigned FirstSpecial(const char* p) noexcept {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    // Bytes below 0x20, UTF-8 bytes (0x80 and up) excepted: unsigned min equals the byte.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
    return mask == 0 ? kScanWidth : static_cast<unsigned>(std::countr_zero(mask));
}
#else
constexpr unsigned kScanWidth = 8;
// Offset of the first '"', '\\' or control character in the eight bytes at `p`, or 8.
inline unsigned FirstSpecial(const char* p) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const std::uint64_t mask = hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\')) |
                               ((w - kOnes * 0x20) & ~w & kHigh);
    return mask == 0 ? 8u : static_cast<unsigned>(std::countr_zero(mask)) / 8;
}
#endif

// What a parse does with the array at a path instead of building it: it defers the array (the
// elements' texts go to Spans) or visits it (the elements go to Sink one by one).
struct TAtPath {
    const std::vector<std::string>* Path = nullptr;
    std::vector<TJSONDeferredArray::TSpan>* Spans = nullptr;
    TJSONElementSink* Sink = nullptr;
    bool Found = false;  // the path led to an array
};

class TBuilder {
public:
    TBuilder(TJSONArena& arena, std::vector<TSlot>& slots, const char* end,
             const TJSONParseRules& rules) noexcept
        : FArena(&arena), FSlots(slots), FEnd(end), FRules(rules) {}

    // The array at `at.Path` of the `size` bytes at `text` is to be deferred or visited.
    void AtPath(const TAtPath& at, const char* text, std::size_t size) noexcept {
        FPath = at.Path;
        FText = text;
        FTextBytes = size;
        FSpans = at.Spans;
        FSink = at.Sink;
    }
    bool Deferred() const noexcept { return FDeferred; }

    // A string whose characters start at `p` (after its opening quote): a view into the text
    // when it has no escape, else its unescaped copy in the arena. `after` is set past the
    // closing quote.
    bool String(const char* p, std::string_view& out, const char*& after) {
        const char* q = p;
        for (;;) {
            if (q >= FEnd) return false;
            const unsigned k = FirstSpecial(q);  // the padding makes the wide read safe
            q += k;
            if (k == kScanWidth) continue;
            if (q >= FEnd) return false;
            if (*q == '"') {
                out = {p, static_cast<std::size_t>(q - p)};
                after = q + 1;
                return true;
            }
            if (*q == '\\') return Unescape(p, q, out, after);
            return false;  // a raw control character
        }
    }

    // `onPath`: the value is reached by the first `depth` steps of the deferred array's path.
    bool Value(od::value& v, TRaw& out, unsigned depth, bool onPath = false) {
        od::json_type type;
        if (v.type().get(type) != simdjson::SUCCESS) return false;
        const bool atEnd = onPath && FPath != nullptr && depth == FPath->size();
        switch (type) {
            case od::json_type::object: return Object(v, out, depth + 1, onPath && !atEnd);
            case od::json_type::array:
                if (atEnd && !FDeferred)
                    return FSink ? VisitArray(v, out, depth + 1) : DeferArray(v, out, depth + 1);
                return Array(v, out, depth + 1);
            case od::json_type::string: {
                simdjson::ondemand::raw_json_string raw;
                if (v.get_raw_json_string().get(raw) != simdjson::SUCCESS) return false;
                std::string_view text;
                const char* after = nullptr;
                if (!String(raw.raw(), text, after)) return false;
                out = Text(TJSONKind::String, text);
                return true;
            }
            case od::json_type::number: {
                std::string_view token = v.raw_json_token();
                while (!token.empty() && IsBlank(token.back())) token.remove_suffix(1);
                if (!IsNumberText(token)) return false;
                out = Text(TJSONKind::Number, token);
                return true;
            }
            case od::json_type::boolean: {
                bool b = false;
                if (v.get_bool().get(b) != simdjson::SUCCESS) return false;
                out = TRaw{nullptr, 0, b ? TJSONKind::True : TJSONKind::False};
                return true;
            }
            case od::json_type::null: {
                bool isNull = false;
                if (v.is_null().get(isNull) != simdjson::SUCCESS || !isNull) return false;
                out = TRaw{nullptr, 0, TJSONKind::Null};
                return true;
            }
        }
        return false;
    }

    // A value that is the whole (trimmed) text and no container.
    bool Scalar(std::string_view text, TRaw& out) {
        if (text == "true" || text == "false" || text == "null") {
            out.Kind = text == "true" ? TJSONKind::True
                                      : (text == "false" ? TJSONKind::False : TJSONKind::Null);
            return true;
        }
        if (text.front() == '"') {
            std::string_view s;
            const char* after = nullptr;
            if (!String(text.data() + 1, s, after) || after != text.data() + text.size())
                return false;
            out = Text(TJSONKind::String, s);
            return true;
        }
        if (!IsNumberText(text)) return false;
        out = Text(TJSONKind::Number, text);
        return true;
    }

private:
    static TRaw Text(TJSONKind kind, std::string_view text) noexcept {
        return TRaw{text.data(), static_cast<std::uint32_t>(text.size()), kind};
    }

    bool Object(od::value& v, TRaw& out, unsigned depth, bool onPath) {
        if (depth > FRules.MaxDepth) return false;
        od::object object;
        if (v.get_object().get(object) != simdjson::SUCCESS) return false;
        const std::size_t first = FSlots.size();
        // The path's step is the first member of its name (or the first member, for "").
        const std::string* step =
            onPath && FPath != nullptr && depth <= FPath->size() ? &(*FPath)[depth - 1] : nullptr;
        bool stepTaken = false;
        for (auto member : object) {
            // Read in place: a copy of the field out of its result costs a store-forwarding
            // stall per member.
            if (member.error() != simdjson::SUCCESS) return false;
            od::field&& field = std::move(member).value_unsafe();
            std::string_view name;
            const char* after = nullptr;
            if (!String(field.key().raw(), name, after)) return false;
            const bool isStep = step != nullptr && !stepTaken &&
                                (step->empty() ? FSlots.size() == first : name == *step);
            stepTaken = stepTaken || isStep;
            if (isStep && depth == 1) FBefore = {first, FSlots.size()};
            TRaw value;
            if (!Value(field.value(), value, depth, isStep)) return false;
            if (!FCheckOnly) FSlots.push_back(TSlot{name, value});
        }
        if (FCheckOnly) return true;
        const std::size_t count = FSlots.size() - first;
        auto* pairs = static_cast<TJSONPair*>(FArena->Allocate(sizeof(TJSONPair) * count));
        for (std::size_t i = 0; i < count; ++i) {
            const TSlot& slot = FSlots[first + i];
            Detail::TNodeAccess::PlacePair(&pairs[i], slot.Name, slot.Raw, FArena);
        }
        FSlots.resize(first);
        out = TRaw{pairs, static_cast<std::uint32_t>(count), TJSONKind::Object};
        return true;
    }

    bool Array(od::value& v, TRaw& out, unsigned depth) {
        if (depth > FRules.MaxDepth) return false;
        od::array array;
        if (v.get_array().get(array) != simdjson::SUCCESS) return false;
        const std::size_t first = FSlots.size();
        for (auto element : array) {
            if (element.error() != simdjson::SUCCESS) return false;
            od::value&& item = std::move(element).value_unsafe();
            TRaw value;
            if (!Value(item, value, depth)) return false;
            if (!FCheckOnly) FSlots.push_back(TSlot{{}, value});
        }
        if (FCheckOnly) return true;
        const std::size_t count = FSlots.size() - first;
        auto* items = static_cast<TJSONValue*>(FArena->Allocate(sizeof(TJSONValue) * count));
        for (std::size_t i = 0; i < count; ++i)
            Detail::TNodeAccess::Place(&items[i], FSlots[first + i].Raw, FArena);
        FSlots.resize(first);
        out = TRaw{items, static_cast<std::uint32_t>(count), TJSONKind::Array};
        return true;
    }

    // An array checked element by element but not built; the document keeps an empty array,
    // `FSpans` the elements' texts.
    bool DeferArray(od::value& v, TRaw& out, unsigned depth) {
        if (depth > FRules.MaxDepth) return false;
        od::array array;
        if (v.get_array().get(array) != simdjson::SUCCESS) return false;
        std::vector<const char*> starts;
        for (auto element : array) {
            if (element.error() != simdjson::SUCCESS) return false;
            od::value&& item = std::move(element).value_unsafe();
            const char* start = nullptr;
            if (item.current_location().get(start) != simdjson::SUCCESS) return false;
            TRaw value;
            FCheckOnly = true;
            const bool ok = Value(item, value, depth);
            FCheckOnly = false;
            if (!ok) return false;
            starts.push_back(start);
        }
        // An element ends where the blanks and the comma before the next one begin; the last
        // one where its own text ends.
        FSpans->clear();
        FSpans->reserve(starts.size());
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const char* end = i + 1 < starts.size() ? starts[i + 1] : EndOfValue(starts[i]);
            if (i + 1 < starts.size()) {
                do --end;
                while (IsBlank(*end));
                if (*end != ',') return false;
                do --end;
                while (IsBlank(*end));
                ++end;
            }
            FSpans->push_back(
                TJSONDeferredArray::TSpan{static_cast<std::uint32_t>(starts[i] - FText),
                                          static_cast<std::uint32_t>(end - starts[i])});
        }
        FDeferred = true;
        out = TRaw{FArena->Allocate(0), 0, TJSONKind::Array};
        return true;
    }

    // An array whose elements are built one at a time in a scratch region, handed to the sink
    // and forgotten; the document keeps an empty array.
    bool VisitArray(od::value& v, TRaw& out, unsigned depth) {
        if (depth > FRules.MaxDepth) return false;
        od::array array;
        if (v.get_array().get(array) != simdjson::SUCCESS) return false;
        TJSONArena scratch(kScratchBytes);
        using Detail::TNodeAccess;
        {
            const std::size_t count = FBefore.second - FBefore.first;
            auto* pairs = static_cast<TJSONPair*>(scratch.Allocate(sizeof(TJSONPair) * count));
            for (std::size_t i = 0; i < count; ++i) {
                const TSlot& slot = FSlots[FBefore.first + i];
                TNodeAccess::PlacePair(&pairs[i], slot.Name, slot.Raw, FArena);
            }
            const TJSONValue* before = TNodeAccess::Place(
                scratch.Allocate(sizeof(TJSONValue)),
                TRaw{pairs, static_cast<std::uint32_t>(count), TJSONKind::Object}, FArena);
            FSink->Begin(*AsObject(before), FTextBytes);
        }
        scratch.Rewind();
        TJSONArena* const document = FArena;
        bool calling = true;
        for (auto element : array) {
            if (element.error() != simdjson::SUCCESS) return false;
            od::value&& item = std::move(element).value_unsafe();
            TRaw value;
            // Once the sink wants no more, the rest is checked without being built.
            FArena = &scratch;
            FCheckOnly = !calling;
            const bool ok = Value(item, value, depth);
            FArena = document;
            FCheckOnly = false;
            if (!ok) return false;
            if (calling)
                calling = FSink->Element(
                    *TNodeAccess::Place(scratch.Allocate(sizeof(TJSONValue)), value, &scratch));
            scratch.Rewind();
        }
        FDeferred = true;
        out = TRaw{FArena->Allocate(0), 0, TJSONKind::Array};
        return true;
    }

    // Past the end of the (valid) value that starts at `p`.
    const char* EndOfValue(const char* p) const noexcept {
        if (*p == '"') {
            ++p;
            while (*p != '"') p += (*p == '\\') ? 2 : 1;
            return p + 1;
        }
        if (*p != '{' && *p != '[') {
            while (p < FEnd && !IsBlank(*p) && *p != ',' && *p != ']' && *p != '}') ++p;
            return p;
        }
        unsigned open = 0;
        for (;; ++p) {
            if (*p == '"') {
                ++p;
                while (*p != '"') p += (*p == '\\') ? 2 : 1;
            } else if (*p == '{' || *p == '[') {
                ++open;
            } else if ((*p == '}' || *p == ']') && --open == 0) {
                return p + 1;
            }
        }
    }

    // The slow path of String: `q` is the first backslash. The unescaped text is never longer
    // than the escaped one.
    bool Unescape(const char* p, const char* q, std::string_view& out, const char*& after) {
        const char* end = q;
        while (end < FEnd && *end != '"') {
            if (static_cast<unsigned char>(*end) < 0x20) return false;
            end += (*end == '\\') ? 2 : 1;
        }
        if (end >= FEnd) return false;
        const auto room = static_cast<std::size_t>(end - p);
        if (FCheckOnly && FCheckBuffer.size() < room) FCheckBuffer.resize(room);
        char* buffer =
            FCheckOnly ? FCheckBuffer.data() : static_cast<char*>(FArena->Allocate(room));
        std::memcpy(buffer, p, static_cast<std::size_t>(q - p));
        char* w = buffer + (q - p);
        while (q < end) {
            if (*q != '\\') {
                *w++ = *q++;
                continue;
            }
            const char e = q[1];
            q += 2;
            switch (e) {
                case '"': *w++ = '"'; break;
                case '\\': *w++ = '\\'; break;
                case '/': *w++ = '/'; break;
                case 'b': *w++ = '\b'; break;
                case 'f': *w++ = '\f'; break;
                case 'n': *w++ = '\n'; break;
                case 'r': *w++ = '\r'; break;
                case 't': *w++ = '\t'; break;
                case 'u': {
                    unsigned unit = 0;
                    if (!ReadHex4(q, end, unit)) return false;
                    q += 4;
                    char32_t cp = unit;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        unsigned low = 0;
                        if (end - q >= 6 && q[0] == '\\' && q[1] == 'u' &&
                            ReadHex4(q + 2, end, low) && low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                            q += 6;
                        } else {
                            if (!FRules.LoneSurrogates) return false;
                            cp = 0xFFFD;  // a high surrogate without its low half
                        }
                    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        if (!FRules.LoneSurrogates) return false;
                        cp = 0xFFFD;  // a low surrogate on its own
                    }
                    w = Put(w, cp);
                    break;
                }
                default: return false;
            }
        }
        out = {buffer, static_cast<std::size_t>(w - buffer)};
        after = end + 1;
        return true;
    }

    static char* Put(char* w, char32_t cp) noexcept {
        if (cp < 0x80) {
            *w++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *w++ = static_cast<char>(0xC0 | (cp >> 6));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *w++ = static_cast<char>(0xE0 | (cp >> 12));
            *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *w++ = static_cast<char>(0xF0 | (cp >> 18));
            *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
        return w;
    }

    TJSONArena* FArena;
    std::vector<TSlot>& FSlots;
    const char* FEnd;
    const TJSONParseRules& FRules;
    const std::vector<std::string>* FPath = nullptr;
    const char* FText = nullptr;
    std::size_t FTextBytes = 0;
    std::vector<TJSONDeferredArray::TSpan>* FSpans = nullptr;
    TJSONElementSink* FSink = nullptr;
    // The root's members before the path's first step: slots [first, second).
    std::pair<std::size_t, std::size_t> FBefore{0, 0};
    bool FDeferred = false;    // the path led to an array, now deferred or visited
    bool FCheckOnly = false;   // checking a deferred element: nothing is built
    std::string FCheckBuffer;  // where a checked string is unescaped
};

// Parses `size` bytes at `text`, followed by at least kPadding readable bytes, into a document
// whose arena is `arena` (which already keeps the text alive).
std::unique_ptr<TJSONValue> Parse(const char* text, std::size_t size,
                                  std::unique_ptr<TJSONArena> arena,
                                  const TJSONParseRules& rules = {}, TAtPath* at = nullptr) {
    if (size > UINT32_MAX) return nullptr;
    std::string_view trimmed(text, size);
    while (!trimmed.empty() && IsBlank(trimmed.front())) trimmed.remove_prefix(1);
    while (!trimmed.empty() && IsBlank(trimmed.back())) trimmed.remove_suffix(1);
    if (trimmed.empty()) return nullptr;

    TThreadParser& thread = ThreadParser();
    thread.Slots.clear();
    TBuilder builder(*arena, thread.Slots, text + size, rules);
    if (at) builder.AtPath(*at, text, size);
    TRaw root;
    bool ok = false;
    if (trimmed.front() != '{' && trimmed.front() != '[') {
        ok = simdjson::validate_utf8(trimmed.data(), trimmed.size()) &&
             builder.Scalar(trimmed, root);
    } else {
        od::document document;
        const simdjson::padded_string_view padded(text, size, size + TJSONSource::kPadding);
        if (thread.Parser.iterate(padded).get(document) == simdjson::SUCCESS) {
            od::value value;
            const char* rest = nullptr;
            // Past the value there must be nothing but blanks: no location is left to give.
            ok = document.get_value().get(value) == simdjson::SUCCESS &&
                 builder.Value(value, root, 0, at != nullptr) &&
                 document.current_location().get(rest) == simdjson::OUT_OF_BOUNDS;
        }
        if (thread.Parser.capacity() > kKeepParserCapacity) thread.Parser = od::parser();
    }
    if (thread.Slots.capacity() > kKeepSlots) std::vector<TSlot>().swap(thread.Slots);
    if (!ok) return nullptr;
    if (at) at->Found = builder.Deferred();
    return Detail::TNodeAccess::NewHead(root, std::move(arena));
}

// Room for the values of a text of `size` bytes: a member takes about twice its text.
std::size_t ExpectedArena(std::size_t size) { return size * 3 + 4096; }

// Parses a copy of `text` made inside the document's arena.
std::unique_ptr<TJSONValue> ParseCopy(std::string_view text, const TJSONParseRules& rules = {}) {
    auto arena = std::make_unique<TJSONArena>(ExpectedArena(text.size()) + text.size());
    char* copy = static_cast<char*>(arena->Allocate(text.size() + TJSONSource::kPadding));
    std::memcpy(copy, text.data(), text.size());
    std::memset(copy + text.size(), ' ', TJSONSource::kPadding);
    return Parse(copy, text.size(), std::move(arena), rules);
}

}  // namespace

std::unique_ptr<TJSONValue> ParseJSONValue(std::string_view utf8) { return ParseCopy(utf8); }

std::unique_ptr<TJSONValue> ParseJSONValue(std::string_view utf8, TJSONParseError& error,
                                           const TJSONParseRules& rules) {
    std::unique_ptr<TJSONValue> value = ParseCopy(utf8, rules);
    if (!value && !FindParseError(utf8, error, rules))
        error = TJSONParseError{0, "the text is not a JSON value"};
    return value;
}

std::unique_ptr<TJSONValue> ParseFolded(std::string_view text) {
    if (Text::IsAscii(text)) return ParseCopy(text);
    return ParseCopy(Text::FoldToAscii(text));
}

std::unique_ptr<TJSONValue> ParseFoldedDeferring(const TJSONSource& source,
                                                 const std::vector<std::string>& path,
                                                 TJSONDeferredArray& deferred, bool& wasDeferred) {
    wasDeferred = false;
    deferred.FSpans.clear();
    deferred.FText = source.IsAscii() ? source : TJSONSource(Text::FoldToAscii(source.Text()));
    const std::string& text = deferred.FText.Text();
    auto arena = std::make_unique<TJSONArena>(kEnvelopeBytes);
    arena->Keep(deferred.FText.Shared());
    TAtPath at{&path, &deferred.FSpans};
    auto document = Parse(text.data(), text.size(), std::move(arena), {}, &at);
    wasDeferred = document && at.Found;
    if (!wasDeferred) deferred.FSpans.clear();
    return document;
}

std::unique_ptr<TJSONValue> TJSONDeferredArray::Parse(std::size_t index) const {
    const TSpan span = FSpans[Sys::CheckedIndex("Deferred JSON array", index, FSpans.size())];
    auto arena = std::make_unique<TJSONArena>(std::size_t{span.Length} * 3);
    arena->Keep(FText.Shared());
    // The element is followed by the rest of the text and its padding.
    return Json::Parse(FText.Text().data() + span.Offset, span.Length, std::move(arena));
}

std::unique_ptr<TJSONValue> ParseFolded(const TJSONSource& source) {
    const std::string& text = source.Text();
    if (!source.IsAscii()) return ParseCopy(Text::FoldToAscii(text));
    auto arena = std::make_unique<TJSONArena>(ExpectedArena(text.size()));
    arena->Keep(source.Shared());
    return Parse(text.data(), text.size(), std::move(arena));
}

std::unique_ptr<TJSONValue> ParseFoldedVisiting(const TJSONSource& source,
                                                const std::vector<std::string>& path,
                                                TJSONElementSink& sink, bool& visited) {
    const TJSONSource text =
        source.IsAscii() ? source : TJSONSource(Text::FoldToAscii(source.Text()));
    auto arena = std::make_unique<TJSONArena>(kEnvelopeBytes);
    arena->Keep(text.Shared());
    TAtPath at{&path, nullptr, &sink};
    auto document = Parse(text.Text().data(), text.Text().size(), std::move(arena), {}, &at);
    visited = document && at.Found;
    return document;
}

}  // namespace Json
