#include "services/RsaKey.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

EVP_PKEY* readRsaPublicKeyDer(const unsigned char* der, int length) {
    if (der == nullptr || length <= 0) return nullptr;
    const unsigned char* p = der;
    EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, length);
    // Trailing bytes mean the buffer was something else that merely starts like a key.
    if (key != nullptr && p != der + length) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}
