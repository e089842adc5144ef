#include "Kelvoro.ResultSet.h"

#include <algorithm>
#include <optional>

#include "Kelvoro.DB.h"
#include "text/ListIndex.h"
#include "text/Text.h"

namespace Kelvoro {

namespace {

using Json::TJSONObject;
using Json::TJSONValue;

constexpr int32_t ResultSetTimeOutMs = 600000;

// A member read as a Boolean: a JSON literal, "true"/"false" in any letter case, or a number
// (anything but 0 is true). Empty when it reads as none of these.
std::optional<bool> BooleanOf(const TJSONValue* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    switch (value->Kind()) {
        case Json::TJSONKind::True: return true;
        case Json::TJSONKind::False: return false;
        case Json::TJSONKind::String:
        case Json::TJSONKind::Number: {
            const std::string text = value->Value();
            if (Text::SameTextAscii(text, "true")) return true;
            if (Text::SameTextAscii(text, "false")) return false;
            double d = 0;
            if (Text::TryStrToFloat(text, d)) return d != 0;
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

}  // namespace

TAttributeReader::TAttributeReader(const TJSONObject& first) {
    FNames.reserve(first.Count());
    for (size_t i = 0; i < first.Count(); ++i) FNames.emplace_back(first.Pairs(i).Name);
    std::vector<std::string_view> names(FNames.begin(), FNames.end());
    std::sort(names.begin(), names.end());
    FPlain = std::adjacent_find(names.begin(), names.end()) == names.end() &&
             std::none_of(names.begin(), names.end(), [](std::string_view n) {
                 return n.empty() || n.find_first_of(".[") != std::string_view::npos;
             });
}

std::string_view TAttributeReader::Text(const TJSONValue* current, size_t index, size_t& matched,
                                        std::string& scratch) const {
    const TJSONObject* record = Json::AsObject(current);
    if (FPlain && record != nullptr) {
        const std::span<const Json::TJSONPair> members = record->AllPairs();
        while (matched <= index && matched < members.size() &&
               members[matched].Name == FNames[matched]) {
            ++matched;
        }
        // Members 0..index carry distinct attribute names: member `index` is the first of its name.
        if (matched > index) {
            const TJSONValue& value = members[index].Value;
            if (value.Kind() != Json::TJSONKind::Array && value.Kind() != Json::TJSONKind::Object)
                return value.TextView();  // AsString's text: null reads as the empty text
        }
    }
    scratch = TValue(current, FNames[index]).AsString();
    return scratch;
}

std::unique_ptr<TResultSet> TResultSet::Create(std::unique_ptr<TJSONObject> Response) {
    std::unique_ptr<TResultSet> resultSet(new TResultSet());
    resultSet->LoadData(std::move(Response));
    return resultSet;
}

std::unique_ptr<TResultSet> TResultSet::CreateLoaded(TDB& DB) {
    std::unique_ptr<TResultSet> resultSet(new TResultSet());
    resultSet->FDB = &DB;
    DB.SetTimeOut(ResultSetTimeOutMs);
    return resultSet;
}

void TResultSet::RequireLoaded() const {
    if (!FRecords) {
        throw EResultSetError("The result set has not been loaded");
    }
}

int32_t TResultSet::Count() const {
    RequireLoaded();
    return static_cast<int32_t>(FRecords->Count());
}

const TJSONValue* TResultSet::RecordAt(int32_t recNo, bool kept) {
    if (recNo < 1 || static_cast<size_t>(recNo) > FRecords->Count()) return nullptr;
    return FRecords->At(static_cast<size_t>(recNo) - 1, kept);
}

void TResultSet::LoadData(std::unique_ptr<TJSONObject> Response) {
    Load(std::move(Response), nullptr);
}

void TResultSet::Load(std::unique_ptr<TJSONObject> Response,
                      std::unique_ptr<TDeferredRecords> deferred) {
    FRecNo = -1;
    FResponse = std::move(Response);
    FRecords = std::make_unique<TRecordStore>();
    FReader = TAttributeReader();
    FHintIndex = 0;
    FHintPrefix = 0;
    if (TDB::IsEmptyJSON(FResponse.get())) {
        return;
    }
    const std::optional<bool> success = BooleanOf(FResponse->GetValue("success"));
    if (!success) {
        throw EResultSetError("The reply's \"success\" is missing or not a Boolean");
    }
    if (!*success) {
        return;
    }
    TJSONObject* data = Json::AsObject(FResponse->GetValue("data"));
    if (data == nullptr) {
        throw EResultSetError("The reply's \"data\" is missing or not an object");
    }
    std::string selectedName = FModelName;
    if (selectedName.empty()) {
        if (data->Count() == 0) {
            throw EResultSetError("The reply's \"data\" has no member");
        }
        selectedName = std::string(data->Pairs(0).Name);
    }
    const TJSONValue* selected = data->GetValue(selectedName);
    if (selected == nullptr) {
        throw EResultSetError("The reply's \"data\" has no member '" + FModelName + "'");
    }
    if (!selected->IsArray()) {
        throw EResultSetError("The reply's records are not an array");
    }
    if (deferred && deferred->Deferred) {
        // The parse left exactly this array's records in the reply's text: they are read from
        // there one at a time, so no document ever holds them all.
        FRecords = std::make_unique<TRecordStore>(std::move(deferred));
    } else {
        // The records become the result set's own: taken out of the reply, which nothing reads
        // them from again, instead of written out and parsed anew; the outcome is the same
        // independent array at a fraction of the cost.
        std::unique_ptr<TJSONValue> taken = data->RemovePair(selectedName);
        FRecords = std::make_unique<TRecordStore>(Json::TakeArray(taken));
    }
    if (FRecords->Count() > 0) {
        const TJSONObject* first = Json::AsObject(RecordAt(1, false));
        if (first == nullptr) {
            throw EResultSetError("The reply's first record is not an object");
        }
        FReader = TAttributeReader(*first);
    }
}

std::unique_ptr<TValue> TResultSet::FieldByName(const std::string& FieldName) {
    return std::make_unique<TValue>(FieldValue(FieldName));
}

TValue TResultSet::FieldValue(const std::string& FieldName) {
    RequireLoaded();
    if (FRecNo < 0 && FRecords->Count() > 0) {
        First();
    }
    return TValue(RecordAt(FRecNo, true), FieldName);
}

std::string TResultSet::AttributeText(size_t index) { return std::string(AttributeView(index)); }

std::string_view TResultSet::AttributeView(size_t index) {
    RequireLoaded();
    Sys::CheckedIndex("Attribute", index, FReader.Names().size());
    if (FRecNo < 0 && FRecords->Count() > 0) {
        First();
    }
    if (FRecNo != FHintIndex) {
        FHintIndex = FRecNo;
        FHintPrefix = 0;
    }
    return FReader.Text(RecordAt(FRecNo, false), index, FHintPrefix, FScratch);
}

bool TResultSet::Fetch(bool options, const std::string& route, Json::TJSONElementSink* sink) {
    if (FDB == nullptr) {
        return false;
    }
    try {
        // The client's object form of the request, with the records this result set will walk
        // left in the reply's text.
        auto deferred = std::make_unique<TDeferredRecords>();
        deferred->Path = {"data", FModelName};
        deferred->Sink = sink;
        std::unique_ptr<TJSONObject> reply =
            FDB->ObjectForm(options ? "OPTIONS" : "GET", route, deferred.get());
        Load(std::move(reply), std::move(deferred));
        if (TDB::IsEmptyJSON(FResponse.get())) {
            return false;
        }
        return BooleanOf(FResponse->GetValue("success")).value_or(false);
    } catch (const std::exception&) {
        return false;
    }
}

bool TResultSet::Get(const std::string& Route) { return Fetch(false, Route); }
bool TResultSet::Options(const std::string& Route) { return Fetch(true, Route); }
bool TResultSet::Get(const std::string& Route, Json::TJSONElementSink& Records) {
    return Fetch(false, Route, &Records);
}

}  // namespace Kelvoro
