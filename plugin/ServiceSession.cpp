/*
 * Fills a service connection from the module's configuration; Connect then points it at a host and
 * opens it. The default host is also kept, for reading the host configuration later.
 */
#include "ServiceSession.h"

#include "http/ServiceRealm.h"

namespace Quorvel {

TServiceSession::TServiceSession() : TServiceSession(LoadModuleConfig()) {}

TServiceSession::TServiceSession(const TModuleConfig& module)
    : FDefaultHost(module.DefaultHost),
      FConnection(std::make_unique<Kelvoro::TKelvoroConnection>()) {
    Kelvoro::TKelvoroConnection& connection = *FConnection;
    connection.SetURL(ServiceURL(module.DefaultHost));
    connection.SetRealm(Http::ServiceRealm);
    connection.SetAuthUser(module.User);
    connection.SetAuthPassword(module.Password);
    connection.SetTransport(Http::TTransport{module.CAFile, module.ConnectTo});
}

bool TServiceSession::HasCredentials() const {
    return !FConnection->AuthUser().empty() && !FConnection->AuthPassword().empty();
}

THostConfig TServiceSession::ReadHostConfig() const {
    // Qualified because the member of the same name hides the free function.
    return Quorvel::ReadHostConfig(FDefaultHost);
}

bool TServiceSession::Connect(const std::string& host) {
    // The URL goes in first, since setting Connected starts the handshake with it.
    FConnection->SetURL(ServiceURL(host));
    FConnection->SetConnected(true);
    return FConnection->Connected();
}

}  // namespace Quorvel
