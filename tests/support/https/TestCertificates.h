#pragma once
// A throw-away certificate authority made in memory when a test server starts,
// and the leaf certificates it signs. Nothing is read from or kept on disk
// except the PEM files a caller asks for.
//
//   TestCertificateAuthority ca;                       // fresh key, self-signed
//   TestLeafCertificate leaf = ca.issue({"127.0.0.1", "localhost"});
//   ca.writePem("/tmp/x/ca.pem");                      // the bundle a client trusts

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
struct EvpPkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;

// A certificate with its private key. Hosts are IP addresses or DNS names,
// all put into the subject alternative names.
struct TestLeafCertificate {
    X509Ptr certificate;
    EvpPkeyPtr key;
};

class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& commonName = "Velmora Test CA");

    // A leaf for the given hosts, valid from an hour ago for a day.
    TestLeafCertificate issue(const std::vector<std::string>& hosts) const;

    X509* certificate() const { return certificate_.get(); }
    std::string certificatePem() const;
    // Writes the CA certificate as a one-certificate PEM bundle; false on failure.
    bool writePem(const std::string& path) const;

private:
    EvpPkeyPtr key_;
    X509Ptr certificate_;
};

std::string certificateToPem(X509* certificate);
