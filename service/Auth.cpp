#include "Auth.h"

#include <cctype>

#include <openssl/crypto.h>

#include "http/Base64.h"
#include "http/DigestAuthenticator.h"
#include "text/Ascii.h"

namespace Mirdeva {

namespace {

// What an unknown user's header is checked against: the HA1 of no password anyone has.
const std::string kUnknownUserHA1(32, '0');

// Checks the form of the nc item: "0000000a" and "0000000A" pass, the seven digits of "0000001" do
// not.
bool IsHex8(std::string_view s) {
    if (s.size() != 8) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

void SkipBlanks(std::string_view s, std::size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

}  // namespace

// The sizes must be equal before CRYPTO_memcmp runs, since it reads the same number of bytes from
// both sides. Its time does not depend on where the contents first differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Reads name=value pairs separated by commas, with blanks allowed around each part. Names are
// lower-cased, so Qop="auth" is found under "qop"; values keep their case. An empty header gives
// an empty map, and a comma after the last pair is accepted.
std::optional<std::map<std::string, std::string>> ParseDigest(std::string_view header) {
    std::map<std::string, std::string> items;
    std::size_t i = 0;
    while (true) {
        SkipBlanks(header, i);
        if (i >= header.size()) break;
        const std::size_t nameStart = i;
        while (i < header.size() && (std::isalnum(static_cast<unsigned char>(header[i])) ||
                                     header[i] == '-' || header[i] == '_'))
            ++i;
        if (i == nameStart) return std::nullopt;
        std::string name = Text::LowerAscii(header.substr(nameStart, i - nameStart));
        SkipBlanks(header, i);
        if (i >= header.size() || header[i] != '=') return std::nullopt;
        ++i;
        SkipBlanks(header, i);
        std::string value;
        if (i < header.size() && header[i] == '"') {
            ++i;
            bool closed = false;
            while (i < header.size()) {
                char c = header[i++];
                // A backslash takes the next character literally, so an escaped quote does not end
                // the value.
                if (c == '\\' && i < header.size()) {
                    value += header[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed) return std::nullopt;
        } else {
            // An unquoted value ends at a comma or a blank and may be empty; CheckDigest judges
            // the contents.
            while (i < header.size() && header[i] != ',' && header[i] != ' ' && header[i] != '\t')
                value += header[i++];
        }
        // A repeated name refuses the whole header, so there is no question of which value counts.
        if (!items.emplace(std::move(name), std::move(value)).second) return std::nullopt;
        SkipBlanks(header, i);
        if (i >= header.size()) break;
        if (header[i] != ',') return std::nullopt;
        ++i;
    }
    return items;
}

AuthResult Authenticator::Check(std::string_view header, std::string_view method,
                                std::string_view route, std::string_view target) {
    std::size_t i = 0;
    SkipBlanks(header, i);
    const std::size_t schemeStart = i;
    while (i < header.size() && header[i] != ' ' && header[i] != '\t') ++i;
    const std::string_view scheme = header.substr(schemeStart, i - schemeStart);
    if (scheme.empty()) return AuthResult::Missing;
    SkipBlanks(header, i);
    const std::string_view rest = header.substr(i);
    if (Text::SameTextAscii(scheme, "Digest")) return CheckDigest(rest, method, route, target);
    if (Text::SameTextAscii(scheme, "Basic")) return CheckBasic(rest);
    return AuthResult::Invalid;
}

std::string Authenticator::Challenge(bool stale) const {
    return "Digest realm=\"" + FRealm + "\", qop=\"auth\", algorithm=MD5, nonce=\"" +
           FNonces.Issue() + "\"" + (stale ? ", stale=true" : "");
}

AuthResult Authenticator::CheckDigest(std::string_view header, std::string_view method,
                                      std::string_view route, std::string_view target) {
    const auto items = ParseDigest(header);
    if (!items) return AuthResult::Invalid;
    auto item = [&](const char* name) -> const std::string* {
        auto it = items->find(name);
        return it == items->end() ? nullptr : &it->second;
    };
    const std::string* user = item("username");
    const std::string* realm = item("realm");
    const std::string* nonce = item("nonce");
    const std::string* uri = item("uri");
    const std::string* qop = item("qop");
    const std::string* nc = item("nc");
    const std::string* cnonce = item("cnonce");
    const std::string* response = item("response");
    const std::string* algorithm = item("algorithm");
    if (!user || !realm || !nonce || !uri || !qop || !nc || !cnonce || !response)
        return AuthResult::Invalid;
    if (algorithm && !Text::SameTextAscii(*algorithm, "MD5")) return AuthResult::Invalid;
    if (*qop != "auth" || !IsHex8(*nc) || cnonce->empty()) return AuthResult::Invalid;
    if (*realm != FRealm) return AuthResult::Invalid;
    // The Kelvoro client never fetches a challenge and sends no nonce; the replay memory alone
    // keeps its headers from being used twice. Any other nonce must be one issued here.
    const ServerNonces::State nonceState =
        nonce->empty() ? ServerNonces::State::Fresh : FNonces.Check(*nonce);
    if (nonceState == ServerNonces::State::Forged) return AuthResult::Invalid;
    // The uri item names the route as the Kelvoro client hashes it (without the base path and
    // its "/"), or the request target as other clients do; either as sent, escapes and all.
    if (*uri != route && *uri != target) return AuthResult::Invalid;
    const auto ha1 = FLookup(*user);
    // An unknown user costs the same hashing as a known one: the time of a refusal does not
    // tell which names exist.
    const bool proven = ConstantTimeEqual(Http::DigestResponse(ha1 ? *ha1 : kUnknownUserHA1, *nonce,
                                                               *nc, *cnonce, *qop, method, *uri),
                                          *response);
    if (!proven || !ha1) return AuthResult::Invalid;
    if (nonceState == ServerNonces::State::Stale) return AuthResult::Stale;
    // Only a header that proves the password is remembered, so strangers cannot fill the set.
    if (!FAdmit(*user, *cnonce, *nc)) return AuthResult::Replay;
    return AuthResult::Ok;
}

AuthResult Authenticator::CheckBasic(std::string_view credentials) {
    std::string decoded;
    if (!Http::Base64Decode(credentials, decoded)) return AuthResult::Invalid;
    const std::size_t colon = decoded.find(':');
    AuthResult result = AuthResult::Invalid;
    if (colon != std::string::npos) {
        const std::string user = decoded.substr(0, colon);
        const std::string_view password = std::string_view(decoded).substr(colon + 1);
        const auto ha1 = FLookup(user);
        // Hashed for an unknown user too, as in the Digest check.
        const bool proven = ConstantTimeEqual(Http::DigestHA1(user, FRealm, password),
                                              ha1 ? *ha1 : kUnknownUserHA1);
        if (proven && ha1) result = AuthResult::Ok;
    }
    OPENSSL_cleanse(decoded.data(), decoded.size());
    return result;
}

}  // namespace Mirdeva
