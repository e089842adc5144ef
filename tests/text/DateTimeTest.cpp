/*
 * Checks the date-time functions, whose values are doubles counting days, with the time of day as
 * the fraction. The tests cover encoding, decoding back to fields, formatting, the current local
 * time and ISO 8601 parsing into UTC. EncodeDateTime supplies the inputs or expected values of the
 * later tests, so the first test pins it to literal numbers; if that one fails, look there first.
 */
#include "text/DateTime.h"

#include <cmath>
#include <ctime>

#include <gtest/gtest.h>

#include "text/System.h"

namespace {

using Text::EncodeDateTime;

constexpr double kOneMs = 1.0 / 86400000;

// Exact comparison works because these fractions are exact in binary: 18:00 is 18/24 = 0.75.
TEST(DateTime, EncodeCountsDaysFrom1899_12_30) {
    EXPECT_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0), 0.0);
    EXPECT_EQ(EncodeDateTime(1900, 1, 1, 0, 0, 0), 2.0);
    EXPECT_EQ(EncodeDateTime(1899, 12, 31, 12, 0, 0), 1.5);
    EXPECT_EQ(EncodeDateTime(2020, 3, 17, 0, 0, 0), 43907.0);
    EXPECT_EQ(EncodeDateTime(2000, 2, 29, 18, 0, 0), 36585.75);  // leap day
    // Before day 0 the integer part is the day and the fraction the time, away from zero.
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
}

TEST(DateTime, DecodeIsTheInverse) {
    // Year, month, day, hour, minute, second, millisecond. The last two rows lie before day 0,
    // where the time counts away from zero.
    const int samples[][7] = {
        {2020, 3, 17, 14, 5, 9, 0},    {1999, 12, 31, 23, 59, 59, 999}, {1900, 3, 1, 0, 0, 0, 1},
        {2400, 2, 29, 12, 30, 0, 500}, {1899, 12, 29, 6, 0, 0, 0},      {1800, 1, 1, 23, 0, 0, 0},
    };
    for (const auto& s : samples) {
        SCOPED_TRACE(::testing::Message() << s[0] << "-" << s[1] << "-" << s[2]);
        int y, mo, d, h, mi, se, ms;
        Text::DecodeDateTime(EncodeDateTime(s[0], s[1], s[2], s[3], s[4], s[5], s[6]), y, mo, d, h,
                             mi, se, ms);
        EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, se, ms}), (std::vector<int>(s, s + 7)));
    }
}

TEST(DateTime, Format) {
    const Text::TDateTime t = EncodeDateTime(2020, 3, 17, 14, 5, 9, 7);
    EXPECT_EQ(Text::FormatDateTime("mm/dd/yyyy hh:nn:ss", t), "03/17/2020 14:05:09");
    EXPECT_EQ(Text::FormatDateTime("hh:mm", t), "14:05");  // mm after hh is minutes
    EXPECT_EQ(Text::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t), "2020-03-17 14:05:09.007");
    // Single letters give no leading zero, so March is 3, and quoted text is copied without its
    // quotes.
    EXPECT_EQ(Text::FormatDateTime("d/m/yy 'at' h", t), "17/3/20 at 14");
}

TEST(DateTime, NowIsLocalTime) {
    // Read before Now() and cut to whole seconds, so `expected` cannot be later unless the clock
    // is set back. The cut loses up to a second, hence the two-second bound.
    const std::time_t before = std::time(nullptr);
    const Text::TDateTime now = Text::Now();
    const std::tm local = Sys::LocalTime(before);
    const Text::TDateTime expected =
        EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec);
    EXPECT_GE(now, expected);
    EXPECT_LT(now - expected, 2.0 / 86400);
}

TEST(DateTime, Iso8601IntoUtc) {
    struct IsoCase {
        const char* text;
        bool ok;
        Text::TDateTime value;
    };
    // An offset is subtracted to reach UTC: 14:05:09 at +0530 becomes 08:35:09, and at -03:00
    // becomes 17:05:09.
    const IsoCase cases[] = {
        {"2020-03-17T14:05:09-03:00", true, EncodeDateTime(2020, 3, 17, 17, 5, 9)},
        {"2020-03-17T14:05:09Z", true, EncodeDateTime(2020, 3, 17, 14, 5, 9)},
        {"2020-03-17T14:05:09", true, EncodeDateTime(2020, 3, 17, 14, 5, 9)},  // no offset: UTC
        {"2020-03-17T14:05:09+0530", true, EncodeDateTime(2020, 3, 17, 8, 35, 9)},
        {"2020-03-17T23:30:00-03:00", true, EncodeDateTime(2020, 3, 18, 2, 30, 0)},  // next day
        {"2020-03-17T14:05:09.250Z", true, EncodeDateTime(2020, 3, 17, 14, 5, 9, 250)},
        {"2020-03-17T14:05", true, EncodeDateTime(2020, 3, 17, 14, 5, 0)},
        {"2020-03-17", true, EncodeDateTime(2020, 3, 17, 0, 0, 0)},
        {"2020-02-30", false, 0},  // no such day
        {"2021-02-29", false, 0},  // not a leap year
        {"2020-13-01", false, 0},
        {"2020-03-17T25:00:00", false, 0},
        {"2020-03-17T14:60:00", false, 0},
        {"2020-03-17T14:05:09+", false, 0},
        {"2020-03-17T14:05:09 ", false, 0},
        {"17/03/2020", false, 0},
        {"2020-3-17", false, 0},
        {"", false, 0},
    };
    for (const IsoCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Compared only on success, so the test does not fix what a rejected text leaves here.
        Text::TDateTime out = -1;
        EXPECT_EQ(Text::TryISO8601ToDate(c.text, out), c.ok);
        if (c.ok) {
            // Offsets are fractions of a day that may round differently, so half a millisecond is
            // allowed.
            EXPECT_NEAR(out, c.value, kOneMs / 2);
        }
    }
}

}  // namespace
