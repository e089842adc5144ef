#pragma once
// TDateTime: days since 30 December 1899, the fraction being the time of day.
#include <string>
#include <string_view>

namespace Text {

using TDateTime = double;

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond = 0);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& millisecond);
// The machine's local date and time now.
TDateTime Now();
// Formats with the patterns yyyy, mm (month, or minutes after hh), dd, hh, nn, ss, zzz; other
// characters are copied. "/" and ":" are the user's separators, here "/" and ":".
std::string FormatDateTime(std::string_view pattern, TDateTime value);
// ISO 8601 date ("2020-03-17") or date and time ("2020-03-17T14:05:09", fraction optional,
// "Z" or "+hh:mm"/"-hh:mm"/"+hhmm" offset optional), converted to UTC. Text without an
// offset is taken as UTC already. False when the text is not such a date.
bool TryISO8601ToDate(std::string_view text, TDateTime& out);

}  // namespace Text
