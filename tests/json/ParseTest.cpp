#include "json/Json.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using Json::AsArray;
using Json::AsObject;
using Json::ParseJSONValue;

// The kind is tested before the cast because static_cast checks nothing itself. A null pointer or
// a value of another kind gives null.
const Json::TJSONString* AsStr(const Json::TJSONValue* v) {
    return v && v->Kind() == Json::TJSONKind::String ? static_cast<const Json::TJSONString*>(v)
                                                     : nullptr;
}

TEST(Parse, KeepsOrderDuplicatesAndNumberText) {
    // The leading blank and the trailing CR LF belong to the test: whitespace around the value is
    // accepted.
    auto v = ParseJSONValue(
        " {\"b\":1,\"a\":[12.50,-0,2E2,true,false,null],\"b\":\"second\",\"o\":{}}\r\n");
    const Json::TJSONObject* o = AsObject(v.get());
    ASSERT_NE(o, nullptr);
    // Duplicates are kept as members of their own, so b, a, b and o make four.
    ASSERT_EQ(o->Count(), 4u);
    EXPECT_EQ(o->Pairs(0).Name, "b");
    EXPECT_EQ(o->Pairs(1).Name, "a");
    EXPECT_EQ(o->Pairs(2).Name, "b");
    EXPECT_EQ(o->GetValue("b")->ToJSON(), "1");  // the first of two members named b
    EXPECT_EQ(o->GetValue("B"), nullptr);        // names are matched exactly
    const Json::TJSONArray* a = AsArray(o->GetValue("a"));
    ASSERT_NE(a, nullptr);
    // Numbers come back as typed: 12.50 keeps its last zero, -0 its sign and 2E2 its capital E.
    EXPECT_EQ(a->ToJSON(), "[12.50,-0,2E2,true,false,null]");
    EXPECT_EQ(a->Items(3).Kind(), Json::TJSONKind::True);
    EXPECT_EQ(a->Items(5).Kind(), Json::TJSONKind::Null);
    EXPECT_EQ(AsObject(o->GetValue("o"))->Count(), 0u);
}

TEST(Parse, ResolvesEscapes) {
    // The raw string literal passes the backslashes on to the parser, which has to resolve them.
    // The hex digits come in both cases, e7 and C7.
    auto v = ParseJSONValue(R"(["a\"\\\/\b\f\n\r\t", "\u00e7\u00C7", "\uD83D\uDE00", "\u0000x"])");
    const Json::TJSONArray* a = AsArray(v.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(AsStr(&a->Items(0))->Text(), "a\"\\/\b\f\n\r\t");
    EXPECT_EQ(AsStr(&a->Items(1))->Text(), "\xC3\xA7\xC3\x87");
    // D83D and DE00 combine to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which UTF-8 writes as
    // these four bytes.
    EXPECT_EQ(AsStr(&a->Items(2))->Text(),
              "\xF0\x9F\x98\x80");  // a surrogate pair is one character
    // The s suffix keeps the NUL in the expected text; a plain literal would end at it and compare
    // as empty.
    EXPECT_EQ(AsStr(&a->Items(3))->Text(), "\0x"s);
}

// A surrogate escape without its other half is no reason to refuse a reply: it stands for the
// replacement character, as a decoder of UTF-16 would read it.
TEST(Parse, LoneSurrogateEscapesBecomeTheReplacementCharacter) {
    const struct {
        const char* text;
        const char* value;
        const char* edge;
    } cases[] = {
        {R"(["\ud83d"])", "\xEF\xBF\xBD", "lone high surrogate"},
        {R"(["\uDC00"])", "\xEF\xBF\xBD", "lone low surrogate"},
        {R"(["\uD800\u0041"])",
         "\xEF\xBF\xBD"
         "A",
         "high surrogate followed by a non-surrogate"},
        {R"(["\uD800\uD83D\uDE00"])", "\xEF\xBF\xBD\xF0\x9F\x98\x80",
         "high surrogate followed by a pair"},
        {R"(["a\uDE00\uD83D"])", "a\xEF\xBF\xBD\xEF\xBF\xBD", "low before high"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        auto v = ParseJSONValue(c.text);
        const Json::TJSONArray* a = AsArray(v.get());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(AsStr(&a->Items(0))->Text(), c.value);
    }
    // Member names go through the same escape handling as string values.
    auto named = ParseJSONValue(R"({"\uDFFF":1})");
    ASSERT_NE(AsObject(named.get()), nullptr);
    EXPECT_EQ(AsObject(named.get())->Pairs(0).Name, "\xEF\xBF\xBD");
}

// Numbers stay their text, so no length or exponent makes a reply "not JSON".
TEST(Parse, NumbersOfAnyLengthKeepTheirText) {
    // 400 digits are more than a double can represent (its maximum is near 1.8e308), so a parser
    // that converted numbers while reading would fail here or lose digits.
    const std::string digits400(400, '7');
    // Each entry has to be a std::string, hence the s suffixes: the loop deduces a single element
    // type from the braced list.
    for (const std::string& number :
         {digits400, "-" + digits400, "1e400"s, "-1E-400"s, "0." + digits400 + "e+99999"}) {
        SCOPED_TRACE(number);
        auto v = ParseJSONValue("{\"n\":" + number + "}");
        const Json::TJSONObject* o = AsObject(v.get());
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->GetValue("n")->Kind(), Json::TJSONKind::Number);
        // The empty path stands for the value itself, so this reads the number's own text.
        EXPECT_EQ(o->GetValue("n")->GetString(""), number);
    }
    EXPECT_EQ(ParseJSONValue("[" + digits400 + "]")->ToJSON(), "[" + digits400 + "]");
}

TEST(Parse, ScalarsAtTheTop) {
    EXPECT_EQ(ParseJSONValue("\"x\"")->Kind(), Json::TJSONKind::String);
    EXPECT_EQ(ParseJSONValue(" 5 ")->ToJSON(), "5");
    EXPECT_EQ(ParseJSONValue("true")->Kind(), Json::TJSONKind::True);
    EXPECT_EQ(ParseJSONValue("[]")->ToJSON(), "[]");
}

TEST(Parse, BadInputGivesNoValueAndSaysWhereAndWhy) {
    struct Bad {
        std::string text;
        const char* edge;
        std::size_t offset;  // of the first character at fault
        const char* reason;
    };
    const Bad cases[] = {
        {"", "empty text", 0, "the text is empty"},
        {" \r\n\t", "only blanks", 4, "the text is empty"},
        {"{\"a\":1", "truncated object", 6, "unterminated object"},
        {"[1,2", "truncated array", 4, "unterminated array"},
        {"[1,", "truncated after a comma", 3, "the text ends where a value is expected"},
        {"{\"a\":1,", "truncated before a name", 7,
         "the text ends where a member name is expected"},
        {"\"abc", "truncated string", 0, "unterminated string"},
        {"{\"a\":1} x", "trailing garbage", 8, "text after the value"},
        {"{}{}", "two values", 2, "text after the value"},
        {"1 2", "two numbers", 2, "text after the value"},
        {"[1,]", "trailing comma", 3, "a value is expected"},
        {"{\"a\":1,}", "trailing comma in an object", 7, "a member name is expected"},
        {"{\"a\"}", "member without a value", 4, "missing colon"},
        {"{\"a\":1 \"b\":2}", "no comma between members", 7, "missing comma"},
        {"[1}", "the wrong bracket", 2, "missing comma"},
        {"{\"format\": 1,\n  \"name\": }", "no value after a name", 24, "a value is expected"},
        {"{a:1}", "unquoted name", 1, "a member name is expected"},
        {"'a'", "single quotes", 0, "a value is expected"},
        {"\"\\x\"", "invalid escape", 1, "invalid escape"},
        {"\"\\u12G4\"", "bad hex digit", 1, "invalid escape"},
        {"\"a\nb\"", "raw line feed in a string", 2, "control character in a string"},
        {"\"a\x01"
         "b\"",
         "raw control character", 2, "control character in a string"},
        {"\"a\0b\""s, "NUL byte inside a string", 2, "control character in a string"},
        {"1\0"s, "NUL byte after the value", 1, "text after the value"},
        {"[1]\0[2]"s, "NUL byte hiding a second value", 3, "text after the value"},
        {"tru", "truncated literal", 0, "a value is expected"},
        {"nul", "truncated null", 0, "a value is expected"},
        {"01", "leading zero", 0, "invalid number"},
        {"1.", "missing fraction", 0, "invalid number"},
        {"-", "lone minus", 0, "invalid number"},
        {"1e", "missing exponent", 0, "invalid number"},
        {"NaN", "not a JSON number", 0, "a value is expected"},
        {"\"\xFF\"", "invalid UTF-8 in a string", 1, "invalid UTF-8"},
        {"\"\xED\xA0\x80\"", "UTF-8 encoded surrogate", 1, "invalid UTF-8"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.edge);
        EXPECT_EQ(ParseJSONValue(c.text), nullptr);
        Json::TJSONParseError error;
        EXPECT_EQ(ParseJSONValue(c.text, error), nullptr);
        EXPECT_EQ(error.Offset, c.offset);
        EXPECT_EQ(error.Reason, c.reason);
    }
    // A text that is JSON has no fault to find.
    Json::TJSONParseError untouched{7, "before"};
    EXPECT_FALSE(Json::FindParseError(R"( {"a":[1,"\u00e7",{}],"b":null} )", untouched));
    EXPECT_EQ(untouched.Offset, 7u);
}

// Nested(2) gives [[]], so depth counts the arrays open at the innermost point.
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Parse, DepthLimit) {
    EXPECT_NE(ParseJSONValue(Nested(Json::MaxDepth)), nullptr);
    Json::TJSONParseError error;
    EXPECT_EQ(ParseJSONValue(Nested(Json::MaxDepth + 1), error), nullptr);
    EXPECT_EQ(error.Offset, Json::MaxDepth);
    EXPECT_EQ(error.Reason, "objects and arrays nest deeper than 512 levels");
    EXPECT_EQ(ParseJSONValue(Nested(100000)), nullptr);
    EXPECT_EQ(ParseJSONValue(std::string(100000, '[')), nullptr);
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    EXPECT_EQ(ParseJSONValue(objects), nullptr);
}

// A service reads under rules of its own: a nesting bound below the client's, and no lone
// surrogate, which it could store only as a character nobody sent. The error names the rule.
TEST(Parse, RulesOfAClientAndOfAService) {
    const Json::TJSONParseRules client;
    const Json::TJSONParseRules service{64, false};
    const struct {
        std::string text;
        bool clientTakes;
        const char* serviceRefusal;  // nullptr: taken
        std::size_t offset;
        const char* edge;
    } cases[] = {
        {R"(["\ud83d"])", true, "a lone surrogate escape", 2, "lone high surrogate"},
        {R"({"\uDC00":1})", true, "a lone surrogate escape", 2, "lone low surrogate in a name"},
        {R"(["\uD800\u0041"])", true, "a lone surrogate escape", 2, "high before a non-surrogate"},
        {R"(["a\uDE00\uD83D"])", true, "a lone surrogate escape", 3, "low before high"},
        {R"(["\uD83D\uDE00"])", true, nullptr, 0, "a whole pair"},
        {Nested(64), true, nullptr, 0, "64 levels"},
        {Nested(65), true, "objects and arrays nest deeper than 64 levels", 64, "65 levels"},
        {"{\"a\":" + std::string(130000, '['), false,
         "objects and arrays nest deeper than 64 levels", 68, "deep and never closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        Json::TJSONParseError error;
        EXPECT_EQ(ParseJSONValue(c.text, error, client) != nullptr, c.clientTakes);
        error = {};
        const auto value = ParseJSONValue(c.text, error, service);
        EXPECT_EQ(value == nullptr, c.serviceRefusal != nullptr);
        if (c.serviceRefusal) {
            EXPECT_EQ(error.Reason, c.serviceRefusal);
            EXPECT_EQ(error.Offset, c.offset);
        }
    }
}

// Whole numbers as a service stores them: 64 bits, written without fraction or exponent.
TEST(Number, IntegerText) {
    const struct {
        const char* text;
        bool whole;
        std::int64_t value;
    } cases[] = {
        {"42", true, 42},
        {"-0", true, 0},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},  // one beyond the range
        {"42.0", false, 0},                 // a fraction, even a zero one
        {"4E1", false, 0},                  // an exponent
        {"042", false, 0},                  // no JSON number
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::int64_t out = -1;
        EXPECT_EQ(Json::TryIntegerText(c.text, out), c.whole);
        if (c.whole) {
            EXPECT_EQ(out, c.value);
        }
    }
}

TEST(Parse, FiftyMegabyteString) {
    const size_t size = 50u << 20;
    std::string text;
    // The finished text is size + 10 bytes: two to open, six for the escape and two to close. The
    // 16 spare bytes therefore avoid a reallocation of the 50 MiB buffer.
    text.reserve(size + 16);
    text += "[\"";
    text.append(size, 'x');
    text += "\\u00E7\"]";
    auto v = ParseJSONValue(text);
    const Json::TJSONArray* a = AsArray(v.get());
    ASSERT_NE(a, nullptr);
    const std::string_view s = AsStr(&a->Items(0))->Text();
    // The six characters of the escape decode to two bytes, hence size + 2. Placing it last shows
    // that decoding still works after 52428800 plain characters.
    EXPECT_EQ(s.size(), size + 2);
    EXPECT_EQ(s.substr(size), "\xC3\xA7");
}

TEST(ParseFolded, UnescapedAccentsLoseTheirMarksEscapedOnesSurvive) {
    auto v =
        Json::ParseFolded("{\"sent\":\"Caf\xC3\xA9 \xE6\x97\xA5\",\"escaped\":\"Caf\\u00E9\"}");
    const Json::TJSONObject* o = AsObject(v.get());
    ASSERT_NE(o, nullptr);
    // The three bytes of the second raw character fold to a single '?', so folding goes by
    // character and not by byte.
    EXPECT_EQ(AsStr(o->GetValue("sent"))->Text(), "Cafe ?");
    // The escape is plain ASCII while the text is folded and is decoded only afterwards, so its
    // accent survives.
    EXPECT_EQ(AsStr(o->GetValue("escaped"))->Text(), "Caf\xC3\xA9");
    // Malformed bytes fold to '?', so they no longer break the parse.
    EXPECT_EQ(AsStr(Json::ParseFolded("\"\xFF\"").get())->Text(), "?");
    // Folding turns the trailing character into a plain c, which is still garbage after a complete
    // value.
    EXPECT_EQ(Json::ParseFolded("{\"a\":1} \xC3\xA7"), nullptr);
    EXPECT_EQ(Json::ParseFolded(""), nullptr);
}

}  // namespace

namespace {

// Each deferred element, parsed on its own, equals the element of a full parse.
void ExpectDeferredMatches(const std::string& text, const std::vector<std::string>& path,
                           const char* full) {
    // The path and full must name the same array, one as a list of member names and the other as a
    // dotted path for FindValue.
    Json::TJSONDeferredArray deferred;
    bool wasDeferred = false;
    auto document =
        Json::ParseFoldedDeferring(Json::TJSONSource(text), path, deferred, wasDeferred);
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(wasDeferred);
    // The reference is a folded parse too, since the deferring parse folds its text; an unfolded
    // one would differ at the first accent.
    const auto whole = Json::ParseFolded(text);
    const Json::TJSONArray* records = AsArray(whole->FindValue(full));
    ASSERT_NE(records, nullptr);
    // The document keeps an empty array in place of the deferred one, so the path to it still
    // resolves.
    EXPECT_EQ(AsArray(document->FindValue(full))->Count(), 0u);  // left in the text
    // Equal counts are asserted first because the loop uses the same index on both sides.
    ASSERT_EQ(deferred.Count(), records->Count());
    for (size_t i = 0; i < deferred.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(deferred.Parse(i)->ToJSON(), records->Items(i).ToJSON());
    }
}

}  // namespace

// The first text puts ] and } inside strings, one of them after an escaped quote, so finding where
// an element ends takes more than counting brackets. Its array holds six elements.
TEST(ParseDeferring, ElementsReadOneByOneEqualTheFullParse) {
    // blanks around elements, escapes, nesting, a folded accent and scalars as elements
    ExpectDeferredMatches(
        " {\"success\":true,\"data\" : { \"m\" : [ {\"a\":\"x\\\"]\",\"b\":[1,{\"c\":\"}\"}]} ,\n"
        "{\"a\":\"Ação\"},\t\"s\", 12.5e3 , null,[] ] } } ",
        {"data", "m"}, "data.m");
    // an empty name is the first member; the first of two equal names counts
    ExpectDeferredMatches(R"({"data":{"first":[1,2],"m":[3]},"data":{"first":[9]}})", {"data", ""},
                          "data.first");
    ExpectDeferredMatches(R"({"data":{"m":[1],"m":[2,3]}})", {"data", "m"}, "data.m");
    // An empty array still counts as deferred, with no elements to read.
    ExpectDeferredMatches(R"({"data":{"m":[]}})", {"data", "m"}, "data.m");
}

TEST(ParseDeferring, DeferredElementsAreCheckedAllTheSame) {
    Json::TJSONDeferredArray deferred;
    // Starts as true so that the EXPECT_FALSE below cannot pass on a value that no call has
    // written.
    bool wasDeferred = true;
    // a fault in the last record still makes the whole text no JSON
    EXPECT_EQ(Json::ParseFoldedDeferring(Json::TJSONSource(R"({"data":{"m":[{"a":1},{"a":01}]}})"),
                                         {"data", "m"}, deferred, wasDeferred),
              nullptr);
    // A refused text leaves no elements behind, not even the first record, which was well formed.
    EXPECT_EQ(deferred.Count(), 0u);
    // a path that leads to no array defers nothing and parses everything
    for (const char* text :
         {R"({"data":{"m":{"a":[1]}}})", R"({"data":[[1]]})", R"({"x":{"m":[1]}})"}) {
        SCOPED_TRACE(text);
        auto document = Json::ParseFoldedDeferring(Json::TJSONSource(text), {"data", "m"}, deferred,
                                                   wasDeferred);
        ASSERT_NE(document, nullptr);
        EXPECT_FALSE(wasDeferred);
        // These texts are compact ASCII without slashes, so an unchanged tree writes back exactly
        // the same characters.
        EXPECT_EQ(document->ToJSON(), text);
    }
}

namespace {

// Keeps the compact text of each element it is handed and of the members before the array;
// stops after `stopAfter` elements.
struct TRecordingSink final : Json::TJSONElementSink {
    std::string Before;
    std::size_t TextBytes = 0;
    std::vector<std::string> Seen;
    std::size_t StopAfter = SIZE_MAX;

    void Begin(const Json::TJSONObject& before, std::size_t textBytes) override {
        Before = before.ToJSON();
        TextBytes = textBytes;
    }
    bool Element(const Json::TJSONValue& element) override {
        Seen.push_back(element.ToJSON());
        return Seen.size() < StopAfter;
    }
};

}  // namespace

TEST(ParseVisiting, EachElementGoesToTheSinkAndTheRestIsStillChecked) {
    const std::string text =
        R"({"success":true,"count":3,"data":{"m":[{"a":"x\"y"},{"a":"A\u00c7\u00c3O","b":[1]},7]},)"
        R"("after":1})";
    TRecordingSink sink;
    bool visited = false;
    auto document =
        Json::ParseFoldedVisiting(Json::TJSONSource(text), {"data", "m"}, sink, visited);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(visited);
    EXPECT_EQ(sink.Before, R"({"success":true,"count":3})");
    EXPECT_EQ(sink.TextBytes, text.size());
    // an unescaped text lives in the scratch region, rewound between elements
    EXPECT_EQ(sink.Seen, (std::vector<std::string>{R"({"a":"x\"y"})",
                                                   R"({"a":"A\u00C7\u00C3O","b":[1]})", "7"}));
    EXPECT_EQ(document->ToJSON(), R"({"success":true,"count":3,"data":{"m":[]},"after":1})");

    // A sink that stops early sees no more, and a fault further on still refuses the text.
    TRecordingSink stopping;
    stopping.StopAfter = 1;
    EXPECT_NE(Json::ParseFoldedVisiting(Json::TJSONSource(text), {"data", "m"}, stopping, visited),
              nullptr);
    EXPECT_EQ(stopping.Seen.size(), 1u);
    TRecordingSink refused;
    EXPECT_EQ(Json::ParseFoldedVisiting(Json::TJSONSource(R"({"data":{"m":[{"a":1},{"a":01}]}})"),
                                        {"data", "m"}, refused, visited),
              nullptr);
    EXPECT_FALSE(visited);
    EXPECT_EQ(refused.Seen.size(), 1u);
    // no array at the path: nothing visited, everything built
    TRecordingSink none;
    document = Json::ParseFoldedVisiting(Json::TJSONSource(R"({"data":{"m":{"a":[1]}}})"),
                                         {"data", "m"}, none, visited);
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(visited);
    EXPECT_TRUE(none.Seen.empty());
}
