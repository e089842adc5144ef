#pragma once
// The compact writer's string escapes, for writers of JSON text outside a value.
#include <string>
#include <string_view>

namespace Json {

// Appends `utf8` as a JSON string literal with the escapes of TJSONValue::ToJSON(): plain
// 7-bit ASCII, a malformed byte written as '?'.
void WriteString(std::string& out, std::string_view utf8);

}  // namespace Json
