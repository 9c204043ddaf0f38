/*
 * Turns an upload body back into plain records. decode splits the body with parseTelemetryBatch,
 * unwraps each group's session key with the RSA private key and decrypts the group's events under
 * it. One failure anywhere rejects the whole batch.
 */
#include "services/TelemetryDecoder.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "services/TelemetryBatch.h"

namespace {

bool fail(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
    return false;
}

}  // namespace

TelemetryDecoder::TelemetryDecoder(const std::string& privateKeyPem) {
    BIO* bio = BIO_new_mem_buf(privateKeyPem.data(), int(privateKeyPem.size()));
    // Unreadable PEM leaves key_ null, after which unwrap returns an empty string.
    if (bio != nullptr) key_ = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
}

TelemetryDecoder::~TelemetryDecoder() { EVP_PKEY_free(key_); }

std::string TelemetryDecoder::unwrap(const std::string& wrapped) const {
    if (key_ == nullptr) return {};
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_, nullptr);
    std::string out(256, '\0');
    // Goes in as the room available and comes back as the plaintext length, to which out is then
    // cut.
    size_t length = out.size();
    // The order matters: the OAEP digest can be set only once OAEP padding is chosen. Both digests
    // must match those used for wrapping.
    const bool ok = ctx != nullptr && EVP_PKEY_decrypt_init(ctx) > 0 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
                    EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) > 0 &&
                    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0 &&
                    EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(&out[0]), &length,
                                     reinterpret_cast<const unsigned char*>(wrapped.data()), wrapped.size()) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return {};
    out.resize(length);
    return out;
}

bool TelemetryDecoder::decode(const unsigned char* body, size_t length, std::vector<std::string>& records,
                              std::string* error) const {
    records.clear();
    std::vector<TelemetryBatchGroup> groups;
    if (!parseTelemetryBatch(body, length, groups, error)) return false;
    // Collected apart from records, so a failure halfway through hands out nothing.
    std::vector<std::string> out;
    for (const auto& group : groups) {
        const std::string sessionKey = unwrap(group.key);
        // AES-128 takes 16 bytes; the empty string of a failed unwrap is caught here too.
        if (sessionKey.size() != 16) return fail(error, "session key does not unwrap");
        for (const auto& event : group.events) {
            std::string plain;
            if (!decryptTelemetryRecord(sessionKey, event, plain)) return fail(error, "record does not decrypt");
            out.push_back(std::move(plain));
        }
    }
    records = std::move(out);
    return true;
}

bool decryptTelemetryRecord(const std::string& sessionKey, const std::string& blob, std::string& plain) {
    // The smallest record is 32 bytes: a 16-byte IV and one cipher block, since padding adds at
    // least one byte even to empty text.
    if (sessionKey.size() != 16 || blob.size() < 32 || blob.size() % 16 != 0) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
    std::string out(blob.size(), '\0');
    auto* o = reinterpret_cast<unsigned char*>(&out[0]);
    int n = 0;
    int last = 0;
    // A 48-byte blob holds the IV and 32 cipher bytes. The update writes 16 and holds the last
    // block back; the final call strips its padding, so 4 padding bytes leave 12 and a total of
    // 28.
    const bool ok = ctx != nullptr &&
                    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr,
                                       reinterpret_cast<const unsigned char*>(sessionKey.data()), bytes) == 1 &&
                    EVP_DecryptUpdate(ctx, o, &n, bytes + 16, int(blob.size() - 16)) == 1 &&
                    EVP_DecryptFinal_ex(ctx, o + n, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return false;
    out.resize(size_t(n + last));
    plain = std::move(out);
    return true;
}
