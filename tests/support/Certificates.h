#pragma once
// Throw-away PKI for loopback TLS tests: a fresh CA and a server certificate it signs.
#include <string>

namespace TestSupport {

struct TPkiOptions {
    // The DNS name the server certificate is issued for. "localhost" also adds IP:127.0.0.1;
    // an IPv4 literal is issued as an IP name; any other name gets that DNS name only.
    std::string Host = "localhost";
    bool Expired = false;              // server certificate valid until yesterday
    bool SelfSignedUntrusted = false;  // server certificate signs itself, not by the CA in CAFile
};

struct TPki {
    std::string Dir;       // the folder holding the files
    std::string CAFile;    // PEM of the CA certificate (the trust anchor to configure)
    std::string CertFile;  // PEM of the server certificate
    std::string KeyFile;   // PEM of the server's private key (unencrypted)
};

// Writes ca.pem, server.pem and server.key into `dir` (created when missing).
// Keys are ECDSA P-256. Throws std::runtime_error on failure.
TPki MakePki(const std::string& dir, const TPkiOptions& options = {});

// A fresh, empty directory under the system temp folder whose name starts with `prefix`.
std::string TempDir(const std::string& prefix);

}  // namespace TestSupport
