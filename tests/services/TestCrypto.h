/*
 * Holds an RSA private key and does with it what the client code cannot: sign and unwrap. Both
 * ways to get a key, generating one or reading a PEM file, end in the private constructor, which
 * takes ownership and encodes the public half once as DER. Tests hand that DER to the code under
 * test and then use signNews or unwrap on the same object, so the two sides match.
 */
#pragma once
// Throw-away RSA keys for the tests: a signer for news documents and the
// server's side of the telemetry envelope.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <cstdio>
#include <memory>
#include <string>

#include "services/BuiltInKeys.h"
#include "services/NewsDocument.h"
#include "services/TelemetryDecoder.h"

class TestRsaKey {
public:
    explicit TestRsaKey(size_t bits = 2048) : TestRsaKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits)) {}

    // A private key from a PEM file (the project's news key signs the sample
    // server's news); null when it cannot be read.
    static std::unique_ptr<TestRsaKey> fromPemFile(const std::string& path) {
        // Opened and closed here, since PEM_read_PrivateKey leaves the FILE to its caller.
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return nullptr;
        EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
        if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
            // Reached with a null key or one of another type; EVP_PKEY_free accepts null.
            EVP_PKEY_free(key);
            return nullptr;
        }
        return std::unique_ptr<TestRsaKey>(new TestRsaKey(key));
    }

    // The result points into der_, so this object has to outlive every user of the DerKey.
    DerKey publicKey() const { return {reinterpret_cast<const unsigned char*>(der_.data()), int(der_.size())}; }
    const std::string& publicDer() const { return der_; }

    std::string signPss(const std::string& data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // Belongs to the digest context, which frees it; it must not be freed separately.
        EVP_PKEY_CTX* pctx = nullptr;
        EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key_.get());
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
        // The longest salt that fits: with a 2048-bit key and SHA-256 that is 256 - 32 - 2 = 222
        // bytes.
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_MAX);
        size_t length = 0;
        // With a null buffer this call only reports the greatest signature length; the second one
        // signs and sets the real length.
        EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        std::string signature(length, '\0');
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(&signature[0]), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        signature.resize(length);
        return signature;
    }

    // A news document signed the way tools/sign-news.py signs: body are the
    // members after the opening brace, ending in the closing brace.
    std::string signNews(const std::string& body) const {
        // The signed text starts with the brace and leaves out the signature member and the final
        // line break. For the body "a": 1} it is {"a": 1}, so a verifier has to cut the signature
        // member out again first.
        const std::string signature = signPss("{" + body);
        const QByteArray b64 = QByteArray::fromStdString(signature).toBase64();
        return "{\"signature\": \"" + b64.toStdString() + "\", " + body + "\n";
    }

    // OAEP (SHA-256, MGF1 SHA-256) unwrap of a session key.
    std::string unwrap(const std::string& wrapped) const {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key_.get(), nullptr),
                                                                        EVP_PKEY_CTX_free);
        if (EVP_PKEY_decrypt_init(ctx.get()) <= 0) return {};
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING);
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256());
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256());
        // The output size of a 2048-bit key. The plain session key is shorter, and the call sets
        // length to its real size.
        size_t length = 256;
        std::string out(length, '\0');
        if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(&out[0]), &length,
                             reinterpret_cast<const unsigned char*>(wrapped.data()), wrapped.size()) <= 0)
            return {};
        out.resize(length);
        return out;
    }

private:
    explicit TestRsaKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {
        unsigned char* out = nullptr;
        // With a null out pointer OpenSSL allocates the buffer itself, hence the OPENSSL_free
        // after copying. For RSA the result is the bare modulus and exponent structure, without an
        // algorithm header.
        const int n = i2d_PublicKey(key_.get(), &out);
        der_.assign(reinterpret_cast<char*>(out), size_t(n));
        OPENSSL_free(out);
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
    std::string der_;
};

inline bool decryptRecord(const std::string& key, const std::string& blob, std::string& plain) {
    return decryptTelemetryRecord(key, blob, plain);
}
