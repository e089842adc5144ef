/*
 * Builds strings with the SysAlloc calls or Host::ToBSTR and reads them back through the length
 * functions, Host::FromBSTR and the memory itself. PrefixOf reads the four bytes ahead of the
 * text, so the layout is checked without going through the length functions under test.
 * Host::BStrPtr holds the non-null results until they go out of scope.
 */
#include "host/bstr.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "host/Host.h"

namespace {

// s must come from a successful allocation, since the four bytes before it are read. The copy
// through memcpy avoids reading char16_t storage as a uint32_t.
uint32_t PrefixOf(const char16_t* s) {
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const char*>(s) - sizeof bytes, sizeof bytes);
    return bytes;
}

struct LayoutCase {
    const char* what;
    std::u16string units;
};

TEST(BStr, LayoutIsBytePrefixUnitsAndNul) {
    const LayoutCase cases[] = {
        {"empty", u""},
        {"ASCII", u"Supervisores"},
        {"accented, one unit each", u"Premiações"},
        {"embedded NUL kept by the prefix", std::u16string(u"a\0b", 3)},
        {"surrogate pair counts two units", u"x\U0001F600"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        Host::BStrPtr s(SysAllocStringLen(c.units.data(), uint32_t(c.units.size())));
        ASSERT_NE(s, nullptr);
        // The prefix counts bytes, not units: "Premiações" has 10 units, so it must hold 20.
        EXPECT_EQ(PrefixOf(s.get()), c.units.size() * 2);
        EXPECT_EQ(SysStringByteLen(s.get()), c.units.size() * 2);
        EXPECT_EQ(SysStringLen(s.get()), c.units.size());
        EXPECT_EQ(std::u16string(s.get(), c.units.size()), c.units);
        EXPECT_EQ(s.get()[c.units.size()], u'\0');
        EXPECT_EQ(Host::FromBSTR(s.get()), c.units);
    }
}

TEST(BStr, AllocStringStopsAtFirstNul) {
    const char16_t text[] = u"ab\0cd";
    Host::BStrPtr s(SysAllocString(text));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s.get()), 2u);
    EXPECT_EQ(Host::FromBSTR(s.get()), u"ab");
}

TEST(BStr, NullArgumentsAreHarmless) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(Host::FromBSTR(nullptr), u"");
    // A null source with a count gives that many zero units.
    Host::BStrPtr zeros(SysAllocStringLen(nullptr, 3));
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(Host::FromBSTR(zeros.get()), std::u16string(3, u'\0'));
}

TEST(BStr, LengthBeyondThePrefixIsRefused) {
    // 2^31 units would need a 2^32 byte length, one more than the prefix holds.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    // Doubled in 32 bits this count would wrap to 0xFFFFFFFE and look like a valid length.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(BStr, ToBSTRCopiesTheUnits) {
    // The explicit count of 8 keeps the NUL and the x after it.
    const std::u16string text(u"M\u00f3dulo\0x", 8);
    Host::BStrPtr s(Host::ToBSTR(text));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Host::FromBSTR(s.get()), text);
    Host::BStrPtr empty(Host::ToBSTR({}));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty.get()), 0u);
    EXPECT_EQ(empty.get()[0], u'\0');
}

}  // namespace
