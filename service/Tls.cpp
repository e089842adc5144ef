#include "Tls.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "Errors.h"

namespace Mirdeva {

namespace {

std::string OpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

// A file that cannot be opened is named with the system's reason, before OpenSSL's own words.
void CheckReadable(const std::string& what, const std::string& path) {
    if (path.empty()) throw EStartError("no " + what + " file given");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EStartError("cannot read " + what + " file " + path + ": " + std::strerror(errno));
}

}  // namespace

void SetUpServerTls(boost::asio::ssl::context& ctx, const std::string& certFile,
                    const std::string& keyFile) {
    CheckReadable("certificate", certFile);
    CheckReadable("key", keyFile);
    SSL_CTX* raw = ctx.native_handle();
    SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
    SSL_CTX_set_options(raw, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                 SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    // The service's own choice, not the machine's configuration (which may lead with a group
    // that costs the server several times the CPU of these).
    if (SSL_CTX_set1_groups_list(raw, kTlsGroups) != 1 ||
        SSL_CTX_set_cipher_list(raw, kTls12Ciphers) != 1)
        throw EStartError("cannot set the TLS groups and suites: " + OpenSslError());
    SSL_CTX_set_options(raw, SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Idle connections then hold no read and write buffers.
    SSL_CTX_set_mode(raw, SSL_MODE_RELEASE_BUFFERS);
    if (SSL_CTX_use_certificate_chain_file(raw, certFile.c_str()) != 1)
        throw EStartError("cannot use certificate file " + certFile + ": " + OpenSslError());
    if (SSL_CTX_use_PrivateKey_file(raw, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw EStartError("cannot use key file " + keyFile + ": " + OpenSslError());
    if (SSL_CTX_check_private_key(raw) != 1)
        throw EStartError("the key in " + keyFile +
                          " does not match the certificate: " + OpenSslError());
}

}  // namespace Mirdeva
