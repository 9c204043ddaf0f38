#include <gtest/gtest.h>

#include "TestCrypto.h"
#include "services/BuiltInKeys.h"
#include "services/Encryption.h"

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

    const struct {
        int plain;
        int blob;
    } sizes[] = {{0, 32}, {16, 48}, {31, 48}, {300, 320}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.plain);
        const QByteArray record(size.plain, 'r');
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

TEST(Encryption, AnUnreadableKeyWrapsNothing) {
    const QByteArray garbage(270, '\x30');
    Encryption encryption(garbage.constData(), garbage.size());
    EXPECT_TRUE(encryption.encryptedKey().isEmpty());
    Encryption truncated(reinterpret_cast<const char*>(kTelemetryPublicKey), 200);
    EXPECT_TRUE(truncated.encryptedKey().isEmpty());
}
