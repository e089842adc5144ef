/*
 * Looks a key up by scanning INI text from the top, line by line, without building a table, so
 * each lookup is a fresh pass. The file-based lookup loads the whole file and runs that same scan
 * over it. Results are copies, so the text may go afterwards.
 */
#include "text/Ini.h"

#include <fstream>
#include <iterator>

#include "text/Text.h"

namespace Text {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Removes one pair of matching double or single quotes around a value.
std::string_view Unquote(std::string_view v) {
    // The size test keeps a lone quote from pairing with itself: it stays as written, while two
    // quotes give the empty text.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

std::string ReadIniValue(std::string_view iniText, std::string_view section, std::string_view key,
                         std::string_view defaultValue) {
    // Trim would leave the mark in place, and a header on the first line would then not begin with
    // '['.
    if (iniText.substr(0, kUtf8Bom.size()) == kUtf8Bom) iniText.remove_prefix(kUtf8Bom.size());
    const std::string_view wantedSection = Trim(section);
    const std::string_view wantedKey = Trim(key);
    bool inSection = false;
    size_t pos = 0;
    while (pos < iniText.size()) {
        size_t end = iniText.find('\n', pos);
        if (end == std::string_view::npos) end = iniText.size();
        const std::string_view line = Trim(iniText.substr(pos, end - pos));  // drops a CR too
        pos = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // A header without ']' closes the current section and opens none, so the keys under it
            // are passed over.
            inSection = close != std::string_view::npos &&
                        SameTextAscii(Trim(line.substr(1, close - 1)), wantedSection);
            continue;
        }
        if (!inSection) continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // Only the first '=' splits, so k=a=b gives a=b. Trimming before unquoting keeps the
        // blanks inside quotes.
        if (SameTextAscii(Trim(line.substr(0, equals)), wantedKey))
            return std::string(Unquote(Trim(line.substr(equals + 1))));
    }
    return std::string(defaultValue);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return std::string(defaultValue);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadIniValue(text, section, key, defaultValue);
}

}  // namespace Text
