#include <gtest/gtest.h>

#include "device/Frame.h"
#include "device/LinkClient.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeRegistry.h"
#include "tests/support/sim/SimCommAPI.h"
#include "tests/support/sim/SimDevice.h"

using namespace DevCom;

namespace {

class SimDeviceTest : public ::testing::Test {
protected:
    SimDeviceTest() : api(clock) {
        engine::registerPipeTypes();
        id = api.addDevice(device);
        EXPECT_TRUE(api.open(id));
        client = std::make_unique<LinkClient>(api, id);
    }
    bool ok(uint8_t seq) { return client->await(seq); }

    ManualClock clock;
    SimDevice device;
    SimCommAPI api;
    uint32_t id = 0;
    std::unique_ptr<LinkClient> client;
};

TEST_F(SimDeviceTest, ClosingTheEditBracketValidatesTheImage) {
    Responder& e = client->endpoint;
    ASSERT_TRUE(ok(e.requestSetValue(SimDevice::VALUE_EDIT_BRACKET, 1)));
    ASSERT_TRUE(ok(e.requestSetPipe(0, engine::makeTransposePipe(1))));
    // Nothing is checked while the bracket is open.
    ASSERT_TRUE(ok(e.requestGetValue(SimDevice::VALUE_PIPELINE_ERROR)));
    EXPECT_EQ(client->value.value, 0u);
    ASSERT_TRUE(ok(e.requestSetValue(SimDevice::VALUE_EDIT_BRACKET, 0)));
    ASSERT_TRUE(ok(e.requestGetValue(SimDevice::VALUE_PIPELINE_ERROR)));
    EXPECT_EQ(client->value.value, uint32_t(engine::MidiPipeline::FIRST_NOT_EMPTY));
    ASSERT_TRUE(ok(e.requestResetTable(0)));
    ASSERT_TRUE(ok(e.requestGetValue(SimDevice::VALUE_PIPELINE_ERROR)));
    EXPECT_EQ(client->value.value, 0u);
    // The editor's own writes are not reported back as device changes.
    ASSERT_TRUE(ok(e.requestSetPipe(7, engine::makeTransposePipe(1))));
    EXPECT_TRUE(device.changedRecords().empty());
    device.deviceSetPipe(9, engine::makeTransposePipe(2));
    EXPECT_EQ(device.changedRecords(), (std::vector<uint8_t>{0x00, 0x02}));
}

TEST_F(SimDeviceTest, PresetsAreStoredAndLoaded) {
    device.deviceSetPipe(5, engine::makeTransposePipe(3));
    Responder& e = client->endpoint;
    ASSERT_TRUE(ok(e.requestRunAction(0, 2)));
    ASSERT_TRUE(ok(e.requestGetValueArg(SimDevice::VALUE_PRESET_USED, 2)));
    EXPECT_EQ(client->value.value, 1u);
    ASSERT_TRUE(ok(e.requestGetValue(SimDevice::VALUE_PRESET_MASK)));
    EXPECT_EQ(client->value.value, 4u);
    device.switchPreset(1);
    EXPECT_EQ(device.pipe(5), engine::pipe_t{});
    ASSERT_TRUE(ok(e.requestRunAction(1, 2)));
    EXPECT_EQ(device.pipe(5), engine::makeTransposePipe(3));
    EXPECT_EQ(device.value(SimDevice::VALUE_CURRENT_PRESET), 2u);
    EXPECT_FALSE(ok(e.requestRunAction(1, SimDevice::PRESET_COUNT)));
}

TEST_F(SimDeviceTest, APacedLinkTakesTheTimeOfItsBytes) {
    SimLink& link = *api.link(id);
    link.setByteRate(1000);  // a byte a millisecond
    const int64_t start = clock.nowMs();
    const uint64_t in = link.bytesIn(), out = link.bytesOut();
    const uint8_t ping[] = {CMD_PING, 1};
    std::vector<uint8_t> frame;
    encodeFrame(ping, sizeof ping, frame);  // 6 bytes in, a 7-byte reply out
    link.hostWrite(frame.data(), frame.size());
    clock.set(start + 12);
    EXPECT_EQ(link.hostAvailable(), 0u);
    clock.set(start + 13);
    EXPECT_EQ(link.hostAvailable(), 7u);
    EXPECT_EQ(link.bytesIn() - in, 6u);
    EXPECT_EQ(link.bytesOut() - out, 7u);
}

// What piled up while a terminal's reader was held up comes in one write:
// each frame in it is taken once its own bytes have crossed, so a request
// ahead of a resync burst is answered before the burst is through.
TEST_F(SimDeviceTest, FramesOfOneWriteCrossTheLineInTurn) {
    SimLink& link = *api.link(id);
    link.setByteRate(1000);  // a byte a millisecond
    const int64_t start = clock.nowMs();
    const uint8_t ping[] = {CMD_PING, 1};
    std::vector<uint8_t> bytes;
    encodeFrame(ping, sizeof ping, bytes);  // 6 bytes: in at 6 ms, the reply (7 bytes) out at 13
    bytes.insert(bytes.end(), 100, 0);      // a burst: 100 ms more
    encodeFrame(ping, sizeof ping, bytes);  // in at 112 ms, out at 119 (the line out is free by then)
    link.hostWrite(bytes.data(), bytes.size());
    clock.set(start + 13);
    EXPECT_EQ(link.hostAvailable(), 7u);
    clock.set(start + 118);
    EXPECT_EQ(link.hostAvailable(), 7u);
    clock.set(start + 119);
    EXPECT_EQ(link.hostAvailable(), 14u);
}

TEST_F(SimDeviceTest, AReplyFaultAimsAtOneCommand) {
    api.link(id)->faultReplyTo(CMD_GET_VALUE, FrameFault::drop());
    EXPECT_TRUE(ok(client->endpoint.requestPing()));
    EXPECT_FALSE(ok(client->endpoint.requestGetValue(1)));
    EXPECT_TRUE(client->recover());
    EXPECT_TRUE(ok(client->endpoint.requestGetValue(1)));
    // A muted device leaves an armed fault for a later reply untouched.
    api.link(id)->faultReplyTo(CMD_GET_VALUE, FrameFault::drop());
    device.setMuted(true);
    EXPECT_FALSE(ok(client->endpoint.requestGetValue(1)));
    device.setMuted(false);
    EXPECT_TRUE(client->recover());
    EXPECT_FALSE(ok(client->endpoint.requestGetValue(1)));
    EXPECT_TRUE(client->recover());
    EXPECT_TRUE(ok(client->endpoint.requestGetValue(1)));
}

TEST(SimDeviceDescribe, RequestsInWords) {
    const uint8_t setParam[] = {CMD_SET_PIPE_PARAM, 4, 9, 1, 0, 0, 1, 0};
    EXPECT_EQ(SimDevice::describe(setParam, sizeof setParam), "SET_PIPE_PARAM 9 1 256");
    const uint8_t readLong[] = {CMD_READ_LONG, 4, 0, 53, 0, 17};
    EXPECT_EQ(SimDevice::describe(readLong, sizeof readLong), "READ_LONG 53 17");
    const uint8_t reply[] = {0x82, 4};
    EXPECT_EQ(SimDevice::describe(reply, sizeof reply), "REPLY ACK");
    const uint8_t unknown[] = {40, 4};
    EXPECT_EQ(SimDevice::describe(unknown, sizeof unknown), "CMD_40");
}

}  // namespace
