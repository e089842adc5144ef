#include "http/Target.h"

#include <gtest/gtest.h>

namespace {

TEST(Target, PercentDecodedQueryText) {
    const struct {
        const char* text;
        bool plusAsBlank;
        const char* decoded;
        const char* edge;
    } cases[] = {
        {"a%20b%2Fc", false, "a b/c", "two-digit escapes, either case of hex"},
        {"%c3%a7", false, "\xC3\xA7", "bytes one by one"},
        {"%u00E7%u20AC", false, "\xC3\xA7\xE2\x82\xAC", "%u escapes as UTF-8"},
        {"x%uD800y", false, "xy", "a surrogate half stands for nothing"},
        {"50%", false, "50%", "a % without a whole escape stays"},
        {"%G1%u12", false, "%G1%u12", "nor do bad digits or a short %u"},
        {"a+b", true, "a b", "+ is a blank in query text"},
        {"a+b", false, "a+b", "and stays where it is not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        EXPECT_EQ(Http::PercentDecoded(c.text, c.plusAsBlank), c.decoded);
    }
}

}  // namespace
