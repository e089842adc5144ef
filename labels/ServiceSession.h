#pragma once
// The way to the data service for one window or one run of the batch tool: the module's
// configuration (credentials, trust anchors, address mapping, default host) and the host's
// (service address, store) turned into a connection with its own transport. Nothing here is
// process-wide, so two sessions with different settings never see each other's.
#include <memory>
#include <string>

#include "Config.h"
#include "Kelvoro.Connection.h"

namespace Quorvel {

class TServiceSession {
public:
    // Reads the module's configuration file (LoadModuleConfig; its errors pass on).
    TServiceSession();
    // From settings already read. The connection points at the default host's service, with the
    // realm, the credentials and the transport set; nothing is sent.
    explicit TServiceSession(const TModuleConfig& module);

    // Replaces the credentials, the transport and the default host with `module`'s (a window
    // reads its module configuration when it is configured, not when it is built).
    void Configure(const TModuleConfig& module);

    Kelvoro::TKelvoroConnection& Connection() { return *FConnection; }
    // Both the user and the password are configured.
    bool HasCredentials() const;
    // A user without a password takes the password the desktop keyring holds for that user at
    // `host` (EKeyringError when there is none); a configured password is kept.
    void CompleteCredentials(const std::string& host);

    // Reads the trust anchors the module's CAFile names (the system's when empty), so that
    // anchors that cannot be used (no such file, a FIFO or anything else that is no regular
    // file, no certificate in it) are said once, naming the file, instead of failing every
    // request unseen. Http::EHttpTlsError when they cannot be used.
    void CheckTrustAnchors() const;

    // The host's configuration file, its URLBase defaulting to the module's default host.
    THostConfig ReadHostConfig() const;
    // Points the connection at the service of `host` and sends the handshake (Connected true).
    // True when the service accepted it.
    bool Connect(const std::string& host);

private:
    std::string FDefaultHost;
    std::unique_ptr<Kelvoro::TKelvoroConnection> FConnection;
};

}  // namespace Quorvel
