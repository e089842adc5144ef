#pragma once
// Records and the field tables through which every envelope object is written to and filled
// from JSON by one naming rule.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/Json.h"
#include "text/DateTime.h"

namespace Kelvoro {

class TModel;
using TArrayModel = std::vector<std::unique_ptr<TModel>>;

enum class TFieldKind { Boolean, Integer, Text, DateTime, Models };

// One field of an object, as the JSON mapping sees it: its declared name ("FTimeStamp"), its
// kind and where it lives.
struct TFieldRef {
    const char* Name;
    TFieldKind Kind;
    void* Field;
};

// The base of every object that the JSON mapping writes and fills. Fields() lists the fields in
// declaration order; that is also the order of the JSON members.
class TMappedObject {
public:
    virtual ~TMappedObject() = default;
    virtual std::vector<TFieldRef> Fields() { return {}; }

    // The object as compact ASCII JSON text: one member per field, in declaration order, none
    // left out; dates as ISO 8601 UTC text.
    std::string ToJsonString();
};

// Base of the record classes that go into request and reply envelopes; a bare one has no fields.
class TModel : public TMappedObject {};

// The member name of a field: one leading "F" (or "f") removed, then the first character in
// lower case ("FTimeStamp" -> "timeStamp").
std::string MemberNameOf(std::string_view fieldName);

// Writes `object` as a JSON object value.
std::unique_ptr<Json::TJSONObject> ObjectToJson(TMappedObject& object);

// Fills `object` from a JSON object: each member goes to the field "F" + member name compared
// ignoring letter case; members without a field are ignored, fields without a member keep their
// values. A member whose kind does not fit its field raises Json::EJSONException.
void FillFromJson(TMappedObject& object, const Json::TJSONObject& json);

}  // namespace Kelvoro
