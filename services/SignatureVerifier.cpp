/*
 * Checks a signature over data that arrives in pieces. The order is init, as many update calls as
 * needed, then verify, which gives the answer and frees both handles, so the object can be
 * initialised again. Without a successful init, update and verify return false.
 */
#include "services/SignatureVerifier.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "services/RsaKey.h"

bool SignatureVerifier::init(const unsigned char* derKey, int length) {
    if (key_ != nullptr || ctx_ != nullptr) return false;
    key_ = readRsaPublicKeyDer(derKey, length);
    ctx_ = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    if (key_ == nullptr || ctx_ == nullptr || EVP_DigestVerifyInit(ctx_, &pctx, EVP_sha256(), nullptr, key_) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_MAX) <= 0) {
        reset();
        return false;
    }
    return true;
}

bool SignatureVerifier::update(const void* data, size_t length) {
    return ctx_ != nullptr && EVP_DigestVerifyUpdate(ctx_, data, length) == 1;
}

bool SignatureVerifier::verify(const unsigned char* signature, size_t length) {
    const bool ok = ctx_ != nullptr && EVP_DigestVerifyFinal(ctx_, signature, length) == 1;
    reset();
    return ok;
}

void SignatureVerifier::reset() {
    // Both free calls accept null, so this also cleans up a half-finished init.
    EVP_MD_CTX_free(ctx_);
    EVP_PKEY_free(key_);
    ctx_ = nullptr;
    key_ = nullptr;
}
