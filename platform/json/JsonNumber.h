#pragma once
// The text of a JSON number: its grammar and "the text of a number" in decimal notation.
// Numbers stay text in values, so any length and any exponent is a number.
#include <cstdint>
#include <string>
#include <string_view>

namespace Json {

// True when `text` is exactly one JSON number ("-0", "12.50", "1e400", 400 digits...).
bool IsNumberText(std::string_view text) noexcept;

// Decimal notation with no fractional part when whole (200, 200.0 and 2E2 give "200"; large
// whole numbers keep every digit); a fraction in the shortest form that reads back as the same
// double. Text that is no JSON number, or a fraction beyond a double's range, stays as it is.
std::string NumberValue(std::string_view text);

// A number written as a whole one (no fraction, no exponent) that fits 64 bits: "-0" and "42"
// are, "42.0", "4E1" and 20 digits beyond the range are not.
bool TryIntegerText(std::string_view text, std::int64_t& out) noexcept;

}  // namespace Json
