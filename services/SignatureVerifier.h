#pragma once
// RSASSA-PSS (SHA-256, MGF1 SHA-256, any salt length) verification of bytes fed
// in pieces, against an RSA public key in PKCS#1 DER form.

#include <cstddef>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_ctx_st EVP_MD_CTX;

class SignatureVerifier {
public:
    SignatureVerifier() = default;
    ~SignatureVerifier() { reset(); }
    SignatureVerifier(const SignatureVerifier&) = delete;
    SignatureVerifier& operator=(const SignatureVerifier&) = delete;

    // Fails when already initialised or when the key is unreadable.
    bool init(const unsigned char* derKey, int length);
    bool update(const void* data, size_t length);
    // Resets the verifier whatever the outcome.
    bool verify(const unsigned char* signature, size_t length);
    void reset();

private:
    EVP_PKEY* key_ = nullptr;
    EVP_MD_CTX* ctx_ = nullptr;
};
