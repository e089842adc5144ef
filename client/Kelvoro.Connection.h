#pragma once
// The settings for reaching the data service, and the client made by the last handshake.
#include <memory>
#include <optional>
#include <string>

#include "Kelvoro.DB.h"

namespace Kelvoro {

enum class TAPIVersion { v2 };

// The handshake's time-out unless the embedding code sets another: three minutes.
inline constexpr int32_t DefaultHandshakeTimeOutMs = 180000;

// The host that default service URLs name; "localhost" unless the embedding code sets it.
const std::string& DefaultServiceHost();
void SetDefaultServiceHost(std::string host);

class TKelvoroConnection {
public:
    // URL "https://" + the default service host + ":8000" + Http::ServicePath, Realm "Kelvoro",
    // not connected, no client; the user name and password come from the embedding code.
    TKelvoroConnection();
    ~TKelvoroConnection();
    TKelvoroConnection(const TKelvoroConnection&) = delete;
    TKelvoroConnection& operator=(const TKelvoroConnection&) = delete;

    TAPIVersion APIVersion() const { return FAPIVersion; }
    const std::string& URL() const { return FURL; }
    void SetURL(std::string v) { FURL = std::move(v); }
    const std::string& Realm() const { return FRealm; }
    void SetRealm(std::string v) { FRealm = std::move(v); }
    const std::string& AuthUser() const { return FAuthUser; }
    void SetAuthUser(std::string v) { FAuthUser = std::move(v); }
    const std::string& AuthPassword() const { return FAuthPassword; }
    void SetAuthPassword(std::string v);
    // Trust anchors and address mapping for this connection's requests, handed to every client
    // it makes (and to the current one); none: the process-wide default transport.
    const std::optional<Http::TTransport>& Transport() const { return FTransport; }
    void SetTransport(std::optional<Http::TTransport> transport);

    bool Connected() const { return FConnected; }
    // Writing true (or false while a setting is empty) makes a new client and sends the
    // handshake, a GET of "/"; Connected then reads true only if the reply's "success" text is
    // exactly "true".
    void SetConnected(bool V);
    // How long the handshake waits to connect and for each part of the reply, in milliseconds
    // (the new client's TimeOut); DefaultHandshakeTimeOutMs unless set.
    int32_t HandshakeTimeOut() const { return FHandshakeTimeOut; }
    void SetHandshakeTimeOut(int32_t ms) { FHandshakeTimeOut = ms; }
    // Why the last handshake failed, as it happened: the failure its client captured, or else
    // the service's answer (an empty ClassName, the reply's "status" as HttpStatus, its
    // "message"). None after a handshake that succeeded and before the first.
    const std::optional<TFailure>& HandshakeFailure() const { return FHandshakeFailure; }

    TDB* DB() const { return FDB.get(); }
    void SetDB(std::unique_ptr<TDB> v) { FDB = std::move(v); }
    const std::string& Message() const { return FMessage; }

private:
    TAPIVersion FAPIVersion = TAPIVersion::v2;
    std::string FURL;
    std::string FRealm;
    std::string FAuthUser;
    std::string FAuthPassword;
    std::optional<Http::TTransport> FTransport;
    bool FConnected = false;
    int32_t FHandshakeTimeOut;
    std::optional<TFailure> FHandshakeFailure;
    std::unique_ptr<TDB> FDB;
    std::string FMessage;
};

}  // namespace Kelvoro
