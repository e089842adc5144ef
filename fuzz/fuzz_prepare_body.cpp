// Request bodies from any text and any names to leave out: a body that comes back is plain
// ASCII JSON, an object whose last member is a "data" array of objects, and preparing it again
// with no names gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInput.h"

#include "Kelvoro.DB.h"
#include "TDBTestAccess.h"
#include "http/ServiceRealm.h"

namespace {
constexpr size_t kMaxNames = 4;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::TFuzzInput in(data, size);
    std::vector<std::string> names(static_cast<size_t>(in.Integer()) % (kMaxNames + 1));
    for (std::string& name : names) name = in.Field();
    const std::string text = in.Rest();

    Kelvoro::TDB db("https://127.0.0.1:1/kelvoro/v2/mirdeva", "user", "secret", Http::ServiceRealm);
    std::string body;
    try {
        body = Kelvoro::TDBTestAccess::PrepareBody(db, text, names);
    } catch (const Sys::Exception&) {
        return 0;
    }

    for (unsigned char c : body)
        if (c >= 0x80) std::abort();
    const auto parsed = Json::ParseJSONValue(body);
    const Json::TJSONObject* object = Json::AsObject(parsed.get());
    if (!object || object->Count() == 0) std::abort();
    const Json::TJSONPair& last = object->Pairs(object->Count() - 1);
    const Json::TJSONArray* records = Json::AsArray(&last.Value);
    if (last.Name != "data" || !records) std::abort();
    for (size_t i = 0; i < records->Count(); ++i)
        if (!records->Items(i).IsObject()) std::abort();
    // With one "data" member the body is already in its final form; with several (duplicates
    // are kept), a second pass takes the first of them, so the text may change.
    size_t dataMembers = 0;
    for (size_t i = 0; i < object->Count(); ++i) dataMembers += object->Pairs(i).Name == "data";
    if (dataMembers == 1 && Kelvoro::TDBTestAccess::PrepareBody(db, body, {}) != body) std::abort();
    return 0;
}
