#pragma once
// Texts and text rules that the window and the batch tool share.
#include <string>

#include "text/Sentence.h"

namespace Quorvel {

// A code the service does not know.
inline constexpr const char* CodeNotFoundMessage = "Código inválido.";

using Text::NeedsFullStop;
using Text::Sentence;

}  // namespace Quorvel
