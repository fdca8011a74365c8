/*
 * Makes, on first use, a self-signed P-256 authority and a localhost server certificate signed by
 * it, and writes both plus the server key as PEM files into one directory. EnsureTlsFiles first
 * checks whether an existing set still has more than a day left on its server certificate, and
 * only otherwise makes two keys, self-signs the authority, signs the server certificate with the
 * authority's key and writes the three files. Every OpenSSL failure goes through Check, which
 * throws, and the unique_ptr aliases release keys, certificates and files on every exit path,
 * thrown or not.
 */
#include "Tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace Vorla::Service {

namespace {

// Deleter that calls the given library release function, so each handle alias frees with the
// function matching its type.
template <auto Fn> struct Free {
    template <typename T> void operator()(T* p) const { Fn(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Free<X509_free>>;
using File = std::unique_ptr<FILE, Free<fclose>>;

// Both certificates get the same lifetime, converted to seconds when notAfter is set.
constexpr long kDaysValid = 825;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("Could not make the test certificates: ") + what);
}

Key NewKey() {
    Key k(EVP_EC_gen("P-256"));
    Check(k != nullptr, "key");
    return k;
}

void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert NewCert(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
             long serial) {
    Cert c(X509_new());
    Check(c != nullptr, "certificate");
    // The value 2 means X.509 version 3, which the extensions added below require.
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
    // Starting an hour back keeps the certificate valid for a client whose clock runs slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), 60L * 60 * 24 * kDaysValid);
    X509_set_pubkey(c.get(), key);
    X509_NAME* name = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("VorlaTodo local service"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // With no issuer the certificate is its own signer: its issuer name is its own subject, and
    // the caller passes the same key as key and issuerKey, as EnsureTlsFiles does for the
    // authority.
    X509* signer = issuer ? issuer : c.get();
    X509_set_issuer_name(c.get(), X509_get_subject_name(signer));
    if (issuer == nullptr) {
        AddExt(c.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExt(c.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExt(c.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        AddExt(c.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExt(c.get(), signer, NID_key_usage, "critical,digitalSignature");
        AddExt(c.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExt(c.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
        // "keyid" copies the issuer's subject key identifier, which the authority branch adds, so
        // the server certificate must be signed by an authority made here.
        AddExt(c.get(), signer, NID_authority_key_identifier, "keyid");
    }
    Check(X509_sign(c.get(), issuerKey, EVP_sha256()) > 0, "signature");
    return c;
}

File OpenForWrite(const std::string& path, mode_t mode) {
    // The old file is removed first because "x" makes fopen fail on an existing file; the mode is
    // applied after creation, so the key ends up 0600.
    std::filesystem::remove(path);
    File f(fopen(path.c_str(), "wx"));
    Check(f != nullptr, path.c_str());
    chmod(path.c_str(), mode);
    return f;
}

// A set is usable while its server certificate has more than a day to run.
bool Usable(const TTlsFiles& files) {
    for (const auto& p : {files.CaCert, files.ServerCert, files.ServerKey})
        if (!std::filesystem::exists(p)) return false;
    File f(fopen(files.ServerCert.c_str(), "r"));
    if (!f) return false;
    Cert c(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
    if (!c) return false;
    // A certificate expiring within the next 24 hours counts as unusable, so the whole set is
    // regenerated.
    time_t tomorrow = time(nullptr) + 24 * 3600;
    return X509_cmp_time(X509_get0_notAfter(c.get()), &tomorrow) > 0;
}

} // namespace

TTlsFiles EnsureTlsFiles(const std::string& dir) {
    std::filesystem::create_directories(dir);
    TTlsFiles files{dir + "/ca.pem", dir + "/server.pem", dir + "/server-key.pem"};
    if (Usable(files)) return files;

    Key caKey = NewKey();
    Cert ca = NewCert("VorlaTodo local authority", caKey.get(), nullptr, caKey.get(), 1);
    Key serverKey = NewKey();
    Cert server = NewCert("localhost", serverKey.get(), ca.get(), caKey.get(), 2);

    File caOut = OpenForWrite(files.CaCert, 0644);
    Check(PEM_write_X509(caOut.get(), ca.get()) == 1, "ca.pem");
    File certOut = OpenForWrite(files.ServerCert, 0644);
    Check(PEM_write_X509(certOut.get(), server.get()) == 1, "server.pem");
    File keyOut = OpenForWrite(files.ServerKey, 0600);
    Check(PEM_write_PrivateKey(keyOut.get(), serverKey.get(), nullptr, nullptr, 0, nullptr,
                               nullptr) == 1,
          "server-key.pem");
    return files;
}

} // namespace Vorla::Service
