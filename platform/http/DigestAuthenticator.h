#pragma once
// The client side of RFC 2617 Digest with a locally held challenge: no nonce is ever fetched,
// the request count is kept for the authenticator's whole life and never reset.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace Http {

class TDigestAuthenticator {
public:
    // `params` is the stored challenge, e.g. `realm="Kelvoro", qop=auth`. Its realm, nonce,
    // opaque, qop and algorithm items are read from it; absent ones are empty (MD5 by default).
    TDigestAuthenticator(std::string user, std::string password, std::string params);
    ~TDigestAuthenticator();

    const std::string& Realm() const noexcept { return FRealm; }
    uint32_t RequestCount() const noexcept { return FCount; }

    // The Authorization value for one request: `Digest username="..", realm="..", nonce="",
    // algorithm="MD5", uri="..", qop="auth", nc=00000000, cnonce="..", response=".."`.
    // With an empty user name: the single word "Digest". Each full header moves the count by 1.
    // `cnonceSource` is the text hashed into the cnonce (ClientNonceText).
    std::string Authentication(std::string_view method, std::string_view uri,
                               std::string_view cnonceSource);

private:
    std::string FUser;
    std::string FPassword;
    std::string FRealm;
    std::string FNonce;
    std::string FQop;
    std::string FAlgorithm;
    uint32_t FCount = 0;
};

// The text a client hashes into its cnonce: the local date and time to the microsecond, a blank,
// and 16 bytes of the system's random generator in hexadecimal. Clients in other processes that
// ask in the same microsecond, with the same request count, still send different nonces.
std::string ClientNonceText(std::chrono::system_clock::time_point now);

// HA1, the digest under which a service keeps a user: MD5 of "user:realm:password".
std::string DigestHA1(std::string_view user, std::string_view realm, std::string_view password);
// The response item: MD5(HA1:nonce:nc:cnonce:qop:MD5(method:uri)).
std::string DigestResponse(std::string_view ha1, std::string_view nonce, std::string_view nc,
                           std::string_view cnonce, std::string_view qop, std::string_view method,
                           std::string_view uri);

}  // namespace Http
