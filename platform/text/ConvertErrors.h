#pragma once
// The texts of failed conversions, built in one place so that every layer quotes them alike.
#include <string>
#include <string_view>

#include "text/Exception.h"

namespace Sys {

namespace Detail {
inline std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }
}  // namespace Detail

// "'12a' is not a valid integer value"
inline EConvertError InvalidInteger(std::string_view text) {
    return EConvertError(Detail::Quoted(text) + " is not a valid integer value");
}

// "'1,5' is not a valid floating point value"
inline EConvertError InvalidFloat(std::string_view text) {
    return EConvertError(Detail::Quoted(text) + " is not a valid floating point value");
}

// "'x' is not a valid date and time"
inline EConvertError InvalidDateTime(std::string_view text) {
    return EConvertError(Detail::Quoted(text) + " is not a valid date and time");
}

// "'x' is not a valid boolean value"
inline EConvertError InvalidBoolean(std::string_view text) {
    return EConvertError(Detail::Quoted(text) + " is not a valid boolean value");
}

// "Conversion from TJSONNull to Integer is not supported": the value's class name and the type
// asked for. Raised by each layer as its own failure type.
inline std::string UnsupportedConversionText(std::string_view from, std::string_view to) {
    return "Conversion from " + std::string(from) + " to " + std::string(to) + " is not supported";
}

}  // namespace Sys
