/*
 * Turns module and host settings into one configured connection and drives its handshake.
 * Configure overwrites the credentials, so CompleteCredentials, which fills a missing password
 * from the keyring, has to come after it and before Connect.
 */
#include "ServiceSession.h"

#include "Keyring.h"
#include "http/ServiceRealm.h"
#include "http/TrustStore.h"
#include "text/Text.h"

namespace Quorvel {

TServiceSession::TServiceSession() : TServiceSession(LoadModuleConfig()) {}

TServiceSession::TServiceSession(const TModuleConfig& module)
    : FConnection(std::make_unique<Kelvoro::TKelvoroConnection>()) {
    // The realm is no part of what Configure sets, so it is given once here and later Configure
    // calls leave it alone.
    FConnection->SetRealm(Http::ServiceRealm);
    Configure(module);
}

void TServiceSession::Configure(const TModuleConfig& module) {
    Kelvoro::TKelvoroConnection& connection = *FConnection;
    FDefaultHost = module.DefaultHost;
    connection.SetURL(ServiceURL(module.DefaultHost));
    connection.SetAuthUser(module.User);
    connection.SetAuthPassword(module.Password);
    connection.SetTransport(Http::TTransport{module.CAFile, module.ConnectTo, module.MaxReplySize});
    connection.SetHandshakeTimeOut(module.HandshakeTimeOutMs);
}

void TServiceSession::CompleteCredentials(const std::string& host) {
    Kelvoro::TKelvoroConnection& connection = *FConnection;
    if (connection.AuthUser().empty() || !connection.AuthPassword().empty()) return;
    std::string password = KeyringPassword(connection.AuthUser(), host);
    connection.SetAuthPassword(password);
    // Overwrites this local copy before its memory is released.
    Text::WipeSecret(password);
}

bool TServiceSession::HasCredentials() const {
    return !FConnection->AuthUser().empty() && !FConnection->AuthPassword().empty();
}

void TServiceSession::CheckTrustAnchors() const {
    const std::optional<Http::TTransport>& transport = FConnection->Transport();
    // Called for the error it raises; any result is dropped.
    Http::SharedTrustStore(transport ? transport->CAFile : std::string());
}

THostConfig TServiceSession::ReadHostConfig() const {
    return Quorvel::ReadHostConfig(FDefaultHost);
}

bool TServiceSession::Connect(const std::string& host) {
    // The URL goes first because setting Connected sends the handshake to it.
    FConnection->SetURL(ServiceURL(host));
    FConnection->SetConnected(true);
    return FConnection->Connected();
}

}  // namespace Quorvel
