#include "http/DigestAuthenticator.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <ctime>

#include "http/Http.h"
#include "http/Md5.h"
#include "http/Random.h"
#include "text/Ascii.h"
#include "text/System.h"

namespace Http {
namespace {

using Text::SameTextAscii;

constexpr std::size_t kClientNonceRandomBytes = 16;

// Reads `name=value` and `name="value"` items separated by commas; unknown items are skipped.
void ParseChallenge(std::string_view text, std::string& realm, std::string& nonce, std::string& qop,
                    std::string& algorithm) {
    // Each pass reads one item and leaves i at the comma or just past the closing quote.
    // `realm="Kelvoro", qop=auth` gives realm Kelvoro, then qop auth. An item without '=' has an
    // empty value, and a repeated name overwrites the earlier one.
    std::size_t i = 0;
    const auto blanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
    };
    while (true) {
        blanks();
        if (i >= text.size()) return;
        const std::size_t nameStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ',') ++i;
        std::string_view name = text.substr(nameStart, i - nameStart);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
            if (i < text.size() && text[i] == '"') {
                ++i;
                while (i < text.size() && text[i] != '"') {
                    // The backslash is dropped and the next character taken as it is, so an
                    // escaped quote does not end the value.
                    if (text[i] == '\\' && i + 1 < text.size()) ++i;
                    value += text[i++];
                }
                if (i < text.size()) ++i;
            } else {
                while (i < text.size() && text[i] != ',') value += text[i++];
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                    value.pop_back();
            }
        }
        if (SameTextAscii(name, "realm"))
            realm = value;
        else if (SameTextAscii(name, "nonce"))
            nonce = value;
        else if (SameTextAscii(name, "qop"))
            qop = value;
        else if (SameTextAscii(name, "algorithm"))
            algorithm = value;
    }
}

// A quoted-string of the header: backslash before '"' and '\'.
std::string Quoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Does the challenge's qop list (e.g. "auth,auth-int") offer "auth"?
bool OffersAuth(std::string_view qop) {
    // Compares whole items, since a search for "auth" would also match inside "auth-int". For
    // "auth-int" alone the one item differs, start becomes 9, past the length of 8, and the loop
    // ends.
    std::size_t start = 0;
    while (start <= qop.size()) {
        std::size_t end = qop.find(',', start);
        if (end == std::string_view::npos) end = qop.size();
        std::string_view item = qop.substr(start, end - start);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (SameTextAscii(item, "auth")) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

TDigestAuthenticator::TDigestAuthenticator(std::string user, std::string password,
                                           std::string params)
    : FUser(std::move(user)), FPassword(std::move(password)) {
    ParseChallenge(params, FRealm, FNonce, FQop, FAlgorithm);
    // Authentication tests this field and also sends it, so an absent item gets its default here.
    if (FAlgorithm.empty()) FAlgorithm = "MD5";
}

TDigestAuthenticator::~TDigestAuthenticator() {
    // OPENSSL_cleanse is not optimised away, as a plain memset just before the memory is freed
    // could be.
    if (!FPassword.empty()) OPENSSL_cleanse(FPassword.data(), FPassword.size());
}

std::string TDigestAuthenticator::Authentication(std::string_view method, std::string_view uri,
                                                 std::string_view cnonceSource) {
    // Returns before FCount moves, as does the throw below.
    if (FUser.empty()) return "Digest";
    if (!SameTextAscii(FAlgorithm, "MD5"))
        throw EHttpError("Unsupported Digest algorithm " + FAlgorithm);

    std::string ha1 = DigestHA1(FUser, FRealm, FPassword);
    std::string header = "Digest username=" + Quoted(FUser) + ", realm=" + Quoted(FRealm) +
                         ", nonce=" + Quoted(FNonce) + ", algorithm=" + Quoted(FAlgorithm) +
                         ", uri=" + Quoted(uri);
    if (OffersAuth(FQop)) {
        // Eight hex digits and the NUL; the 27th full header carries 0000001A. The same text goes
        // into the header and the hash, because the server recomputes the hash from the header.
        char nc[9];
        std::snprintf(nc, sizeof nc, "%08X", static_cast<unsigned>(FCount));
        const std::string cnonce = Md5Hex(cnonceSource);
        header +=
            ", qop=\"auth\", nc=" + std::string(nc) + ", cnonce=" + Quoted(cnonce) +
            ", response=" + Quoted(DigestResponse(ha1, FNonce, nc, cnonce, "auth", method, uri));
    } else {
        // A challenge without "auth" protection: the original RFC 2069 response.
        header +=
            ", response=" + Quoted(Md5Hex(ha1 + ":" + FNonce + ":" +
                                          Md5Hex(std::string(method) + ":" + std::string(uri))));
    }
    OPENSSL_cleanse(ha1.data(), ha1.size());
    ++FCount;
    return header;
}

std::string ClientNonceText(std::chrono::system_clock::time_point now) {
    const int64_t micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    const std::tm local = Sys::LocalTime(seconds);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d.%06lld ", local.tm_mon + 1,
                  local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long long>(micros % 1000000));
    return buffer + LowerHex(RandomBytes(kClientNonceRandomBytes));
}

std::string DigestHA1(std::string_view user, std::string_view realm, std::string_view password) {
    std::string text;
    // Makes room for everything and the two colons up front, so no append reallocates and leaves a
    // copy of the password in freed memory that the cleanse below would miss.
    text.reserve(user.size() + realm.size() + password.size() + 2);
    text.append(user).append(":").append(realm).append(":").append(password);
    std::string digest = Md5Hex(text);
    OPENSSL_cleanse(text.data(), text.size());
    return digest;
}

std::string DigestResponse(std::string_view ha1, std::string_view nonce, std::string_view nc,
                           std::string_view cnonce, std::string_view qop, std::string_view method,
                           std::string_view uri) {
    std::string ha2 = Md5Hex(std::string(method) + ":" + std::string(uri));
    std::string text;
    text.append(ha1).append(":").append(nonce).append(":").append(nc).append(":");
    text.append(cnonce).append(":").append(qop).append(":").append(ha2);
    return Md5Hex(text);
}

}  // namespace Http
