#include "text/Text.h"

#include "text/Charset.h"
#include "text/Ean13.h"
#include "text/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

constexpr auto Decoded = Text::TDecodeResult::Decoded;

// A row of input and expected output; edge names the rule it probes and is printed by SCOPED_TRACE
// when the row fails.
struct Case {
    const char* input;
    const char* expected;
    const char* edge;
};

TEST(FoldToAscii, OneByteForEachCharacter) {
    const Case cases[] = {
        {"plain ASCII \\u00E7 {}", "plain ASCII \\u00E7 {}", "ASCII and escapes pass unchanged"},
        {"\xC3\xA7 \xC3\xA3 \xC3\xA9 \xC3\x93", "c a e O", "Latin letters lose their diacritic"},
        {"Jo\xC3\xA3o Concei\xC3\xA7\xC3\xA3o", "Joao Conceicao", "mixed text"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??", "no fit: one '?' per character, not per byte"},
        {"\xF0\x9F\x98\x80!", "?!", "a character beyond the BMP is still one '?'"},
        {"\xFF"
         "a\xC3",
         "?a?", "malformed and truncated bytes fold to '?' each"},
        {"\xE2\x82"
         "A",
         "??A", "a cut three-byte sequence gives one '?' per byte"},
        {"\xC0\xAF", "??", "an overlong form is malformed"},
        {"\xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\x93", "\"x\" -", "typographic quotes and dashes"},
        {"\xC2\xA0\xC2\xB2", " 2", "compatibility forms: no-break space, superscript two"},
        {"\xC3\x98\xC3\x9F", "O?", "best fit without decomposition; no single-letter fit"},
        {"e\xCC\x81", "e?", "a lone combining mark is a character without a fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        EXPECT_EQ(Text::FoldToAscii(c.input), c.expected);
    }
}

TEST(Ansi, Windows1252BothWays) {
    const std::string utf8 = "a\xC3\xA7\xC3\xA3\xE2\x82\xAC\xC3\x89";  // a ç ã € É
    const std::string ansi = Text::Utf8ToAnsi(utf8);
    EXPECT_EQ(ansi, "a\xE7\xE3\x80\xC9");
    EXPECT_EQ(Text::AnsiToUtf8(ansi), utf8);
    // No 1252 form and no fit (日), and malformed UTF-8, become '?'; what else the platforms
    // fit or keep is in the platform's own test.
    EXPECT_EQ(Text::Utf8ToAnsi("y\xE6\x97\xA5z\xFF"), "y?z?");
    EXPECT_EQ(Text::Utf8ToAnsi(""), "");
    // Composed first: a letter and its combining accent are the one 1252 character.
    EXPECT_EQ(Text::Utf8ToAnsi("A\xCC\x81gua c\xCC\xA7"
                               "a\xCC\x83o"),
              "\xC1gua \xE7\xE3o");
    // C1 controls are no character; the separators among them part words.
    EXPECT_EQ(Text::Utf8ToAnsi("a\xC2\x85"
                               "b\xC2\x9B"
                               "c\xE2\x80\xA8"
                               "d"),
              "a bc d");
    // Long text exercises the output growing.
    const std::string many(10000, '\x80');
    EXPECT_EQ(Text::AnsiToUtf8(many).size(), 30000u);
}

TEST(Text, PrintableTextPartsWordsAndDropsControls) {
    const std::pair<std::string, std::string> cases[] = {
        {"PARAFUSO\tSEXTAVADO", "PARAFUSO SEXTAVADO"},
        {"linha\r\num\ndois\rtr\x0B"
         "es\x0C"
         "fim",
         "linha um dois tr es fim"},
        {std::string("n\0u\x07l\x1B[1m\x7F", 10) + "o", "nul[1mo"},
        {"a\xC2\x9B"
         "b\xC2\x85"
         "c",
         "ab c"},
        {"A\xCC\x81gua \xE2\x82\xAC", "A\xCC\x81gua \xE2\x82\xAC"},  // characters stay
    };
    for (const auto& [input, printable] : cases) EXPECT_EQ(Text::PrintableText(input), printable);
}

// The conversion agrees with the system's converter on every byte, both ways. A byte 1252 leaves
// undefined comes back as '?' (by table) or as the C1 control the system gives it, which has no
// way back: C1 controls are no character for the conversion to ANSI.
TEST(Ansi, TableMatchesTheSystemConverter) {
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        std::string viaIconv;
        ASSERT_EQ(Text::DecodeCharset(byte, "WINDOWS-1252", viaIconv), Decoded);
        EXPECT_EQ(Text::AnsiToUtf8(byte), viaIconv);
        EXPECT_EQ(Text::AnsiAsUtf8Size(byte), viaIconv.size());
        const bool control = viaIconv.size() == 2 && viaIconv[0] == '\xC2' &&
                             static_cast<unsigned char>(viaIconv[1]) < 0xA0;
        if (viaIconv != "?" && !control) {
            EXPECT_EQ(Text::Utf8ToAnsi(viaIconv), byte);
        }
    }
}

TEST(Charset, AnyCharsetTheSystemKnows) {
    std::string out;
    ASSERT_EQ(Text::DecodeCharset("\x8A\x96\x80", "cp1252", out), Decoded);
    EXPECT_EQ(out, "Š–€");
    ASSERT_EQ(Text::DecodeCharset(std::string("\xE7\x00", 2), "UTF-16LE", out), Decoded);
    EXPECT_EQ(out, "ç");
    ASSERT_EQ(Text::DecodeCharset("\xA4", "ISO-8859-15", out), Decoded);
    EXPECT_EQ(out, "€");
    out = "kept";
    EXPECT_EQ(Text::DecodeCharset("x", "no-such-charset", out),
              Text::TDecodeResult::UnknownCharset);
    EXPECT_EQ(out, "kept");
}

// Sets that write one byte as several in UTF-8 decode up to the bound exactly and no further,
// across the pieces the conversion works in; a refused text leaves the output as it was.
TEST(Charset, TextIsBoundedAfterDecoding) {
    constexpr std::size_t kBytes = 50000;  // several of the conversion's pieces
    const struct {
        const char* charset;
        char byte;
        std::size_t bytesEach;  // input bytes of one character
        std::string each;       // its UTF-8
        bool iconvOnly;         // a set Windows has no code page for
    } rows[] = {
        {"CP437", '\xB0', 1, "\u2591", false},                   // a box-drawing shade: three bytes
        {"TSCII", '\x82', 1, "\u0BB8\u0BCD\u0BB0\u0BC0", true},  // a syllable of four letters
        {"UTF-16LE", '\x41', 2, "\u4141", false},                // fewer bytes out than in
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.charset);
        std::string probe;
        if (row.iconvOnly &&
            Text::DecodeCharset("", row.charset, probe) == Text::TDecodeResult::UnknownCharset)
            continue;  // this build's converter has no such set
        const std::string input(kBytes, row.byte);
        std::string expected;
        for (std::size_t i = 0; i < kBytes / row.bytesEach; ++i) expected += row.each;
        std::string out;
        ASSERT_EQ(Text::DecodeCharset(input, row.charset, out, expected.size()), Decoded);
        ASSERT_EQ(out.size(), expected.size());
        EXPECT_TRUE(out == expected);
        EXPECT_LE(out.capacity(), expected.size() + 1);
        out = "kept";
        EXPECT_EQ(Text::DecodeCharset(input, row.charset, out, expected.size() - 1),
                  Text::TDecodeResult::TooLarge);
        EXPECT_EQ(out, "kept");
    }
}

TEST(Utf16, ConvertsAndReplacesMalformedInput) {
    // U+1F600 needs a surrogate pair: less 10000 it is F600, whose upper ten bits give D800 + 3D =
    // D83D and lower ten DC00 + 200 = DE00.
    EXPECT_EQ(Text::Utf8ToUtf16("a\xC3\xA7\xF0\x9F\x98\x80"),
              (std::u16string{u'a', 0x00E7, 0xD83D, 0xDE00}));
    EXPECT_EQ(Text::Utf16ToUtf8(std::u16string{u'a', 0x00E7, 0xD83D, 0xDE00}),
              "a\xC3\xA7\xF0\x9F\x98\x80");
    EXPECT_EQ(Text::Utf8ToUtf16("\xFF"
                                "b"),
              (std::u16string{0xFFFD, u'b'}));
    // A low surrogate with no high one before it, and a high one at the end of the text, each
    // become U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(Text::Utf16ToUtf8(std::u16string{0xDC00, u'b', 0xD800}),
              "\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(Utf8, ValidTextAndItsCodePoints) {
    const struct {
        const char* text;
        bool valid;
        size_t codePoints;
        const char* edge;
    } cases[] = {
        {"", true, 0, "empty"},
        {"a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80", true, 4, "one to four bytes each"},
        {"\xC3", false, 0, "a cut sequence"},
        {"\xC0\x80", false, 0, "an overlong form"},
        {"\xED\xA0\x80", false, 0, "an encoded surrogate"},
        {"\xF4\x90\x80\x80", false, 0, "beyond U+10FFFF"},
        {"ok\x80", false, 0, "a stray continuation byte at the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        size_t count = 99;
        EXPECT_EQ(Text::ValidUtf8(c.text, &count), c.valid);
        if (c.valid) {
            EXPECT_EQ(count, c.codePoints);
        }
    }
}

TEST(CaseRules, OnlyAsciiLettersChange) {
    EXPECT_EQ(Text::LowerAscii("\xC3\x81GUA"), "\xC3\x81gua");  // ÁGUA -> Água
    EXPECT_EQ(Text::UpperAscii("\xC3\xA1gua 1"), "\xC3\xA1GUA 1");
    EXPECT_TRUE(Text::SameTextAscii("Produtos", "pRODUTOS"));
    EXPECT_FALSE(Text::SameTextAscii("\xC3\x81", "\xC3\xA1"));  // Á and á differ: not ASCII
    EXPECT_FALSE(Text::SameTextAscii("abc", "ab"));

    // The first byte is raised and the rest lowered, ASCII letters only, so a leading É keeps both
    // its bytes while TICA still becomes tica.
    const Case capitalize[] = {
        {"produtos", "Produtos", "lower case"},
        {"PRODUTOS", "Produtos", "upper case"},
        {"", "", "empty"},
        {"1ABC", "1abc", "first character not a letter"},
        {"\xC3\x89TICA", "\xC3\x89tica", "first character outside ASCII stays"},
    };
    for (const Case& c : capitalize) {
        SCOPED_TRACE(c.edge);
        EXPECT_EQ(Text::CapitalizeAscii(c.input), c.expected);
    }
}

TEST(TrimAndReplace, Rules) {
    // Control characters such as 01 are trimmed like blanks; the blank between x and y stays.
    EXPECT_EQ(Text::Trim(" \t\r\n x y \x01"), "x y");
    EXPECT_TRUE(Text::IsBlank(" \r\n\t"));
    EXPECT_TRUE(Text::IsBlank(""));
    EXPECT_FALSE(Text::IsBlank(" a "));
    EXPECT_EQ(Text::ReplaceAllIgnoreCase("a:DB/:db", ":db", "loja"), "aloja/loja");
    EXPECT_EQ(Text::ReplaceAllIgnoreCase("aaa", "aa", "a"),
              "aa");  // replaced text not searched again
    // An empty search text matches nothing and returns the input as it was.
    EXPECT_EQ(Text::ReplaceAllIgnoreCase("abc", "", "x"), "abc");
    EXPECT_EQ(Text::ReplaceAllIgnoreCase("x", "x", ""), "");
}

// The whole text must be one decimal number with at most one sign: blanks, fractions, exponents
// and hex prefixes are refused, as is a value outside 32 bits.
TEST(Numbers, IntegerText) {
    struct IntCase {
        const char* text;
        bool ok;
        int32_t value;
    };
    const IntCase cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"+7", true, 7},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0},  // one past the range
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+-5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"12.50", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -99, so a parser that reports success without storing a value fails the
        // comparison below.
        int32_t out = -99;
        EXPECT_EQ(Text::TryStrToInt(c.text, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.value);
        }
    }
}

// Only finite numbers with a decimal point pass: a comma, inf, nan and 1e400, which is beyond the
// range of a double, are refused.
TEST(Numbers, FloatTextUsesThePoint) {
    struct FloatCase {
        const char* text;
        bool ok;
        double value;
    };
    const FloatCase cases[] = {
        {"12.50", true, 12.5},
        {"2E2", true, 200},
        {"-0.5", true, -0.5},
        {"+1.5", true, 1.5},
        {"7", true, 7},
        {"12,50", false, 0},
        {"", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"1e400", false, 0},
        {"1.5x", false, 0},
        // A point may open the number, after a sign too; a second sign may not follow the first.
        {".5", true, 0.5},
        {"-.5", true, -0.5},
        {"+.5", true, 0.5},
        {"+-5", false, 0},
        {"-+5", false, 0},
        {"--5", false, 0},
        {".", false, 0},
        {"-.", false, 0},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.text);
        double out = -99;
        EXPECT_EQ(Text::TryStrToFloat(c.text, out), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(out, c.value);
        }
    }
}

}  // namespace

TEST(Ean13, CheckDigitOfTwelveDigits) {
    const std::pair<const char*, char> cases[] = {
        {"400638133393", '1'},  // a published EAN-13
        {"789100000042", '7'},  // the service's first sample product
        {"000000000000", '0'},  // a sum of ten's multiple needs no complement
        {"978030640615", '7'},  // a book's number as an EAN-13
    };
    for (const auto& [twelve, check] : cases)
        EXPECT_EQ(Text::Ean13CheckDigit(twelve), check) << twelve;
}
