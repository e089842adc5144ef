#pragma once
// Kinds of field and parameter values, and the small value a table cell holds.
#include <cstdint>
#include <string>
#include <variant>

namespace Data {

enum class TFieldType { Unknown, String, WideString, Integer, Float };

// A cell: null, a 32-bit integer, a double, or the Windows-1252 bytes of a text field.
using TFieldValue = std::variant<std::monostate, int32_t, double, std::string>;

}  // namespace Data
