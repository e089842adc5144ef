#include "json/Json.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using namespace Json;

struct Case {
    std::string input;
    const char* expected;
    const char* edge;
};

TEST(Write, StringEscapes) {
    // The bytes E2 82 AC decode to U+20AC and give one escape. U+1F600 needs two: less 0x10000 it
    // is 0xF600, whose upper ten bits give D83D and lower ten DE00. Each malformed byte becomes
    // its own '?', also one cut off at the end.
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

TEST(Write, CompactTreeWithNumbersAsWritten) {
    TJSONObject o;
    o.AddPair("message", std::make_unique<TJSONString>("a/b"));
    auto data = std::make_unique<TJSONArray>();
    data->Add(std::make_unique<TJSONNumber>("12.50"));
    // Beyond 2^53 a double would round this value, so the integer has to be written digit by
    // digit.
    data->Add(std::make_unique<TJSONNumber>(int64_t{-9007199254740993}));
    data->Add(std::make_unique<TJSONNull>());
    data->Add(std::make_unique<TJSONBool>(false));
    data->Add(std::make_unique<TJSONObject>());
    o.AddPair("data", std::move(data));
    // Member names are escaped in the same way as string values.
    o.AddPair("n\xC3\xA3o", std::make_unique<TJSONArray>());
    EXPECT_EQ(o.ToJSON(),
              R"({"message":"a\/b","data":[12.50,-9007199254740993,null,false,{}],"n\u00E3o":[]})");
    std::string appended = "x";
    // The x already in the string has to survive, since WriteJSON adds to the end.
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
    // Equality compares number text, order and duplicates, so this holds only if writing keeps
    // -1.5E-3 and both id members.
    EXPECT_TRUE(again->Equals(*value));
    EXPECT_EQ(again->ToJSON(), written);
    // The JSON copy (write, then folded parse) is equal too, and so is a clone.
    auto copy = ParseFolded(written);
    ASSERT_NE(copy, nullptr);
    // Folding changes nothing here because the accented letter was written as an escape, which
    // leaves no raw non-ASCII to fold.
    EXPECT_TRUE(copy->Equals(*value));
    EXPECT_TRUE(value->Clone()->Equals(*value));
}

}  // namespace
