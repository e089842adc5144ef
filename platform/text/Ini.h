#pragma once
// INI reading with the usual profile-string rules: sections and keys compared ignoring case,
// the first match wins, blanks around names and values trimmed, a missing file, section or
// key gives the default, a key present with an empty value gives the empty text.
// Values may be wrapped in one pair of double or single quotes, which are removed.
#include <string>
#include <string_view>

namespace Text {

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::string& fileName);

// The same over text already in memory (a parsed file, or a test's fixture).
std::string ReadIniValue(std::string_view iniText, std::string_view section, std::string_view key,
                         std::string_view defaultValue);

}  // namespace Text
