/*
 * Generates two separate certificate chains with OpenSSL and writes them as PEM files: a CA with a
 * "localhost" server certificate it signs, and a second CA with the same common name plus its own
 * server certificate. MakeCertificate builds each certificate from a fresh P-256 key and signs it
 * with the issuer's key, or its own when there is no issuer. WriteTestCertificates creates the
 * four certificates in order, each step skipped once an earlier one has failed. Files are written
 * only after all four exist, and any failure is reported from the OpenSSL error queue.
 */
#include "tools/httpserver/TestCertificates.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace loophttp
{
namespace
{
// Adapts an OpenSSL free function to unique_ptr, so every object below is released on each early
// return.
template <auto Free> struct Deleter
{
    template <typename T> void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;

struct Pair
{
    KeyPtr key;
    CertPtr cert;
};

// Builds the extension from its configuration text against the issuer's and subject's
// certificates. The built extension is freed here whether adding it worked or not.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        return false;
    const bool ok = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// A certificate for commonName with a fresh key; self-signed when issuer is null.
std::optional<Pair> MakeCertificate(const char* commonName, const Pair* issuer, bool authority)
{
    // The key and certificate belong to made, so each nullopt return below frees them.
    Pair made;
    made.key.reset(EVP_EC_gen("P-256"));
    made.cert.reset(X509_new());
    if (!made.key || !made.cert)
        return std::nullopt;
    X509* cert = made.cert.get();

    std::unique_ptr<BIGNUM, Deleter<BN_free>> serial(BN_new());
    // 64 random bits with no fixed top bit, so the serial may have fewer than 64 significant bits.
    if (!serial || BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)))
        return std::nullopt;
    X509_NAME* name = X509_get_subject_name(cert);
    // Version 2 is zero-based and means X.509 v3, which extensions require. Validity runs from one
    // hour back (-3600 s) to seven days ahead (7 × 24 × 3600 = 604800 s).
    if (X509_set_version(cert, 2) != 1 || !X509_gmtime_adj(X509_getm_notBefore(cert), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600) ||
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Loopback Tests"), -1, -1,
                                   0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) != 1 ||
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert.get()) : name) != 1 ||
        X509_set_pubkey(cert, made.key.get()) != 1)
        return std::nullopt;

    // When self-signed, the issuer is the certificate itself, so "keyid:always" reads the subject
    // key identifier added on the line before. That is why the two extensions must stay in this
    // order.
    X509* issuerCert = issuer ? issuer->cert.get() : cert;
    bool ok = AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash") &&
              AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    // A CA may only sign certificates. A leaf may only sign for TLS server use, and its
    // subjectAltName carries both the host name and the loopback address.
    if (authority)
        ok = ok && AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE") &&
             AddExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    else
        ok = ok && AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE") &&
             AddExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature") &&
             AddExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth") &&
             AddExtension(cert, issuerCert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    // X509_sign returns the signature length, so zero or less is failure.
    if (!ok || X509_sign(cert, issuer ? issuer->key.get() : made.key.get(), EVP_sha256()) <= 0)
        return std::nullopt;
    return made;
}

// Writes either the private key, unencrypted, or the certificate of pair. Mode "w" truncates an
// existing file.
bool WritePem(const std::string& path, const Pair& pair, bool key)
{
    std::unique_ptr<BIO, Deleter<BIO_free>> file(BIO_new_file(path.c_str(), "w"));
    if (!file)
        return false;
    return key ? PEM_write_bio_PrivateKey(file.get(), pair.key.get(), nullptr, nullptr, 0, nullptr,
                                          nullptr) == 1
               : PEM_write_bio_X509(file.get(), pair.cert.get()) == 1;
}
} // namespace

std::optional<TestCertificates> WriteTestCertificates(const std::string& folder, std::string* error)
{
    // Appends a separator only when needed: "tmp" becomes "tmp/", while "tmp/" and "" stay as they
    // are, the latter giving names in the current directory.
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    TestCertificates files{dir + "ca.pem",
                           dir + "ca-key.pem",
                           dir + "server.pem",
                           dir + "server-key.pem",
                           dir + "untrusted-ca.pem",
                           dir + "untrusted-server.pem",
                           dir + "untrusted-server-key.pem"};

    auto ca = MakeCertificate("Loopback Test CA", nullptr, true);
    // Each certificate needs the previous one to exist, so a failure leaves every later optional
    // empty.
    auto server = ca ? MakeCertificate("localhost", &*ca, false) : std::nullopt;
    auto otherCa = server ? MakeCertificate("Loopback Test CA", nullptr, true) : std::nullopt;
    auto untrusted = otherCa ? MakeCertificate("localhost", &*otherCa, false) : std::nullopt;
    // Writing stops at the first file that fails; files written before it stay on disk.
    const bool ok = untrusted && WritePem(files.caFile, *ca, false) && WritePem(files.caKeyFile, *ca, true) &&
                    WritePem(files.serverCertFile, *server, false) &&
                    WritePem(files.serverKeyFile, *server, true) &&
                    WritePem(files.untrustedCaFile, *otherCa, false) &&
                    WritePem(dir + "untrusted-ca-key.pem", *otherCa, true) &&
                    WritePem(files.untrustedCertFile, *untrusted, false) &&
                    WritePem(files.untrustedKeyFile, *untrusted, true);
    if (!ok)
    {
        if (error)
        {
            // Peeking leaves the error in the queue; any text longer than the buffer is cut to
            // fit.
            char text[256] = {};
            ERR_error_string_n(ERR_peek_last_error(), text, sizeof text);
            *error = std::string("making test certificates failed: ") + text;
        }
        // Empties the queue so this error is not mistaken for one raised by a later OpenSSL call.
        ERR_clear_error();
        return std::nullopt;
    }
    return files;
}
} // namespace loophttp
