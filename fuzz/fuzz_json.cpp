// Folded parse of any bytes; whatever value comes back must write as pure ASCII and read back
// as an equal value, and writing that copy must give the same text again. A parse that leaves
// the records at data.<first member> in the text must agree with the full one: the same text is
// JSON or not for both, and each record parsed on its own equals the full parse's record. The
// search for why a text is no JSON must find a fault exactly in the texts the parser refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/Json.h"

namespace {

void CheckDeferred(std::string_view text, const Json::TJSONValue* full) {
    Json::TJSONDeferredArray deferred;
    bool wasDeferred = false;
    const auto document = Json::ParseFoldedDeferring(Json::TJSONSource(std::string(text)),
                                                     {"data", ""}, deferred, wasDeferred);
    if ((document == nullptr) != (full == nullptr)) std::abort();
    if (!document || !wasDeferred) return;
    const auto* data = Json::AsObject(Json::AsObject(full)->GetValue("data"));
    const auto* records = data ? Json::AsArray(&data->Pairs(0).Value) : nullptr;
    if (!records || records->Count() != deferred.Count()) std::abort();
    for (size_t i = 0; i < deferred.Count(); ++i) {
        const auto record = deferred.Parse(i);
        if (!record || !record->Equals(records->Items(i))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json::TJSONParseError error;
    if ((Json::ParseJSONValue(text) == nullptr) != Json::FindParseError(text, error)) std::abort();
    if (error.Offset > size) std::abort();
    const auto value = Json::ParseFolded(text);
    CheckDeferred(text, value.get());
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
