// The data file: bytes written by hand from the format and read field by
// field, memories of every layout written and read back, and the damaged and
// out-of-range files the reader must refuse or clamp.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/DataFile.h"
#include "device/CommentsBlob.h"
#include "device/Frame.h"
#include "engine/DefaultPipes.h"
#include "engine/MidiMappings.h"
#include "engine/PipeRegistry.h"
#include "engine/PipesBuilder.h"
#include "fuzz/checks/FuzzFiles.h"
#include "tests/app_core/MemoryFixtures.h"

namespace {

// A data file assembled field by field from the format, not by the writer.
struct HandFile {
    // The small settings below have different values, so two fields read in the wrong order show
    // up as wrong values.
    quint32 magic = datafile::MAGIC;
    // Decides which fields bytes() writes, as well as being written itself.
    quint16 version = 276;
    quint8 action = 2, ports = 0x0A;
    QByteArray message = QByteArray("\xB0\x07\x64", 3);
    quint8 channel = 5, port = 3, s46 = 9, s47 = 1;
    quint16 vendor = 0x1234, product = 0x5678;
    QString name = "Stage box";
    int presets = 1;
    QString description;  // empty: "Preset <n>"
    // Encoded by the device's own blob code, within the device's budget; bytes() writes the blob
    // as one byte array.
    QByteArray comments = encodeComments({{0x0101, "Hello"}}, DEVICE_COMMENTS_BUDGET);
    int tunings = 1;
    // The first line is the number of values, the rest are the values: this text reads as {0,
    // 100}.
    QString tuningText = "2\n0.000000\n100.000000\n";
    QByteArray trailing;  // after the checksum
    // Added to the right sum, so any value but a multiple of 65536 gives a file whose checksum
    // does not match.
    int checksumDelta = 0;

    QByteArray bytes() const {
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        s << magic << version << action << ports << message << channel << port;
        // A field's place in the file does not follow the version that brought it: the USB ids of
        // 272 stand before the names of 264. Version 262 has none of the optional fields, 264 has
        // the two settings and the names but no ids or comments, and 276 has them all.
        if (version >= 263) s << s46 << s47;
        if (version >= 272) s << vendor << product;
        if (version >= 264) {
            s << name;
            for (int i = 0; i < 32; ++i) s << QString("D%1").arg(i);
        }
        s << qint32(presets);
        for (int p = 0; p < presets; ++p) {
            s << (description.isEmpty() ? QString("Preset %1").arg(p) : description);
            // One name at index 4 among empty ones shows whether the reader keeps the position.
            if (version >= 264)
                for (int i = 0; i < 32; ++i) s << (i == 4 ? QString("Keys") : QString());
            if (version >= 276) s << comments;
            s << qint32(0) << qint32(0);  // no pipelines, no mappings
        }
        s << qint32(tunings);
        for (int t = 0; t < tunings; ++t) s << QString("Slot %1").arg(t) << tuningText;
        // Summed over what has been written so far, with the changes a test made already in it. A
        // case that changes a field therefore still has a right checksum and must be judged by
        // that field.
        const uint16_t sum =
            uint16_t(fletcher16(reinterpret_cast<const uint8_t*>(out.constData()), size_t(out.size())) + checksumDelta);
        // High byte first, like the big-endian numbers QDataStream writes.
        out.append(char(sum >> 8)).append(char(sum & 0xFF));
        return out + trailing;
    }
};

// A sound file (its checksum right) of exactly `size` bytes: the description
// takes two bytes a character, the message one byte a byte.
QByteArray soundFileOfSize(qint64 size) {
    HandFile f;
    // One character, because an empty description would be replaced by "Preset 0" and upset the
    // count. The single preset matters too: with two, a character would cost four bytes.
    f.description = QStringLiteral("d");
    // An odd gap cannot be filled with two-byte characters, so the message takes one byte first.
    if ((size - f.bytes().size()) % 2 != 0) f.message.append('\x01');
    // The 1 is the character already counted in bytes(). If the first size was 7 short, the
    // message takes one byte and 6 remain, which makes 1 + 3 = 4 characters. The size asked for
    // must not be below that of the short file.
    f.description = QString(int(1 + (size - f.bytes().size()) / 2), QLatin1Char('d'));
    return f.bytes();
}

device_memory_t load(const QByteArray& bytes) {
    QBuffer buffer;
    // Set before opening, as QBuffer ignores setData() while it is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    VelmoraMemoryHandler handler;
    return handler.loadMemory(&buffer);
}

// Returns whatever reached the buffer even when the save fails; pass ok to tell the two apart.
QByteArray save(const device_memory_t& memory, bool* ok = nullptr) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    VelmoraMemoryHandler handler;
    const bool saved = handler.saveMemory(&buffer, memory);
    if (ok) *ok = saved;
    return buffer.data();
}

// Looks at the first preset alone; a memory without presets, or whose first preset has no pipes,
// gives an empty list.
std::vector<std::vector<uint8_t>> pipelineRecordsOf(const device_memory_t& m) {
    return m.presets.empty() || !m.presets[0].pipes ? std::vector<std::vector<uint8_t>>()
                                                    : fixtures::pipelineRecords(m.presets[0].pipes->image());
}

class DataFile : public ::testing::Test {
protected:
    // The pipe types are registered before a suite's first test. DataFileLoad inherits this, so in
    // a full run the registration happens once for each of the two suites.
    static void SetUpTestSuite() { engine::registerPipeTypes(); }
};

TEST_F(DataFile, HandWrittenFileReadsFieldByFieldAndWritesBackTheSameBytes) {
    const QByteArray golden = HandFile().bytes();
    const device_memory_t m = load(golden);
    ASSERT_TRUE(m.valid);
    EXPECT_EQ(m.memoryVersion, 276u);
    EXPECT_EQ(m.settings.buttonAction, 2u);
    EXPECT_EQ(m.settings.buttonPorts, 0x0Au);
    EXPECT_EQ(m.settings.buttonMessage, (std::vector<uint8_t>{0xB0, 0x07, 0x64}));
    EXPECT_EQ(m.settings.channel, 5);
    EXPECT_EQ(m.settings.port, 3);
    EXPECT_EQ(m.settings.setting46, 9);
    EXPECT_EQ(m.settings.setting47, 1);
    EXPECT_EQ(m.settings.usbVendorId, 0x1234);
    EXPECT_EQ(m.settings.usbProductId, 0x5678);
    EXPECT_EQ(m.name, "Stage box");
    EXPECT_EQ(m.defaultPortNames[0][0], "D0");
    // The 32 names fill two rows of 16, so D31 lands at row 1, column 15.
    EXPECT_EQ(m.defaultPortNames[1][15], "D31");
    ASSERT_EQ(m.presets.size(), 1u);
    EXPECT_EQ(m.presets[0].description, "Preset 0");
    EXPECT_EQ(m.presets[0].portNames[0][4], "Keys");
    EXPECT_EQ(m.presets[0].comments, (CommentsMap{{0x0101, "Hello"}}));
    ASSERT_TRUE(m.presets[0].pipes);
    // The file lists no pipelines, yet one pipe counts as used. The qualified call picks the base
    // class's count.
    EXPECT_EQ(m.presets[0].pipes->MidiPipes::usedCount(), 1u);
    ASSERT_EQ(m.tunings.size(), 1u);
    EXPECT_EQ(m.tunings[0].name, "Slot 0");
    EXPECT_EQ(m.tunings[0].values, (std::vector<float>{0.0f, 100.0f}));

    bool ok = false;
    // The expected bytes were not made by the writer, so an error shared by reader and writer
    // cannot cancel itself out here.
    EXPECT_EQ(save(m, &ok), golden);
    EXPECT_TRUE(ok);
}

// Each case changes one thing of a sound file and tells what the reader makes of it.
struct LoadCase {
    const char* name;
    std::function<void(HandFile&)> change;
    // Whether the file is accepted. A setting out of range does not refuse it; the reader replaces
    // the value.
    bool valid;
    // May be null, for cases where acceptance is the whole question.
    std::function<void(const device_memory_t&)> check;
};

class DataFileLoad : public DataFile, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(DataFileLoad, Case) {
    HandFile file;
    // The change is made before bytes() runs, so lengths and checksum are worked out from the
    // changed fields.
    GetParam().change(file);
    const device_memory_t m = load(file.bytes());
    EXPECT_EQ(bool(m.valid), GetParam().valid);
    if (GetParam().check) GetParam().check(m);
}

// Two outcomes are covered. A wrong magic, version 277, 0 or 9 presets, 0 or 17 tunings, a comment
// count that is too high, a wrong checksum or a byte after it refuse the whole file. Odd settings
// are replaced: button action 5 and channel 16 become 0, port 16 becomes 15, and a message of 256
// bytes becomes empty. The high-bit rows catch signed reading: 0x81 is 129, but -127 as a signed
// char, which would pass a test for being below a limit.
const LoadCase loadCases[] = {
    {"Version277", [](HandFile& f) { f.version = 277; }, false, nullptr},
    {"Version0", [](HandFile& f) { f.version = 0; }, true,
     [](const device_memory_t& m) {
         // The memory reports the current version, not the one found in the file.
         EXPECT_EQ(m.memoryVersion, 276u);
         // A file too old to carry USB ids gets the factory ones, not zeros.
         EXPECT_EQ(m.settings.usbVendorId, FACTORY_USB_VENDOR_ID);
         EXPECT_EQ(m.settings.usbProductId, FACTORY_USB_PRODUCT_ID);
         EXPECT_EQ(m.settings.setting46, 0);
         EXPECT_TRUE(m.name.isEmpty());
         EXPECT_TRUE(m.presets[0].comments.empty());
     }},
    {"Version262LeavesNamesAndIds", [](HandFile& f) { f.version = 262; }, true,
     [](const device_memory_t& m) {
         EXPECT_EQ(m.settings.usbVendorId, FACTORY_USB_VENDOR_ID);
         // HandFile still holds "D0" and "Keys" here, but below version 264 bytes() leaves them
         // out.
         EXPECT_TRUE(m.defaultPortNames[0][0].isEmpty());
         EXPECT_TRUE(m.presets[0].portNames[0][4].isEmpty());
     }},
    {"WrongMagic", [](HandFile& f) { f.magic = 0x44525656; }, false, nullptr},
    {"NoPresets", [](HandFile& f) { f.presets = 0; }, false, nullptr},
    {"NinePresets", [](HandFile& f) { f.presets = 9; }, false, nullptr},
    {"NoTunings", [](HandFile& f) { f.tunings = 0; }, false, nullptr},
    {"SeventeenTunings", [](HandFile& f) { f.tunings = 17; }, false, nullptr},
    {"ButtonAction5", [](HandFile& f) { f.action = 5; }, true,
     [](const device_memory_t& m) { EXPECT_EQ(m.settings.buttonAction, 0u); }},
    // Bytes of 0x80 and above are large values, not negative ones that pass a "below" test.
    {"ButtonActionHighBit", [](HandFile& f) { f.action = 0x81; }, true,
     [](const device_memory_t& m) { EXPECT_EQ(m.settings.buttonAction, 0u); }},
    {"Channel16", [](HandFile& f) { f.channel = 16; }, true,
     [](const device_memory_t& m) { EXPECT_EQ(m.settings.channel, 0); }},
    {"ChannelHighBit", [](HandFile& f) { f.channel = 0xF3; }, true,
     [](const device_memory_t& m) { EXPECT_EQ(m.settings.channel, 0); }},
    {"Port16", [](HandFile& f) { f.port = 16; }, true,
     [](const device_memory_t& m) { EXPECT_EQ(m.settings.port, 15); }},
    {"PortHighBit", [](HandFile& f) { f.port = 0x80; }, true,
     [](const device_memory_t& m) { EXPECT_EQ(m.settings.port, 15); }},
    {"Message256Bytes", [](HandFile& f) { f.message = QByteArray(256, 'x'); }, true,
     [](const device_memory_t& m) { EXPECT_TRUE(m.settings.buttonMessage.empty()); }},
    {"NullMessage", [](HandFile& f) { f.message = QByteArray(); }, true,
     [](const device_memory_t& m) { EXPECT_TRUE(m.settings.buttonMessage.empty()); }},
    {"ByteAfterChecksum", [](HandFile& f) { f.trailing = QByteArray(1, '\0'); }, false, nullptr},
    {"CorruptTuningText", [](HandFile& f) { f.tuningText = "3\n1.0\nabc\n"; }, true,
     [](const device_memory_t& m) {
         // Damage inside the tuning text costs that tuning its values; its name and the rest of
         // the file are kept.
         EXPECT_EQ(m.tunings[0].name, "Slot 0");
         EXPECT_TRUE(m.tunings[0].values.empty());
     }},
    {"CommentsCountSaysMore", [](HandFile& f) { f.comments[0] = char(f.comments[0] + 1); }, false, nullptr},
    {"ChecksumMismatch", [](HandFile& f) { f.checksumDelta = 1; }, false, nullptr},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DataFileLoad, ::testing::ValuesIn(loadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fuzzer's seeds are written from the format by another hand (make-corpus.py):
// each is a sound file of its layout, so the fuzzer starts from accepted files.
TEST_F(DataFile, TheSeedFilesOfEveryLayoutAreAccepted) {
    const std::string dir = fuzzcheck::normalPath(VELMORA_TEST_DATA_DIR "/../../fuzz/corpus/data_file");
    const std::vector<std::string> files = fuzzcheck::inputFiles(dir);
    // Without a minimum, an empty or misplaced directory would pass, as the loop would have
    // nothing to check.
    ASSERT_GE(files.size(), 8u);
    for (const std::string& f : files) {
        const std::vector<uint8_t> bytes = fuzzcheck::readInput(f);
        const device_memory_t m = load(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
        EXPECT_TRUE(m.valid) << f;
        if (m.valid) {
            // Being accepted is not enough: the first preset of a seed must also hold pipeline
            // records.
            EXPECT_FALSE(pipelineRecordsOf(m).empty()) << f;
        }
    }
}

TEST_F(DataFile, TruncatedAndOversizedFilesAreNotValid) {
    const QByteArray whole = HandFile().bytes();
    // The cuts fall on an empty file, inside the magic, right after it, after the version, between
    // the two bytes of the vendor id (20), halfway, and one byte short of the full checksum.
    for (int cut : {0, 1, 2, 4, 6, 20, int(whole.size()) / 2, int(whole.size()) - 1})
        EXPECT_FALSE(load(whole.left(cut)).valid) << cut;
    // Above 4 MiB the reader does not look further, sound beginning or not.
    EXPECT_FALSE(load(whole + QByteArray(datafile::MAX_FILE_SIZE, '\0')).valid);
    // Not even a sound file with its checksum: only the size refuses this one.
    HandFile longDescription;
    // At two bytes a character the description alone takes the whole allowance, and the other
    // fields push the file over it.
    longDescription.description = QString(int(datafile::MAX_FILE_SIZE / 2), QLatin1Char('d'));
    const QByteArray over = longDescription.bytes();
    ASSERT_GT(over.size(), datafile::MAX_FILE_SIZE);
    EXPECT_FALSE(load(over).valid);
    // Takes 2000 bytes away, which is more than the other fields add, so the same kind of file now
    // fits.
    longDescription.description.chop(1000);
    const QByteArray under = longDescription.bytes();
    ASSERT_LE(under.size(), datafile::MAX_FILE_SIZE);
    EXPECT_TRUE(load(under).valid);
}

// A stream that hands out a few bytes per read, as a pipe or socket would.
class TrickleDevice : public QIODevice {
public:
    explicit TrickleDevice(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly); }
    // A sequential device has no size to ask for and cannot seek, so the reader has to find the
    // end by reading.
    bool isSequential() const override { return true; }
    // The base class's count covers bytes QIODevice has already fetched into its own buffer;
    // leaving it out would report too few.
    qint64 bytesAvailable() const override { return bytes_.size() - at_ + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override {
        // At most 7 bytes a call, so even an 8-byte request needs two. At the end n is 0.
        const qint64 n = qMin<qint64>(qMin<qint64>(max, 7), bytes_.size() - at_);
        memcpy(data, bytes_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 at_ = 0;
};

// A buffer standing after other bytes, and a stream that trickles, read the
// same memory as the file alone: sound, corrupted, cut or over the cap.
TEST_F(DataFile, EveryKindOfDeviceReadsTheSame) {
    const QByteArray whole = save(fixtures::sampleMemory(276));
    QByteArray corrupted = whole;
    // Flips a single bit in the middle and leaves the length and the stored checksum as they were.
    corrupted[corrupted.size() / 2] = char(corrupted[corrupted.size() / 2] ^ 0x10);
    // Sound files with their checksums just over and just under 4 MiB: only
    // the cap refuses the larger one, on every kind of device.
    HandFile longDescription;
    longDescription.description = QString(int(datafile::MAX_FILE_SIZE / 2), QLatin1Char('d'));
    const QByteArray soundOver = longDescription.bytes();
    longDescription.description.chop(1000);
    const QByteArray soundUnder = longDescription.bytes();
    ASSERT_GT(soundOver.size(), datafile::MAX_FILE_SIZE);
    ASSERT_LE(soundUnder.size(), datafile::MAX_FILE_SIZE);
    // One byte over: a reader that looks one byte past the cap holds it whole,
    // checksum and all, so only the refusal itself turns it away.
    const QByteArray oneOver = soundFileOfSize(datafile::MAX_FILE_SIZE + 1);
    const QByteArray atCap = soundFileOfSize(datafile::MAX_FILE_SIZE);
    // Confirms the sizes exactly, since the cases on both sides of the limit are one byte apart.
    ASSERT_EQ(oneOver.size(), datafile::MAX_FILE_SIZE + 1);
    ASSERT_EQ(atCap.size(), datafile::MAX_FILE_SIZE);
    const struct {
        const char* name;
        QByteArray bytes;
        bool valid;
    } cases[] = {{"sound", whole, true},
                 {"corrupted", corrupted, false},
                 {"cut", whole.left(whole.size() - 3), false},
                 {"over the cap", whole + QByteArray(datafile::MAX_FILE_SIZE, '\0'), false},
                 {"sound, over the cap", soundOver, false},
                 {"sound, under the cap", soundUnder, true},
                 {"sound, one byte over the cap", oneOver, false},
                 {"sound, at the cap", atCap, true}};
    // One handler reads all the cases in turn, so anything it kept from a refused file would show
    // in the next one.
    VelmoraMemoryHandler handler;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The plain buffer is the reference the other two devices are compared with.
        const device_memory_t alone = load(c.bytes);
        EXPECT_EQ(alone.valid != 0, c.valid);

        QBuffer after;
        after.setData(QByteArray("prefix") + c.bytes);
        after.open(QIODevice::ReadOnly);
        // Skips the six bytes of "prefix". For the file exactly at the cap the buffer as a whole
        // is six bytes over it, yet the load must succeed: the limit counts from the current
        // position.
        after.seek(6);
        const device_memory_t fromMiddle = handler.loadMemory(&after);

        TrickleDevice trickle(c.bytes);
        const device_memory_t fromStream = handler.loadMemory(&trickle);
        const std::pair<const char*, const device_memory_t*> read[] = {{"after other bytes", &fromMiddle},
                                                                       {"from a stream", &fromStream}};
        for (const auto& [device, m] : read) {
            SCOPED_TRACE(device);
            EXPECT_EQ(m->valid, alone.valid);
            if (m->valid && alone.valid) {
                // The memories are compared through the bytes they are written as.
                EXPECT_EQ(save(*m), save(alone));
            }
            // A refusal for size reads nothing into the memory.
            if (c.bytes.size() > datafile::MAX_FILE_SIZE) {
                EXPECT_TRUE(m->presets.empty());
                EXPECT_TRUE(m->tunings.empty());
                EXPECT_TRUE(m->name.isEmpty());
            }
        }
    }
}

// A memory of each version the synchroniser can report is written in the
// layout the reader takes for that version, so a backup always reads back.
TEST_F(DataFile, MemoriesOfEveryLayoutReadBackEqual) {
    // The values stand on both sides of the layout changes: 262 and 263, 263 and 264, 275 and 276,
    // with 272 as the first that has USB ids. 0 and 259 use the oldest layout.
    for (uint32_t version : {0u, 259u, 262u, 263u, 264u, 272u, 275u, 276u}) {
        SCOPED_TRACE(version);
        const device_memory_t written = fixtures::sampleMemory(version);
        bool ok = false;
        const QByteArray bytes = save(written, &ok);
        ASSERT_TRUE(ok);
        const device_memory_t read = load(bytes);
        ASSERT_TRUE(read.valid);
        EXPECT_EQ(read.memoryVersion, 276u);
        // The version goes along because an older layout has room for fewer fields.
        fixtures::expectSameMemory(written, read, version);
    }
}

TEST_F(DataFile, AnOldFileResavedIsACurrentFileWithAllFields) {
    HandFile old;
    old.version = 262;
    const device_memory_t m = load(old.bytes());
    ASSERT_TRUE(m.valid);
    const QByteArray again = save(m);
    // Just the magic and the version, the first six bytes, are read by hand; load() below judges
    // the rest.
    QDataStream in(again);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    EXPECT_EQ(version, 276);
    const device_memory_t back = load(again);
    ASSERT_TRUE(back.valid);
    // Once in the current layout, loading and saving again must change nothing.
    EXPECT_EQ(save(back), again);
}

TEST_F(DataFile, RefusedWritesWriteNothing) {
    VelmoraMemoryHandler handler;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // A default-constructed memory is refused before a byte is written, even though the buffer
    // would take it.
    EXPECT_FALSE(handler.saveMemory(&buffer, device_memory_t()));
    EXPECT_TRUE(buffer.data().isEmpty());

    const device_memory_t memory = fixtures::sampleMemory(276);
    // This buffer is not opened, the next is open for reading alone, and the last device is null.
    // The memory is good in all three, so the device is the reason for the refusal.
    QBuffer closed;
    EXPECT_FALSE(handler.saveMemory(&closed, memory));
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_FALSE(handler.saveMemory(&readOnly, memory));
    EXPECT_FALSE(handler.saveMemory(nullptr, memory));
}

TEST_F(DataFile, AFullDiskIsAFailedSave) {
    // This device opens normally but fails writes as a full disk does. QFile may hold small writes
    // in its buffer, so the error can appear as late as the flush, and the save has to notice it
    // there too.
    QFile full("/dev/full");
    if (!full.open(QIODevice::WriteOnly)) GTEST_SKIP() << "/dev/full is not available";
    VelmoraMemoryHandler handler;
    EXPECT_FALSE(handler.saveMemory(&full, fixtures::sampleMemory(276)));
}

TEST_F(DataFile, ExportReplacesTheTargetOnlyOnSuccess) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("export.vld");
    VelmoraMemoryHandler handler;
    const device_memory_t memory = fixtures::sampleMemory(276);
    // The memory is passed as a function, which lets the export decide when, and whether, to read
    // the device.
    ASSERT_EQ(exportMemory(handler, path, [&] { return memory; }), MemoryFileResult::OK);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();
    EXPECT_EQ(first, save(memory));

    // A device that left meanwhile answers an invalid memory: the old export stays.
    EXPECT_EQ(exportMemory(handler, path, [] { return device_memory_t(); }), MemoryFileResult::WRITE_FAILED);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The failed export must leave the earlier file byte for byte, neither emptied nor cut short.
    EXPECT_EQ(file.readAll(), first);
    file.close();

    bool read = false;
    EXPECT_EQ(exportMemory(handler, dir.filePath("missing/dir/x.vld"),
                           [&] {
                               read = true;
                               return memory;
                           }),
              MemoryFileResult::OPEN_FAILED);
    // The target is opened before the memory is asked for, so a bad path does not cost a read of
    // the device.
    EXPECT_FALSE(read);
}

TEST_F(DataFile, ImportKeepsTheMemoryHeldWhenTheFileIsBad) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.vld"), bad = dir.filePath("bad.vld");
    VelmoraMemoryHandler handler;
    ASSERT_EQ(exportMemory(handler, good, [] { return fixtures::sampleMemory(276); }), MemoryFileResult::OK);
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    // Inverts four bits of the middle byte; the file keeps its length and its old checksum.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
    QFile out(bad);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    // Closed so that buffered bytes are on disk before importMemory() opens the same path.
    out.close();

    device_memory_t held;
    EXPECT_EQ(importMemory(handler, good, &held), MemoryFileResult::OK);
    ASSERT_TRUE(held.valid);
    // The held memory as bytes, taken after the good import and compared once after the three
    // failed ones.
    const QByteArray before = save(held);
    EXPECT_EQ(importMemory(handler, bad, &held), MemoryFileResult::CORRUPTED);
    const QString large = dir.filePath("large.vld");
    QFile over(large);
    ASSERT_TRUE(over.open(QIODevice::WriteOnly));
    over.write(soundFileOfSize(datafile::MAX_FILE_SIZE + 1));
    over.close();
    // A file over the size limit is reported as corrupted even though its checksum is right; a
    // missing file is reported as one that could not be opened.
    EXPECT_EQ(importMemory(handler, large, &held), MemoryFileResult::CORRUPTED);
    EXPECT_EQ(importMemory(handler, dir.filePath("none.vld"), &held), MemoryFileResult::OPEN_FAILED);
    EXPECT_EQ(save(held), before);
}

}  // namespace
