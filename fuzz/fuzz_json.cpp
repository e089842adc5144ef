// Folded parse of any bytes; whatever value comes back must write as pure ASCII and read back
// as an equal value, and writing that copy must give the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = Json::ParseFolded(text);
    if (!value) return 0;

    const std::string written = value->ToJSON();
    for (unsigned char c : written)
        if (c >= 0x80) std::abort();

    const auto again = Json::ParseJSONValue(written);
    if (!again || !value->Equals(*again) || !again->Equals(*value)) std::abort();
    if (again->ToJSON() != written) std::abort();

    const auto copy = value->Clone();
    if (!copy->Equals(*value) || copy->ToJSON() != written) std::abort();
    return 0;
}
