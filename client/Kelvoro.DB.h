#pragma once
// The data service client (TDB), with the units its callers use beside it: the cursor over
// one reply's records (Kelvoro.ResultSet.h) and the accessor for one member (Kelvoro.Value.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kelvoro.Model.Controller.h"
#include "Kelvoro.RecordStore.h"
#include "Kelvoro.Request.h"
#include "Kelvoro.ResultSet.h"
#include "Kelvoro.Value.h"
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

// A failure as a verb captured it: its type's name and message as the error event gets them, and
// the HTTP status of a reply whose status was not accepted (0 for any other failure).
struct TFailure {
    std::string ClassName;
    int HttpStatus = 0;
    std::string Message;
};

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
    // The failure a verb captured last, reported or not; none before the first.
    const std::optional<TFailure>& LastFailure() const { return FLastFailure; }
    // The reply text of the last request held no JSON value: it was blank or not JSON at all
    // (an error page), which no failure reports. False when that request got no reply text.
    bool ReplyWasNotJson() const { return FReplyWasNotJson; }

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
    Json::TJSONSource Send(const TExchange& exchange);
    TExchange Prepare(std::string_view method, const std::string& route);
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
    std::unique_ptr<Json::TJSONObject> ParseReply(Json::TJSONSource Text,
                                                  TDeferredRecords* records = nullptr);
    std::unique_ptr<TController> CreateController(const Json::TJSONObject& Reply,
                                                  const std::string& ModelReturnName);
    std::string PrepareBody(const std::string& Text, const std::vector<std::string>& Names);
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
    std::optional<TFailure> FLastFailure;
    bool FReplyWasNotJson = false;
    TNotifyResponse FOnResponse;
    TNotifyEvent FOnCancelled;
    bool FBasicAuthorization = false;

    std::string FAuthUser;
    std::string FAuthPassword;  // kept for Basic; wiped when the client goes
    std::optional<Http::TTransport> FTransport;
};

}  // namespace Kelvoro
