#pragma once
// Compact JSON writer whose output is 7-bit ASCII: the escapes the client's own writer uses
// (\" \\ \/ \b \t \n \f \r, every other character below 32 or above 127 as \u with upper-case hex).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Mirdeva {

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view name);
    JsonWriter& String(std::string_view utf8);
    JsonWriter& Int(std::int64_t value);
    JsonWriter& Bool(bool value);
    // A number already written as JSON text (prices keep their two decimals this way).
    JsonWriter& RawNumber(std::string_view text);

    const std::string& Text() const noexcept { return FOut; }
    std::string Take() { return std::move(FOut); }

private:
    void Separate();

    std::string FOut;
    std::vector<bool> FHasItem;  // one entry per open object or array
    bool FAfterKey = false;
};

// Appends the escaped body of a JSON string (without quotes) for UTF-8 text; a malformed
// byte becomes U+FFFD.
void AppendEscaped(std::string& out, std::string_view utf8);

// True when the text is well-formed UTF-8; Count receives its number of code points.
bool ValidUtf8(std::string_view text, std::size_t* count = nullptr);

}  // namespace Mirdeva
