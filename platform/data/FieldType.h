#pragma once
// Kinds of field and parameter values.

namespace Data {

enum class TFieldType { Unknown, String, WideString, Integer, Float };

}  // namespace Data
