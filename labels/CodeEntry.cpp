#include "CodeEntry.h"

#include <algorithm>

#include "text/Text.h"

namespace Quorvel {

TCodeEntry ParseCodeEntry(const std::string& text) {
    const size_t star = text.rfind('*');
    if (star == std::string::npos) return {text, 1};
    const std::string count = text.substr(star + 1);
    const std::string what = "the label count in '" + text + "'";
    const bool digits = !count.empty() && std::all_of(count.begin(), count.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
    int32_t value = 0;
    const bool number = Text::TryStrToInt(count, value);
    // Digits beyond the range of a number are a count above the bound, not a count that is no
    // number.
    if (number ? value < 1 : !digits)
        throw ECodeEntryError(what + " must be a whole number of at least 1, not '" + count + "'");
    if (!number || value > MaxLabelsPerCode)
        throw ECodeEntryError(what + " must be at most " + std::to_string(MaxLabelsPerCode));
    return {text.substr(0, star), value};
}

}  // namespace Quorvel
