/*
 * Pins the exact text that the JSON writers put out. Escaping is reached in three ways here:
 * WriteString on a plain string, a tree of TJSON nodes through ToJSON or WriteJSON, and
 * TJSONWriter, which takes events and hands over its text with Take. Results are compared as whole
 * strings, so a change of escape form, hex case or number spelling fails. The last test feeds
 * written text back to the parsers and compares the trees with Equals.
 */
#include "json/Json.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using namespace Json;

// The input is a std::string because one row holds a NUL, where a const char* would end; that
// row's literal needs its s suffix for the same reason.
struct Case {
    std::string input;
    const char* expected;
    const char* edge;
};

TEST(Write, StringEscapes) {
    // The surrogate row in numbers: U+1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D give
    // D83D and lower ten 0x200 give DE00. The literal with \xFF is split before the b, a hex digit
    // that would otherwise join the escape.
    const Case cases[] = {
        {"a/b", R"("a\/b")", "a slash is escaped"},
        {"\xC3\xA7", R"("\u00E7")", "above 127: \\u with upper-case hex"},
        {"\"\\", R"("\"\\")", "quote and backslash"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")", "the two-character escapes"},
        {"\x01\x1F\0"s, R"("\u0001\u001F\u0000")", "other control characters"},
        {"\x7F~", "\"\x7F~\"", "127 itself is not above 127"},
        {"\xE2\x82\xAC", R"("\u20AC")", "a three-byte character"},
        {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")", "beyond the BMP: two UTF-16 units"},
        {"a\xFF"
         "b\xC3",
         R"("a?b?")", "malformed bytes become '?'"},
        {"", R"("")", "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        std::string out;
        WriteString(out, c.input);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(TJSONString(c.input).ToJSON(), c.expected);
    }
}

// The value writer and the service's replies part only where a byte is no UTF-8.
TEST(Write, MalformedBytesAsQuestionMarkOrReplacement) {
    const struct {
        const char* input;
        const char* question;
        const char* replacement;
        const char* edge;
    } cases[] = {
        {"\xC3", R"("?")", R"("\uFFFD")", "a cut sequence"},
        {"a\xFF"
         "b",
         R"("a?b")", R"("a\uFFFDb")", "a byte that starts nothing"},
        {"\xC0\xAF", R"("??")", R"("\uFFFD\uFFFD")", "an overlong form: each byte on its own"},
        {"\xED\xA0\x80", R"("???")", R"("\uFFFD\uFFFD\uFFFD")", "an encoded surrogate"},
        {"\xC3\xA7", R"("\u00E7")", R"("\u00E7")", "well-formed text is the same either way"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        std::string question;
        WriteString(question, c.input, TMalformedUtf8::Question);
        EXPECT_EQ(question, c.question);
        std::string replacement;
        WriteString(replacement, c.input, TMalformedUtf8::Replacement);
        EXPECT_EQ(replacement, c.replacement);
    }
}

// The event writer puts the separators where they belong, keys and strings escaped alike.
TEST(Write, EventWriterSeparatesItems) {
    TJSONWriter w(TMalformedUtf8::Replacement);
    w.BeginObject().Key("a/").Int(-3).Key("b").BeginArray();
    // The empty object in mid-array checks that a closed container counts as an item, with a comma
    // before what follows.
    w.Bool(true).RawNumber("12.50").BeginObject().EndObject().String("x\xFF");
    w.EndArray().Key("c").BeginArray().EndArray().EndObject();
    EXPECT_EQ(w.Take(), R"({"a\/":-3,"b":[true,12.50,{},"x\uFFFD"],"c":[]})");
}

TEST(Write, CompactTreeWithNumbersAsWritten) {
    TJSONObject o;
    o.AddPair("message", std::make_unique<TJSONString>("a/b"));
    auto data = std::make_unique<TJSONArray>();
    data->Add(std::make_unique<TJSONNumber>("12.50"));
    // This is -(2^53 + 1), which a double cannot hold: passed through one, it would end in 992.
    data->Add(std::make_unique<TJSONNumber>(int64_t{-9007199254740993}));
    data->Add(std::make_unique<TJSONNull>());
    data->Add(std::make_unique<TJSONBool>(false));
    data->Add(std::make_unique<TJSONObject>());
    o.AddPair("data", std::move(data));
    o.AddPair("n\xC3\xA3o", std::make_unique<TJSONArray>());
    EXPECT_EQ(o.ToJSON(),
              R"({"message":"a\/b","data":[12.50,-9007199254740993,null,false,{}],"n\u00E3o":[]})");
    // Not empty at the start, to show that WriteJSON appends and keeps what was there.
    std::string appended = "x";
    o.WriteJSON(appended);
    EXPECT_EQ(appended, "x" + o.ToJSON());
}

TEST(Write, RoundTripAndCopy) {
    const char* text =
        "{\"id\":42,\"nome\":\"Caf\\u00E9 \\\"forte\\\" \\/ "
        "\\uD83D\\uDE00\",\"preco\":12.50,\"e\":-1.5E-3,"
        "\"tags\":[\"\\u0001\",[],{},null,true],\"id\":\"dup\",\"o\":{\"a\":{\"b\":[0]}}}";
    auto value = ParseJSONValue(text);
    ASSERT_NE(value, nullptr);
    const std::string written = value->ToJSON();
    auto again = ParseJSONValue(written);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Equals(*value));
    // Compared with the first writing, not with the source text, whose spelling may differ.
    EXPECT_EQ(again->ToJSON(), written);
    // The JSON copy (write, then folded parse) is equal too, and so is a clone.
    auto copy = ParseFolded(written);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Equals(*value));
    EXPECT_TRUE(value->Clone()->Equals(*value));
}

}  // namespace
