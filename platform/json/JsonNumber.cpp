#include "json/JsonNumber.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace Json {

namespace {

// Whole numbers up to this many digits before the point are written out in full.
constexpr long kMaxPlainDigits = 309;

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The parts of a JSON number's text. False when the text is not one.
struct NumberParts {
    bool negative = false;
    std::string digits;  // significant digits, no leading or trailing zeros
    long point = 0;  // the decimal point sits after this many of `digits` (may be < 0 or > size)
};

bool SplitNumber(std::string_view t, NumberParts& parts) {
    size_t i = 0;
    if (i < t.size() && t[i] == '-') {
        parts.negative = true;
        ++i;
    }
    const auto isDigit = [&](size_t k) { return k < t.size() && IsDigit(t[k]); };
    if (!isDigit(i)) return false;
    std::string all;
    long intDigits = 0;
    while (isDigit(i)) {
        all.push_back(t[i++]);
        ++intDigits;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!isDigit(i)) return false;
        while (isDigit(i)) all.push_back(t[i++]);
    }
    long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) expNegative = t[i++] == '-';
        if (!isDigit(i)) return false;
        while (isDigit(i)) {
            if (exponent < 100000000)  // far beyond any double; keeps the sum from overflowing
                exponent = exponent * 10 + (t[i] - '0');
            ++i;
        }
        if (expNegative) exponent = -exponent;
    }
    if (i != t.size()) return false;
    size_t lead = 0;
    while (lead < all.size() && all[lead] == '0') ++lead;
    size_t end = all.size();
    while (end > lead && all[end - 1] == '0') --end;
    parts.digits = all.substr(lead, end - lead);
    parts.point = intDigits + exponent - static_cast<long>(lead);
    return true;
}

}  // namespace

bool IsNumberText(std::string_view t) noexcept {
    size_t i = 0;
    const size_t n = t.size();
    if (i < n && t[i] == '-') ++i;
    if (i >= n || !IsDigit(t[i])) return false;
    if (t[i] == '0') {
        ++i;  // no leading zeros: "0" stands alone before the point
    } else {
        while (i < n && IsDigit(t[i])) ++i;
    }
    if (i < n && t[i] == '.') {
        ++i;
        if (i >= n || !IsDigit(t[i])) return false;
        while (i < n && IsDigit(t[i])) ++i;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (i >= n || !IsDigit(t[i])) return false;
        while (i < n && IsDigit(t[i])) ++i;
    }
    return i == n;
}

std::string NumberValue(std::string_view text) {
    NumberParts p;
    if (!SplitNumber(text, p)) return std::string(text);
    if (p.digits.empty()) return "0";  // any spelling of zero, "-0" included
    const long size = static_cast<long>(p.digits.size());
    if (p.point >= size && p.point <= kMaxPlainDigits) {
        // Whole: exact, so large integer literals keep every digit.
        std::string out = p.negative ? "-" : "";
        out += p.digits;
        out.append(static_cast<size_t>(p.point - size), '0');
        return out;
    }
    // A fraction: the shortest form that reads back as the same double.
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    (void)end;
    char buffer[400];
    std::to_chars_result r;
    if (ec == std::errc() && std::isfinite(d)) {
        const double magnitude = std::fabs(d);
        const bool plain = magnitude == 0 || (magnitude >= 1e-7 && magnitude < 1e21);
        r = plain ? std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed)
                  : std::to_chars(buffer, buffer + sizeof buffer, d);
        if (r.ec == std::errc()) {
            std::string out(buffer, r.ptr);
            if (out == "-0") out = "0";
            return out;
        }
    }
    return std::string(text);
}

bool TryIntegerText(std::string_view text, std::int64_t& out) noexcept {
    if (!IsNumberText(text) || text.find_first_of(".eE") != std::string_view::npos) return false;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = value;
    return true;
}

}  // namespace Json
