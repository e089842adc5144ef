#include "Auth.h"

#include <cctype>

#include <openssl/crypto.h>

#include "http/Base64.h"
#include "http/DigestAuthenticator.h"
#include "text/Ascii.h"

namespace Mirdeva {

namespace {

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

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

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
            while (i < header.size() && header[i] != ',' && header[i] != ' ' && header[i] != '\t')
                value += header[i++];
        }
        if (!items.emplace(std::move(name), std::move(value)).second) return std::nullopt;
        SkipBlanks(header, i);
        if (i >= header.size()) break;
        if (header[i] != ',') return std::nullopt;
        ++i;
    }
    return items;
}

AuthResult Authenticator::Check(std::string_view header, std::string_view method,
                                std::string_view route) {
    std::size_t i = 0;
    SkipBlanks(header, i);
    const std::size_t schemeStart = i;
    while (i < header.size() && header[i] != ' ' && header[i] != '\t') ++i;
    const std::string_view scheme = header.substr(schemeStart, i - schemeStart);
    if (scheme.empty()) return AuthResult::Missing;
    SkipBlanks(header, i);
    const std::string_view rest = header.substr(i);
    if (Text::SameTextAscii(scheme, "Digest")) return CheckDigest(rest, method, route);
    if (Text::SameTextAscii(scheme, "Basic")) return CheckBasic(rest);
    return AuthResult::Invalid;
}

AuthResult Authenticator::CheckDigest(std::string_view header, std::string_view method,
                                      std::string_view route) {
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
    // The uri item names the route as sent; the client hashed it as sent, escapes and all.
    if (*uri != route) return AuthResult::Invalid;
    const auto ha1 = FLookup(*user);
    if (!ha1) return AuthResult::Invalid;
    if (!ConstantTimeEqual(Http::DigestResponse(*ha1, *nonce, *nc, *cnonce, *qop, method, route),
                           *response))
        return AuthResult::Invalid;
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
        if (const auto ha1 = FLookup(user);
            ha1 && ConstantTimeEqual(Http::DigestHA1(user, FRealm, password), *ha1))
            result = AuthResult::Ok;
    }
    OPENSSL_cleanse(decoded.data(), decoded.size());
    return result;
}

}  // namespace Mirdeva
