#pragma once
// The EAN-13 check digit, for the service's sample codes and the barcodes the labels draw.
#include <cstddef>
#include <string_view>

namespace Text {

inline constexpr std::size_t Ean13Digits = 13;

// The check digit of the first twelve digits of an EAN-13 code (fewer count as given): weights 1
// and 3 alternate from the left.
inline char Ean13CheckDigit(std::string_view twelveDigits) {
    int sum = 0;
    for (std::size_t i = 0; i + 1 < Ean13Digits && i < twelveDigits.size(); ++i)
        sum += (twelveDigits[i] - '0') * (i % 2 == 0 ? 1 : 3);
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

}  // namespace Text
