/*
 * Decides whether an Authorization header proves knowledge of a user's password, by the Digest or
 * the Basic scheme. The scheme word picks the path: Digest items are parsed into a map and the
 * expected response is recomputed, while Basic credentials are decoded and hashed. Both paths end
 * in a comparison with the HA1 that FLookup gives for the user, so one stored hash serves both.
 * Digest has a further step, in which FAdmit can turn down a correct header as a replay. Malformed
 * input is answered with Invalid or an empty optional, whereas a failing MD5 raises.
 */
#include "Auth.h"

#include "text/Ascii.h"

#include <cctype>
#include <cstdint>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace Mirdeva {

namespace {

// Checks the form of the nc item: "0000000a" and "0000000A" pass, the seven digits of "0000001" do
// not.
bool IsHex8(std::string_view s) {
    if (s.size() != 8) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Gives the six-bit value of a Base64 character, or -1 for others. "=" is among those, so
// Base64Decode has to treat padding before it looks at the sign.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

void SkipBlanks(std::string_view s, std::size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

}  // namespace

// Returns 32 lower-case hex digits, high half of each byte first: 0xAF becomes "af". The
// comparisons below are case-sensitive, so a response sent in upper-case hex does not match.
std::string Md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // An empty digest would match an empty response item or a stored empty HA1: fail closed.
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

// Hashes "user:realm:password". The realm is part of the hash, so stored values stop matching when
// the realm changes.
std::string HA1(std::string_view user, std::string_view realm, std::string_view password) {
    std::string text;
    text.append(user).append(":").append(realm).append(":").append(password);
    std::string out = Md5Hex(text);
    // The joined text holds the password in the clear, so it is overwritten before its memory is
    // released.
    OPENSSL_cleanse(text.data(), text.size());
    return out;
}

// The sizes must be equal before CRYPTO_memcmp runs, since it reads the same number of bytes from
// both sides. Its time does not depend on where the contents first differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Each four characters give 24 bits, cut into three bytes: "YTpi" has the values 24, 19, 41 and
// 34, which make 0x613A62, or "a:b". Blanks and line breaks are refused, and an empty text decodes
// to an empty string.
std::optional<std::string> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const int v = Base64Value(text[i]);
            // "=" only ends the text, and at most two of them: "x===" and "====" are no Base64.
            if (text[i] == '=' && last && i >= at + 2) {
                ++padding;
            } else if (v < 0 || padding > 0) {
                return std::nullopt;
            }
            // Padding counts as six zero bits to keep the group 24 bits wide. "YQ==" makes
            // 0x610000, and its two padding characters then hold back the lower two bytes, leaving
            // "a".
            group = group << 6 | static_cast<std::uint32_t>(v < 0 ? 0 : v);
        }
        out += static_cast<char>(group >> 16 & 0xFF);
        if (padding < 2) out += static_cast<char>(group >> 8 & 0xFF);
        if (padding < 1) out += static_cast<char>(group & 0xFF);
    }
    return out;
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

// Missing is the answer to an empty or blank header; an unknown scheme counts as Invalid. Scheme
// names match in any case.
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
    // The algorithm may be left out and then counts as MD5. The other eight items are required, as
    // the checks below dereference them and most enter the hash.
    if (!user || !realm || !nonce || !uri || !qop || !nc || !cnonce || !response)
        return AuthResult::Invalid;
    if (algorithm && !Text::SameTextAscii(*algorithm, "MD5")) return AuthResult::Invalid;
    if (*qop != "auth" || !IsHex8(*nc) || cnonce->empty()) return AuthResult::Invalid;
    if (*realm != FRealm) return AuthResult::Invalid;
    // The uri item names the route as sent; the client hashed it as sent, escapes and all.
    if (*uri != route) return AuthResult::Invalid;
    // An unknown user gets the same answer as a wrong password.
    const auto ha1 = FLookup(*user);
    if (!ha1) return AuthResult::Invalid;
    std::string a2(method);
    a2.append(":").append(route);
    // The order of the parts is fixed by the Digest scheme: HA1, nonce, nc, cnonce, qop and the
    // hash of "method:route". Any change makes correct clients fail.
    std::string text = *ha1;
    text.append(":")
        .append(*nonce)
        .append(":")
        .append(*nc)
        .append(":")
        .append(*cnonce)
        .append(":")
        .append(*qop)
        .append(":")
        .append(Md5Hex(a2));
    if (!ConstantTimeEqual(Md5Hex(text), *response)) return AuthResult::Invalid;
    // Only a header that proves the password is remembered, so strangers cannot fill the set.
    if (!FAdmit(*user, *cnonce, *nc)) return AuthResult::Replay;
    return AuthResult::Ok;
}

AuthResult Authenticator::CheckBasic(std::string_view credentials) {
    auto decoded = Base64Decode(credentials);
    if (!decoded) return AuthResult::Invalid;
    // The first colon ends the user name, so a password may contain colons: "u:a:b" is user "u"
    // with password "a:b".
    const std::size_t colon = decoded->find(':');
    AuthResult result = AuthResult::Invalid;
    if (colon != std::string::npos) {
        const std::string user = decoded->substr(0, colon);
        // A view avoids a second copy of the password; it points into the decoded text and must
        // not be used once that is wiped.
        const std::string_view password = std::string_view(*decoded).substr(colon + 1);
        if (const auto ha1 = FLookup(user);
            ha1 && ConstantTimeEqual(HA1(user, FRealm, password), *ha1))
            result = AuthResult::Ok;
    }
    // A mismatch falls through to here instead of returning early, so the decoded password is
    // wiped for a refused login as well.
    OPENSSL_cleanse(decoded->data(), decoded->size());
    return result;
}

}  // namespace Mirdeva
