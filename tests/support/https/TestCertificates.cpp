/*
 * Builds X.509 certificates in memory with OpenSSL for TLS tests. A shared helper makes an
 * unsigned certificate around a fresh P-256 key; the authority's constructor then signs its own
 * with that key, and issue() signs leaves with the authority's key. The signature covers the
 * issuer name and the extensions, so both have to be in place before X509_sign. A failed key,
 * extension or signature throws std::runtime_error.
 */
#include "tests/support/https/TestCertificates.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace {

EvpPkeyPtr makeKey() {
    EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) throw std::runtime_error("test CA: key generation failed");
    return key;
}

void setRandomSerial(X509* cert) {
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    // Clearing the top bit keeps the 128-bit serial below 2^127, so its DER integer fits in 16
    // bytes; a first byte of 0xff becomes 0x7f.
    bytes[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
}

// The context names issuer and subject because values such as "hash" and "keyid" are worked out
// from those certificates: the subject needs its public key first, and the issuer its subject key
// identifier. X509_add_ext stores a copy, so ext is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("test CA: bad extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509Ptr makeCertificate(EVP_PKEY* key, const std::string& commonName) {
    X509Ptr cert(X509_new());
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    setRandomSerial(cert.get());
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Velmora tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    return cert;
}

bool isIpAddress(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName)
    : key_(makeKey()), certificate_(makeCertificate(key_.get(), commonName)) {
    X509* cert = certificate_.get();
    // Issuer equal to subject, signed with its own key, makes this a self-signed root.
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    if (X509_sign(cert, key_.get(), EVP_sha256()) == 0) throw std::runtime_error("test CA: signing failed");
}

TestLeafCertificate TestCertificateAuthority::issue(const std::vector<std::string>& hosts) const {
    TestLeafCertificate leaf;
    leaf.key = makeKey();
    leaf.certificate = makeCertificate(leaf.key.get(), hosts.empty() ? std::string("localhost") : hosts.front());
    X509* cert = leaf.certificate.get();
    X509_set_issuer_name(cert, X509_get_subject_name(certificate_.get()));
    addExtension(cert, certificate_.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, certificate_.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert, certificate_.get(), NID_authority_key_identifier, "keyid");
    std::string names;
    for (const std::string& host : hosts) {
        if (!names.empty()) names += ",";
        names += (isIpAddress(host) ? "IP:" : "DNS:") + host;
    }
    // An empty host list gets no alternative names, just the common name "localhost".
    if (!names.empty()) addExtension(cert, certificate_.get(), NID_subject_alt_name, names);
    if (X509_sign(cert, key_.get(), EVP_sha256()) == 0) throw std::runtime_error("test CA: signing failed");
    return leaf;
}

std::string certificateToPem(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own buffer, so the text is copied out before BIO_free.
    std::string pem(data, size > 0 ? static_cast<size_t>(size) : 0);
    BIO_free(bio);
    return pem;
}

std::string TestCertificateAuthority::certificatePem() const { return certificateToPem(certificate_.get()); }

bool TestCertificateAuthority::writePem(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << certificatePem();
    // Flushing before the test brings out write errors still held in the buffer; a file that did
    // not open gives false too.
    return static_cast<bool>(out.flush());
}
