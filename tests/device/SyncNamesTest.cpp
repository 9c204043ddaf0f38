/*
 * Checks how texts, comments, port names and tunings travel between the sync object and a
 * simulated device. A fixture connects a rig, then empties the device's record of received
 * requests, so a test sees what its own calls sent. Tests act through rig.sync and compare three
 * views: the values returned, the state the device holds, and the requests it received, either as
 * log lines or as raw messages decoded by the helpers. Tests that seed the device directly, inject
 * faults or set an older firmware version cover replies and devices the sync object must cope
 * with. Many end by checking that the link survived, so refusing bad data must not cost the
 * connection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "device/CommentsBlob.h"
#include "tests/device/PresetContent.h"
#include "tests/device/SyncRig.h"

using namespace DevCom;

namespace {

// One request as the device received it.
struct Sent {
    uint16_t id = 0;
    uint16_t offset = 0;
    std::vector<uint8_t> bytes;
};

// Reads eight bytes, most significant first; the caller makes sure they exist. The shift binds
// tighter than the OR, so each step moves the earlier bytes up and puts the next one below them.
uint64_t be64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

class Names : public ::testing::Test {
protected:
    void SetUp() override { connect(); }
    // Kept apart from SetUp so that a test can reconnect halfway. The record is cleared after
    // connecting, otherwise the connect requests would show up in exact log comparisons.
    void connect() {
        ASSERT_EQ(rig.connect(), CONNECT_OK);
        rig.device.clearReceived();
    }
    std::vector<std::string> log() { return rig.device.requestLog(); }
    // The long-value writes of one id, in order.
    std::vector<Sent> writes(uint16_t id) {
        std::vector<Sent> out;
        for (const auto& m : rig.device.received()) {
            // The size is tested first, since the header is seven bytes: the id in 2 and 3, the
            // offset in 4 and 5, the data from 7 on. A message of exactly seven bytes passes and
            // gives an empty piece.
            if (m.size() < 7 || m[0] != CMD_WRITE_LONG || uint16_t(m[2] << 8 | m[3]) != id) continue;
            out.push_back(Sent{id, uint16_t(m[4] << 8 | m[5]), std::vector<uint8_t>(m.begin() + 7, m.end())});
        }
        return out;
    }
    // SET_TUNING requests as (index, first value, second value).
    std::vector<std::tuple<int, uint64_t, uint64_t>> tunings() {
        std::vector<std::tuple<int, uint64_t, uint64_t>> out;
        // 19 bytes are a three-byte header and two 64-bit values, at 3 and 11; the size check
        // keeps both reads inside the message.
        for (const auto& m : rig.device.received())
            if (m.size() == 19 && m[0] == CMD_SET_TUNING) out.emplace_back(m[2], be64(&m[3]), be64(&m[11]));
        return out;
    }
    // For the end of a test: no error was reported, the link is up, and the preset selection is
    // back at 255, so no stored slot is left selected for later requests.
    void expectLinkKept() {
        EXPECT_TRUE(rig.errors.empty());
        EXPECT_TRUE(rig.sync.isConnected());
        EXPECT_EQ(rig.device.value(SimDevice::VALUE_PRESET_SELECT), 255u);
    }

    SyncRig rig;
};

// ---- Long values

struct LongReadCase {
    const char* name;
    // Runs after the live description is set and before the first read, so it may add a fault,
    // replace an answer or overwrite the text.
    std::function<void(SimDevice&)> arrange;
    bool ok;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const LongReadCase& c, std::ostream* os) { *os << c.name; }

const LongReadCase longReadCases[] = {
    {"WholePieces", [](SimDevice&) {}, true},
    {"ShortPieces",
     [](SimDevice& d) {
         SimDevice::DataFaults f;
         f.longReadPiece = 7;
         d.setDataFaults(f);
     },
     true},
    {"PastTheLength",
     [](SimDevice& d) {
         SimDevice::DataFaults f;
         f.longReadExtra = 3;
         d.setDataFaults(f);
     },
     false},
    {"EmptyReply",
     [](SimDevice& d) {
         // Answers with the id and offset asked for but no data. Such a reply makes no progress,
         // so the read has to fail rather than ask for the same offset again. The array has one
         // element because C++ has no empty arrays; the length passed is 0.
         d.answerCommand(CMD_READ_LONG, [](IResponder& r, const std::vector<uint8_t>& req) {
             const uint8_t none[1] = {};
             r.sendLongRead(uint16_t(req[2] << 8 | req[3]), uint16_t(req[4] << 8 | req[5]), none, 0);
             return true;
         });
     },
     false},
    {"ReplyForAnotherOffset",
     [](SimDevice& d) {
         d.answerCommand(CMD_READ_LONG, [](IResponder& r, const std::vector<uint8_t>& req) {
             const uint8_t b[] = {'x'};
             // The one is added before the cast, so a request for offset 0 is answered as offset
             // 1. The data must not be taken for the piece asked for.
             r.sendLongRead(uint16_t(req[2] << 8 | req[3]), uint16_t((req[4] << 8 | req[5]) + 1), b, 1);
             return true;
         });
     },
     false},
    {"LengthWithBit15",
     [](SimDevice& d) {
         d.answerCommand(CMD_GET_VALUE, [](IResponder& r, const std::vector<uint8_t>& req) {
             // 0x8014 is bit 15 plus 20. A reader that dropped the top bit would accept 20 as the
             // length and return a cut text as if it were whole.
             r.sendValue(uint16_t(req[2] << 8 | req[3]), 0x8014);
             return true;
         });
     },
     false},
    {"LengthPastTheLimit", [](SimDevice& d) { d.presetTexts(SimDevice::LIVE_TEXTS).description.assign(1025, 'y'); },
     false},
};

// Joins the connected rig of the fixture with GetParam, which TEST_P needs.
class LongReads : public Names, public ::testing::WithParamInterface<LongReadCase> {};

TEST_P(LongReads, AreCheckedAgainstTheLengthAskedFor) {
    const std::string text = "A description of some length, well past one short piece.";
    // Set before arrange runs, because the case with 1025 bytes replaces this text with its own.
    rig.device.presetTexts(SimDevice::LIVE_TEXTS).description = preset_content::bytesOf(text);
    GetParam().arrange(rig.device);
    // Filled beforehand so that a failed read is seen to empty the output rather than leave old
    // content.
    QByteArray out("stale");
    EXPECT_EQ(rig.sync.readLong(out, ISync::LIVE_PRESET, VelmoraSync::TEXT_BYTES_MAX, 40, 39), GetParam().ok);
    EXPECT_EQ(out.toStdString(), GetParam().ok ? text : "");
    EXPECT_EQ(rig.sync.readLongText(NO_PRESET).toStdString(), GetParam().ok ? text : "");
    expectLinkKept();
}

// The case names become part of the test names, so they must be unique and hold only characters
// GoogleTest allows there, hence no spaces.
INSTANTIATE_TEST_SUITE_P(Replies, LongReads, ::testing::ValuesIn(longReadCases),
                         [](const ::testing::TestParamInfo<LongReadCase>& i) { return std::string(i.param.name); });

TEST_F(Names, AStoredPresetsTextIsReadThroughItsSlot) {
    // The live text differs from the slot's, so an answer taken from the wrong place would show.
    rig.device.presetTexts(SimDevice::LIVE_TEXTS).description = preset_content::bytesOf(std::string("live"));
    rig.device.presetTexts(4).description = preset_content::bytesOf(std::string("slot four"));
    EXPECT_EQ(rig.sync.readLongText(4), "");  // nothing stored there
    // The query for the slot is the only request: with nothing stored, the slot is never selected
    // and no length is read.
    EXPECT_EQ(log(), (std::vector<std::string>{"GET_VALUE_ARG 43 4"}));
    fillSmallPreset(rig.device, 1);
    rig.device.storePreset(4);
    // Set again after the store, so the slot's text is known whatever storing put there.
    rig.device.presetTexts(4).description = preset_content::bytesOf(std::string("slot four"));
    rig.device.clearReceived();
    EXPECT_EQ(rig.sync.readLongText(4), "slot four");
    // The order matters: ask whether the slot is filled, select it, read the length, read the text
    // from offset 0, then return the selection to 255. Length and text would otherwise belong to
    // another preset.
    EXPECT_EQ(log(), (std::vector<std::string>{"GET_VALUE_ARG 43 4", "SET_VALUE 44 4", "GET_VALUE 39", "READ_LONG 40 0",
                                               "SET_VALUE 44 255"}));
    EXPECT_EQ(rig.sync.readLongText(-5), "");
    expectLinkKept();
}

// ---- Comments

TEST_F(Names, TheLiveCommentsReadBackWhicheverWayTheLivePresetIsNamed) {
    // The id 0x1234 needs both of its bytes, and the second text is one character but three bytes
    // in UTF-8, so a mix-up of byte order or of characters and bytes would show.
    const CommentsMap comments{{7, "seven"}, {0x1234, QString::fromUtf8("\xE2\x82\xAC")}};
    ASSERT_TRUE(rig.sync.writeComments(comments));
    EXPECT_EQ(rig.sync.readComments(ISync::LIVE_PRESET), comments);
    EXPECT_EQ(rig.sync.readComments(NO_PRESET), comments);
    int result = 1;
    ASSERT_NE(rig.sync.downloadPipeline(&result, ISync::LIVE_PRESET), nullptr);
    EXPECT_EQ(rig.sync.valueMap(), comments);

    fillSmallPreset(rig.device, 2);
    // Put into the device in encoded form, past writeComments, so the read from slot 6 is tested
    // without relying on the writer.
    rig.device.presetTexts(SimDevice::LIVE_TEXTS).comments =
        preset_content::bytesOf(encodeComments(comments, DEVICE_COMMENTS_BUDGET));
    rig.device.storePreset(6);
    EXPECT_EQ(rig.sync.readComments(6), comments);
    EXPECT_TRUE(rig.sync.readComments(3).empty());
    expectLinkKept();
}

TEST_F(Names, CommentsTravelInPiecesOfAHundredBytes) {
    const struct {
        int textBytes;
        // The encoding adds four bytes here: 246 letters make 250 bytes, sent as 100, 100 and 50.
        // 196 letters make exactly 200, which must not be followed by an empty piece, and an empty
        // text still sends its four bytes.
        std::vector<size_t> pieces;
    } cases[] = {{246, {100, 100, 50}}, {196, {100, 100}}, {0, {4}}};
    for (const auto& c : cases) {
        rig.device.clearReceived();
        ASSERT_TRUE(rig.sync.writeComments(CommentsMap{{1, QString(c.textBytes, 'c')}}));
        std::vector<size_t> sizes;
        uint16_t expectedOffset = 0;
        for (const Sent& s : writes(56)) {
            // Each piece must start where the one before it ended, beginning at 0, so a gap or an
            // overlap fails even if the sizes are right.
            EXPECT_EQ(s.offset, expectedOffset);
            expectedOffset = uint16_t(expectedOffset + s.bytes.size());
            sizes.push_back(s.bytes.size());
        }
        EXPECT_EQ(sizes, c.pieces) << c.textBytes;
    }

    SyncRig older;
    // The version is set before connecting, so the connection is made with it. On 1.15.0 writing
    // comments reports success and reading gives none, both without a request.
    older.device.setFirmwareVersion(1, 15, 0);
    ASSERT_EQ(older.connect(), CONNECT_OK);
    older.device.clearReceived();
    EXPECT_TRUE(older.sync.writeComments(CommentsMap{{1, "x"}}));
    EXPECT_TRUE(older.sync.readComments(ISync::LIVE_PRESET).empty());
    EXPECT_TRUE(older.device.requestLog().empty());
}

// ---- Port names

TEST_F(Names, PortNamesAreWrittenOneByOneWithinTheirLimit) {
    const QString longest(32, 'n');
    EXPECT_TRUE(rig.sync.setPortName(1, 15, longest));
    // The device numbers the ports in one row of 32: side 1, port 15 is 1 * 16 + 15 = 31.
    EXPECT_EQ(rig.device.presetPortName(31), longest.toStdString());
    rig.device.clearReceived();
    EXPECT_FALSE(rig.sync.setPortName(0, 3, QString(33, 'n')));
    EXPECT_FALSE(rig.sync.setPortName(0, 3, QString(11, QChar(0x20AC))));  // 33 bytes in UTF-8
    // The first index may be 0 or 1 and the second 0 to 15; these two calls are each one past an
    // end.
    EXPECT_FALSE(rig.sync.setPortName(2, 0, "x"));
    EXPECT_FALSE(rig.sync.setPortName(0, 16, "x"));
    EXPECT_TRUE(log().empty());

    PortNameTable names;
    ASSERT_TRUE(rig.sync.readPortNames(names, ISync::LIVE_PRESET));
    EXPECT_EQ(names[1][15], longest);
    EXPECT_EQ(names[0][0], "");
}

TEST_F(Names, AStoredPresetsNamesDoNotReplaceTheLiveOnes) {
    fillSmallPreset(rig.device, 2);
    rig.device.storePreset(2);
    fillSmallPreset(rig.device, 3);
    int result = 1;
    ASSERT_NE(rig.sync.downloadPipeline(&result, ISync::LIVE_PRESET), nullptr);
    ASSERT_EQ(rig.sync.portName(0, 3, "?"), "In 3");

    PortNameTable names;
    ASSERT_TRUE(rig.sync.readPortNames(names, 2));
    EXPECT_EQ(names[0][2], "In 2");
    EXPECT_EQ(names[1][2], "Out 2");
    // The live preset has a name here and slot 2 has none, so the empty text shows that the table
    // holds the slot's names alone.
    EXPECT_EQ(names[0][3], "");
    EXPECT_EQ(rig.sync.portName(0, 3, "?"), "In 3");
    // Port 2 has no name in the live preset. The empty name is returned as it is, not the
    // fallback.
    EXPECT_EQ(rig.sync.portName(0, 2, "?"), "");
    EXPECT_FALSE(rig.sync.readPortNames(names, 5));
    expectLinkKept();
}

TEST_F(Names, ADeviceWithoutNamesIsNotAskedToKeepThem) {
    SyncRig older;
    older.device.setFirmwareVersion(1, 12, 0);
    ASSERT_EQ(older.connect(), CONNECT_OK);
    older.device.clearReceived();
    // An empty name asks for nothing to be kept, so it succeeds without a request; a real name
    // fails, since it would be lost.
    EXPECT_TRUE(older.sync.setPortName(0, 1, ""));
    EXPECT_FALSE(older.sync.setPortName(0, 1, "Keys"));
    PortNameTable names;
    names[0][0] = "stale";
    EXPECT_TRUE(older.sync.readPortNames(names, ISync::LIVE_PRESET));
    EXPECT_EQ(names[0][0], "");
    EXPECT_TRUE(older.device.requestLog().empty());

    PortNameTable defaults;
    defaults[0][0] = "Keys";
    EXPECT_TRUE(older.sync.writeSettings("text", "name", 0, defaults));
    // The description only: no default names, no table of their lengths.
    EXPECT_EQ(older.device.requestCount(CMD_WRITE_LONG), 1);
    EXPECT_EQ(older.device.requestCount(CMD_SET_STRING), 0);
    EXPECT_TRUE(older.errors.empty());
    EXPECT_TRUE(older.sync.isConnected());
}

// ---- Settings texts

TEST_F(Names, WriteSettingsWritesTheTextNameIdentityAndDefaultNames) {
    PortNameTable defaults;
    defaults[0][0] = "Keys";
    // 40 letters, over the limit of 32: default names are cut to fit, whereas setPortName refuses
    // a name that is too long.
    defaults[1][15] = QString(40, 'o');
    // 31 letters and two characters of two bytes each. Byte 32 would be the first half of a
    // character, so the cut falls back to 31.
    const QString name = QString(31, 'd') + QString::fromUtf8("\xC3\xA9\xC3\xA9");  // 35 bytes
    rig.device.clearReceived();
    ASSERT_TRUE(rig.sync.writeSettings("Nine byte", name, 0xCAFE0042, defaults));

    const std::vector<Sent> text = writes(40);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].bytes, preset_content::bytesOf(std::string("Nine byt")));
    EXPECT_EQ(text[1].offset, 8);
    // Pieces have a fixed size of eight, so the ninth byte travels with seven of padding. The
    // length of 9 sent beforehand is what keeps the padding out of the stored text.
    EXPECT_EQ(text[1].bytes, (std::vector<uint8_t>{'e', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(rig.device.presetTexts(0).description, preset_content::bytesOf(std::string("Nine byte")));
    // A name cut to 32 bytes keeps whole characters; the cache holds what the device does.
    EXPECT_EQ(rig.device.string(SimDevice::STRING_NAME).size(), 31u);
    EXPECT_EQ(rig.sync.deviceName(), QString(31, 'd'));
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_USB_IDS), 0xCAFE0042u);
    EXPECT_EQ(rig.sync.usbIds(), 0xCAFE0042u);
    EXPECT_EQ(rig.device.defaultPortName(0), "Keys");
    EXPECT_EQ(rig.device.defaultPortName(31), std::string(32, 'o'));
    // One length for each of the 32 ports, 0xFF where there is no default name. The last is 32,
    // the length after the cut, not the 40 given.
    std::vector<uint8_t> lengths(32, 0xFF);
    lengths[0] = 4;
    lengths[31] = 32;
    EXPECT_EQ(rig.device.string(SimDevice::STRING_NAME_LENGTHS), lengths);
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_TEXT_WRITE), 0u);
    const auto l = log();
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 3),
              (std::vector<std::string>{"SET_VALUE 44 0", "SET_VALUE 38 1", "SET_VALUE 39 9"}));
    EXPECT_EQ(l.back(), "SET_VALUE 44 255");
    expectLinkKept();
}

TEST_F(Names, TheDescriptionIsKeptWhenItCannotBeReadBack) {
    fillSmallPreset(rig.device, 1);
    rig.device.storePreset(2);
    rig.device.presetTexts(2).description = preset_content::bytesOf(std::string("keep me"));
    rig.sync.disconnectPorts();
    connect();
    // The overload of writeSettings used below keeps the text of this slot, so the test makes
    // sense only if the new connection has picked up slot 2.
    ASSERT_EQ(rig.sync.setting47(), 2);

    PortNameTable defaults;
    defaults[0][4] = "Pads";
    SimDevice::DataFaults faults;
    // Replies now run past the length, so the old description cannot be read. The call must fail
    // before it writes any text, or it would replace the description with a wrong one.
    faults.longReadExtra = 2;
    rig.device.setDataFaults(faults);
    EXPECT_FALSE(rig.sync.writeSettings(defaults));
    EXPECT_TRUE(writes(40).empty());
    EXPECT_EQ(rig.device.presetTexts(2).description, preset_content::bytesOf(std::string("keep me")));

    rig.device.setDataFaults(SimDevice::DataFaults());
    EXPECT_TRUE(rig.sync.writeSettings(defaults));
    EXPECT_EQ(rig.device.presetTexts(2).description, preset_content::bytesOf(std::string("keep me")));
    EXPECT_EQ(rig.device.defaultPortName(4), "Pads");
    expectLinkKept();
}

// ---- Microtunings

TEST_F(Names, TuningsTravelTwoPitchesARequest) {
    // Cents as fixed point with 15 fraction bits: 200.5 becomes 200.5 * 32768 = 6569984. The step
    // through int64_t keeps the bits of a negative value, which a direct cast to unsigned would
    // leave undefined.
    auto fixed = [](double cents) { return uint64_t(int64_t(cents * 32768)); };
    ASSERT_TRUE(rig.sync.writeMicrotunings(1, {100.0f, 200.5f, 300.25f}, "Three"));
    EXPECT_EQ(tunings(),
              (std::vector<std::tuple<int, uint64_t, uint64_t>>{{0, 3, fixed(100)}, {1, fixed(200.5), fixed(300.25)}}));
    rig.device.clearReceived();
    ASSERT_TRUE(rig.sync.writeMicrotunings(1, {1.0f, 2.0f, 3.0f, 4.0f}, "Four"));
    EXPECT_EQ(tunings(), (std::vector<std::tuple<int, uint64_t, uint64_t>>{
                             {0, 4, fixed(1)}, {1, fixed(2), fixed(3)}, {2, fixed(4), 0}}));
    const auto l = log();
    EXPECT_EQ(l.front(), "SET_VALUE 35 1");
    EXPECT_EQ(l.back(), "SET_VALUE 35 4294967295");
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_TUNING_WRITE_SLOT), 0xFFFFFFFFu);
    // The device holds 0xFFFFFFFF once the write has ended, while the cache gives the same value
    // as 255.
    EXPECT_EQ(rig.sync.cachedValue(VALUE_TUNING_WRITE_SLOT), 255u);
    EXPECT_EQ(rig.sync.microtuning(1)->name, "Four");
}

TEST_F(Names, NegativePitchesSurviveTheRoundTrip) {
    // Each value is a whole multiple of 1/32768, such as -0.25 = -8192 / 32768, so the round trip
    // is exact and floats can be compared for equality.
    const std::vector<float> cents{-50.5f, 0.0f, -1200.0f, 25.0f, -0.25f};
    ASSERT_TRUE(rig.sync.writeMicrotunings(3, cents, "Below"));
    EXPECT_EQ(rig.device.tuning(3).cents, cents);
    std::vector<float> read;
    ASSERT_TRUE(rig.sync.readTunings(&read, 3));
    EXPECT_EQ(read, cents);
    EXPECT_EQ(rig.sync.readTuningData(3), "Below");
    EXPECT_EQ(rig.sync.microtuning(3)->values, cents);
}

TEST_F(Names, ATuningNameEndsWithItsZeroByteInPiecesOfEight) {
    ASSERT_TRUE(rig.sync.writeMicrotunings(2, {10.0f}, "Eightchr"));
    const std::vector<Sent> pieces = writes(36);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].bytes, preset_content::bytesOf(std::string("Eightchr")));
    EXPECT_EQ(pieces[1].offset, 8);
    // The eight letters fill the first piece, so the closing zero byte needs a second one, padded
    // with zeros.
    EXPECT_EQ(pieces[1].bytes, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(rig.device.tuning(2).name, "Eightchr");
    EXPECT_EQ(rig.sync.readTuningData(2), "Eightchr");
}

TEST_F(Names, TuningsBeyondTheDevicesLimitsAreRefusedUnsent) {
    EXPECT_FALSE(rig.sync.writeMicrotunings(8, {1.0f}, "x"));
    EXPECT_FALSE(rig.sync.writeMicrotunings(-1, {1.0f}, "x"));
    EXPECT_FALSE(rig.sync.writeMicrotunings(0, std::vector<float>(128, 1.0f), "x"));
    EXPECT_FALSE(rig.sync.writeMicrotunings(0, {1.0f}, QByteArray(512, 'n')));
    EXPECT_TRUE(log().empty());
    // The largest sizes accepted: 127 pitches, and 511 bytes of name, which its zero byte brings
    // to 512.
    EXPECT_TRUE(rig.sync.writeMicrotunings(0, std::vector<float>(127, 1.0f), QByteArray(511, 'n')));

    // Nor is an absurd count believed when reading one back.
    SimDevice::DataFaults faults;
    faults.tuningCount = 1000000;
    rig.device.setDataFaults(faults);
    rig.device.clearReceived();
    std::vector<float> values;
    EXPECT_FALSE(rig.sync.readTunings(&values, 0));
    // The count comes with the first reply and is refused there, so no request for the pitches
    // follows.
    EXPECT_EQ(log(), (std::vector<std::string>{"GET_TUNING 0 0"}));
    expectLinkKept();
}

}  // namespace
