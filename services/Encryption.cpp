/*
 * Encrypts telemetry records with a random session key and wraps that key for the holder of the
 * private key. The constructor draws the session key, encryptedKey() returns it wrapped, and
 * encrypt() turns a record into IV plus ciphertext. The cipher context is reused between records,
 * so calls to encrypt() on one object must not overlap.
 */
#include "services/Encryption.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "services/RsaKey.h"

namespace {
constexpr int kIvSize = 16;
}

// derKey is kept as a pointer, so its bytes must outlive the object. If no random bytes come, the
// session key is left empty, which makes encryptedKey() and encrypt() fail.
Encryption::Encryption(const char* derKey, int length)
    : derKey_(derKey), derLength_(length), cipher_(EVP_CIPHER_CTX_new()) {
    sessionKey_.resize(EVP_CIPHER_get_key_length(EVP_aes_128_cbc()));
    if (RAND_bytes(reinterpret_cast<unsigned char*>(sessionKey_.data()), sessionKey_.size()) != 1) sessionKey_.clear();
}

Encryption::~Encryption() { EVP_CIPHER_CTX_free(cipher_); }

QByteArray Encryption::encryptedKey() {
    // Without a session key there is nothing worth wrapping: an empty result makes
    // the service refuse to open rather than store events nobody can read.
    if (sessionKey_.isEmpty()) return {};
    EVP_PKEY* key = readRsaPublicKeyDer(reinterpret_cast<const unsigned char*>(derKey_), derLength_);
    if (key == nullptr) return {};
    QByteArray result;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t outLength = size_t(EVP_PKEY_get_size(key));
    if (ctx != nullptr && EVP_PKEY_encrypt_init(ctx) > 0 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0) {
        // outLength starts as the key's full size, 256 bytes for RSA-2048; EVP_PKEY_encrypt()
        // reads it as the room available and then stores the length used.
        result.resize(int(outLength));
        const auto* in = reinterpret_cast<const unsigned char*>(sessionKey_.constData());
        if (EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(result.data()), &outLength, in,
                             size_t(sessionKey_.size())) > 0)
            result.resize(int(outLength));
        else
            result.clear();
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    return result;
}

bool Encryption::drawIv(unsigned char* out, int length) { return RAND_bytes(out, length) == 1; }

bool Encryption::encrypt(QByteArray& data) {
    if (sessionKey_.isEmpty() || cipher_ == nullptr) return false;
    const int n = data.size();
    // Room for the IV and the ciphertext, to which CBC padding adds 1 to 16 bytes: n = 20 gives 16
    // + 32 = 48, and n = 16 also gives 48, with a whole block of padding.
    QByteArray out((n / 16) * 16 + 32, '\0');
    auto* iv = reinterpret_cast<unsigned char*>(out.data());
    // A predictable IV would leak equal record prefixes: no random bytes, no record.
    if (!drawIv(iv, kIvSize)) return false;
    EVP_CIPHER_CTX_reset(cipher_);
    if (EVP_EncryptInit_ex(cipher_, EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(sessionKey_.constData()), iv) < 1)
        return false;
    int written = 0;
    int last = 0;
    auto* body = iv + kIvSize;
    if (EVP_EncryptUpdate(cipher_, body, &written, reinterpret_cast<const unsigned char*>(data.constData()), n) < 1)
        return false;
    if (EVP_EncryptFinal_ex(cipher_, body + written, &last) < 1) return false;
    out.resize(kIvSize + written + last);
    data = out;
    return true;
}
