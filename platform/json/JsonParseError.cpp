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
constexpr std::size_t kUnitEscapeSize = 2 + EscapeHexDigits;  // "\\u" and the digits
constexpr unsigned kHighFirst = 0xD800;  // UTF-16 surrogate halves: high, then low
constexpr unsigned kLowFirst = 0xDC00;
constexpr unsigned kLowLast = 0xDFFF;

class TErrorFinder {
public:
    TErrorFinder(std::string_view text, const TJSONParseRules& rules)
        : FText(text), FRules(rules) {}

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
            if (FOpen.size() == FRules.MaxDepth)
                return Fail(FPos, "objects and arrays nest deeper than " +
                                      std::to_string(FRules.MaxDepth) + " levels");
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
                const std::size_t at = FPos;
                if (const char* fault = Escape()) return Fail(at, fault);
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

    // Past the escape at FPos (a backslash), or what is wrong with it. A surrogate pair is
    // passed whole; a half without its other half passes only when the rules let it stand for
    // U+FFFD.
    const char* Escape() {
        constexpr const char* kInvalid = "invalid escape";
        if (FPos + 1 >= FText.size()) return kInvalid;
        const char e = FText[FPos + 1];
        if (e == 'u') {
            unsigned unit = 0;
            if (!UnitEscape(FPos, unit)) return kInvalid;
            FPos += kUnitEscapeSize;
            if (unit < kHighFirst || unit > kLowLast) return nullptr;
            unsigned low = 0;
            if (unit < kLowFirst && UnitEscape(FPos, low) && low >= kLowFirst && low <= kLowLast) {
                FPos += kUnitEscapeSize;
                return nullptr;
            }
            return FRules.LoneSurrogates ? nullptr : "a lone surrogate escape";
        }
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return kInvalid;
        FPos += 2;
        return nullptr;
    }

    // "\\u" and four hex digits at `at`; `unit` receives their value.
    bool UnitEscape(std::size_t at, unsigned& unit) const noexcept {
        if (at + 2 + EscapeHexDigits > FText.size() || FText[at] != '\\' || FText[at + 1] != 'u')
            return false;
        unit = 0;
        for (std::size_t i = 0; i < EscapeHexDigits; ++i) {
            const char c = FText[at + 2 + i];
            if (!IsHex(c)) return false;
            unit = unit * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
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
    const TJSONParseRules& FRules;
    std::size_t FPos = 0;
    std::vector<char> FOpen;  // the open objects ('{') and arrays ('['), innermost last
    TJSONParseError FError;
};

}  // namespace

bool FindParseError(std::string_view utf8, TJSONParseError& error, const TJSONParseRules& rules) {
    if (utf8.size() > UINT32_MAX) {
        error = TJSONParseError{0, "the text is larger than 4 GiB"};
        return true;
    }
    return TErrorFinder(utf8, rules).Find(error);
}

}  // namespace Json
