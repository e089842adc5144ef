/*
 * Carries out the HTTP verbs against the data service and shapes each reply as its caller wants
 * it: an object, the "data" array, a controller, or a yes/no answer. A verb picks one of the form
 * methods, which has Prepare encode and sign the route, Send make the exchange and ParseReply
 * check the envelope and call the handlers. Captured turns exceptions inside it into FLastFailure,
 * an OnError call and a fallback result, while errors raised outside it reach the caller. The last
 * reply text and its count stay in the client between calls.
 */
#include "Kelvoro.DB.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>

#include "http/Base64.h"
#include "http/Target.h"
#include "text/Text.h"

namespace Kelvoro {

namespace {

using Json::TJSONObject;
using Json::TJSONValue;

// Fifteen seconds, until the owner sets another; the connection's handshake puts its own time-out
// in place right after making the client.
constexpr int32_t DefaultTimeOutMs = 15000;

// Made on first use, so other files can register controllers from their static initialisers,
// whatever the order of start-up. The keys are the full names that CreateController builds.
std::map<std::string, TControllerFactory>& ControllerTable() {
    static std::map<std::string, TControllerFactory> table;
    return table;
}

// GET replies with these statuses are ordinary replies whose envelope decides the outcome.
const std::vector<int>& AcceptedGetStatuses() {
    static const std::vector<int> statuses = [] {
        std::vector<int> s;
        // The ranges are closed and leave gaps: 308, 418 and 506, for example, are not in the
        // list.
        for (int i = 300; i <= 307; ++i) s.push_back(i);
        for (int i = 400; i <= 417; ++i) s.push_back(i);
        for (int i = 500; i <= 505; ++i) s.push_back(i);
        return s;
    }();
    return statuses;
}

// The text of a member, or EJSONException when the member is absent.
std::string MemberText(const TJSONObject& object, std::string_view name) {
    const TJSONValue* value = object.GetValue(name);
    if (value == nullptr) {
        throw Json::EJSONException("Value '" + std::string(name) + "' not found");
    }
    return value->Value();
}

// The lenient counterpart of MemberText: an absent member or one that is no integer gives 0
// instead of an exception.
int32_t IntegerOrZero(const TJSONObject& object, std::string_view name) {
    const TJSONValue* value = object.GetValue(name);
    int32_t n = 0;
    return value != nullptr && Text::TryStrToInt(value->Value(), n) ? n : 0;
}

// Marked noreturn, so callers can use the pointer they have just tested without a return of their
// own.
[[noreturn]] void NotAnObject(const char* what) {
    throw Json::EJSONException(std::string(what) + " is not a JSON object");
}

}  // namespace

// A second registration under the same name replaces the first, and an empty factory removes the
// entry.
void RegisterController(const std::string& qualifiedName, TControllerFactory factory) {
    if (factory)
        ControllerTable()[qualifiedName] = std::move(factory);
    else
        ControllerTable().erase(qualifiedName);
}

// The parts of one request. A Body without a value means no body at all, while an empty string is
// still sent as a body, of length zero.
struct TDB::TExchange {
    std::string Method;
    std::string Route;
    std::string Authorization;
    std::optional<std::string> Body;
};

// The authenticator must read the user name and password before they are moved into the fields.
// Members are initialised in the order of their declaration, not of this list, so
// FDigestAuthentication has to stay declared ahead of FAuthUser and FAuthPassword.
TDB::TDB(std::string URLBase, std::string AuthUser, std::string AuthPassword, std::string AuthRealm)
    : FURLBase(std::move(URLBase)),
      FTimeOut(DefaultTimeOutMs),
      FDigestAuthentication(std::make_unique<Http::TDigestAuthenticator>(
          AuthUser, AuthPassword, "realm=\"" + AuthRealm + "\", qop=auth")),
      FAuthUser(std::move(AuthUser)),
      FAuthPassword(std::move(AuthPassword)) {}

TDB::~TDB() { Text::WipeSecret(FAuthPassword); }

// A Digest answer is worked out from the method, the URI and a nonce taken from the clock, so it
// belongs to one request and is made anew in each Prepare. The Basic form depends on the
// credentials alone.
std::string TDB::GetAuthentication(std::string_view URI, std::string_view Method,
                                   bool BasicAuthorization) {
    if (BasicAuthorization) {
        return "Basic " + Http::Base64Encode(FAuthUser + ":" + FAuthPassword);
    }
    return FDigestAuthentication->Authentication(
        Method, URI, Http::ClientNonceText(std::chrono::system_clock::now()));
}

TDB::TExchange TDB::Prepare(std::string_view method, const std::string& route) {
    TExchange exchange;
    exchange.Method = std::string(method);
    // Cleared for each exchange, so a request that fails before its reply is parsed leaves the
    // mark false.
    FReplyWasNotJson = false;
    // A blank or a non-ASCII character of a route parameter ("Loja 01", "Água") goes out
    // percent-encoded, and the Digest uri is the target exactly as sent.
    exchange.Route = Http::EncodeTarget(route);
    exchange.Authorization = GetAuthentication(exchange.Route, method, FBasicAuthorization);
    return exchange;
}

Json::TJSONSource TDB::Send(const TExchange& exchange) {
    Http::TRequest request;
    request.Method = exchange.Method;
    // The slash is added whatever the route, so routes are written without a leading one:
    // "standard/loja01/produtos/1000". The handshake's "/" therefore ends the URL in "//".
    request.URL = FURLBase + "/" + exchange.Route;
    request.Headers = {{"Authorization", exchange.Authorization},
                       {"Content-Type", "application/json"},
                       {"Content-Encoding", "utf-8"}};
    if (exchange.Body) {
        request.HasBody = true;
        request.Body = *exchange.Body;
    }
    request.TimeOutMs = FTimeOut;
    // GET alone gets the wider list. The other verbs, OPTIONS among them, keep the request's
    // default.
    if (exchange.Method == "GET") {
        request.AcceptedStatuses = AcceptedGetStatuses();
    }
    // Borrowed from the field, so FTransport must stay unchanged until Perform returns. Null
    // stands for no transport of the client's own.
    request.Transport = FTransport ? &*FTransport : nullptr;
    Http::TReplyText text = Http::Perform(request).TakeReplyText();
    return Json::TJSONSource(std::move(text.Text), text.Ascii);
}

void TDB::ReportError(const std::string& className, const std::string& message) {
    if (FOnError) {
        FOnError(*this, className, message);
    }
}

// Every verb runs its exchange and the shaping of its result inside this capture: a failure is
// reported once through OnError and the verb answers with its fallback.
template <typename Body, typename OnFailure>
void TDB::Captured(Body&& body, OnFailure&& onFailure) {
    try {
        body();
    } catch (const Sys::Exception& e) {
        // An HTTP refusal alone carries a status; other exceptions are recorded with 0.
        const auto* refusal = dynamic_cast<const Http::EHttpProtocolError*>(&e);
        // Recorded before the handler runs, so the handler can already read the failure from the
        // client. If the handler itself throws, that exception goes to the caller and onFailure is
        // not run.
        FLastFailure =
            TFailure{e.ClassName(), refusal != nullptr ? refusal->Status() : 0, e.Message()};
        ReportError(e.ClassName(), e.Message());
        onFailure();
    } catch (const std::exception& e) {
        // Exceptions from the standard library, such as std::bad_alloc, have no ClassName and go
        // under the fixed name "Exception".
        FLastFailure = TFailure{"Exception", 0, e.what()};
        ReportError("Exception", e.what());
        onFailure();
    }
}

// Three outcomes to tell apart: the parsed object, null when the text was not JSON, and an empty
// object after a blank reply or a captured failure. Callers must test for null before using the
// result.
std::unique_ptr<TJSONObject> TDB::ObjectForm(std::string_view method, const std::string& route,
                                             TDeferredRecords* records) {
    const TExchange exchange = Prepare(method, route);
    auto result = std::make_unique<TJSONObject>();
    Captured([&] { result = ParseReply(Send(exchange), records); },
             [&] { result = std::make_unique<TJSONObject>(); });
    return result;
}

// The checks here lie outside Captured, so they throw to the caller. A failed exchange arrives as
// an empty object and gives an empty array, but a refusal such as {"success":"false"} has members
// and no "data", and so ends in EJSONException.
std::unique_ptr<Json::TJSONArray> TDB::ArrayForm(std::string_view method,
                                                 const std::string& route) {
    std::unique_ptr<TJSONObject> reply = ObjectForm(method, route);
    if (!reply) {
        NotAnObject("The reply");
    }
    if (reply->Count() == 0) {
        return std::make_unique<Json::TJSONArray>();
    }
    const Json::TJSONArray* data = Json::AsArray(reply->GetValue("data"));
    if (data == nullptr) {
        throw Json::EJSONException("The reply has no \"data\" array");
    }
    // The array belongs to the reply, which is destroyed on return, so the caller gets a copy of
    // its own.
    std::unique_ptr<TJSONValue> copy = JsonCopy(*data);
    return Json::TakeArray(copy);
}

std::unique_ptr<TController> TDB::EnvelopeRead(std::string_view method, const std::string& route,
                                               const std::string& modelReturnName) {
    std::unique_ptr<TController> result;
    Captured(
        [&] {
            std::unique_ptr<TJSONObject> reply = ObjectForm(method, route);
            // Text that was not JSON becomes a captured failure here, and the caller gets null.
            if (!reply) NotAnObject("The reply");
            result = CreateController(*reply, modelReturnName);
        },
        [&] { result.reset(); });
    return result;
}

// The body is made before Captured begins, so a malformed request throws to the caller and nothing
// is sent. Failures of the exchange or of the reply give null instead.
std::unique_ptr<TController> TDB::EnvelopeWrite(std::string_view method, const std::string& route,
                                                const TBodyMaker& makeBody) {
    TExchange exchange = Prepare(method, route);
    exchange.Body = makeBody ? std::optional<std::string>(makeBody()) : std::nullopt;
    std::unique_ptr<TController> result;
    Captured(
        [&] {
            std::unique_ptr<TJSONObject> reply = ParseReply(Send(exchange));
            if (!reply) NotAnObject("The reply");
            // With no model name, the reply's "datatype" chooses the controller class.
            result = CreateController(*reply, std::string());
        },
        [&] { result.reset(); });
    return result;
}

// Gives both the reply and a verdict, which is true for a "success" text of exactly "true" and
// false for anything else. The reply may be null, when the text was not JSON or an exception was
// captured, so callers should go by the verdict first.
std::unique_ptr<TJSONObject> TDB::YesNoForm(std::string_view method, const std::string& route,
                                            const TBodyMaker& makeBody, bool& result) {
    TExchange exchange = Prepare(method, route);
    exchange.Body = makeBody ? std::optional<std::string>(makeBody()) : std::nullopt;
    std::unique_ptr<TJSONObject> reply;
    Captured(
        [&] {
            reply = ParseReply(Send(exchange));
            const TJSONValue* success = reply ? reply->GetValue("success") : nullptr;
            result = !IsEmptyJSON(reply.get()) && success != nullptr && success->Value() == "true";
        },
        [&] { result = false; });
    return reply;
}

// The maker holds references to the caller's request and names, not copies. It may run only while
// the verb's arguments live, which holds because the forms call it before they return.
TDB::TBodyMaker TDB::BodyOf(TRequest& request, const std::vector<std::string>& names) {
    return [this, &request, &names] { return PrepareBody(request.ToJsonString(), names); };
}

// A blank request is sent as an empty body rather than refused for lacking "data"; any other text
// goes through PrepareBody with no attribute removed.
TDB::TBodyMaker TDB::BodyOf(const std::string& request) {
    return [this, &request] {
        return Text::IsBlank(request) ? std::string() : PrepareBody(request, {});
    };
}

// The flags are ignored and serve to choose the overload: one flag gives the object, two give the
// array, whether true or false.
std::unique_ptr<TJSONObject> TDB::Get(const std::string& Route, bool /*ToJson*/) {
    return ObjectForm("GET", Route);
}
std::unique_ptr<Json::TJSONArray> TDB::Get(const std::string& Route, bool /*ToJson*/,
                                           bool /*OnlyData*/) {
    return ArrayForm("GET", Route);
}
// Pass the model as a std::string. A string literal converts to bool sooner than to std::string,
// and would choose the object overload above.
std::unique_ptr<TController> TDB::Get(const std::string& Route,
                                      const std::string& ModelReturnName) {
    return EnvelopeRead("GET", Route, ModelReturnName);
}
std::unique_ptr<TController> TDB::Post(const std::string& Route, TRequest& ARequest,
                                       const std::vector<std::string>& AIgnoreDataAttributes) {
    return EnvelopeWrite("POST", Route, BodyOf(ARequest, AIgnoreDataAttributes));
}
std::unique_ptr<TJSONObject> TDB::Post(const std::string& Route, const std::string& ARequest,
                                       bool& AResult) {
    return YesNoForm("POST", Route, BodyOf(ARequest), AResult);
}
std::unique_ptr<TController> TDB::Patch(const std::string& Route, TRequest& ARequest,
                                        const std::vector<std::string>& AIgnoreDataAttributes) {
    return EnvelopeWrite("PATCH", Route, BodyOf(ARequest, AIgnoreDataAttributes));
}
std::unique_ptr<TJSONObject> TDB::Patch(const std::string& Route, const std::string& ARequest,
                                        bool& AResult) {
    return YesNoForm("PATCH", Route, BodyOf(ARequest), AResult);
}
std::unique_ptr<TController> TDB::Put(const std::string& Route, TRequest& ARequest,
                                      const std::vector<std::string>& AIgnoreDataAttributes) {
    return EnvelopeWrite("PUT", Route, BodyOf(ARequest, AIgnoreDataAttributes));
}
std::unique_ptr<TController> TDB::Delete(const std::string& Route) {
    // A null maker means that no body is sent.
    return EnvelopeWrite("DELETE", Route, nullptr);
}
std::unique_ptr<TJSONObject> TDB::Delete(const std::string& Route, bool& AResult) {
    return YesNoForm("DELETE", Route, nullptr, AResult);
}
std::unique_ptr<TJSONObject> TDB::Options(const std::string& Route, bool /*ToJson*/) {
    return ObjectForm("OPTIONS", Route);
}
std::unique_ptr<Json::TJSONArray> TDB::Options(const std::string& Route, bool /*ToJson*/,
                                               bool /*OnlyData*/) {
    return ArrayForm("OPTIONS", Route);
}
std::unique_ptr<TController> TDB::Options(const std::string& Route,
                                          const std::string& ModelReturnName) {
    return EnvelopeRead("OPTIONS", Route, ModelReturnName);
}

// Writes the last reply with every line ended by CR LF, the last one included: "a\nb" becomes
// "a\r\nb\r\n", and an empty reply gives an empty file. Errors are thrown to the caller, not
// reported through OnError.
void TDB::SaveToFile(const std::string& FileName) const {
    std::string out;
    const std::string& text = FLastMessage.Text();
    out.reserve(text.size() + 16);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            out.append(text, start, std::string::npos);
            out += "\r\n";
            break;
        }
        out.append(text, start, end - start);
        out += "\r\n";
        // CR LF counts as one break, a lone CR or LF also as one. In "a\r\nb" the break is found
        // at 1 and the next line starts at 3; in "a\rb" it starts at 2. The length test covers a
        // CR at the very end.
        start =
            end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    // Binary mode keeps the stream from translating the line ends written above.
    std::ofstream file(FileName, std::ios::binary | std::ios::trunc);
    if (!file) {
        throw Sys::EInOutError("Cannot create file \"" + FileName + "\": " + std::strerror(errno));
    }
    file << Text::Utf8ToAnsi(out);
    // Pushes the buffered bytes out now, so that a full disk shows in the test below and not
    // unseen in the destructor.
    file.flush();
    if (!file) {
        throw Sys::EInOutError("Cannot write file \"" + FileName + "\": " + std::strerror(errno));
    }
}

// Null and an object without members count as empty. An array does not, even one without items.
bool TDB::IsEmptyJSON(const TJSONValue* JSON) {
    if (JSON == nullptr) {
        return true;
    }
    const TJSONObject* object = Json::AsObject(JSON);
    return object != nullptr && object->Count() == 0;
}

// Copies by writing the value out and parsing it again, so the result shares nothing with the
// source, at a cost that grows with its size.
std::unique_ptr<TJSONValue> TDB::JsonCopy(const TJSONValue& Value) {
    return Json::ParseFolded(Value.ToJSON());
}

std::unique_ptr<TJSONObject> TDB::ParseReply(Json::TJSONSource Text, TDeferredRecords* records) {
    // Kept before it is parsed, so SaveToFile can write out even a reply that turns out not to be
    // JSON.
    FLastMessage = std::move(Text);
    const std::string& text = FLastMessage.Text();
    if (Text::IsBlank(text)) {
        FReplyWasNotJson = true;
        return std::make_unique<TJSONObject>();
    }
    // A result set's records stay in the text, to be read one by one, or go to its sink as the
    // parse reads them: the parse checks them all the same, so that a reply is JSON or not
    // exactly as before.
    std::unique_ptr<TJSONValue> parsed;
    if (records == nullptr) {
        parsed = Json::ParseFolded(FLastMessage);
    } else if (records->Sink != nullptr) {
        parsed = Json::ParseFoldedVisiting(FLastMessage, records->Path, *records->Sink,
                                           records->Deferred);
    } else {
        parsed = Json::ParseFoldedDeferring(FLastMessage, records->Path, records->Records,
                                            records->Deferred);
    }
    if (!parsed) {
        FReplyWasNotJson = true;
        return nullptr;
    }
    std::unique_ptr<TJSONObject> reply = Json::TakeObject(parsed);
    // Valid JSON of another kind, such as an array, is an exception, whereas text that is not JSON
    // gave null above.
    if (!reply) {
        NotAnObject("The reply");
    }
    if (reply->Count() == 0) {
        return reply;
    }
    // The order of the checks decides which members a reply must have. One with "success" false
    // needs neither "status" nor "count", and one with status 300 or more needs no "count"; both
    // return before FDataCount changes or a handler is called. A successful reply lacking either
    // member throws.
    if (MemberText(*reply, "success") == "false") {
        return reply;
    }
    if (Text::StrToInt(MemberText(*reply, "status")) >= 300) {
        return reply;
    }
    FDataCount = Text::StrToInt(MemberText(*reply, "count"));
    if (FOnResponse) {
        FOnResponse(*this, IntegerOrZero(*reply, "count"));
    }
    const int32_t count = IntegerOrZero(*reply, "count");
    // The limit is exceeded, not reached: with 100, a count of 100 passes quietly and 101 calls
    // the handler. Zero or less means no limit. The handler is just told; the reply is still
    // returned whole.
    if (count > FDataLimit && FDataLimit > 0 && FOnCancelled) {
        FOnCancelled(*this);
    }
    return reply;
}

// Picks the controller class by name, from the caller's model or else from the reply's "datatype".
// The model "Produto" leads to "Kelvoro.Produto.Controller.TProdutoController". A name given by
// the caller is used as it stands, without the capitalising that "datatype" gets.
std::unique_ptr<TController> TDB::CreateController(const TJSONObject& Reply,
                                                   const std::string& ModelReturnName) {
    std::string model = ModelReturnName;
    if (model.empty()) {
        const TJSONValue* dataType = Reply.GetValue("datatype");
        if (dataType == nullptr) {
            throw Json::EJSONException("Value 'datatype' not found");
        }
        model = Text::CapitalizeAscii(dataType->Value());
        if (model.empty()) {
            throw Json::EJSONException("The reply's \"datatype\" is empty");
        }
    }
    const std::string qualified = "Kelvoro." + model + ".Controller.T" + model + "Controller";
    std::unique_ptr<TController> controller;
    const auto& table = ControllerTable();
    if (auto found = table.find(qualified); found != table.end()) {
        controller = found->second();
    }
    // Covers both a name nobody registered and a factory that returned null: the reply then fills
    // a plain TController.
    if (!controller) {
        controller = std::make_unique<TController>();
    }
    FillFromJson(*controller, Reply);
    return controller;
}

// Rebuilds a request with the named attributes taken out of each record of "data". With Names
// holding "id", a record of "id" and "nome" keeps "nome". Only the record's own members are looked
// at, not nested ones, and the request's members beside "data" stay.
std::string TDB::PrepareBody(const std::string& Text, const std::vector<std::string>& Names) {
    std::unique_ptr<TJSONValue> parsed = Json::ParseFolded(Text);
    std::unique_ptr<TJSONObject> request = Json::TakeObject(parsed);
    if (!request) {
        NotAnObject("The request");
    }
    const Json::TJSONArray* data = Json::AsArray(request->GetValue("data"));
    if (data == nullptr) {
        throw Json::EJSONException("The request has no \"data\" array");
    }
    auto records = std::make_unique<Json::TJSONArray>();
    records->Reserve(data->Count());
    for (size_t i = 0; i < data->Count(); ++i) {
        // The record still belongs to the request's array, so a copy is edited and handed to the
        // new array.
        std::unique_ptr<TJSONValue> copy = JsonCopy(data->Items(i));
        std::unique_ptr<TJSONObject> record = Json::TakeObject(copy);
        if (!record) {
            NotAnObject("A record of the request's \"data\"");
        }
        for (const std::string& name : Names) {
            record->RemovePair(name);
        }
        records->Add(std::move(record));
    }
    // Must come after the loop, because data points into the array that this removes.
    request->RemovePair("data");
    request->AddPair("data", std::move(records));
    return request->ToJSON();
}

}  // namespace Kelvoro
