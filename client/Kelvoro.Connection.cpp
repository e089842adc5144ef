#include "Kelvoro.Connection.h"

#include "http/ServicePath.h"
#include "http/ServiceRealm.h"
#include "text/Text.h"

namespace Kelvoro {

namespace {

constexpr int32_t HandshakeTimeOutMs = 180000;
constexpr int DefaultServicePort = 8000;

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
      FRealm(Http::ServiceRealm) {}

TKelvoroConnection::~TKelvoroConnection() { Text::WipeSecret(FAuthPassword); }

void TKelvoroConnection::SetAuthPassword(std::string v) {
    Text::WipeSecret(FAuthPassword);
    FAuthPassword = std::move(v);
}

void TKelvoroConnection::SetTransport(std::optional<Http::TTransport> transport) {
    FTransport = std::move(transport);
    if (FDB) FDB->SetTransport(FTransport);
}

void TKelvoroConnection::SetConnected(bool V) {
    FMessage.clear();
    if (!V && !FURL.empty() && !FAuthUser.empty() && !FAuthPassword.empty() && !FRealm.empty()) {
        FConnected = false;
        return;
    }
    FDB = std::make_unique<TDB>(FURL, FAuthUser, FAuthPassword, FRealm);
    FDB->SetTransport(FTransport);
    FDB->SetTimeOut(HandshakeTimeOutMs);
    std::unique_ptr<Json::TJSONObject> reply = FDB->Get("/", true);
    if (TDB::IsEmptyJSON(reply.get())) {
        FConnected = false;
        return;
    }
    const Json::TJSONValue* success = reply->GetValue("success");
    if (success != nullptr && success->Value() == "true") {
        FConnected = V;
        const Json::TJSONValue* message = reply->GetValue("message");
        FMessage = message != nullptr ? message->Value() : std::string();
    } else {
        FConnected = false;
    }
}

}  // namespace Kelvoro
