#pragma once
// Parsing request bodies and catalogue files: without recursion, so that deep nesting cannot
// exhaust the stack, and with a bound on the nesting depth.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

namespace Mirdeva {

inline constexpr std::size_t kMaxJsonDepth = 64;

// Fills Doc from the text (UTF-8 checked); the reason in words when the text is not JSON or
// nests objects and arrays deeper than MaxDepth.
std::optional<std::string> ParseJsonText(std::string_view text, rapidjson::Document& doc,
                                         std::size_t maxDepth = kMaxJsonDepth);

}  // namespace Mirdeva
