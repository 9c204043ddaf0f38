/*
 * Checks that edits made to the document reach the device as ordered transactions. Changes to the
 * pipes and to the mapping table collect in one queue, and when the outermost update bracket
 * closes they are sent between SET_VALUE 12 1 and SET_VALUE 12 0, after which GET_VALUE 8 must
 * read zero. beginChange() and endChange() wrap such edits on the device side: they set value 34,
 * fetch the device's own changes first and hold the monitor timer meanwhile. A failure or
 * disconnect empties the queue, so that nothing old reaches a later connection.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"
#include "tests/device/SyncRig.h"

using namespace DevCom;
using engine::pipe_t;

namespace {

// Requests of a monitor pass that finds nothing new. String 49 is asked for four times because an
// empty reply does not end the reading early.
const std::vector<std::string> monitorPass = {"GET_VALUE 27",  "GET_STRING 33", "GET_STRING 49",
                                              "GET_STRING 49", "GET_STRING 49", "GET_STRING 49"};
// What closing a bracket sends even with nothing queued. Operations go between the first two
// entries; the last reads the device's verdict on the result.
const std::vector<std::string> emptyTransaction = {"SET_VALUE 12 1", "SET_VALUE 12 0", "GET_VALUE 8"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The request names without their arguments.
std::vector<std::string> commands(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    // An entry without arguments has no space: find() then gives npos and substr() keeps the whole
    // string.
    for (const auto& r : log) out.push_back(r.substr(0, r.find(' ')));
    return out;
}

// Starts with document and device holding the same image, so a difference found later comes from
// the test's own edits.
class Mirror : public ::testing::Test {
protected:
    void SetUp() override {
        // The pipe is built on the device before connecting, so synchronize() brings it into the
        // document under the same id. Its transpose amount of 2 is what later tests expect when an
        // edit did not get through.
        transpose = rig.buildTransposeOnDevice(0, 2);
        ASSERT_EQ(rig.connect(), CONNECT_OK);
        rig.synchronize();
        rig.device.clearReceived();
        rig.statuses.clear();
    }
    std::vector<std::string> log() { return rig.device.requestLog(); }
    // The document is both containers at once. These two accessors choose one side, so that calls
    // both sides offer, such as clear(), are not ambiguous.
    engine::MidiPipes& image() { return rig.document; }
    engine::MidiMappings& table() { return rig.document; }
    // Compares the full capacity, unused records included, so a stray write to a free slot shows
    // up too.
    bool deviceMatchesDocument() {
        for (unsigned i = 0; i < SimDevice::PIPE_CAPACITY; ++i)
            if (rig.device.pipe(engine::pipe_id_t(i)) != *image().pipe(engine::pipe_id_t(i))) return false;
        for (unsigned c = 0; c < engine::CHAIN_COUNT; ++c)
            if (rig.device.head(c) != image().head(c)) return false;
        for (unsigned b = 0; b < engine::MAPPING_BUCKETS; ++b)
            if (rig.device.liveMappings().head(b) != table().head(b)) return false;
        for (uint16_t n = 0; n < SimDevice::MAPPING_CAPACITY; ++n) {
            engine::ParamMapping d, m;
            rig.device.liveMappings().mapping(n, d);
            table().mapping(n, m);
            // A mapping record is compared as its 8 raw bytes.
            if (!std::equal(d.bytes, d.bytes + 8, m.bytes)) return false;
        }
        return true;
    }

    SyncRig rig;
    engine::pipe_id_t transpose = 0;
};

TEST_F(Mirror, OneParameterEditInsideTheDevicesEditBracket) {
    EXPECT_EQ(rig.sync.beginChange(), 0);
    // Has to be read before endChange(), which starts the timer again.
    const bool monitorStoppedDuringEdit = !rig.sync.isMonitorTimerActive();
    image().beginUpdate();
    rig.builder.setParam(transpose, 1, -5);
    image().endUpdate();
    rig.sync.endChange();

    EXPECT_TRUE(monitorStoppedDuringEdit);
    EXPECT_TRUE(rig.sync.isMonitorTimerActive());
    // The monitor pass sits between opening the bracket and the edit, so device changes are known
    // before the document is touched. Parameters travel as unsigned 32-bit numbers: -5 becomes
    // 4294967296 - 5 = 4294967291.
    EXPECT_EQ(log(), concat({{"SET_VALUE 34 1"},
                             monitorPass,
                             {"SET_VALUE 12 1", "SET_PIPE_PARAM " + std::to_string(transpose) + " 1 4294967291",
                              "SET_VALUE 12 0", "GET_VALUE 8", "SET_VALUE 34 0"}}));
    EXPECT_EQ(engine::transposeGetSemitones(rig.device.pipe(transpose)), -5);
    EXPECT_TRUE(deviceMatchesDocument());
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_EDIT_BRACKET), 0u);
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_EDIT_IN_PROGRESS), 0u);
    EXPECT_TRUE(rig.errors.empty());
    // The document's own edit must not come back as a change made on the device.
    EXPECT_TRUE(rig.pipeChanges.empty());
}

TEST_F(Mirror, ConsecutiveChangesOfOnePipeAreMerged) {
    const pipe_t a = engine::makeTransposePipe(1), b = engine::makeTransposePipe(3), c = engine::makeTransposePipe(7);
    image().beginUpdate();
    image().setPipe(40, a);
    image().setPipe(40, b);
    image().setPipe(40, c);
    image().endUpdate();
    // Three writes to record 40 become one SET_PIPE carrying the last value, c.
    EXPECT_EQ(commands(log()), (std::vector<std::string>{"SET_VALUE", "SET_PIPE", "SET_VALUE", "GET_VALUE"}));
    EXPECT_EQ(rig.device.pipe(40), c);

    // Anything in between keeps the order of effects.
    rig.device.clearReceived();
    image().beginUpdate();
    image().setPipe(40, a);
    // The head change separates the two writes to record 40. Merging across it would move one of
    // them past the head change, so both are sent.
    image().setHead(16, 0);
    image().setPipe(40, b);
    image().endUpdate();
    const auto l = log();
    EXPECT_EQ(commands(l), (std::vector<std::string>{"SET_VALUE", "SET_PIPE", "SET_CHAIN_HEAD", "SET_PIPE", "SET_VALUE",
                                                     "GET_VALUE"}));
    EXPECT_EQ(l[2], "SET_CHAIN_HEAD 16 0");
    EXPECT_EQ(rig.device.pipe(40), b);
}

TEST_F(Mirror, BothContainersShareOneBracketAndOneQueue) {
    image().beginUpdate();
    // Node 0 means that no mapping was added, hence the fatal check before the id is used.
    const uint16_t node = table().addMapping(transpose, 7, 0, 0, 1, engine::MM_SCALE, engine::MK_MAP_CC, false);
    ASSERT_NE(node, 0);
    // The table's own bracket closed inside the image's: nothing sent yet.
    EXPECT_TRUE(log().empty());
    // Adds no request of its own: the log below holds only the new mapping's head and node between
    // the brackets.
    image().setOrder(1, 0);
    image().endUpdate();
    EXPECT_EQ(commands(log()), (std::vector<std::string>{"SET_VALUE", "SET_MAPPING_HEAD", "SET_MAPPING_NODE",
                                                         "SET_VALUE", "GET_VALUE"}));
    EXPECT_EQ(log()[1], "SET_MAPPING_HEAD 7 " + std::to_string(node));
    EXPECT_TRUE(deviceMatchesDocument());

    // A table change outside any image bracket is its own transaction.
    rig.device.clearReceived();
    table().clear();
    // Clearing takes a single RESET_TABLE instead of one request per bucket or node.
    EXPECT_EQ(log(), concat({{"SET_VALUE 12 1", "RESET_TABLE 1"}, {"SET_VALUE 12 0", "GET_VALUE 8"}}));
    EXPECT_TRUE(deviceMatchesDocument());
}

TEST_F(Mirror, StructuralEditsReachTheDevice) {
    image().beginUpdate();
    auto input = rig.builder.addInput(1);
    input.appendTranspose(12).appendOutput(5);
    image().endUpdate();
    EXPECT_TRUE(deviceMatchesDocument());
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_PIPELINE_ERROR), 0u);

    rig.device.clearReceived();
    engine::PipesBuilder::reset(rig.builder, &image());
    // Entry 0 opens the transaction, so the reset must be the first operation in it. at() throws
    // if the log is too short.
    EXPECT_EQ(commands(log()).at(1), "RESET_TABLE");
    EXPECT_TRUE(deviceMatchesDocument());
}

TEST_F(Mirror, AnEmptyBatchStillRunsTheTransaction) {
    image().beginUpdate();
    image().endUpdate();
    EXPECT_EQ(log(), emptyTransaction);
}

TEST_F(Mirror, AnEndWithoutItsBeginChangesNothing) {
    // Calls the listener directly, since no begin came before it. The depth must stay at 0 rather
    // than drop to -1, or the next begin and end would no longer meet at the outermost level; the
    // pair below confirms that they do.
    rig.sync.pipesListener()->onEndUpdate();
    EXPECT_EQ(rig.sync.synchronizer().depth(), 0);
    EXPECT_TRUE(log().empty());
    image().beginUpdate();
    image().endUpdate();
    EXPECT_EQ(log(), emptyTransaction);
}

TEST_F(Mirror, ABatchEndingWhileNotSynchronizedIsDropped) {
    // The link stays up, but the document no longer counts as a mirror of the device.
    rig.sync.setStatus(VelmoraSync::CONNECTED);
    rig.device.clearReceived();
    image().beginUpdate();
    image().setPipe(40, engine::makeTransposePipe(1));
    image().endUpdate();
    EXPECT_TRUE(log().empty());
    // The change is discarded rather than kept, or it would go out with a later batch.
    EXPECT_TRUE(rig.sync.synchronizer().queue().empty());
    EXPECT_EQ(rig.device.pipe(40), pipe_t{});
}

TEST_F(Mirror, AnInvalidDeviceImageIsReportedOnce) {
    // Answers any GET_VALUE with 5 and echoes the id from bytes 2 and 3, high byte first. For the
    // closing check these are 0 and 8, giving id 8.
    rig.device.answerCommand(CMD_GET_VALUE, [](IResponder& r, const std::vector<uint8_t>& req) {
        r.sendValue(uint16_t(req[2] << 8 | req[3]), 5);
        return true;
    });
    image().beginUpdate();
    image().endUpdate();
    EXPECT_EQ(rig.errors, (std::vector<int>{SYNC_CHECK_NONZERO}));
    EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
}

TEST_F(Mirror, AFailedOperationDisconnectsAndDropsTheRest) {
    // Three drops use up all three attempts at the first operation, while the setPipe() queued
    // behind it still waits.
    rig.link().faultReplyTo(CMD_SET_PIPE_PARAM, FrameFault::drop(), 3);
    image().beginUpdate();
    rig.builder.setParam(transpose, 1, 3);
    image().setPipe(40, engine::makeTransposePipe(1));
    image().endUpdate();
    // The executor reports the lost replies, the mirror its failed step.
    EXPECT_EQ(rig.errors, (std::vector<int>{SYNC_TIMEOUT, SYNC_PARAM_FAILED}));
    EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
    EXPECT_TRUE(rig.sync.synchronizer().queue().empty());
    const auto l = log();
    // The closing request is not sent either, because the link is already down when the step
    // fails.
    EXPECT_EQ(std::count(l.begin(), l.end(), "SET_VALUE 12 0"), 0);
    EXPECT_EQ(rig.device.pipe(40), pipe_t{});
}

// Operations queued before a disconnect must not reach a device synchronised later.
TEST_F(Mirror, TheQueueDoesNotOutliveTheConnection) {
    image().setPipe(40, engine::makeTransposePipe(1));  // outside any bracket: waits in the queue
    ASSERT_EQ(rig.sync.synchronizer().queue().size(), 1u);
    rig.sync.disconnectPorts();
    EXPECT_TRUE(rig.sync.synchronizer().queue().empty());

    // The device changes meanwhile; the editor reconnects and takes its image.
    rig.device.deviceSetPipe(40, engine::makeTransposePipe(9));
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.synchronize();
    rig.device.clearReceived();
    // An empty batch would flush any leftover. Had the old write survived, record 40 on the device
    // would go from 9 back to 1.
    image().beginUpdate();
    image().endUpdate();
    EXPECT_EQ(log(), emptyTransaction);
    EXPECT_EQ(rig.device.pipe(40), engine::makeTransposePipe(9));
}

TEST_F(Mirror, UnplugDuringAnEdit) {
    EXPECT_EQ(rig.sync.beginChange(), 0);
    // Unplugged only after beginChange() succeeded, so the first request to fail is the one
    // opening the transaction.
    rig.api.setPresent(rig.port, false);
    image().beginUpdate();
    rig.builder.setParam(transpose, 1, 3);
    image().endUpdate();
    rig.sync.endChange();

    // Opening the bracket fails and disconnects, which drops the queued
    // operation: the transaction is reported as failed.
    EXPECT_EQ(rig.errors, (std::vector<int>{SYNC_TIMEOUT, SYNC_TRANSACTION_FAILED}));
    EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
    EXPECT_FALSE(rig.sync.isMonitorTimerActive());
    EXPECT_FALSE(rig.sync.isPingTimerActive());
    // The document keeps the user's edit although the device still has the old amount.
    EXPECT_EQ(engine::transposeGetSemitones(*image().pipe(transpose)), 3);
    EXPECT_EQ(engine::transposeGetSemitones(rig.device.pipe(transpose)), 2);

    // Plugged back in: a fresh connection with nothing left over.
    rig.api.setPresent(rig.port, true);
    rig.device.clearReceived();
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    const auto l = log();
    // The prefix covers SET_PIPE_PARAM as well as SET_PIPE.
    EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& r) { return r.rfind("SET_PIPE", 0) == 0; }), 0);
}

TEST_F(Mirror, AnEditIsDroppedWhenTheDeviceSwitchedPresets) {
    rig.device.switchPreset(3);
    // The edit was meant for the preset shown before the switch, so editParam() leaves the
    // document at 2. The mask tolerates other flags in the result.
    EXPECT_EQ(rig.editParam(transpose, 1, 7) & ISync::CHANGE_PRESET_SWITCHED, ISync::CHANGE_PRESET_SWITCHED);
    EXPECT_EQ(rig.presetChanges, (std::vector<uint8_t>{3}));
    EXPECT_EQ(engine::transposeGetSemitones(*image().pipe(transpose)), 2);
    // The device-side bracket is still closed, with no transaction inside it.
    EXPECT_EQ(concat({{"SET_VALUE 34 1"}, monitorPass, {"SET_VALUE 34 0"}}), log());
}

TEST_F(Mirror, BracketCallsNeedAConnection) {
    rig.sync.disconnectPorts();
    rig.device.clearReceived();
    // The result is 0 here too, so it does not tell a missing connection from a device without
    // changes.
    EXPECT_EQ(rig.sync.beginChange(), 0);
    rig.sync.endChange();
    EXPECT_TRUE(log().empty());
    EXPECT_FALSE(rig.sync.isMonitorTimerActive());
}

}  // namespace
