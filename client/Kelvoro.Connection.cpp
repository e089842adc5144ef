/*
 * Keeps the service settings and makes a client from them when SetConnected sends the handshake.
 * The client gets the URL, credentials, realm and time-out at that moment, so later changes wait
 * for the next handshake; SetTransport alone also reaches the current client.
 */
#include "Kelvoro.Connection.h"

#include "http/ServicePath.h"
#include "http/ServiceRealm.h"
#include "text/Text.h"

namespace Kelvoro {

namespace {

constexpr int DefaultServicePort = 8000;

// Made on first use, so static objects in other files can read it during their own start-up.
std::string& DefaultHostSetting() {
    static std::string host = "localhost";
    return host;
}

}  // namespace

const std::string& DefaultServiceHost() { return DefaultHostSetting(); }
void SetDefaultServiceHost(std::string host) { DefaultHostSetting() = std::move(host); }

TKelvoroConnection::TKelvoroConnection()
    : FURL("https://" + DefaultServiceHost() + ":" + std::to_string(DefaultServicePort) +
           Http::ServicePath),
      FRealm(Http::ServiceRealm),
      FHandshakeTimeOut(DefaultHandshakeTimeOutMs) {}

TKelvoroConnection::~TKelvoroConnection() { Text::WipeSecret(FAuthPassword); }

void TKelvoroConnection::SetAuthPassword(std::string v) {
    // Wiped before the move, which would otherwise free or hand over the old buffer with the
    // password still in it.
    Text::WipeSecret(FAuthPassword);
    FAuthPassword = std::move(v);
}

void TKelvoroConnection::SetTransport(std::optional<Http::TTransport> transport) {
    FTransport = std::move(transport);
    if (FDB) FDB->SetTransport(FTransport);
}

namespace {

// What a handshake reply that is not a success says of why.
TFailure RefusalIn(const Json::TJSONObject* reply) {
    TFailure failure;
    // A null or empty reply explains nothing, so the failure keeps its default values.
    if (TDB::IsEmptyJSON(reply)) return failure;
    if (const Json::TJSONValue* status = reply->GetValue("status"))
        if (int32_t code = 0; Text::TryStrToInt(status->Value(), code)) failure.HttpStatus = code;
    if (const Json::TJSONValue* message = reply->GetValue("message"))
        failure.Message = message->Value();
    return failure;
}

}  // namespace

void TKelvoroConnection::SetConnected(bool V) {
    FMessage.clear();
    FHandshakeFailure.reset();
    // With every setting filled, false sends nothing and leaves the client in place.
    if (!V && !FURL.empty() && !FAuthUser.empty() && !FAuthPassword.empty() && !FRealm.empty()) {
        FConnected = false;
        return;
    }
    FDB = std::make_unique<TDB>(FURL, FAuthUser, FAuthPassword, FRealm);
    FDB->SetTransport(FTransport);
    FDB->SetTimeOut(FHandshakeTimeOut);
    std::unique_ptr<Json::TJSONObject> reply = FDB->Get("/", true);
    const Json::TJSONValue* success =
        TDB::IsEmptyJSON(reply.get()) ? nullptr : reply->GetValue("success");
    if (success != nullptr && success->Value() == "true") {
        // V may be false here, so even a good reply then leaves the connection marked as not
        // connected.
        FConnected = V;
        const Json::TJSONValue* message = reply->GetValue("message");
        FMessage = message != nullptr ? message->Value() : std::string();
    } else {
        FConnected = false;
        // The client's own failure comes first: after an exception the reply is just an empty
        // object, with no reason in it.
        FHandshakeFailure = FDB->LastFailure() ? *FDB->LastFailure() : RefusalIn(reply.get());
    }
}

}  // namespace Kelvoro
