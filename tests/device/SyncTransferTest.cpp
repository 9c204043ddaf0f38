/*
 * Moves whole pipelines, presets and complete device memories between the synchroniser and the
 * simulated device, and compares the content at both ends along with result codes, status changes
 * and requests. The Transfers tests fill the device first and connect afterwards, while Upload
 * connects in SetUp and builds a small document whose record numbers the tests rely on. Failures
 * are brought about by unsound content, by replaced or failing replies, or by an observer that
 * cancels or mutes in the middle of a transfer. The DeviceMemory tests use rigs of their own, and
 * two of them touch no device at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "device/DeviceMemory.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"
#include "tests/device/PresetContent.h"
#include "tests/device/SyncRig.h"

using namespace DevCom;
using engine::pipe_t;

namespace {

using Status = VelmoraSync::Status;

class Transfers : public ::testing::Test {
protected:
    // Clears the log and the statuses so that exact comparisons start after the handshake. It also
    // connects two signals, so a test that reconnects calls rig.connect instead; a second call
    // here would record each progress value twice. A failed ASSERT leaves just this helper, not
    // the test that called it.
    void connect(int mode = 0) {
        ASSERT_EQ(rig.connect(mode), CONNECT_OK);
        rig.device.clearReceived();
        rig.statuses.clear();
        QObject::connect(&rig.sync, &VelmoraSync::progressChanged, [this](int p) { progress.push_back(p); });
        QObject::connect(&rig.sync, &VelmoraSync::maximumChanged, [this](int m) { maximum = m; });
    }
    // 12345 is no expected code, so a result of 0 proves that downloadPipeline wrote it.
    std::shared_ptr<engine::HeapPipes> download(int preset = ISync::LIVE_PRESET) {
        result = 12345;
        return rig.sync.downloadPipeline(&result, preset);
    }
    std::vector<std::string> log() { return rig.device.requestLog(); }
    // Matches the whole log entry, arguments included, unlike requestCount, which goes by the
    // command alone.
    int count(const std::string& request) {
        const auto l = log();
        return int(std::count(l.begin(), l.end(), request));
    }
    // The device is left as the editor found it: no bracket open, no slot selected.
    void expectDeviceAtRest() {
        EXPECT_EQ(rig.device.value(SimDevice::VALUE_EDIT_BRACKET), 0u);
        EXPECT_EQ(rig.device.value(SimDevice::VALUE_PRESET_SELECT), 255u);
    }

    // Declared before progress and so destroyed after it. That is harmless because the rig's
    // destructor disconnects the signals before the synchroniser goes.
    SyncRig rig;
    int result = 0;
    std::vector<int> progress;
    int maximum = 0;
};

TEST_F(Transfers, ALiveDownloadIsTheDevicesImageWithItsNamesAndComments) {
    fillFullPreset(rig.device);
    // Taken before connecting, so it is independent of anything the download does to the device.
    const ImageSnapshot before(rig.device);
    connect();

    auto image = download();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(before.matches(*image));
    EXPECT_EQ(rig.statuses, (std::vector<Status>{VelmoraSync::SYNCHRONIZING, VelmoraSync::SYNCHRONIZED}));
    // Both directions' names and the comments come with the live pipeline.
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p)
            EXPECT_EQ(rig.sync.portName(d, p, "?").toStdString(), preset_content::portName(d * 16 + p, 0));
    EXPECT_EQ(rig.sync.valueMap(), preset_content::fullComments(0));
    // Each record once, and the delays once more as members of the portless chain.
    EXPECT_EQ(rig.device.requestCount(CMD_GET_PIPE), 255 + 16);
    // The announced maximum is 895 but the last progress is 894, since 255 records are fetched
    // where the maximum counts 256. A listener can't wait for the two to become equal.
    EXPECT_EQ(maximum, 256 + 511 + 128);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 255 + 511 + 128);
    expectDeviceAtRest();
    EXPECT_TRUE(rig.errors.empty());
}

TEST_F(Transfers, EditsOfADownloadedImageAreMirroredOntoTheDevice) {
    const engine::pipe_id_t transpose = rig.buildTransposeOnDevice(3, 1);
    connect();
    auto image = download();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);

    engine::PipesBuilder builder;
    builder.open(image.get());
    // The listener is attached after the download, so the device hears of the edit below and not
    // of the image being filled.
    image->MidiPipes::setListener(rig.sync.pipesListener());
    image->MidiPipes::beginUpdate();
    builder.setParam(transpose, 1, 7);
    image->MidiPipes::endUpdate();
    image->MidiPipes::setListener(nullptr);
    EXPECT_EQ(engine::transposeGetSemitones(rig.device.pipe(transpose)), 7);
}

TEST_F(Transfers, AStoredPresetIsReadFromItsSlotAndLeavesTheLiveStateAlone) {
    // Slot 3 and the live state get different content, so an image taken from the wrong one of
    // them is noticed by the two comparisons further down.
    fillSmallPreset(rig.device, 3);
    const ImageSnapshot stored(rig.device);
    rig.device.storePreset(3);
    rig.device.switchPreset(1);
    fillSmallPreset(rig.device, 5);
    const ImageSnapshot live(rig.device);
    connect();
    // The live download comes first to reach SYNCHRONIZED. Reading a slot must then neither signal
    // a status nor change it.
    ASSERT_NE(download(), nullptr);
    rig.statuses.clear();

    auto image = download(3);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(stored.matches(*image));
    EXPECT_FALSE(live.matches(*image));
    EXPECT_TRUE(rig.statuses.empty());
    EXPECT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    EXPECT_EQ(rig.sync.portName(0, 5, "?"), "In 5");
    EXPECT_EQ(rig.sync.valueMap().at(3), "first 3");
    expectDeviceAtRest();
}

TEST_F(Transfers, AnEmptySlotAsksOneQuestion) {
    connect();
    EXPECT_EQ(download(5), nullptr);
    EXPECT_EQ(result, ISync::DL_EMPTY_SLOT);
    // The slot is found to be empty from this one reply, before any bracket is opened or status
    // changed.
    EXPECT_EQ(log(), (std::vector<std::string>{"GET_VALUE_ARG 43 5"}));
    // A slot number beyond the device's presets gives the same code as an empty slot.
    EXPECT_EQ(download(300), nullptr);
    EXPECT_EQ(result, ISync::DL_EMPTY_SLOT);
    EXPECT_EQ(rig.sync.status(), VelmoraSync::CONNECTED);

    rig.sync.disconnectPorts();
    EXPECT_EQ(download(), nullptr);
    EXPECT_EQ(result, ISync::DL_NOT_CONNECTED);
}

TEST_F(Transfers, AnImageThatFailsValidationIsRefusedUnlessTheFlasherAsks) {
    // An Input of port 5 at the head of chain 3.
    rig.device.deviceSetPipe(1, engine::makeInputPipe(5));
    rig.device.deviceSetHead(3, 1);
    connect();
    EXPECT_EQ(download(), nullptr);
    EXPECT_EQ(result, int(engine::MidiPipeline::WRONG_MEMBER));
    // A refused image costs the synchronised state but not the link.
    EXPECT_EQ(rig.statuses, (std::vector<Status>{VelmoraSync::SYNCHRONIZING, VelmoraSync::CONNECTED}));
    expectDeviceAtRest();

    // The same image over a connection made with mode 1 is handed out, with result 0 and the
    // status SYNCHRONIZED. r starts at 1 so that the 0 has to be written by the call.
    SyncRig flasher;
    flasher.device.deviceSetPipe(1, engine::makeInputPipe(5));
    flasher.device.deviceSetHead(3, 1);
    ASSERT_EQ(flasher.connect(1), CONNECT_OK);
    int r = 1;
    EXPECT_NE(flasher.sync.downloadPipeline(&r, ISync::LIVE_PRESET), nullptr);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(flasher.sync.status(), VelmoraSync::SYNCHRONIZED);
}

// Chains the device returns that the editor must not follow as they are.
struct HostileImage {
    const char* name;
    // Runs before the connect and writes straight into the device, past the checks an edit would
    // go through.
    std::function<void(SimDevice&)> make;
    // Holds either a validation code of MidiPipeline or a DL_ code of ISync; downloadPipeline
    // reports both through the same int.
    int result;
    bool image;  // the download still succeeds
};

void PrintTo(const HostileImage& c, std::ostream* os) { *os << c.name; }

// Two Inputs in chain 0 whose links point at each other: the head gives 1, then 2, then 1 again.
void linkCycle(SimDevice& d) {
    pipe_t a = engine::makeInputPipe(0), b = engine::makeInputPipe(0);
    engine::pipeSetLink(a, 2);
    engine::pipeSetLink(b, 1);
    d.deviceSetPipe(1, a);
    d.deviceSetPipe(2, b);
    d.deviceSetHead(0, 1);
}

// The pipeline runs 1, 2, 3, 2 and so on. The loop doesn't include the Input it started from, so
// looking for a return to the start would not find it.
void nextCycle(SimDevice& d) {
    pipe_t input = engine::makeInputPipe(0), t1 = engine::makeTransposePipe(1), t2 = engine::makeTransposePipe(2);
    input.next = 2;
    t1.next = 3;
    t2.next = 2;
    d.deviceSetPipe(1, input);
    d.deviceSetPipe(2, t1);
    d.deviceSetPipe(3, t2);
    d.deviceSetHead(0, 1);
}

// A device whose image has 100 records, with ids past them in the chains.
void nextPastImage(SimDevice& d) {
    // With 100 records the valid ids are 0 to 99, so 100 is the first one outside.
    d.setValue(SimDevice::VALUE_PIPE_CAPACITY, 100);
    pipe_t input = engine::makeInputPipe(0);
    input.next = 100;
    d.deviceSetPipe(1, input);
    d.deviceSetHead(0, 1);
}

// The head names a record that was really written at 150, so the limit has to come from the
// capacity the device reports and not from a failing request.
void headPastImage(SimDevice& d) {
    d.setValue(SimDevice::VALUE_PIPE_CAPACITY, 100);
    d.deviceSetPipe(150, engine::makeInputPipe(2));
    d.deviceSetHead(2, 150);
}

// Bucket 7 leads to node 1, which leads to 2 and back to 1. The pipeline built first is sound, so
// the failure can come from the mapping table alone.
void mappingCycle(SimDevice& d) {
    d.builder().addInput(0).appendTranspose(1).appendOutput(0);
    engine::ParamMapping a(0, 0, 2, 1, 0, 0, false), b(0, 1, 2, 1, 0, 0, false);
    a.setNext(2);
    b.setNext(1);
    d.liveMappings().setMapping(1, a);
    d.liveMappings().setMapping(2, b);
    d.liveMappings().setHead(7, 1);
}

// A chain ending in the node index equal to the table's size: nothing is asked past it.
void mappingAtCapacity(SimDevice& d) {
    d.builder().addInput(0).appendTranspose(1).appendOutput(0);
    engine::ParamMapping a(0, 0, 2, 1, 0, 0, false);
    // Node indices end at 511, and a next of 512 is taken as the end of the chain. A pipe link
    // past the image is an error by contrast.
    a.setNext(SimDevice::MAPPING_CAPACITY);
    d.liveMappings().setMapping(5, a);
    d.liveMappings().setHead(9, 5);
}

const HostileImage hostileImages[] = {
    {"LinkCycle", linkCycle, engine::MidiPipeline::LINK_CYCLE, false},
    {"NextCycle", nextCycle, engine::MidiPipeline::NEXT_CYCLE, false},
    {"NextPastTheImage", nextPastImage, engine::MidiPipeline::LINK_OUT_OF_RANGE, false},
    {"HeadPastTheImage", headPastImage, engine::MidiPipeline::LINK_OUT_OF_RANGE, false},
    {"MappingCycle", mappingCycle, ISync::DL_MAPPING_NODE_FAILED, false},
    {"MappingAtCapacity", mappingAtCapacity, 0, true},
};

class HostileDownload : public Transfers, public ::testing::WithParamInterface<HostileImage> {};

// One set of limits serves all the cases, so each limit is that of the largest case.
TEST_P(HostileDownload, IsBoundedAndKeepsTheLink) {
    GetParam().make(rig.device);
    connect();
    auto image = download();
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(image != nullptr, GetParam().image);
    // Nothing past the image is asked for, and no walk goes round twice.
    EXPECT_EQ(count("GET_PIPE 100") + count("GET_PIPE 150"), 0);
    EXPECT_EQ(count("GET_MAPPING_NODE 512"), 0);
    // NextCycle needs the most records, 1, 2 and 3, as does the sound pipeline of the mapping
    // cases. A fourth request would mean that a record was read twice.
    EXPECT_LE(rig.device.requestCount(CMD_GET_PIPE), 3);
    EXPECT_LE(rig.device.requestCount(CMD_GET_MAPPING_NODE), 2);
    EXPECT_TRUE(rig.errors.empty());
    // Bad content is no link error: after a refusal the status goes back to CONNECTED and no error
    // is signalled.
    EXPECT_EQ(rig.sync.status(), GetParam().image ? VelmoraSync::SYNCHRONIZED : VelmoraSync::CONNECTED);
    expectDeviceAtRest();
}

INSTANTIATE_TEST_SUITE_P(Faults, HostileDownload, ::testing::ValuesIn(hostileImages),
                         [](const ::testing::TestParamInfo<HostileImage>& i) { return std::string(i.param.name); });

TEST_F(Transfers, ARecordReplyForAnotherIndexIsRefused) {
    rig.buildTransposeOnDevice(0, 1);
    connect();
    // req[2] is the index asked for. The reply is well formed but names the next record, so it
    // would be stored in the wrong place if its index were not compared with the request.
    rig.device.answerCommand(CMD_GET_PIPE, [](IResponder& r, const std::vector<uint8_t>& req) {
        r.sendPipe(uint8_t(req[2] + 1), engine::makeTransposePipe(1));
        return true;
    });
    EXPECT_EQ(download(), nullptr);
    EXPECT_EQ(result, ISync::DL_FIRST_RECORD_FAILED);
    EXPECT_EQ(rig.sync.status(), VelmoraSync::CONNECTED);
    expectDeviceAtRest();
}

TEST_F(Transfers, ALinkLostDuringADownloadLeavesItDisconnected) {
    rig.buildTransposeOnDevice(0, 1);
    connect();
    // A request that only sets abort: the status must not come back as connected.
    rig.device.failCommand(CMD_SET_VALUE, 7, 3);
    EXPECT_EQ(download(), nullptr);
    // No image together with result 0 means the transfer was broken off. Callers have to test the
    // pointer, since the code alone looks like success.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig.statuses, (std::vector<Status>{VelmoraSync::SYNCHRONIZING, VelmoraSync::DISCONNECTED}));
    EXPECT_EQ(rig.errors, (std::vector<int>{7}));

    // Lost in a mapping bucket: its own code, no status change after the disconnect.
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.statuses.clear();
    // The handler claims the request and sends nothing, so the wait for the reply times out and
    // the link is dropped.
    rig.device.answerCommand(CMD_GET_MAPPING_HEAD, [](IResponder&, const std::vector<uint8_t>&) { return true; });
    EXPECT_EQ(download(), nullptr);
    EXPECT_EQ(result, ISync::DL_MAPPING_HEAD_FAILED);
    EXPECT_EQ(rig.statuses, (std::vector<Status>{VelmoraSync::SYNCHRONIZING, VelmoraSync::DISCONNECTED}));

    // Lost while the names are read: the image is incomplete and not handed out.
    rig.device.answerCommand(CMD_GET_MAPPING_HEAD, nullptr);
    // The handler for the mapping heads was taken out just before; left in place, it would stop
    // this download at the buckets and the names would not be reached.
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.statuses.clear();
    rig.device.answerCommand(CMD_READ_LONG, [](IResponder&, const std::vector<uint8_t>&) { return true; });
    EXPECT_EQ(download(), nullptr);
    EXPECT_EQ(rig.statuses, (std::vector<Status>{VelmoraSync::SYNCHRONIZING, VelmoraSync::DISCONNECTED}));
}

TEST_F(Transfers, ACancelledDownloadClosesTheBracketAndStaysConnected) {
    fillSmallPreset(rig.device, 2);
    connect();
    // m[2] is the bucket asked for. The cancel arrives while request 40 is under way, and bucket
    // 41 must not be asked for any more.
    rig.device.setRequestObserver([this](uint8_t command, const uint8_t* m, size_t) {
        if (command == CMD_GET_MAPPING_HEAD && m[2] == 40) rig.sync.cancel();
    });
    EXPECT_EQ(download(), nullptr);
    // As with a lost link, a cancelled download gives no image and the code 0; the status tells
    // the two apart, here CONNECTED.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count("GET_MAPPING_HEAD 41"), 0);
    EXPECT_EQ(rig.statuses, (std::vector<Status>{VelmoraSync::SYNCHRONIZING, VelmoraSync::CONNECTED}));
    expectDeviceAtRest();
}

// ---- Upload

class Upload : public Transfers {
protected:
    // Records are numbered in the order they are added: Input 1, Transpose 2, Delay 3, Output 4,
    // then the LFO source 5 and its Output 6. The expected request list further down depends on
    // these numbers. The log is cleared last, so it begins with the upload.
    void SetUp() override {
        connect();
        // The document: two pipelines, a delay in the portless chain, three mappings.
        engine::PipesBuilder& b = rig.builder;
        b.open(&rig.document);
        b.addInput(2).appendTranspose(3).appendDelay().appendOutput(2);
        b.addLFOSource().appendOutput(5);
        engine::MidiMappings& table = rig.document;
        table.addMapping(2, 7, 0, 1, 1, 0, 0, false);
        table.addMapping(2, 7, 0, 2, 1, 0, 0, false);
        table.addMapping(5, 100, 3, 4, 2, 1, 1, true);
        rig.device.clearReceived();
        rig.statuses.clear();
    }
};

TEST_F(Upload, ThenDownloadGivesTheSameImageNamesAndComments) {
    ASSERT_TRUE(rig.sync.uploadPipeline(rig.document, rig.document, &result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig.statuses, (std::vector<Status>{VelmoraSync::SYNCHRONIZING, VelmoraSync::SYNCHRONIZED}));
    // The verdict of the device's own check of what it received.
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_PIPELINE_ERROR), 0u);
    const CommentsMap comments{{1, "one"}, {0x0203, QString::fromUtf8("zw\xC3\xB6lf")}};
    // Names and comments are not part of uploadPipeline; they are written separately once the pair
    // is synchronised.
    ASSERT_TRUE(rig.sync.setPortName(0, 2, "Keys"));
    ASSERT_TRUE(rig.sync.setPortName(1, 5, QString::fromUtf8("S\xC3\xBC\xC3\x9F")));
    ASSERT_TRUE(rig.sync.writeComments(comments));
    // The device numbers the names of both directions in one row, so direction 1, port 5 is 16 + 5
    // = 21.
    EXPECT_EQ(rig.device.presetPortName(21), "S\xC3\xBC\xC3\x9F");

    const ImageSnapshot sent(rig.device);
    rig.sync.disconnectPorts();
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    auto image = download();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(sent.matches(*image));
    // Compares the full capacity, including records the document doesn't use, so leftovers on the
    // device would show.
    for (unsigned i = 0; i < SimDevice::PIPE_CAPACITY; ++i)
        EXPECT_EQ(*image->pipe(engine::pipe_id_t(i)), *rig.document.pipe(engine::pipe_id_t(i))) << i;
    engine::MidiMappings& table = *image;
    engine::MidiMappings& doc = rig.document;
    EXPECT_EQ(table.mappingsOf(2).size(), doc.mappingsOf(2).size());
    EXPECT_EQ(table.count(), 3);
    EXPECT_EQ(rig.sync.portName(0, 2, "?"), "Keys");
    EXPECT_EQ(rig.sync.portName(1, 5, "?"), QString::fromUtf8("S\xC3\xBC\xC3\x9F"));
    // A name the device reports as empty is returned as empty; the fallback "?" is not put in its
    // place.
    EXPECT_EQ(rig.sync.portName(1, 6, "?"), "");
    EXPECT_EQ(rig.sync.valueMap(), comments);
}

TEST_F(Upload, AnImageTheDeviceFindsUnsoundIsResetThere) {
    // Chain 3 headed by an Input of port 5: the device's check answers 5.
    rig.document.MidiPipes::setPipe(9, engine::makeInputPipe(5));
    rig.document.MidiPipes::setHead(3, 9, false);
    EXPECT_FALSE(rig.sync.uploadPipeline(rig.document, rig.document, &result));
    EXPECT_EQ(result, int(engine::MidiPipeline::WRONG_MEMBER));
    EXPECT_EQ(rig.sync.status(), VelmoraSync::CONNECTED);
    // The upload ends by resetting the table, so the device isn't left running the image it has
    // just refused.
    EXPECT_EQ(log().back(), "RESET_TABLE 0");
    EXPECT_EQ(rig.device.head(3), 0);
}

struct UploadFault {
    const char* name;
    uint8_t command;
    int result;
};

void PrintTo(const UploadFault& c, std::ostream* os) { *os << c.name; }

class UploadFaults : public Upload, public ::testing::WithParamInterface<UploadFault> {};

TEST_P(UploadFaults, AFailedStepEndsDisconnectedWithItsCode) {
    // The device fails the given command with error 9. That number reaches errors, while result
    // tells which step of the upload was hit.
    rig.device.failCommand(GetParam().command, 9, 3);
    EXPECT_FALSE(rig.sync.uploadPipeline(rig.document, rig.document, &result));
    EXPECT_EQ(result, GetParam().result);
    // After the executor's disconnect the status is not brought back.
    EXPECT_EQ(rig.statuses, (std::vector<Status>{VelmoraSync::SYNCHRONIZING, VelmoraSync::DISCONNECTED}));
    EXPECT_EQ(rig.errors, (std::vector<int>{9}));
}

// Each command fails the first time the upload uses it. That is why a failing SET_PIPE gives the
// code for the first record: record 0 is sent before any other.
const UploadFault uploadFaults[] = {
    {"Bracket", CMD_SET_VALUE, VelmoraSync::UL_BRACKET_FAILED},
    {"RecordZero", CMD_SET_PIPE, VelmoraSync::UL_FIRST_RECORD_FAILED},
    {"ChainHead", CMD_SET_CHAIN_HEAD, VelmoraSync::UL_HEAD_FAILED},
    {"MappingHead", CMD_SET_MAPPING_HEAD, VelmoraSync::UL_MAPPING_HEAD_FAILED},
    {"MappingNode", CMD_SET_MAPPING_NODE, VelmoraSync::UL_MAPPING_NODE_FAILED},
};

INSTANTIATE_TEST_SUITE_P(Steps, UploadFaults, ::testing::ValuesIn(uploadFaults),
                         [](const ::testing::TestParamInfo<UploadFault>& i) { return std::string(i.param.name); });

TEST_F(Upload, RecordsFollowTheirChainsAndSkipWhatNoSourceStarts) {
    ASSERT_TRUE(rig.sync.uploadPipeline(rig.document, rig.document, &result));
    std::vector<std::string> pipes;
    // Keeps the text up to the second space, so the values that follow the index drop out. An
    // entry without a second space is kept whole, because find then returns npos.
    for (const auto& r : log()) {
        // The command and its first argument.
        const std::string firstTwo = r.substr(0, r.find(' ', r.find(' ') + 1));
        if (r.rfind("SET_PIPE ", 0) == 0 || r.rfind("SET_CHAIN_HEAD ", 0) == 0) pipes.push_back(firstTwo);
    }
    // Record 0, then per chain its head and the records of its source pipelines;
    // the delay stands in the portless chain but is written once, in its pipeline.
    const std::vector<std::string> expected = {
        "SET_PIPE 0",        "SET_CHAIN_HEAD 0",  "SET_CHAIN_HEAD 1",  "SET_CHAIN_HEAD 2",  "SET_PIPE 1",
        "SET_PIPE 2",        "SET_PIPE 3",        "SET_PIPE 4",        "SET_CHAIN_HEAD 3",  "SET_CHAIN_HEAD 4",
        "SET_CHAIN_HEAD 5",  "SET_CHAIN_HEAD 6",  "SET_CHAIN_HEAD 7",  "SET_CHAIN_HEAD 8",  "SET_CHAIN_HEAD 9",
        "SET_CHAIN_HEAD 10", "SET_CHAIN_HEAD 11", "SET_CHAIN_HEAD 12", "SET_CHAIN_HEAD 13", "SET_CHAIN_HEAD 14",
        "SET_CHAIN_HEAD 15", "SET_CHAIN_HEAD 16", "SET_PIPE 5",        "SET_PIPE 6"};
    EXPECT_EQ(pipes, expected);
    EXPECT_EQ(rig.device.requestCount(CMD_SET_MAPPING_NODE), 3);
    // Each of the 128 buckets gets its head, empty ones too, so old mappings can't stay reachable.
    // Nodes are sent just for the three mappings that exist.
    EXPECT_EQ(rig.device.requestCount(CMD_SET_MAPPING_HEAD), 128);
}

// ---- Presets

TEST_F(Transfers, StoreAndLoad) {
    fillSmallPreset(rig.device, 4);
    const ImageSnapshot four(rig.device);
    connect();
    ASSERT_TRUE(rig.sync.savePreset(6, false));
    EXPECT_EQ(log(), (std::vector<std::string>{"RUN_ACTION 0 6"}));
    // Bit n of the mask stands for slot n, so one preset in slot 6 gives 64.
    EXPECT_EQ(rig.sync.presetMask(), 1u << 6);
    EXPECT_EQ(rig.sync.setting47(), 6);
    EXPECT_TRUE(rig.device.hasPreset(6));

    // Moves the device off the stored content, so the download below can match just because
    // loadPreset brought it back.
    rig.device.switchPreset(0);
    ASSERT_TRUE(rig.sync.loadPreset(6));
    auto image = download();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(four.matches(*image));
    EXPECT_EQ(rig.sync.portName(0, 4, "?"), "In 4");

    // With true as the second argument the slot is emptied, and its bit leaves the mask.
    ASSERT_TRUE(rig.sync.savePreset(6, true));
    EXPECT_EQ(rig.sync.presetMask(), 0u);
    rig.device.clearReceived();
    // Slot numbers start at 0, so PRESET_COUNT is the first invalid one. It is refused without a
    // request and without losing the synchronised state.
    EXPECT_FALSE(rig.sync.savePreset(SimDevice::PRESET_COUNT, false));
    EXPECT_FALSE(rig.sync.loadPreset(SimDevice::PRESET_COUNT));
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
}

// ---- Whole memory

TEST(DeviceMemory, MemoryVersionsByFirmware) {
    // The rows lie on both sides of the steps: 1.16.0 gives 276 but 1.15.9 still 275, and 1.14.1
    // gives 274 but 1.14.0 gives 273. Versions below the lowest known one give 0.
    const struct {
        uint8_t major, minor, patch;
        uint32_t code;
    } cases[] = {
        {2, 0, 0, 276},  {1, 16, 4, 276},  {1, 16, 0, 276},  {1, 15, 9, 275},  {1, 14, 4, 275},
        {1, 14, 3, 274}, {1, 14, 1, 274},  {1, 14, 0, 273},  {1, 13, 7, 264},  {1, 12, 1, 264},
        {1, 12, 0, 263}, {1, 11, 12, 263}, {1, 11, 11, 263}, {1, 11, 10, 262}, {1, 11, 5, 262},
        {1, 11, 4, 261}, {1, 10, 2, 261},  {1, 10, 1, 0},    {0, 9, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(memoryVersionFor(version_info_t::of(c.major, c.minor, c.patch)), c.code)
            << int(c.major) << "." << int(c.minor) << "." << int(c.patch);
}

TEST(DeviceMemory, PresetWriteOrderStoresTheLastStoredSlotLast) {
    // Five slots with 3 stored last: the others rise from 1, slot 0 follows them and 3 ends the
    // row. The order matters because each store makes its slot the last stored one.
    EXPECT_EQ(presetWriteOrder(5, 3), (std::vector<uint8_t>{1, 2, 4, 0, 3}));
    EXPECT_EQ(presetWriteOrder(5, 0), (std::vector<uint8_t>{1, 2, 3, 4, 0}));
    // 9 is no slot of a device with four, so no slot is held back and 0 closes the row.
    EXPECT_EQ(presetWriteOrder(4, 9), (std::vector<uint8_t>{1, 2, 3, 0}));
    EXPECT_EQ(presetWriteOrder(1, 0), (std::vector<uint8_t>{0}));
    EXPECT_TRUE(presetWriteOrder(0, 0).empty());
}

// A device with presets in slots 0, 2 and 5, tunings, settings and names.
void fillDevice(SimDevice& d) {
    // The content number is the slot plus one, so slot 2 holds "Preset 3" and slot 5 names its
    // port 6.
    for (uint8_t slot : {0, 2, 5}) {
        d.switchPreset(slot);
        fillSmallPreset(d, slot + 1);
        d.storePreset(slot);
    }
    d.switchPreset(2);
    // The loop stored slot 5 last. Naming slot 2 instead makes the order of a later restore differ
    // from a plain ascending one.
    d.setValue(SimDevice::VALUE_LAST_STORED_PRESET, 2);
    d.setTuning(0, {"Just", {0.0f, 111.75f, -20.5f}});
    // The name is exactly 16 bytes long, so it would show a last character being cut off.
    d.setTuning(3, {"Sixteen bytes!!!", {100.0f, 200.0f}});
    d.setName("Stage left");
    // Every third name, starting with 0, is empty, so the round trip covers missing names as well.
    for (int i = 0; i < 32; ++i) d.setDefaultPortName(i, i % 3 ? "Default " + std::to_string(i) : "");
    d.setValue(SimDevice::VALUE_BUTTON_ACTION, 2);
    d.setValue(SimDevice::VALUE_BUTTON_PORTS, 0x0A);
    d.setString(SimDevice::STRING_BUTTON_MESSAGE, std::vector<uint8_t>{0xB0, 7, 100});
    d.setValue(SimDevice::VALUE_INPUT_PORT_CHANNEL, 0x35);
    d.setValue(SimDevice::VALUE_SETTING_46, 9);
    d.setValue(SimDevice::VALUE_USB_IDS, 0x12345678);
}

// The size checks are ASSERTs because the loops after them index both sides with the count of a. A
// failure there ends this helper and leaves the remaining fields uncompared.
void expectSameMemory(const device_memory_t& a, const device_memory_t& b) {
    ASSERT_EQ(a.presets.size(), b.presets.size());
    for (size_t i = 0; i < a.presets.size(); ++i) {
        const preset_memory_t &p = a.presets[i], &q = b.presets[i];
        // Both slots must be empty or both filled. Without the ASSERT, q.pipes could be null where
        // it is dereferenced below.
        ASSERT_EQ(p.pipes == nullptr, q.pipes == nullptr) << i;
        if (p.pipes) {
            std::vector<pipe_t> records;
            std::vector<uint8_t> heads;
            for (unsigned r = 0; r < p.pipes->size(); ++r) records.push_back(*p.pipes->pipe(engine::pipe_id_t(r)));
            for (unsigned c = 0; c < engine::CHAIN_COUNT; ++c) heads.push_back(p.pipes->MidiPipes::head(c));
            EXPECT_TRUE(sameImage(*q.pipes, records, heads, *p.pipes)) << i;
        }
        EXPECT_EQ(p.description, q.description) << i;
        EXPECT_EQ(p.comments, q.comments) << i;
        for (int d = 0; d < 2; ++d)
            for (int k = 0; k < 16; ++k) EXPECT_EQ(p.portNames[d][k], q.portNames[d][k]) << i;
    }
    ASSERT_EQ(a.tunings.size(), b.tunings.size());
    for (size_t i = 0; i < a.tunings.size(); ++i) {
        EXPECT_EQ(a.tunings[i].name, b.tunings[i].name);
        EXPECT_EQ(a.tunings[i].values, b.tunings[i].values);
    }
    EXPECT_EQ(a.settings.buttonAction, b.settings.buttonAction);
    EXPECT_EQ(a.settings.buttonPorts, b.settings.buttonPorts);
    EXPECT_EQ(a.settings.buttonMessage, b.settings.buttonMessage);
    EXPECT_EQ(a.settings.port, b.settings.port);
    EXPECT_EQ(a.settings.channel, b.settings.channel);
    EXPECT_EQ(a.settings.setting46, b.settings.setting46);
    EXPECT_EQ(a.settings.setting47, b.settings.setting47);
    EXPECT_EQ(a.settings.usbVendorId, b.settings.usbVendorId);
    EXPECT_EQ(a.settings.usbProductId, b.settings.usbProductId);
    EXPECT_EQ(a.name, b.name);
    for (int d = 0; d < 2; ++d)
        for (int k = 0; k < 16; ++k) EXPECT_EQ(a.defaultPortNames[d][k], b.defaultPortNames[d][k]);
    EXPECT_EQ(a.memoryVersion, b.memoryVersion);
    EXPECT_EQ(a.valid, b.valid);
}

TEST(DeviceMemory, ReadThenWriteToAnotherDeviceGivesTheSameMemory) {
    SyncRig source;
    fillDevice(source.device);
    ASSERT_EQ(source.connect(), CONNECT_OK);
    const device_memory_t memory = source.sync.readMemory();
    ASSERT_EQ(memory.valid, 1u);
    EXPECT_EQ(memory.memoryVersion, 276u);
    ASSERT_EQ(memory.presets.size(), size_t(SimDevice::PRESET_COUNT));
    EXPECT_NE(memory.presets[2].pipes, nullptr);
    // An empty slot keeps its place in the vector with a null pipes pointer, so the index stays
    // the slot number.
    EXPECT_EQ(memory.presets[1].pipes, nullptr);
    EXPECT_EQ(memory.presets[2].description, QString::fromUtf8("Preset 3 \xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(memory.presets[5].portNames[1][6], "Out 6");
    EXPECT_EQ(memory.settings.setting47, 2);
    // The vendor id is the upper half of the 0x12345678 set in fillDevice.
    EXPECT_EQ(memory.settings.usbVendorId, 0x1234);
    EXPECT_EQ(memory.tunings.at(0).values, (std::vector<float>{0.0f, 111.75f, -20.5f}));
    EXPECT_EQ(memory.name, "Stage left");
    EXPECT_TRUE(source.errors.empty());

    SyncRig target("VL-2B3C4D5");
    ASSERT_EQ(target.connect(), CONNECT_OK);
    target.device.clearReceived();
    // Filled with a 1 beforehand to show that writeMemory empties both sets itself and doesn't
    // just add to them.
    std::set<uint8_t> failedPresets{1}, failedTunings{1};
    EXPECT_EQ(target.sync.writeMemory(failedPresets, failedTunings, memory), 0u);
    EXPECT_TRUE(failedPresets.empty());
    EXPECT_TRUE(failedTunings.empty());
    EXPECT_TRUE(target.errors.empty());
    // The slot stored last before the backup is stored last again.
    std::vector<std::string> stores;
    for (const auto& r : target.device.requestLog())
        if (r.rfind("RUN_ACTION 0 ", 0) == 0) stores.push_back(r.substr(13));
    // The order of presetWriteOrder for eight slots with 2 stored last. Slots without a preset are
    // in the row too. The 13 cut off above is the length of "RUN_ACTION 0 ".
    EXPECT_EQ(stores, (std::vector<std::string>{"1", "3", "4", "5", "6", "7", "0", "2"}));
    // The device's live pipeline is no longer the document's.
    EXPECT_EQ(target.sync.status(), VelmoraSync::CONNECTED);

    // Reads the target back over a new connection, so the comparison covers what the device holds
    // and not what the synchroniser remembers from writing.
    target.sync.disconnectPorts();
    ASSERT_EQ(target.connect(), CONNECT_OK);
    expectSameMemory(target.sync.readMemory(), memory);
}

TEST(DeviceMemory, AnImageWithFewerPresetsEmptiesTheRestAndRefusesWhatItCannotWrite) {
    SyncRig rig;
    fillDevice(rig.device);
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    device_memory_t memory = rig.sync.readMemory();
    // Slots 0 to 2 remain in the image. The device still has a preset in slot 5, which the write
    // has to remove.
    memory.presets.resize(3);
    memory.settings.setting47 = 0;
    // 104 bytes is one more than a button message may have, and the 128 values below are more than
    // a tuning can take. Both are refused before sending.
    memory.settings.buttonMessage.assign(104, 0xF7);
    memory.tunings[2].values.assign(128, 1.0f);

    std::set<uint8_t> failedPresets, failedTunings;
    // The result is a set of flags. One refused part doesn't stop the others: the presets are
    // written and the link stays up.
    EXPECT_EQ(rig.sync.writeMemory(failedPresets, failedTunings, memory),
              uint32_t(VelmoraSync::MEMORY_SETTINGS_FAILED | VelmoraSync::MEMORY_TUNING_FAILED));
    EXPECT_TRUE(failedPresets.empty());
    EXPECT_EQ(failedTunings, (std::set<uint8_t>{2}));
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(rig.sync.status(), VelmoraSync::CONNECTED);
    EXPECT_TRUE(rig.device.hasPreset(2));
    EXPECT_FALSE(rig.device.hasPreset(5));
    // Slots 0 and 2 give the mask 5; slot 1 was empty in the image as well.
    EXPECT_EQ(rig.sync.presetMask(), (1u << 0) | (1u << 2));
    // The refused message never reached the device.
    EXPECT_EQ(rig.device.string(SimDevice::STRING_BUTTON_MESSAGE), (std::vector<uint8_t>{0xB0, 7, 100}));

    // A default-constructed image has valid at 0 and is turned down as a whole. Without a link the
    // second flag is added to the first instead of replacing it.
    std::set<uint8_t> p, t;
    device_memory_t invalid;
    EXPECT_EQ(rig.sync.writeMemory(p, t, invalid), uint32_t(VelmoraSync::MEMORY_NOT_VALID));
    rig.sync.disconnectPorts();
    EXPECT_EQ(rig.sync.writeMemory(p, t, invalid),
              uint32_t(VelmoraSync::MEMORY_NOT_CONNECTED | VelmoraSync::MEMORY_NOT_VALID));
    EXPECT_EQ(rig.sync.readMemory().valid, 0u);
}

TEST(DeviceMemory, AReadThatLosesTheLinkIsNoBackup) {
    SyncRig rig;
    fillDevice(rig.device);
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    // The device falls silent at the first GET_VALUE_ARG request with a 4 in byte 7, which is
    // after the read has begun.
    rig.device.setRequestObserver([&rig](uint8_t command, const uint8_t* m, size_t) {
        if (command == CMD_GET_VALUE_ARG && m[7] == 4) rig.device.setMuted(true);
    });
    const device_memory_t memory = rig.sync.readMemory();
    EXPECT_EQ(memory.valid, 0u);
    // One timeout is reported, not one for each value still to be read, so the read gives up once
    // the link is gone.
    EXPECT_EQ(rig.errors, (std::vector<int>{SYNC_TIMEOUT}));
}

TEST(DeviceMemory, OlderProtocolsReportTheFactoryIdentity) {
    SyncRig rig;
    // With protocol 2 the image carries the two factory constants as its USB ids.
    rig.device.setValue(SimDevice::VALUE_PROTOCOL, 2);
    ASSERT_EQ(rig.connect(1), CONNECT_OK);
    const device_memory_t memory = rig.sync.readMemory();
    EXPECT_EQ(memory.settings.usbVendorId, FACTORY_USB_VENDOR_ID);
    EXPECT_EQ(memory.settings.usbProductId, FACTORY_USB_PRODUCT_ID);

    SyncRig older;
    older.device.setFirmwareVersion(1, 14, 0);
    ASSERT_EQ(older.connect(), CONNECT_OK);
    // The memory version follows from the firmware version, with 1.14.0 giving the 273 listed in
    // the table above.
    EXPECT_EQ(older.sync.readMemory().memoryVersion, 273u);
}

}  // namespace
