#pragma once
// The Authorization check: Digest (qop auth, MD5) in the form the Kelvoro client computes without
// a challenge (empty nonce, the route as uri), or as clients that follow the challenge send it
// (the service's nonce, the request target as uri); or Basic. Users are kept as their HA1
// (Http::DigestHA1).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Nonce.h"

namespace Mirdeva {

bool ConstantTimeEqual(std::string_view a, std::string_view b);

// The items of a Digest header, names lower-cased; nullopt when the text is not of that form.
std::optional<std::map<std::string, std::string>> ParseDigest(std::string_view header);

enum class AuthResult {
    Ok,
    Missing,
    Invalid,
    Replay,  // the password is proven, but by a header already used
    Stale    // the password is proven, with a server nonce past its time
};

class Authenticator {
public:
    // Looks up a user's HA1 for the realm; nullopt for an unknown user.
    using UserLookup = std::function<std::optional<std::string>(const std::string& user)>;
    // Remembers a Digest (user, cnonce, nc) that proved the password: true when it is new,
    // false for a replay.
    using ReplayCheck = std::function<bool(const std::string& user, const std::string& cnonce,
                                           const std::string& nc)>;

    Authenticator(std::string realm, UserLookup lookup, ReplayCheck admit, ServerNonces nonces)
        : FRealm(std::move(realm)),
          FLookup(std::move(lookup)),
          FAdmit(std::move(admit)),
          FNonces(std::move(nonces)) {}

    // Route: the request target without the base path and its following "/"; Target: the
    // request target as sent. A Digest uri may be either.
    AuthResult Check(std::string_view header, std::string_view method, std::string_view route,
                     std::string_view target);
    const std::string& Realm() const noexcept { return FRealm; }
    // The WWW-Authenticate value of a 401, with a fresh nonce; Stale says the refused header's
    // nonce had expired.
    std::string Challenge(bool stale) const;

private:
    AuthResult CheckDigest(std::string_view header, std::string_view method, std::string_view route,
                           std::string_view target);
    AuthResult CheckBasic(std::string_view credentials);

    std::string FRealm;
    UserLookup FLookup;
    ReplayCheck FAdmit;
    ServerNonces FNonces;
};

}  // namespace Mirdeva
