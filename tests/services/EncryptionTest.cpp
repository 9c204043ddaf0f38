/*
 * Checks that telemetry records encrypted on the client can be read with the server's private key,
 * and that failures leave no partial output. An Encryption object holds one session key, hands it
 * out wrapped with the RSA public key, and encrypts each record in place under it with a new IV.
 * The tests first undo these steps with helpers, then run the whole path: wrapped key and records
 * go through the batch writer into a buffer, which the decoder turns back into the texts. Random,
 * key and data failures are forced along the way.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "TestCrypto.h"
#include "services/BuiltInKeys.h"
#include "services/Encryption.h"
#include "services/TelemetryBatch.h"
#include "services/TelemetryDecoder.h"

namespace {

Encryption makeEncryption(const TestRsaKey& key) {
    return Encryption(key.publicDer().data(), int(key.publicDer().size()));
}

}  // namespace

TEST(Encryption, RecordsDecryptUnderTheWrappedSessionKeyWithFreshIvs) {
    static const TestRsaKey server;
    Encryption encryption = makeEncryption(server);
    const QByteArray wrapped = encryption.encryptedKey();
    ASSERT_EQ(wrapped.size(), 256);
    const std::string sessionKey = server.unwrap(wrapped.toStdString());
    ASSERT_EQ(sessionKey, encryption.sessionKey().toStdString());

    // A blob is a 16-byte IV followed by the padded text. Padding always adds at least one byte,
    // so 0 bytes fill one block (16 + 16 = 32) and 16 bytes need two (16 + 32 = 48), as do 31. For
    // 300 the text grows to 304, in all 320.
    const struct {
        int plain;
        int blob;
    } sizes[] = {{0, 32}, {16, 48}, {31, 48}, {300, 320}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.plain);
        const QByteArray record(size.plain, 'r');
        // encrypt() overwrites its argument, so each run needs its own copy and the plain text
        // stays in record for the comparison.
        QByteArray first = record;
        QByteArray second = record;
        ASSERT_TRUE(encryption.encrypt(first));
        ASSERT_TRUE(encryption.encrypt(second));
        EXPECT_EQ(first.size(), size.blob);
        EXPECT_NE(first.left(16), second.left(16)) << "every record draws its own IV";
        for (const QByteArray& blob : {first, second}) {
            std::string plain;
            ASSERT_TRUE(decryptRecord(sessionKey, blob.toStdString(), plain));
            EXPECT_EQ(plain, record.toStdString());
        }
    }
}

TEST(Encryption, TheBuiltInKeyWrapsToOneModulusOfBytes) {
    Encryption encryption(reinterpret_cast<const char*>(kTelemetryPublicKey), int(sizeof kTelemetryPublicKey));
    EXPECT_EQ(encryption.encryptedKey().size(), 256);
    EXPECT_NE(encryption.encryptedKey(), encryption.encryptedKey()) << "OAEP is randomised";
}

TEST(Encryption, NoRandomIvNoRecord) {
    struct NoRandom : Encryption {
        using Encryption::Encryption;
        // Stands in for a random source that fails. encrypt() must draw the IV before it touches
        // the record, or the caller would be left with a half-changed one.
        bool drawIv(unsigned char*, int) override { return false; }
    };
    NoRandom encryption(reinterpret_cast<const char*>(kTelemetryPublicKey), int(sizeof kTelemetryPublicKey));
    QByteArray record("{\"u\":\"exit\"}");
    EXPECT_FALSE(encryption.encrypt(record));
    EXPECT_EQ(record, QByteArray("{\"u\":\"exit\"}")) << "a failed record is left as it was";
}

TEST(Encryption, AnUnreadableKeyWrapsNothing) {
    const QByteArray garbage(270, '\x30');
    Encryption encryption(garbage.constData(), garbage.size());
    EXPECT_TRUE(encryption.encryptedKey().isEmpty());
    // A real key cut to 200 bytes is refused like plain garbage. The constructor reports nothing,
    // so an empty encryptedKey() is how a caller learns that the key was unusable.
    Encryption truncated(reinterpret_cast<const char*>(kTelemetryPublicKey), 200);
    EXPECT_TRUE(truncated.encryptedKey().isEmpty());
}

TEST(Encryption, TheSampleServersKeyDecodesBatchesMadeWithTheBuiltInKey) {
    QFile pem(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../tools/keys/telemetry-server-key.pem"));
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    const TelemetryDecoder decoder(pem.readAll().toStdString());
    ASSERT_TRUE(decoder.isValid());

    Encryption encryption(reinterpret_cast<const char*>(kTelemetryPublicKey), int(sizeof kTelemetryPublicKey));
    // Taken once and passed along with both records. Each further call would return different
    // bytes for the same session key.
    const QByteArray key = encryption.encryptedKey();
    // The writer receives just a pointer and no length, so the buffer must have the full
    // kBatchBufferSize.
    std::vector<unsigned char> buffer(kBatchBufferSize);
    TelemetryBatchWriter writer(buffer.data());
    for (const char* text : {"{\"u\":\"launch\"}", "{\"u\":\"exit\"}"}) {
        QByteArray record(text);
        ASSERT_TRUE(encryption.encrypt(record));
        ASSERT_EQ(writer.add(key.constData(), size_t(key.size()), record.constData(), size_t(record.size())),
                  TelemetryBatchWriter::Add::Taken);
    }
    std::vector<std::string> records;
    std::string error;
    ASSERT_TRUE(decoder.decode(buffer.data(), writer.size(), records, &error)) << error;
    EXPECT_EQ(records, (std::vector<std::string>{"{\"u\":\"launch\"}", "{\"u\":\"exit\"}"}));

    // Damaged batches: a clear refusal and nothing half-decoded.
    std::vector<unsigned char> damaged(buffer.begin(), buffer.begin() + long(writer.size()));
    damaged[10] ^= 0xFF;  // inside the wrapped key
    // The vector still holds the two records of the successful run. The decoder has to empty it on
    // failure, or a caller could take old records for new ones.
    EXPECT_FALSE(decoder.decode(damaged.data(), damaged.size(), records, &error));
    EXPECT_EQ(error, "session key does not unwrap");
    EXPECT_TRUE(records.empty());
    damaged.assign(buffer.begin(), buffer.begin() + long(writer.size()));
    // The byte before the last block (the last record's IV here) XORs straight into
    // the padding byte: always refused, where a flipped ciphertext byte garbles the
    // block and passes as valid padding about once in 256 runs.
    damaged[damaged.size() - 17] ^= 0xFF;
    EXPECT_FALSE(decoder.decode(damaged.data(), damaged.size(), records, &error));
    EXPECT_EQ(error, "record does not decrypt");
    EXPECT_FALSE(decoder.decode(damaged.data(), damaged.size() - 1, records, &error));
    EXPECT_FALSE(TelemetryDecoder("not a key").isValid());
}
