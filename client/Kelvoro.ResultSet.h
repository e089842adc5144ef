#pragma once
// The cursor over one reply's records (TResultSet), loaded from a reply at hand or fetched
// through a client.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Kelvoro.RecordStore.h"
#include "Kelvoro.Value.h"
#include "json/JsonValue.h"

namespace Kelvoro {

class TDB;

// Reads the members of a reply's records by the names of its first record's members (the
// attributes): by position while a record holds its members in that order and the names are
// distinct plain names (no path syntax), else by name as TValue::AsString reads them.
class TAttributeReader {
public:
    TAttributeReader() = default;
    explicit TAttributeReader(const Json::TJSONObject& first);

    const std::vector<std::string>& Names() const { return FNames; }
    // Other names, read by name only where they are not the first record's.
    void SetNames(std::vector<std::string> names) { FNames = std::move(names); }
    // Member Names()[index] of `record` as text, a view valid until `scratch` changes or the
    // record goes. `matched`: how many leading members of this record were found to carry the
    // names in order, 0 for a record not read before.
    std::string_view Text(const Json::TJSONValue* record, size_t index, size_t& matched,
                          std::string& scratch) const;

private:
    std::vector<std::string> FNames;
    bool FPlain = false;
};

class TResultSet {
public:
    // A result set loaded at once from a reply at hand; it has no client.
    static std::unique_ptr<TResultSet> Create(std::unique_ptr<Json::TJSONObject> Response);
    // A result set bound to a client; sets the client's TimeOut to ten minutes.
    static std::unique_ptr<TResultSet> CreateLoaded(TDB& DB);

    void LoadData(std::unique_ptr<Json::TJSONObject> Response);
    std::unique_ptr<TValue> FieldByName(const std::string& FieldName);
    // The same accessor by value, for walks that read every member of every record.
    TValue FieldValue(const std::string& FieldName);
    // The current record's member named by Attributes()[index], as text: exactly what
    // FieldByName(Attributes()[index])->AsString() gives, found by position while the record
    // holds its members in the first record's order.
    std::string AttributeText(size_t index);
    // The same as a view, valid until the next read or load: no copy of the text is made.
    std::string_view AttributeView(size_t index);

    void First() { FRecNo = 1; }
    void Prior() { --FRecNo; }
    void Next() { ++FRecNo; }
    void Last() { FRecNo = Count(); }
    bool Bof() const { return FRecNo < 0; }
    bool Eof() const { return FRecNo > Count(); }
    int32_t Count() const;
    int32_t RecNo() const { return FRecNo; }

    bool Get(const std::string& Route);
    bool Options(const std::string& Route);
    // Get, with the reply's records handed to `Records` one by one as the reply is parsed
    // instead of kept: the result set then holds no records. The sink sees records of a reply
    // that may still fail (not JSON, not a success); only a true result makes them the reply's.
    bool Get(const std::string& Route, Json::TJSONElementSink& Records);

    const std::string& ModelName() const { return FModelName; }
    void SetModelName(std::string v) { FModelName = std::move(v); }
    const std::vector<std::string>& Attributes() const { return FReader.Names(); }
    void SetAttributes(std::vector<std::string> v) { FReader.SetNames(std::move(v)); }

private:
    TResultSet() = default;
    bool Fetch(bool options, const std::string& route, Json::TJSONElementSink* sink = nullptr);
    void Load(std::unique_ptr<Json::TJSONObject> Response,
              std::unique_ptr<TDeferredRecords> deferred);
    void RequireLoaded() const;
    // Record `recNo` (1-based), or nullptr outside 1..Count. `kept`: it must stay valid until
    // the next load, not only until the walk moves on.
    const Json::TJSONValue* RecordAt(int32_t recNo, bool kept);

    int32_t FRecNo = 0;
    std::unique_ptr<Json::TJSONObject> FResponse;
    // None until the first load.
    std::unique_ptr<TRecordStore> FRecords;
    TDB* FDB = nullptr;
    std::string FModelName;
    TAttributeReader FReader;
    // How many leading members of record FHintIndex carry the attributes' names, in order.
    int32_t FHintIndex = 0;
    size_t FHintPrefix = 0;
    std::string FScratch;  // the text behind AttributeView when it is no view into the reply
};

}  // namespace Kelvoro
