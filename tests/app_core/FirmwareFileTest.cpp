// Reading a firmware file for this device and this editor: which files are
// taken, which are refused with which message, and which silently.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

#include "app/core/FirmwareFile.h"
#include "device/FirmwareFlash.h"
#include "support/core/WebOrigin.h"

namespace {

// Checks the two layers that judge a firmware file, and the digest test for a downloaded one.
// checkFirmwareFile() classifies raw bytes, while readFirmwareFile() opens a path, returns the
// whole file or nothing, and reports a refusal to an error sink, which RecordingSink stands in for
// here. The builder makes little-endian files whose header version, device kind and required
// editor vary, so that a case can differ from a good file in one field.
QByteArray firmware(uint32_t headerVersion, uint32_t kind, uint32_t minEditor, int imageBytes = 40) {
    QByteArray out;
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.append(char(v >> (8 * i)));
    };
    put32(0x00574644);
    put32(headerVersion);
    put32(kind);
    put32(4);
    // A version 1 header ends after four fields, 16 bytes in all; version 2 adds the required
    // editor and takes 20.
    if (headerVersion >= 2) put32(minEditor);
    out.append("PAYL");
    out.append(QByteArray(imageBytes, '\x5A'));
    return out;
}

// Keeps title and text in the order shown, so a test can compare the complete list of messages.
struct RecordingSink : IErrorSink {
    void showError(const QString& title, const QString& text) override { shown.push_back({title, text}); }
    std::vector<std::pair<QString, QString>> shown;
};

// The version packs one part per byte: 0x01, 0x10 and 0x02 give 1, 16 and 2.
TEST(FirmwareFile, OneEditorVersionForTheApplicationAndTheDevice) {
    // The application's version, 1.16.2, is what both checks compare with.
    EXPECT_EQ(EDITOR_FIRMWARE_VERSION, 0x011002u);
}

TEST(FirmwareFile, FilesAreTakenOrRefusedByTheirHeader) {
    struct Case {
        const char* name;
        QByteArray bytes;
        FirmwareCheck result;
    };
    QByteArray wrongMagic = firmware(2, 1, 0);
    // Only the first byte changes, so the refusal can come from nothing but the magic.
    wrongMagic[0] = 'X';
    // The required editor is compared with 0x011002: 0x010F00 is 1.15.0 and passes, 0x011003 is
    // one patch too new. The 20-byte case keeps the full version 2 header but loses the payload it
    // announces, and is still a bad header.
    const Case cases[] = {
        {"version 1", firmware(1, 1, 0), FirmwareCheck::OK},
        {"asks for this editor", firmware(2, 1, 0x011002), FirmwareCheck::OK},
        {"asks for an older editor", firmware(2, 1, 0x010F00), FirmwareCheck::OK},
        {"asks for 1.16.3", firmware(2, 1, 0x011003), FirmwareCheck::EDITOR_TOO_OLD},
        {"another device", firmware(2, 2, 0), FirmwareCheck::WRONG_DEVICE},
        {"wrong magic", wrongMagic, FirmwareCheck::BAD_HEADER},
        {"20 bytes", firmware(2, 1, 0).left(20), FirmwareCheck::BAD_HEADER},
        {"empty", QByteArray(), FirmwareCheck::BAD_HEADER},
    };
    for (const Case& c : cases) EXPECT_EQ(checkFirmwareFile(c.bytes).result, c.result) << c.name;
}

TEST(FirmwareFile, ReadingShowsEveryRefusal) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The refusal of a newer file quotes this origin in its text, so it has to be set before that
    // file is read.
    setWebOrigin("https://updates.example:8443");
    auto write = [&dir](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        // An ASSERT would not compile here, because the lambda returns a value. The file is closed
        // when f goes out of scope, so the bytes are on disk before the path is read back.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    const QString good = write("good.dfw", firmware(2, 1, 0x011002));
    const QString newer = write("newer.dfw", firmware(2, 1, 0x011003));
    const QString other = write("other.dfw", firmware(1, 2, 0));
    // At 31 bytes this is longer than either header, so it is refused for its content and not for
    // being short.
    const QString junk = write("junk.dfw", QByteArray("not firmware at all, not at all"));
    const QString missing = dir.filePath("missing.dfw");

    RecordingSink sink;
    // The result is the complete file, header included, not just the image.
    EXPECT_EQ(readFirmwareFile(&sink, good), firmware(2, 1, 0x011002));
    EXPECT_TRUE(sink.shown.empty());

    EXPECT_TRUE(readFirmwareFile(&sink, newer).isEmpty());
    EXPECT_TRUE(readFirmwareFile(&sink, other).isEmpty());
    EXPECT_TRUE(readFirmwareFile(&sink, junk).isEmpty());
    EXPECT_TRUE(readFirmwareFile(&sink, missing).isEmpty());
    const QString n = QDir::toNativeSeparators(newer), o = QDir::toNativeSeparators(other),
                  j = QDir::toNativeSeparators(junk), m = QDir::toNativeSeparators(missing);
    const std::vector<std::pair<QString, QString>> expected = {
        {"Error", "File " + n +
                      " requires editor to be at least version 1.16.3! Check for Editor updates on "
                      "https://updates.example:8443/velmora/ to flash it."},
        {"Error", "File " + o + " contains firmware for some other Dravik device than Velmora."},
        {"Error", "File " + j + " is not a firmware file!"},
        {"Error", "File " + m + " couldn't be opened for reading!"},
    };
    // Comparing whole lists also catches a message shown twice, out of order, or for the good
    // file.
    EXPECT_EQ(sink.shown, expected);
}

// The offered digest has to equal the lower-case hex SHA-256 character for character. One appended
// byte breaks the match, and an offer without a digest is refused instead of skipping the check.
TEST(FirmwareFile, TheDownloadMustMatchTheOfferedDigestExactly) {
    const QByteArray body("firmware bytes");
    auto digestOf = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
    };
    const QString actual = digestOf(body);
    EXPECT_TRUE(firmwareDigestMatches(body, actual));
    EXPECT_FALSE(firmwareDigestMatches(body, actual.toUpper()));
    EXPECT_FALSE(firmwareDigestMatches(body, digestOf("other bytes")));
    EXPECT_FALSE(firmwareDigestMatches(body + "x", actual));
    EXPECT_FALSE(firmwareDigestMatches(body, QString()));
}

}  // namespace
