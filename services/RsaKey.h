#pragma once
// Reading an RSA public key given as PKCS#1 RSAPublicKey DER.

typedef struct evp_pkey_st EVP_PKEY;

// A new key the caller frees with EVP_PKEY_free, or null when the bytes are no RSA public key.
EVP_PKEY* readRsaPublicKeyDer(const unsigned char* der, int length);
