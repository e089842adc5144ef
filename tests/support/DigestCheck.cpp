/*
 * Parses the value of a Digest Authorization header and recomputes its response hash from the
 * expected request and credentials. ParseDigest splits the value into a name-to-value map, and
 * CheckDigest takes its items from there and builds the expected hash with Md5HexOf.
 * ClientDigestLine goes the other way and composes a whole header line. Its result starts with
 * "Authorization: ", which must be cut off before ParseDigest or CheckDigest can accept it.
 */
#include "DigestCheck.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>

namespace TestSupport {
namespace {

void SkipBlanks(const std::string& s, std::size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

}  // namespace

std::string Md5HexOf(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr) != 1) return {};
    std::string hex;
    // Two hex digits and the terminator snprintf writes: byte 10 becomes "0a", so a 16-byte MD5
    // gives 32 characters.
    char two[3];
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(two, sizeof two, "%02x", md[i]);
        hex += two;
    }
    return hex;
}

std::optional<std::map<std::string, std::string>> ParseDigest(const std::string& header) {
    const std::string scheme = "Digest ";
    if (header.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    std::map<std::string, std::string> items;
    std::size_t i = scheme.size();
    while (true) {
        SkipBlanks(header, i);
        const std::size_t nameStart = i;
        while (i < header.size() && (std::isalnum(static_cast<unsigned char>(header[i])) ||
                                     header[i] == '-' || header[i] == '_'))
            ++i;
        // An empty name fails here, which also rejects a value with no items and one that ends in
        // a comma.
        if (i == nameStart || i >= header.size() || header[i] != '=') return std::nullopt;
        const std::string name = header.substr(nameStart, i - nameStart);
        ++i;
        std::string value;
        if (i < header.size() && header[i] == '"') {
            ++i;
            while (i < header.size() && header[i] != '"') {
                // A backslash is dropped and the character after it taken literally, so an escaped
                // quote does not end the value.
                if (header[i] == '\\' && i + 1 < header.size()) ++i;
                value += header[i++];
            }
            if (i >= header.size()) return std::nullopt;  // unterminated quote
            ++i;
        } else {
            while (i < header.size() && header[i] != ',' && header[i] != ' ') value += header[i++];
        }
        if (!items.emplace(name, value).second) return std::nullopt;  // repeated item
        SkipBlanks(header, i);
        if (i == header.size()) break;
        if (header[i] != ',') return std::nullopt;
        ++i;
    }
    return items;
}

bool CheckDigest(const std::string& header, const std::string& method, const std::string& uri,
                 const std::string& user, const std::string& realm, const std::string& password) {
    const auto items = ParseDigest(header);
    if (!items) return false;
    auto get = [&](const char* name) -> std::optional<std::string> {
        auto it = items->find(name);
        if (it == items->end()) return std::nullopt;
        return it->second;
    };
    const auto username = get("username"), itemRealm = get("realm"), nonce = get("nonce"),
               itemUri = get("uri"), qop = get("qop"), nc = get("nc"), cnonce = get("cnonce"),
               response = get("response"), algorithm = get("algorithm");
    if (!username || !itemRealm || !nonce || !itemUri || !qop || !nc || !cnonce || !response)
        return false;
    // The items must equal the caller's values exactly, case included. The nonce, nc and cnonce
    // are not compared with anything; they enter the hash below as the client sent them.
    if (*username != user || *itemRealm != realm || *itemUri != uri || *qop != "auth") return false;
    // The algorithm item may be absent, since MD5 is the default then.
    if (algorithm && *algorithm != "MD5") return false;
    const std::string ha1 = Md5HexOf(user + ":" + realm + ":" + password);
    const std::string ha2 = Md5HexOf(method + ":" + uri);
    return *response ==
           Md5HexOf(ha1 + ":" + *nonce + ":" + *nc + ":" + *cnonce + ":" + *qop + ":" + ha2);
}

std::string ClientDigestLine(const std::string& user, const std::string& realm,
                             const std::string& password, const std::string& method,
                             const std::string& uri, unsigned nc, const std::string& cnonce) {
    // Eight digits and the terminator hold any 32-bit count: nc 10 becomes "0000000A".
    char ncText[9];
    std::snprintf(ncText, sizeof ncText, "%08X", nc);
    const std::string ha1 = Md5HexOf(user + ":" + realm + ":" + password);
    const std::string ha2 = Md5HexOf(method + ":" + uri);
    // The two colons in a row enclose the empty nonce, so this is the same formula CheckDigest
    // computes.
    const std::string response = Md5HexOf(ha1 + "::" + ncText + ":" + cnonce + ":auth:" + ha2);
    return "Authorization: Digest username=\"" + user + "\", realm=\"" + realm +
           "\", nonce=\"\", algorithm=\"MD5\", uri=\"" + uri + "\", qop=\"auth\", nc=" + ncText +
           ", cnonce=\"" + cnonce + "\", response=\"" + response + "\"";
}

}  // namespace TestSupport
