// Typed reads of parsed records at paths from the input, and the ISO 8601 reader on its own.
// Every failure must be one of the documented kinds, and a path that finds nothing must give
// the not-found error from every typed read. The same text, loaded into a result set with the
// first path as model name, is walked as the table view walks it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"

#include "Kelvoro.DB.h"
#include "json/Json.h"
#include "text/DateTime.h"

namespace {

constexpr size_t kMaxPaths = 4;

template <typename Read>
void Expect(const Json::TJSONValue* found, const std::string& path, Read read) {
    try {
        read();
        if (!found) std::abort();  // a read at a missing path must fail
    } catch (const Json::EJSONPathException&) {
    } catch (const Json::EJSONException& e) {
        if (!found && e.Message() != "Value '" + path + "' not found") std::abort();
    } catch (const Sys::EConvertError&) {
        if (!found) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::TFuzzInput in(data, size);

    Text::TDateTime date = 0;
    if (Text::TryISO8601ToDate(in.Field(), date)) {
        if (!std::isfinite(date)) std::abort();
        int y, mo, d, h, mi, s, ms;
        Text::DecodeDateTime(date, y, mo, d, h, mi, s, ms);
        if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
            s > 59 || ms < 0 || ms > 999)
            std::abort();
    }

    std::vector<std::string> paths;
    const size_t pathCount = 1 + static_cast<size_t>(in.Integer()) % kMaxPaths;
    for (size_t i = 0; i < pathCount; ++i) paths.push_back(in.Field());

    const auto record = Json::ParseFolded(in.Rest());
    if (!record) return 0;

    for (const std::string& path : paths) {
        const Json::TJSONValue* found = nullptr;
        try {
            found = record->FindValue(path);
        } catch (const Json::EJSONPathException&) {
            continue;
        }
        if (found && found->Kind() == Json::TJSONKind::String &&
            record->GetString(path) != static_cast<const Json::TJSONString*>(found)->Text())
            std::abort();
        Expect(found, path, [&] { (void)record->GetString(path); });
        Expect(found, path, [&] { (void)record->GetInteger(path); });
        Expect(found, path, [&] { (void)record->GetFloat(path); });
        Expect(found, path, [&] { (void)record->GetDateTime(path); });
    }

    if (!record->IsObject()) return 0;
    std::unique_ptr<Json::TJSONValue> copy = record->Clone();
    std::unique_ptr<Kelvoro::TResultSet> rs;
    try {
        rs = Kelvoro::TResultSet::Create(Json::TakeObject(copy));
    } catch (const Sys::Exception&) {
        return 0;
    }
    rs->SetModelName(paths.front());
    try {
        rs->LoadData(Json::TakeObject(copy = record->Clone()));
    } catch (const Sys::Exception&) {
        return 0;
    }
    if (rs->Count() < 0 || !rs->Bof() || rs->Eof()) std::abort();
    if (rs->Attributes().empty()) return 0;
    for (int walked = 0; !rs->Eof(); rs->Next()) {
        if (++walked > rs->Count()) std::abort();
        for (const std::string& name : rs->Attributes()) {
            try {
                (void)rs->FieldByName(name)->AsString();
            } catch (const Sys::Exception&) {}
        }
    }
    return 0;
}
