#include "text/DateTime.h"

#include <cmath>
#include <cstdint>
#include <ctime>

#include "text/Ascii.h"
#include "text/System.h"

namespace Text {

namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days between 1970-01-01 and the civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) noexcept {
    // The year is taken to start in March, which puts the leap day at its very end; January and
    // February count to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, so that yoe stays within 0..399. An era is 400 years, or
    // 146097 days.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days before the month, counted from March: April is month 1 and (153 * 1 + 2) / 5 gives 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the distance from 0000-03-01 to 1970-01-01: for the latter, era is 4 and doe
    // 135080, and 584388 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) noexcept {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The divisions take out the leap days before dividing by 365, so the era's last day, doe
    // 146096, still gives year 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// 1899-12-30, day 0 of TDateTime, counted from 1970-01-01.
const int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, as it indexes the table.
int DaysInMonth(int y, int m) noexcept {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// A linear count of milliseconds since 1899-12-30 00:00 as TDateTime. Before day 0 the
// integer part still names the day and the fraction the time, both counted away from zero.
TDateTime FromLinearMs(int64_t ms) noexcept {
    int64_t days = ms / kMsPerDay;
    int64_t time = ms % kMsPerDay;
    // Division truncates toward zero, so a negative count is moved to the day before with a
    // positive time. Six hours before day 0 becomes day -1 and 0.75, stored as -1.75.
    if (time < 0) {
        time += kMsPerDay;
        --days;
    }
    const double fraction = static_cast<double>(time) / kMsPerDay;
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

int64_t ToLinearMs(TDateTime value) noexcept {
    const double days = std::trunc(value);
    // Before day 0 the fraction still runs forward, so -1.75 is -1 day plus 18 hours. Rounding
    // takes out floating point noise, and a fraction that rounds up to a full day simply carries
    // into the next one.
    const int64_t time = std::llround(std::fabs(value - days) * kMsPerDay);
    return static_cast<int64_t>(days) * kMsPerDay + time;
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
    const int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochDays;
    // Time fields past their range carry over in the sum: hour 24 is midnight of the next day.
    const int64_t time = ((int64_t{hour} * 60 + minute) * 60 + second) * 1000 + millisecond;
    return FromLinearMs(days * kMsPerDay + time);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& millisecond) {
    int64_t ms = ToLinearMs(value);
    int64_t days = ms / kMsPerDay;
    int64_t time = ms % kMsPerDay;
    if (time < 0) {
        time += kMsPerDay;
        --days;
    }
    CivilFromDays(days + kEpochDays, year, month, day);
    hour = static_cast<int>(time / 3600000);
    minute = static_cast<int>(time / 60000 % 60);
    second = static_cast<int>(time / 1000 % 60);
    millisecond = static_cast<int>(time % 1000);
}

TDateTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const std::tm local = Sys::LocalTime(ts.tv_sec);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
    int year, month, day, hour, minute, second, ms;
    DecodeDateTime(value, year, month, day, hour, minute, second, ms);
    const auto put = [](std::string& out, int v, int width) {
        std::string digits = std::to_string(v);
        if (static_cast<int>(digits.size()) < width)
            out.append(static_cast<size_t>(width) - digits.size(), '0');
        out += digits;
    };
    std::string out;
    bool afterHour = false;  // "m" right after an hour means minutes
    size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        const char lower = LowerAscii(c);
        if (c == '"' || c == '\'') {  // quoted literal text
            const size_t close = pattern.find(c, i + 1);
            // A quote that is never closed takes the rest of the pattern as literal text.
            const size_t end = close == std::string_view::npos ? pattern.size() : close;
            out.append(pattern.substr(i + 1, end - i - 1));
            i = end == pattern.size() ? end : end + 1;
            continue;
        }
        size_t run = 1;
        while (i + run < pattern.size() && LowerAscii(pattern[i + run]) == lower) ++run;
        switch (lower) {
            case 'y':
                if (run <= 2)
                    put(out, year % 100, 2);
                else
                    put(out, year, 4);
                break;
            case 'm':
                // The flag is good for one use: in "hh:mm mm" the first is minutes and the second
                // the month.
                put(out, afterHour ? minute : month, run >= 2 ? 2 : 1);
                afterHour = false;
                break;
            case 'd': put(out, day, run >= 2 ? 2 : 1); break;
            case 'h':
                put(out, hour, run >= 2 ? 2 : 1);
                afterHour = true;
                break;
            case 'n': put(out, minute, run >= 2 ? 2 : 1); break;
            case 's': put(out, second, run >= 2 ? 2 : 1); break;
            case 'z': put(out, ms, run >= 3 ? 3 : 1); break;
            default:
                out.append(pattern.substr(i, run));  // "/" and ":" are the separators themselves
                break;
        }
        // Separators and quoted text leave the flag alone, which is how the "mm" in "hh:mm" still
        // reads as minutes.
        if (lower == 'y' || lower == 'd' || lower == 'n' || lower == 's' || lower == 'z')
            afterHour = false;
        i += run;
    }
    return out;
}

namespace {

// Reads forward through the text; a test that fails leaves pos where it was, so another form can
// be tried from there.
struct Cursor {
    std::string_view s;
    size_t pos = 0;
    bool AtEnd() const { return pos == s.size(); }
    bool Peek(char c) const { return pos < s.size() && s[pos] == c; }
    bool Eat(char c) {
        if (!Peek(c)) return false;
        ++pos;
        return true;
    }
    // Exactly n decimal digits.
    bool Digits(size_t n, int& out) {
        if (s.size() - pos < n) return false;
        int v = 0;
        for (size_t i = 0; i < n; ++i) {
            const char c = s[pos + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        pos += n;
        out = v;
        return true;
    }
};

}  // namespace

bool TryISO8601ToDate(std::string_view text, TDateTime& out) {
    Cursor c{text};
    int year, month, day;
    if (!c.Digits(4, year) || !c.Eat('-') || !c.Digits(2, month) || !c.Eat('-') ||
        !c.Digits(2, day))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    int hour = 0, minute = 0, second = 0, ms = 0;
    int64_t offsetMinutes = 0;
    if (c.Eat('T') || c.Eat('t')) {
        if (!c.Digits(2, hour) || !c.Eat(':') || !c.Digits(2, minute)) return false;
        if (c.Eat(':')) {
            if (!c.Digits(2, second)) return false;
            if (c.Eat('.') || c.Eat(',')) {
                // Fraction of a second: any number of digits, rounded to milliseconds.
                double fraction = 0, scale = 0.1;
                size_t digits = 0;
                while (!c.AtEnd() && c.s[c.pos] >= '0' && c.s[c.pos] <= '9') {
                    fraction += (c.s[c.pos] - '0') * scale;
                    scale /= 10;
                    ++c.pos;
                    ++digits;
                }
                if (digits == 0) return false;
                // May give 1000, as for .9996; the sum below then carries it into the next second.
                ms = static_cast<int>(std::lround(fraction * 1000));
            }
        }
        // 24:00:00 is accepted as the end of the day and becomes 00:00 of the next.
        const bool midnight = hour == 24 && minute == 0 && second == 0 && ms == 0;
        if ((hour > 23 && !midnight) || minute > 59 || second > 59) return false;
        if (c.Eat('Z') || c.Eat('z')) {
        } else if (c.Peek('+') || c.Peek('-')) {
            const int sign = c.s[c.pos] == '-' ? -1 : 1;
            ++c.pos;
            int oh = 0, om = 0;
            if (!c.Digits(2, oh)) return false;
            // Minutes may follow with or without a colon, or be left out: +02, +0200 and +02:00
            // mean the same.
            if (c.Eat(':')) {
                if (!c.Digits(2, om)) return false;
            } else if (!c.AtEnd() && !c.Digits(2, om)) {
                return false;
            }
            if (oh > 23 || om > 59) return false;
            offsetMinutes = sign * (oh * 60 + om);
        }
    }
    // Leftover text fails the whole parse; out is written only on success.
    if (!c.AtEnd()) return false;
    const int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochDays;
    const int64_t local =
        days * kMsPerDay + ((int64_t{hour} * 60 + minute) * 60 + second) * 1000 + ms;
    // Local time minus its offset is UTC: 14:05 at -03:00 is 17:05 UTC.
    out = FromLinearMs(local - offsetMinutes * 60000);
    return true;
}

}  // namespace Text
