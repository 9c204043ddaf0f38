#pragma once
// Envelope encryption of telemetry records: one random AES-128 session key per
// run, AES-128-CBC per record under a fresh IV, the session key wrapped with
// RSA-OAEP (SHA-256) under the built-in telemetry public key.

#include <QByteArray>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

class IEncryptionAPI {
public:
    virtual ~IEncryptionAPI() = default;
    // The session key wrapped with the public key; empty when it cannot be wrapped.
    virtual QByteArray encryptedKey() = 0;
    // Replaces the data by IV + ciphertext; on failure the data is left as it was.
    virtual bool encrypt(QByteArray& data) = 0;
};

class Encryption : public IEncryptionAPI {
public:
    Encryption(const char* derKey, int length);
    ~Encryption() override;
    Encryption(const Encryption&) = delete;
    Encryption& operator=(const Encryption&) = delete;

    QByteArray encryptedKey() override;
    bool encrypt(QByteArray& data) override;

    // The raw session key, for the tests that unwrap and decrypt.
    const QByteArray& sessionKey() const { return sessionKey_; }

protected:
    // Random bytes for each record's IV.
    virtual bool drawIv(unsigned char* out, int length);

private:
    const char* derKey_;
    int derLength_;
    QByteArray sessionKey_;
    EVP_CIPHER_CTX* cipher_;
};
