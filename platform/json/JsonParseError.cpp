// Where a text stops being JSON. The parser itself only says yes or no, at full speed; a text it
// refuses is walked once more, by the same rules, to find the first character at fault. The walk
// keeps its open objects and arrays on a stack of its own, so that deep nesting cannot exhaust
// the call stack.
#include <cstdint>
#include <string>
#include <vector>

#include "json/JsonNumber.h"
#include "json/JsonParse.h"
#include "text/Utf8.h"

namespace Json {

namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsHex(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool InNumber(char c) noexcept {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

constexpr std::size_t EscapeHexDigits = 4;

class TErrorFinder {
public:
    explicit TErrorFinder(std::string_view text) : FText(text) {}

    // The first fault, or false when the text is one JSON value.
    bool Find(TJSONParseError& error) {
        if (!Walk()) {
            error = FError;
            return true;
        }
        return false;
    }

private:
    enum class TExpect { Value, Name, After };

    bool Walk() {
        SkipBlanks();
        if (AtEnd()) return Fail(FPos, "the text is empty");
        TExpect expect = TExpect::Value;
        for (;;) {
            SkipBlanks();
            switch (expect) {
                case TExpect::Value:
                    if (!Value(expect)) return false;
                    break;
                case TExpect::Name:
                    if (AtEnd()) return Fail(FPos, "the text ends where a member name is expected");
                    if (FText[FPos] != '"') return Fail(FPos, "a member name is expected");
                    if (!String()) return false;
                    SkipBlanks();
                    if (AtEnd() || FText[FPos] != ':') return Fail(FPos, "missing colon");
                    ++FPos;
                    expect = TExpect::Value;
                    break;
                case TExpect::After:
                    if (FOpen.empty()) return AtEnd() || Fail(FPos, "text after the value");
                    if (AtEnd())
                        return Fail(FPos, FOpen.back() == '{' ? "unterminated object"
                                                              : "unterminated array");
                    if (FText[FPos] == ',') {
                        ++FPos;
                        expect = FOpen.back() == '{' ? TExpect::Name : TExpect::Value;
                    } else if (FText[FPos] == Closer(FOpen.back())) {
                        ++FPos;
                        FOpen.pop_back();
                    } else {
                        return Fail(FPos, "missing comma");
                    }
                    break;
            }
        }
    }

    // One value, or the opening of a container (after which `expect` says what comes next).
    bool Value(TExpect& expect) {
        if (AtEnd()) return Fail(FPos, "the text ends where a value is expected");
        const char c = FText[FPos];
        if (c == '{' || c == '[') {
            if (FOpen.size() == MaxDepth)
                return Fail(FPos, "objects and arrays nest deeper than " +
                                      std::to_string(MaxDepth) + " levels");
            FOpen.push_back(c);
            ++FPos;
            SkipBlanks();
            if (!AtEnd() && FText[FPos] == Closer(c)) {
                ++FPos;
                FOpen.pop_back();
                expect = TExpect::After;
            } else {
                expect = c == '{' ? TExpect::Name : TExpect::Value;
            }
            return true;
        }
        expect = TExpect::After;
        if (c == '"') return String();
        if (c == '-' || (c >= '0' && c <= '9')) return Number();
        for (const std::string_view literal : {"true", "false", "null"}) {
            if (FText.substr(FPos, literal.size()) == literal) {
                FPos += literal.size();
                return true;
            }
        }
        return Fail(FPos, "a value is expected");
    }

    bool Number() {
        const std::size_t start = FPos;
        while (!AtEnd() && InNumber(FText[FPos])) ++FPos;
        return IsNumberText(FText.substr(start, FPos - start)) || Fail(start, "invalid number");
    }

    bool String() {
        const std::size_t start = FPos++;
        while (!AtEnd()) {
            const char c = FText[FPos];
            if (c == '"') {
                ++FPos;
                return true;
            }
            if (c == '\\') {
                if (!Escape()) return Fail(FPos, "invalid escape");
            } else if (static_cast<unsigned char>(c) < 0x20) {
                return Fail(FPos, "control character in a string");
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                std::size_t next = FPos;
                char32_t cp = 0;
                if (!Text::DecodeUtf8(FText, next, cp)) return Fail(FPos, "invalid UTF-8");
                FPos = next;
            } else {
                ++FPos;
            }
        }
        return Fail(start, "unterminated string");
    }

    // Past the escape at FPos (a backslash), when it is one.
    bool Escape() {
        if (FPos + 1 >= FText.size()) return false;
        const char e = FText[FPos + 1];
        if (e == 'u') {
            if (FText.size() - FPos - 2 < EscapeHexDigits) return false;
            for (std::size_t i = 0; i < EscapeHexDigits; ++i)
                if (!IsHex(FText[FPos + 2 + i])) return false;
            FPos += 2 + EscapeHexDigits;
            return true;
        }
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return false;
        FPos += 2;
        return true;
    }

    static char Closer(char open) noexcept { return open == '{' ? '}' : ']'; }
    bool AtEnd() const noexcept { return FPos >= FText.size(); }
    void SkipBlanks() noexcept {
        while (!AtEnd() && IsBlank(FText[FPos])) ++FPos;
    }
    bool Fail(std::size_t offset, std::string reason) {
        FError = TJSONParseError{offset, std::move(reason)};
        return false;
    }

    std::string_view FText;
    std::size_t FPos = 0;
    std::vector<char> FOpen;  // the open objects ('{') and arrays ('['), innermost last
    TJSONParseError FError;
};

}  // namespace

bool FindParseError(std::string_view utf8, TJSONParseError& error) {
    if (utf8.size() > UINT32_MAX) {
        error = TJSONParseError{0, "the text is larger than 4 GiB"};
        return true;
    }
    return TErrorFinder(utf8).Find(error);
}

std::unique_ptr<TJSONValue> ParseJSONValue(std::string_view utf8, TJSONParseError& error) {
    std::unique_ptr<TJSONValue> value = ParseJSONValue(utf8);
    if (!value && !FindParseError(utf8, error))
        error = TJSONParseError{0, "the text is not a JSON value"};
    return value;
}

}  // namespace Json
