#pragma once
// "CODE" or "CODE*N": one product code and how many labels of it, as the window's code box and
// the batch tool take them.
#include <string>

#include "text/Exception.h"

namespace Quorvel {

QUORVEL_EXCEPTION(ECodeEntryError, Sys::Exception);  // N after * is no number from 1 to the bound

struct TCodeEntry {
    std::string code;
    int count = 1;
};

// The most labels one code entry may ask for, as copies are bounded in label tools.
inline constexpr int MaxLabelsPerCode = 999;

// "CODE" (one label) or "CODE*N" with N a whole number from 1 to MaxLabelsPerCode; the last *
// splits. Raises ECodeEntryError naming the entry. The code itself is not checked here: a code
// that is no number is reported when it is looked up, like any code not found.
TCodeEntry ParseCodeEntry(const std::string& text);

}  // namespace Quorvel
