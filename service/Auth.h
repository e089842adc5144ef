#pragma once
// The Authorization check: Digest in the form the client computes without a challenge
// (empty nonce, qop auth, MD5), or Basic; users are kept as HA1 = MD5(user:realm:password).
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace Mirdeva {

std::string Md5Hex(std::string_view text);
std::string HA1(std::string_view user, std::string_view realm, std::string_view password);
bool ConstantTimeEqual(std::string_view a, std::string_view b);
std::optional<std::string> Base64Decode(std::string_view text);

// The items of a Digest header, names lower-cased; nullopt when the text is not of that form.
std::optional<std::map<std::string, std::string>> ParseDigest(std::string_view header);

// Remembers (user, cnonce, nc) triples already accepted. Memory is bounded: each user keeps
// at most PerUser entries, the oldest forgotten first, so a header older than that many
// later requests of the same user is no longer recognised as a replay.
class ReplayGuard {
public:
    explicit ReplayGuard(std::size_t perUser = 8192) : FPerUser(perUser) {}
    // True when the triple is new (and now remembered); false for a replay.
    bool Admit(const std::string& user, const std::string& cnonce, const std::string& nc);

private:
    struct Seen {
        std::set<std::string> keys;
        std::deque<std::string> order;
    };
    std::size_t FPerUser;
    std::mutex FMutex;
    std::map<std::string, Seen> FUsers;
};

enum class AuthResult { Ok, Missing, Invalid, Replay };

class Authenticator {
public:
    // Looks up a user's HA1 for the realm; nullopt for an unknown user.
    using UserLookup = std::function<std::optional<std::string>(const std::string& user)>;

    Authenticator(std::string realm, UserLookup lookup, std::size_t replayPerUser = 8192)
        : FRealm(std::move(realm)), FLookup(std::move(lookup)), FReplay(replayPerUser) {}

    // Route: the request target without the base path and its following "/".
    AuthResult Check(std::string_view header, std::string_view method, std::string_view route);
    const std::string& Realm() const noexcept { return FRealm; }

private:
    AuthResult CheckDigest(std::string_view header, std::string_view method,
                           std::string_view route);
    AuthResult CheckBasic(std::string_view credentials);

    std::string FRealm;
    UserLookup FLookup;
    ReplayGuard FReplay;
};

}  // namespace Mirdeva
