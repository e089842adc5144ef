#pragma once
// An independent check of client Digest headers (RFC 2617, MD5, qop=auth).
#include <map>
#include <optional>
#include <string>

namespace TestSupport {

// The items of a `Digest a="x", b=y, ...` value; nullopt when it is not of that form.
std::optional<std::map<std::string, std::string>> ParseDigest(const std::string& header);

// True when `header` is a Digest value for this request and user whose response item is
// MD5(MD5(user:realm:password):nonce:nc:cnonce:qop:MD5(method:uri)), and whose username, realm,
// uri and qop ("auth") items match.
bool CheckDigest(const std::string& header, const std::string& method, const std::string& uri,
                 const std::string& user, const std::string& realm, const std::string& password);

// Lower-case hex MD5, computed here without the code under test.
std::string Md5HexOf(const std::string& bytes);

// The Authorization header line the Kelvoro client sends without a challenge (empty nonce, qop
// auth, MD5, nc as eight hex digits), computed here without the code under test.
std::string ClientDigestLine(const std::string& user, const std::string& realm,
                             const std::string& password, const std::string& method,
                             const std::string& uri, unsigned nc, const std::string& cnonce);

}  // namespace TestSupport
