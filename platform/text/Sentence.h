#pragma once
// The full-stop rule of error messages. Header-only, so that any layer can show messages by it.
#include <string>

namespace Text {

// An error message ends in a full stop, as the window framework's error box shows it, unless
// its last character already closes a sentence or sorts before the full stop. `last` is that
// character's code (a UTF-8 byte or a UTF-16 unit: every non-ASCII one sorts after it).
constexpr bool NeedsFullStop(unsigned last) noexcept { return last > '.'; }

inline std::string Sentence(std::string message) {
    if (!message.empty() && NeedsFullStop(static_cast<unsigned char>(message.back())))
        message += '.';
    return message;
}

}  // namespace Text
