#include "json/Json.h"

#include <functional>
#include <utility>

#include "text/ListIndex.h"

#include <gtest/gtest.h>

namespace {

using namespace Json;

std::unique_ptr<TJSONValue> Parse(const char* text) {
    auto v = ParseJSONValue(text);
    // EXPECT is used because ASSERT returns without a value and compiles only in void functions.
    // On failure the text is reported and null is still returned.
    EXPECT_NE(v, nullptr) << text;
    return v;
}

TEST(Value, TextOfAValue) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // Value() normalises a number by working on its digits: 2E2 moves the point two places to give
    // 200, 1e-3 gives 0.001, trailing zeros of the fraction go, and zero loses its sign.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. Arrays and objects give an empty
    // text.
    const Case cases[] = {
        {"200", "200"},
        {"200.0", "200"},
        {"2E2", "200"},
        {"2e+2", "200"},
        {"12.50", "12.5"},
        {"-0", "0"},
        {"-0.0e5", "0"},
        {"-15", "-15"},
        {"-1.5E1", "-15"},
        {"1.25e1", "12.5"},
        {"1e-3", "0.001"},
        {"0.1", "0.1"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},  // exact
        {"9007199254740993", "9007199254740993"},  // not rounded through a double
        {"\"x\\u00E7\"", "x\xC3\xA7"},
        {"true", "true"},
        {"false", "false"},
        {"null", "null"},
        {"[1]", ""},
        {"{\"a\":1}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Parse(c.json)->Value(), c.expected);
    }
}

TEST(Paths, FindValue) {
    // The names are chosen to test paths: one occurs twice, one contains a dot and one is empty.
    auto v = Parse(R"({"a":{"b":[10,{"c":"deep"},[7]]},"x":1,"x":2,"d.e":3,"":4})");
    struct Case {
        const char* path;
        const char* expected;  // nullptr: not found
    };
    // A dot separates names, so d.e looks for a member d and finds none, while the quoted form in
    // brackets takes the name whole. Stepping into a value of the wrong kind, as in x.y or a[0],
    // is simply not found, and so is an index too long for an integer type.
    const Case cases[] = {
        {"a.b[0]", "10"},
        {"a.b[1].c", "deep"},
        {"a.b[2][0]", "7"},
        {"x", "1"},
        {"[\"d.e\"]", "3"},
        {"a.b[3]", nullptr},
        {"a.c", nullptr},
        {"x.y", nullptr},
        {"a[0]", nullptr},
        {"missing", nullptr},
        {"a.b[99999999999999999999999]", nullptr},
        {"d.e", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TJSONValue* found = v->FindValue(c.path);
        if (c.expected) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->Value(), c.expected);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
    // The empty path means the root itself, not the member with the empty name, whose value is 4.
    EXPECT_EQ(v->FindValue(""), v.get());
    auto array = Parse("[[1,2],3]");
    // When the root is an array, the path may begin with an index.
    EXPECT_EQ(array->FindValue("[0][1]")->Value(), "2");

    // These break the path syntax and so throw whatever the document holds: an index must be
    // digits without a sign, a name after ] needs a dot, and a dot must be followed by a name.
    for (const char* bad :
         {".a", "a.", "a..b", "[", "a[0", "[x]", "[-1]", "[]", "a[0]b", "a.[0]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(v->FindValue(bad), EJSONPathException);
        EXPECT_THROW(v->GetString(bad), EJSONPathException);
    }
}

// Runs `read` and returns "ClassName: Message" of what it throws, or "no error".
std::string ErrorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const Sys::Exception& e) {
        // The exception is caught by its base class, so the class name in the text is what tells
        // EConvertError from EJSONException. An exception outside that hierarchy is not caught
        // here and fails the test.
        return e.ClassName() + ": " + e.Message();
    }
    // No expected message equals this text, so a read that should throw but does not shows up as a
    // mismatch.
    return "no error";
}

TEST(TypedReads, ConversionTable) {
    auto r = Parse(R"({"n":12.50,"s":"12,50","i":"42","t":true,"f":false,"z":null,"o":{},"a":[1],)"
                   R"("d":"2020-03-17T14:05:09-03:00","big":2147483648,"e":2E2})");
    // As text: a number exactly as written, literals by name, null empty.
    EXPECT_EQ(r->GetString("n"), "12.50");
    // Unlike Value(), which would give 200 here, GetString leaves the number's text alone.
    EXPECT_EQ(r->GetString("e"), "2E2");
    EXPECT_EQ(r->GetString("s"), "12,50");
    EXPECT_EQ(r->GetString("t"), "true");
    EXPECT_EQ(r->GetString("f"), "false");
    EXPECT_EQ(r->GetString("z"), "");
    EXPECT_EQ(ErrorOf([&] { r->GetString("o"); }),
              "EJSONException: Conversion from TJSONObject to string is not supported");
    EXPECT_EQ(ErrorOf([&] { r->GetString("a"); }),
              "EJSONException: Conversion from TJSONArray to string is not supported");

    EXPECT_EQ(r->GetInteger("i"), 42);
    EXPECT_EQ(r->GetInteger("t"), 1);
    EXPECT_EQ(r->GetInteger("f"), 0);
    // A fraction is refused rather than cut to 12.
    EXPECT_EQ(ErrorOf([&] { r->GetInteger("n"); }),
              "EConvertError: '12.50' is not a valid integer value");
    // 2147483648 is 2^31, one more than a signed 32-bit integer can hold; it is refused rather
    // than wrapped to a negative number.
    EXPECT_EQ(ErrorOf([&] { r->GetInteger("big"); }),
              "EConvertError: '2147483648' is not a valid integer value");
    // The two exception classes divide the failures: EJSONException when the kind of value cannot
    // be converted at all, EConvertError when its text does not fit the target type. Null is empty
    // as text but has no numeric reading.
    EXPECT_EQ(ErrorOf([&] { r->GetInteger("z"); }),
              "EJSONException: Conversion from TJSONNull to Integer is not supported");
    EXPECT_EQ(ErrorOf([&] { r->GetInteger("a"); }),
              "EJSONException: Conversion from TJSONArray to Integer is not supported");

    EXPECT_DOUBLE_EQ(r->GetFloat("n"), 12.5);
    EXPECT_DOUBLE_EQ(r->GetFloat("e"), 200);
    EXPECT_DOUBLE_EQ(r->GetFloat("t"), 1);
    // The decimal separator is the point, so a comma makes the text unconvertible.
    EXPECT_EQ(ErrorOf([&] { r->GetFloat("s"); }),
              "EConvertError: '12,50' is not a valid floating point value");
    EXPECT_EQ(ErrorOf([&] { r->GetFloat("z"); }),
              "EJSONException: Conversion from TJSONNull to Double is not supported");

    // The offset is applied: 14:05:09 at -03:00 is 17:05:09 in UTC.
    EXPECT_NEAR(r->GetDateTime("d"), Text::EncodeDateTime(2020, 3, 17, 17, 5, 9), 1e-9);
    EXPECT_EQ(r->GetDateTime("t"), 1.0);
    EXPECT_EQ(r->GetDateTime("f"), 0.0);
    EXPECT_EQ(ErrorOf([&] { r->GetDateTime("s"); }),
              "EConvertError: '12,50' is not a valid date and time");
    EXPECT_EQ(ErrorOf([&] { r->GetDateTime("o"); }),
              "EJSONException: Conversion from TJSONObject to TDateTime is not supported");

    // Numbers beyond the type's range are unconvertible like any other text.
    auto far = Parse(R"({"inf":1e400,"tiny":-1e-400,"long":123456789012345678901234567890})");
    // A number too large for a double is an error, not infinity.
    EXPECT_EQ(ErrorOf([&] { far->GetFloat("inf"); }),
              "EConvertError: '1e400' is not a valid floating point value");
    EXPECT_EQ(ErrorOf([&] { far->GetInteger("long"); }),
              "EConvertError: '123456789012345678901234567890' is not a valid integer value");
    EXPECT_EQ(far->GetString("inf"), "1e400");
    EXPECT_EQ(AsObject(far.get())->GetValue("long")->Value(), "123456789012345678901234567890");

    EXPECT_EQ(ErrorOf([&] { r->GetInteger("nome"); }), "EJSONException: Value 'nome' not found");
    // The message carries the whole path asked for, although its first part, n, does exist.
    EXPECT_EQ(ErrorOf([&] { r->GetString("n.x"); }), "EJSONException: Value 'n.x' not found");
}

TEST(Tree, CloneIsIndependentAndEqualsIsStructural) {
    auto v = Parse(R"({"a":[1,{"b":"x"}],"a":2})");
    auto copy = v->Clone();
    ASSERT_TRUE(copy->Equals(*v));
    // The removed pair comes back as an owning pointer that is dropped at once, so its subtree is
    // destroyed here. The original must not notice.
    AsObject(copy.get())->RemovePair("a");  // the first of the two
    EXPECT_EQ(copy->ToJSON(), R"({"a":2})");
    EXPECT_EQ(v->ToJSON(), R"({"a":[1,{"b":"x"}],"a":2})");
    EXPECT_FALSE(copy->Equals(*v));

    // Equality goes by structure and written text, not by meaning: 1.0 and 1 differ, and so do
    // objects with the same members in another order.
    const char* unequal[][2] = {
        {R"({"a":1,"b":2})", R"({"b":2,"a":1})"},  // member order counts
        {"[1.0]", "[1]"},                          // number text counts
        {"[true]", "[false]"},
        {"[]", "{}"},
        {"[[1]]", "[[1,2]]"},
    };
    for (const auto& pair : unequal) {
        SCOPED_TRACE(pair[0]);
        EXPECT_FALSE(Parse(pair[0])->Equals(*Parse(pair[1])));
    }
}

TEST(Tree, ContainerOperations) {
    auto v = Parse("[1,2,3]");
    TJSONArray* a = AsArray(v.get());
    ASSERT_NE(a, nullptr);
    // Remove takes an index, not a value: position 1 holds 2, and the elements after it move up.
    EXPECT_EQ(a->Remove(1)->ToJSON(), "2");
    // An index past the end gives null and changes nothing.
    EXPECT_EQ(a->Remove(5), nullptr);
    EXPECT_EQ(a->ToJSON(), "[1,3]");
    EXPECT_EQ(AsObject(v.get()), nullptr);
    EXPECT_EQ(AsArray(static_cast<TJSONValue*>(nullptr)), nullptr);

    TJSONObject o;
    EXPECT_EQ(o.RemovePair("x"), nullptr);
    // int64_t{1} picks the constructor that takes an integer; the class can also be built from a
    // number's text.
    o.AddPair("x", std::make_unique<TJSONNumber>(int64_t{1}));
    o.AddPair("x", std::make_unique<TJSONNumber>(int64_t{2}));
    EXPECT_EQ(o.RemovePair("x")->ToJSON(), "1");
    EXPECT_EQ(o.ToJSON(), R"({"x":2})");

    // A document built of parts: parsed documents, built values and a value taken out of
    // another document all end up as one document that needs none of them afterwards.
    auto built = std::make_unique<TJSONObject>();
    built->AddPair("parsed", ParseJSONValue(R"({"k":["\u00e7",2]})"));
    built->AddPair("text", std::make_unique<TJSONString>("t"));
    {
        // The document is destroyed at the end of this block, before the result is written, so the
        // part taken out must not depend on it.
        auto other = Parse(R"({"lent":{"deep":[true,null]}})");
        built->AddPair("taken", AsObject(other.get())->RemovePair("lent"));
    }
    // A part already handed over can still be changed through the pointer that GetValue gives.
    AsObject(built->GetValue("parsed"))->AddPair("late", std::make_unique<TJSONNull>());
    EXPECT_EQ(
        built->ToJSON(),
        R"({"parsed":{"k":["\u00E7",2],"late":null},"text":"t","taken":{"deep":[true,null]}})");
    auto array = std::make_unique<TJSONArray>();
    for (int i = 0; i < 100; ++i) array->Add(std::make_unique<TJSONNumber>(int64_t{i}));
    EXPECT_EQ(array->Count(), 100u);
    EXPECT_EQ(array->Items(99).ToJSON(), "99");

    // The take functions receive the owning pointer itself: a wrong kind gives null and v stays
    // the owner, a match moves the tree out and empties v. The array taken below is dropped at the
    // end of its statement, so the pointer a must not be used after it.
    EXPECT_EQ(TakeObject(v), nullptr);
    EXPECT_NE(v, nullptr);  // left as it was
    EXPECT_NE(TakeArray(v), nullptr);
    EXPECT_EQ(v, nullptr);
}

// A position past the end fails as the project's own failures do, so that every handler that
// reports a failure by its type name and message reports this one too.
TEST(Tree, IndexPastTheEndIsAListError) {
    auto v = Parse(R"({"m":[1,2]})");
    TJSONObject& o = *AsObject(v.get());
    TJSONArray& a = *AsArray(o.GetValue("m"));
    try {
        std::as_const(a).Items(2);
        FAIL() << "no failure past the end";
    } catch (const Sys::Exception& e) {
        EXPECT_EQ(e.ClassName(), "EListError");
        EXPECT_EQ(e.Message(), "JSON array index 2 out of bounds (2 items)");
    }
    EXPECT_THROW(a.Items(2), Sys::EListError);
    EXPECT_THROW(o.Pairs(1), Sys::EListError);

    TJSONDeferredArray deferred;
    bool wasDeferred = false;
    ASSERT_NE(ParseFoldedDeferring(TJSONSource(R"({"m":[1,2]})"), {"m"}, deferred, wasDeferred),
              nullptr);
    ASSERT_TRUE(wasDeferred);
    EXPECT_THROW(deferred.Parse(2), Sys::EListError);
}

}  // namespace
