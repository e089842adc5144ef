// INI reading with the section, key and default taken from the input: the answer is always
// the default or a piece of the text itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"

#include "text/Ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::TFuzzInput in(data, size);
    const std::string section = in.Field();
    const std::string key = in.Field();
    const std::string fallback = in.Field();
    const std::string text = in.Rest();

    const std::string value = Text::ReadIniValue(text, section, key, fallback);
    if (value != fallback && text.find(value) == std::string::npos) std::abort();
    return 0;
}
