#pragma once
// Parsing JSON text into a document (one arena, values as views into it).
#include <memory>
#include <string_view>

#include "json/JsonSource.h"
#include "json/JsonValue.h"

namespace Json {

// Nesting deeper than this (arrays and objects) is refused as "no value".
inline constexpr unsigned MaxDepth = 512;

// Parses UTF-8 text holding exactly one JSON value with optional whitespace around it; the
// document keeps a copy of the text. nullptr ("no value") for an empty text, a syntax error,
// an invalid escape, malformed UTF-8, a raw control character, more than one value, anything
// after the value, or nesting deeper than MaxDepth. A lone surrogate escape ("\ud83d") becomes
// U+FFFD; numbers of any length or exponent are numbers. Never throws for bad input.
std::unique_ptr<TJSONValue> ParseJSONValue(std::string_view utf8);

// Folds the text to ASCII (Text::FoldToAscii) and parses the result.
std::unique_ptr<TJSONValue> ParseFolded(std::string_view text);
// The same for a shared text: when it needs no folding the document points into it and keeps
// it alive instead of copying it.
std::unique_ptr<TJSONValue> ParseFolded(const TJSONSource& text);

}  // namespace Json
