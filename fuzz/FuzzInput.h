#pragma once
// Splits a fuzz input into NUL-separated fields, so that seed files stay readable and easy to
// write by hand: "field\0field\0...rest".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace FuzzSupport {

class TFuzzInput {
public:
    TFuzzInput(const uint8_t* data, size_t size)
        : FRest(reinterpret_cast<const char*>(data), size) {}

    // The text up to the next NUL (or the end); the NUL is consumed.
    std::string Field() {
        const size_t end = FRest.find('\0');
        std::string out(FRest.substr(0, end));
        FRest.remove_prefix(end == std::string_view::npos ? FRest.size() : end + 1);
        return out;
    }

    // A field read as a decimal integer with an optional sign; other text gives its length.
    int64_t Integer() {
        const std::string f = Field();
        size_t i = (!f.empty() && (f[0] == '-' || f[0] == '+')) ? 1 : 0;
        if (i == f.size() || f.size() > 19) return static_cast<int64_t>(f.size());
        uint64_t value = 0;  // wraps instead of overflowing
        for (; i < f.size(); ++i) {
            if (f[i] < '0' || f[i] > '9') return static_cast<int64_t>(f.size());
            value = value * 10 + static_cast<uint64_t>(f[i] - '0');
        }
        return static_cast<int64_t>(f[0] == '-' ? 0 - value : value);
    }

    int32_t Int32() { return static_cast<int32_t>(static_cast<uint64_t>(Integer())); }

    // Everything not yet consumed, NULs included.
    std::string Rest() {
        std::string out(FRest);
        FRest = {};
        return out;
    }

    bool Empty() const { return FRest.empty(); }

private:
    std::string_view FRest;
};

}  // namespace FuzzSupport
