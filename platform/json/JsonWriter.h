#pragma once
// The compact writer's string escapes, and a writer of JSON text straight from events for
// replies built without a value tree. Both write 7-bit ASCII.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Json {

// What a byte that is no part of well-formed UTF-8 becomes. The value writer follows
// TJSONValue::ToJSON() ('?'); a service that must not lose the fact that a character was there
// writes the replacement character instead.
enum class TMalformedUtf8 { Question, Replacement };

// Appends `utf8` as a JSON string literal with the escapes of TJSONValue::ToJSON(): \" \\ \/
// \b \t \n \f \r, every other character below 32 or above 127 as \u with upper-case hex.
void WriteString(std::string& out, std::string_view utf8,
                 TMalformedUtf8 malformed = TMalformedUtf8::Question);

// Compact JSON written as it is told, with the separators in their places; the caller keeps
// the nesting balanced.
class TJSONWriter {
public:
    explicit TJSONWriter(TMalformedUtf8 malformed = TMalformedUtf8::Question)
        : FMalformed(malformed) {}

    TJSONWriter& BeginObject();
    TJSONWriter& EndObject();
    TJSONWriter& BeginArray();
    TJSONWriter& EndArray();
    TJSONWriter& Key(std::string_view name);
    TJSONWriter& String(std::string_view utf8);
    TJSONWriter& Int(std::int64_t value);
    TJSONWriter& Bool(bool value);
    // A number already written as JSON text (prices keep their two decimals this way).
    TJSONWriter& RawNumber(std::string_view text);

    const std::string& Text() const noexcept { return FOut; }
    std::string Take() { return std::move(FOut); }

private:
    void Separate();

    TMalformedUtf8 FMalformed;
    std::string FOut;
    std::vector<bool> FHasItem;  // one entry per open object or array
    bool FAfterKey = false;
};

}  // namespace Json
