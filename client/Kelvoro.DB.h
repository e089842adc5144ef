#pragma once
// The data service client (TDB), the cursor over one reply's records (TResultSet) and the
// accessor for one member of the current record (TValue).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kelvoro.Model.Controller.h"
#include "Kelvoro.Request.h"
#include "http/DigestAuthenticator.h"
#include "http/Http.h"
#include "json/Json.h"

namespace Kelvoro {

class TDB;

// Sender, the failure's type name, its message.
using TNotifyError =
    std::function<void(TDB& Sender, const std::string& ClassName, const std::string& ErrorMessage)>;
// Sender, the reply's record count.
using TNotifyResponse = std::function<void(TDB& Sender, int32_t Count)>;
using TNotifyEvent = std::function<void(TDB& Sender)>;

// Envelope classes for one model kind, by qualified class name ("Kelvoro.Produtos.Controller.
// TProdutosController"). Empty in this system: every reply becomes a base TController. An empty
// factory takes the name off again.
using TControllerFactory = std::function<std::unique_ptr<TController>()>;
void RegisterController(const std::string& qualifiedName, TControllerFactory factory);

class TDB {
public:
    TDB(std::string URLBase, std::string AuthUser, std::string AuthPassword, std::string AuthRealm);
    ~TDB();
    TDB(const TDB&) = delete;
    TDB& operator=(const TDB&) = delete;

    const std::string& URLBase() const { return FURLBase; }
    void SetURLBase(std::string v) { FURLBase = std::move(v); }
    const std::string& LastMessage() const { return FLastMessage.Text(); }
    int32_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(int32_t v) { FTimeOut = v; }
    int32_t DataLimit() const { return FDataLimit; }
    void SetDataLimit(int32_t v) { FDataLimit = v; }
    int32_t DataCount() const { return FDataCount; }
    void SetDataCount(int32_t v) { FDataCount = v; }
    const std::string& SecurityServiceURL() const { return FSecurityServiceURL; }
    void SetSecurityServiceURL(std::string v) { FSecurityServiceURL = std::move(v); }
    bool BasicAuthorization() const { return FBasicAuthorization; }
    void SetBasicAuthorization(bool v) { FBasicAuthorization = v; }

    const TNotifyError& OnError() const { return FOnError; }
    void SetOnError(TNotifyError handler) { FOnError = std::move(handler); }
    const TNotifyResponse& OnResponse() const { return FOnResponse; }
    void SetOnResponse(TNotifyResponse handler) { FOnResponse = std::move(handler); }
    const TNotifyEvent& OnCancelled() const { return FOnCancelled; }
    void SetOnCancelled(TNotifyEvent handler) { FOnCancelled = std::move(handler); }

    // Trust anchors and address mapping for this client's requests; unset, the process-wide
    // default of the HTTP layer applies.
    void SetTransport(std::optional<Http::TTransport> transport) {
        FTransport = std::move(transport);
    }

    // The Authorization value for one request: Digest by default, Basic on request.
    std::string GetAuthentication(std::string_view URI, std::string_view Method,
                                  bool BasicAuthorization);

    // Object form: the reply object; a new empty object after a failed exchange; nullptr when
    // the reply text is not JSON.
    std::unique_ptr<Json::TJSONObject> Get(const std::string& Route, bool ToJson);
    // Array form: a copy of the reply's "data" array; an empty array for an empty reply.
    std::unique_ptr<Json::TJSONArray> Get(const std::string& Route, bool ToJson, bool OnlyData);
    // Envelope form: the reply as an envelope object; nullptr after a failure.
    std::unique_ptr<TController> Get(const std::string& Route, const std::string& ModelReturnName);
    std::unique_ptr<TController> Get(const std::string& Route, const char* ModelReturnName) {
        return Get(Route, std::string(ModelReturnName));
    }

    std::unique_ptr<TController> Post(const std::string& Route, TRequest& ARequest,
                                      const std::vector<std::string>& AIgnoreDataAttributes);
    std::unique_ptr<Json::TJSONObject> Post(const std::string& Route, const std::string& ARequest,
                                            bool& AResult);
    std::unique_ptr<TController> Patch(const std::string& Route, TRequest& ARequest,
                                       const std::vector<std::string>& AIgnoreDataAttributes);
    std::unique_ptr<Json::TJSONObject> Patch(const std::string& Route, const std::string& ARequest,
                                             bool& AResult);
    std::unique_ptr<TController> Put(const std::string& Route, TRequest& ARequest,
                                     const std::vector<std::string>& AIgnoreDataAttributes);
    std::unique_ptr<TController> Delete(const std::string& Route);
    std::unique_ptr<Json::TJSONObject> Delete(const std::string& Route, bool& AResult);

    std::unique_ptr<Json::TJSONObject> Options(const std::string& Route, bool ToJson);
    std::unique_ptr<Json::TJSONArray> Options(const std::string& Route, bool ToJson, bool OnlyData);
    std::unique_ptr<TController> Options(const std::string& Route,
                                         const std::string& ModelReturnName);
    std::unique_ptr<TController> Options(const std::string& Route, const char* ModelReturnName) {
        return Options(Route, std::string(ModelReturnName));
    }

    // Writes LastMessage as Windows-1252 lines, each ended by CR LF.
    void SaveToFile(const std::string& FileName) const;

    // True for no value and for a value whose compact text is "{}".
    static bool IsEmptyJSON(const Json::TJSONValue* JSON);

private:
    friend class TDBTestAccess;
    friend class TResultSet;

    struct TExchange;
    // Sends one request and returns the reply text; failures propagate to the verb's capture.
    std::string Send(const TExchange& exchange);
    TExchange Prepare(std::string_view method, const std::string& route);
    // The records a result set reads, left in the reply's text (see RecordsForm).
    struct TDeferredRecords {
        std::vector<std::string> Path;  // "data", then the model name ("" for the first member)
        Json::TJSONDeferredArray Records;
        bool Deferred = false;
    };
    std::unique_ptr<Json::TJSONObject> ObjectForm(std::string_view method, const std::string& route,
                                                  TDeferredRecords* records = nullptr);
    std::unique_ptr<Json::TJSONArray> ArrayForm(std::string_view method, const std::string& route);
    std::unique_ptr<TController> EnvelopeRead(std::string_view method, const std::string& route,
                                              const std::string& modelReturnName);
    // Makes a request body; runs after the Authorization value is computed, before sending.
    using TBodyMaker = std::function<std::string()>;
    std::unique_ptr<TController> EnvelopeWrite(std::string_view method, const std::string& route,
                                               const TBodyMaker& makeBody);
    std::unique_ptr<Json::TJSONObject> YesNoForm(std::string_view method, const std::string& route,
                                                 const TBodyMaker& makeBody, bool& result);
    TBodyMaker BodyOf(TRequest& request, const std::vector<std::string>& names);
    TBodyMaker BodyOf(const std::string& request);
    void ReportError(const std::string& className, const std::string& message);
    // Runs a verb's exchange and shaping: a failure is reported once through OnError and the
    // verb's fallback runs instead; nothing is raised.
    template <typename Body, typename OnFailure>
    void Captured(Body&& body, OnFailure&& onFailure);

    // Takes the text by value: it becomes LastMessage without another copy.
    std::unique_ptr<Json::TJSONObject> ParseReply(std::string Text,
                                                  TDeferredRecords* records = nullptr);
    std::unique_ptr<TController> CreateController(const Json::TJSONObject& Reply,
                                                  const std::string& ModelReturnName);
    std::string PrepareBody(const std::string& Text, const std::vector<std::string>& Names);
    static std::unique_ptr<Json::TJSONValue> FoldedParse(std::string_view Text);
    static std::unique_ptr<Json::TJSONValue> JsonCopy(const Json::TJSONValue& Value);

    std::string FURLBase;
    // Shared with the reply object parsed from it, which points into it instead of copying it.
    Json::TJSONSource FLastMessage;
    int32_t FTimeOut = 15000;
    std::unique_ptr<Http::TDigestAuthenticator> FDigestAuthentication;
    int32_t FDataLimit = 0;
    int32_t FDataCount = 0;
    std::string FSecurityServiceURL;
    TNotifyError FOnError;
    TNotifyResponse FOnResponse;
    TNotifyEvent FOnCancelled;
    bool FBasicAuthorization = false;

    std::string FAuthUser;
    std::string FAuthPassword;  // kept for Basic; wiped when the client goes
    std::optional<Http::TTransport> FTransport;
};

// Reads one member of one record, converting it when read.
class TValue {
public:
    TValue(const Json::TJSONValue* ARecord, std::string FieldName)
        : FFieldName(std::move(FieldName)), FRecord(ARecord) {}

    std::string AsString() const;
    int32_t AsInteger() const;
    double AsFloat() const;
    Text::TDateTime AsDate() const;
    Text::TDateTime AsTime() const;
    Text::TDateTime AsDateTime() const;

private:
    const Json::TJSONValue& Record() const;

    std::string FFieldName;
    const Json::TJSONValue* FRecord;  // belongs to the result set's copy
};

QUORVEL_EXCEPTION(EResultSetError, Sys::Exception);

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

    const std::string& ModelName() const { return FModelName; }
    void SetModelName(std::string v) { FModelName = std::move(v); }
    const std::vector<std::string>& Attributes() const { return FAttributes; }
    void SetAttributes(std::vector<std::string> v) { FAttributes = std::move(v); }

private:
    TResultSet() = default;
    bool Fetch(bool options, const std::string& route);
    void Load(std::unique_ptr<Json::TJSONObject> Response,
              std::unique_ptr<TDB::TDeferredRecords> deferred);
    void RequireLoaded() const;
    size_t RecordCount() const;
    // Record `recNo` (1-based), or nullptr outside 1..Count. `kept`: it must stay valid until
    // the next load, not only until the walk moves on.
    const Json::TJSONValue* RecordAt(int32_t recNo, bool kept);

    int32_t FRecNo = 0;
    std::unique_ptr<Json::TJSONObject> FResponse;
    std::unique_ptr<Json::TJSONArray> FData;
    TDB* FDB = nullptr;
    std::string FModelName;
    std::vector<std::string> FAttributes;
    // Positional look-up is exact only for distinct plain names (no path syntax).
    bool FAttributesPlain = false;
    // Records left in the reply's text by the parse (Fetch), read one at a time.
    std::unique_ptr<TDB::TDeferredRecords> FDeferred;
    std::map<size_t, std::unique_ptr<Json::TJSONValue>> FKeptRecords;
    std::unique_ptr<Json::TJSONValue> FCurrentRecord;
    int32_t FCurrentIndex = 0;
    // How many leading members of record FHintIndex carry the attributes' names, in order.
    int32_t FHintIndex = 0;
    size_t FHintPrefix = 0;
    std::string FScratch;  // the text behind AttributeView when it is no view into the reply
};

}  // namespace Kelvoro
