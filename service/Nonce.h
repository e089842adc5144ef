#pragma once
// The server nonces of Digest challenges: the time of issue and a keyed hash of it, so that the
// service keeps no list of them and a client's headers expire by time. The key is kept in the
// data folder, so that nonces outlive a restart.
#include <chrono>
#include <string>
#include <string_view>

namespace Mirdeva {

inline constexpr const char* kNonceKeyFile = "nonce.key";
inline constexpr std::chrono::seconds kDefaultNonceLifetime{300};

class ServerNonces {
public:
    using WallClock = std::chrono::system_clock;
    enum class State {
        Fresh,  // issued here, within its lifetime
        Stale,  // issued here, past its lifetime
        Forged  // not issued here, or altered
    };

    ServerNonces(std::string key, std::chrono::seconds lifetime);

    // The key in the file at Path, made there (owner-only) on first use; EStartError when the
    // file cannot be read or made or is open to others.
    static std::string LoadOrCreateKey(const std::string& path);

    std::string Issue(WallClock::time_point now = WallClock::now()) const;
    State Check(std::string_view nonce, WallClock::time_point now = WallClock::now()) const;
    std::chrono::seconds Lifetime() const noexcept { return FLifetime; }

private:
    std::string Tag(std::string_view stamp) const;

    std::string FKey;
    std::chrono::seconds FLifetime;
};

}  // namespace Mirdeva
