/*
 * Uses OpenSSL to make a throw-away CA and a server certificate, and writes both with the server's
 * key as PEM files. MakePki drives it: NewKey and NewCert build everything in memory first, and
 * WriteCert and WriteKey then put it on disk; the CA's private key is never written. NewCert makes
 * both kinds of certificate, and its steps depend on their order because later ones read fields
 * set earlier. A failing OpenSSL step goes through Check, which throws, and the smart pointers
 * free what was built so far. TempDir stands apart and only shares Check.
 */
#include "Certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace TestSupport {
namespace {

constexpr long kDaySeconds = 24L * 60 * 60;
constexpr long kValidDays = 30;
// Tries at fresh temporary folder names before giving up.
constexpr int MaxTempDirAttempts = 100;

struct TKeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct TX509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct TFileClose {
    void operator()(FILE* p) const { std::fclose(p); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCert = std::unique_ptr<X509, TX509Free>;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what + " failed");
}

TKey NewKey() {
    TKey key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "EC key generation");
    return key;
}

// `value` is in OpenSSL's configuration syntax, where a leading "critical," marks the extension
// critical. The context supplies the certificates that some values are computed from: "hash" reads
// the subject's public key and "keyid" the issuer's key identifier, so both must already be in
// place.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr, "certificate extension");
    const int added = X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one is freed in either case, and before the Check that
    // may throw.
    X509_EXTENSION_free(ext);
    Check(added == 1, "adding an extension");
}

// A certificate for `subjectKey` named `commonName`; `issuer`/`issuerKey` null means self-signed.
TCert NewCert(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer,
              EVP_PKEY* issuerKey, bool isCA, long notBeforeSec, long notAfterSec,
              const std::string& altNames = {}) {
    TCert cert(X509_new());
    Check(cert != nullptr, "X509_new");
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    Check(X509_set_version(cert.get(), 2) == 1, "setting the version");

    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof serial) == 1, "random serial");
    serial[0] &= 0x7F;  // keep the serial positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    Check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr,
          "setting the serial");
    BN_free(bn);

    // Both bounds are offsets in seconds from now, so a negative one lies in the past.
    Check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBeforeSec) != nullptr, "notBefore");
    Check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfterSec) != nullptr, "notAfter");

    X509_NAME* name = X509_get_subject_name(cert.get());
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                     -1, 0) == 1,
          "subject name");
    // A self-signed certificate is its own signer, so its subject name has to be filled in before
    // it is copied as the issuer name.
    X509* signer = issuer ? issuer : cert.get();
    Check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer name");
    Check(X509_set_pubkey(cert.get(), subjectKey) == 1, "public key");

    if (isCA) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // Comes after X509_set_pubkey, since the identifier is a hash of that key. The CA gets one
    // here too, and "keyid:always" on a certificate it signs fails without it.
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (!altNames.empty()) AddExtension(cert.get(), signer, NID_subject_alt_name, altNames);

    // Signing comes last because the signature covers all the fields and extensions above.
    // X509_sign returns the signature's length, not 1, hence the test for more than zero.
    Check(X509_sign(cert.get(), issuerKey ? issuerKey : subjectKey, EVP_sha256()) > 0, "signing");
    return cert;
}

std::string AltNames(const std::string& host) {
    // An address is named as one, anything else as a DNS name.
    if (ASN1_OCTET_STRING* ip = a2i_IPADDRESS(host.c_str())) {
        ASN1_OCTET_STRING_free(ip);
        return "IP:" + host;
    }
    if (host == "localhost") return "DNS:localhost,IP:127.0.0.1";
    return "DNS:" + host;
}

std::unique_ptr<FILE, TFileClose> Open(const std::string& path) {
    std::unique_ptr<FILE, TFileClose> f(std::fopen(path.c_str(), "wb"));
    Check(f != nullptr, ("creating " + path).c_str());
    return f;
}

void WriteCert(const std::string& path, X509* cert) {
    auto f = Open(path);
    Check(PEM_write_X509(f.get(), cert) == 1, "writing a certificate");
}

void WriteKey(const std::string& path, EVP_PKEY* key) {
    auto f = Open(path);
    Check(PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing a key");
}

}  // namespace

TPki MakePki(const std::string& dir, const TPkiOptions& options) {
    std::filesystem::create_directories(dir);
    TPki pki;
    pki.Dir = dir;
    pki.CAFile = dir + "/ca.pem";
    pki.CertFile = dir + "/server.pem";
    pki.KeyFile = dir + "/server.key";

    TKey caKey = NewKey();
    TCert ca = NewCert(caKey.get(), "Quorvel Test CA", nullptr, nullptr, true, -kDaySeconds,
                       kValidDays * kDaySeconds);

    TKey serverKey = NewKey();
    // An expired certificate runs from two days ago to yesterday, any other from yesterday to 30
    // days ahead. The CA is currently valid in both cases, so only the server certificate is out
    // of date.
    const long notBefore = options.Expired ? -2 * kDaySeconds : -kDaySeconds;
    const long notAfter = options.Expired ? -kDaySeconds : kValidDays * kDaySeconds;
    // With null for both, NewCert signs the server certificate with its own key. CAFile still
    // receives the CA, so a client that trusts only that file finds no chain to it.
    X509* issuer = options.SelfSignedUntrusted ? nullptr : ca.get();
    EVP_PKEY* issuerKey = options.SelfSignedUntrusted ? nullptr : caKey.get();

    TCert server = NewCert(serverKey.get(), options.Host, issuer, issuerKey, false, notBefore,
                           notAfter, AltNames(options.Host));

    WriteCert(pki.CAFile, ca.get());
    WriteCert(pki.CertFile, server.get());
    WriteKey(pki.KeyFile, serverKey.get());
    return pki;
}

std::string TempDir(const std::string& prefix) {
    // A fresh name the way mkdtemp makes one, its owner's alone.
    std::random_device random;
    for (int attempt = 0; attempt < MaxTempDirAttempts; ++attempt) {
        // Eight hex digits and the terminator: a random value of 0x2a gives "0000002a".
        char suffix[9];
        std::snprintf(suffix, sizeof suffix, "%08x", random());
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / (prefix + suffix);
        // True only if this call made the folder. A name already taken gives false and leads to
        // another try, while other errors throw at once.
        if (std::filesystem::create_directory(dir)) {
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
            return dir.string();
        }
    }
    // Always throws when reached; the return below only satisfies the compiler.
    Check(false, "creating a temporary folder");
    return {};
}

}  // namespace TestSupport
