/*
 * Checks how the pipe image edits its records: what it writes, what it marks dirty, and what its
 * listener is told and when. The fixture wires a small image to record and state arrays that it
 * owns, so a test can plant raw bytes before a call and read them back after it. The listener
 * looks at the image from inside its callbacks, so a log entry shows whether a notification came
 * before or after the write. The last tests run the order functions on bare arrays and walk intact
 * and damaged chains with the iterators.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/DefaultPipes.h"
#include "engine/MidiPipes.h"
#include "engine/PipeFields.h"

using namespace engine;

namespace {

// Logs every notification together with what the image held at that moment.
struct LoggingListener : MidiPipes::IListener {
    // Must point at the image before the first notification, because the callbacks dereference it
    // unchecked. The fixture sets it in SetUp.
    MidiPipes* image = nullptr;
    std::vector<std::string> log;

    void onPipeChanged(pipe_id_t id, pipe_t oldPipe, pipe_t newPipe) override {
        // The lookup gives null for an id outside the image, so it is tested before the record is
        // compared. "old" means the write has not happened yet.
        const bool stillOld = image->pipe(id) && *image->pipe(id) == oldPipe;
        log.push_back("pipe " + std::to_string(id) + (stillOld ? " old" : " new") +
                      (oldPipe == newPipe ? " same" : ""));
    }
    void onParamChanged(pipe_id_t id, int param, int value) override {
        // The bypass bit is read from the stored record, not from the arguments, so it shows
        // whether the processor has already run.
        log.push_back("param " + std::to_string(id) + " " + std::to_string(param) + "=" + std::to_string(value) +
                      " bypass " + std::to_string(pipeGetBypass(*image->pipe(id))));
    }
    void onHeadChanged(uint8_t head, pipe_id_t first) override {
        log.push_back("head " + std::to_string(head) + "=" + std::to_string(first) + " was " +
                      std::to_string(image->head(head)));
    }
    void onOrderChanged(pipe_id_t id, uint8_t order) override {
        log.push_back("order " + std::to_string(id) + "=" + std::to_string(order) + " was " +
                      std::to_string(sourceGetOrder(*image->pipe(id))));
    }
    void onReset() override { log.push_back("reset"); }
    // Records the updating flag as the listener sees it during the call, which pins the order of
    // flag change and notification.
    void onBeginUpdate() override { log.push_back(std::string("begin ") + (image->isUpdating() ? "open" : "closed")); }
    void onEndUpdate() override { log.push_back(std::string("end ") + (image->isUpdating() ? "open" : "closed")); }
};

class MidiPipesTest : public ::testing::Test {
protected:
    static constexpr uint16_t kCount = 32;
    pipe_t records[kCount] = {};
    PipeState states[kCount] = {};
    // Built from the two arrays above, so it has to stay declared after them: members are
    // initialised in declaration order.
    MidiPipes image{records, kCount, nullptr, states};
    LoggingListener listener;

    void SetUp() override {
        listener.image = &image;
        image.setListener(&listener);
    }

    // Source pipes on chain 16 (LFO sources) linked in id order, with the given orders.
    void makeSources(const std::vector<uint8_t>& orders) {
        // Id 0 stands for "no pipe", so ids start at 1 and prev == 0 marks the first source, which
        // becomes the chain head. The records are written directly and the head is set without
        // notification, so the listener log is still empty when a test begins its own calls.
        pipe_id_t prev = 0;
        for (size_t i = 0; i < orders.size(); ++i) {
            const pipe_id_t id = pipe_id_t(i + 1);
            records[id] = makeLFOSourcePipe();
            sourceSetOrder(records[id], orders[i]);
            if (prev)
                records[prev].bytes[2] = id;
            else
                image.setHead(PORTLESS_CHAIN, id, false);
            prev = id;
        }
    }
    std::vector<uint8_t> orders(size_t n) const {
        std::vector<uint8_t> out;
        // Reads the raw order byte in id order, not in chain or play order, so position i of the
        // result belongs to id i + 1.
        for (size_t i = 1; i <= n; ++i) out.push_back(records[i].bytes[1]);
        return out;
    }
};

TEST_F(MidiPipesTest, SetPipeNotifiesBeforeWritingAndKeepsStateOnBypass) {
    records[3] = makeTransposePipe(2);
    // A marker in the runtime state. It has to survive the bypass change below and be wiped when
    // the pipe becomes a different type.
    states[3].bytes[0] = 0xAA;

    pipe_t bypassed = records[3];
    pipeSetBypass(bypassed, true);
    image.setPipe(3, bypassed);
    EXPECT_EQ(records[3], bypassed);
    EXPECT_EQ(states[3].bytes[0], 0xAA);
    EXPECT_TRUE(image.isDirty(3));

    image.setPipe(3, makeDelayPipe());
    EXPECT_EQ(states[3].bytes[0], 0);

    image.setPipe(kCount, makeDelayPipe());  // outside the image
    // Two entries for three calls: the write outside the image is dropped before the listener
    // hears of it.
    ASSERT_EQ(listener.log.size(), 2u);
    EXPECT_EQ(listener.log[0], "pipe 3 old");
    EXPECT_EQ(listener.log[1], "pipe 3 old");
}

TEST_F(MidiPipesTest, SetPipeParamNotifiesThenRunsTheProcessor) {
    records[4] = makeOutputPipe(1);
    // Parameter 0 of this pipe is its bypass flag. The log entry still reads bypass 0, so the
    // listener was called before the processor changed the record.
    image.setParam(4, 0, 1, nullptr, nullptr);
    EXPECT_TRUE(pipeGetBypass(records[4]));
    EXPECT_TRUE(image.isDirty(4));
    ASSERT_EQ(listener.log.size(), 1u);
    EXPECT_EQ(listener.log[0], "param 4 0=1 bypass 0");

    // A type without a processor is reported but neither changed nor marked.
    records[5].type = 0x3F;
    image.setParam(5, 0, 1, nullptr, nullptr);
    EXPECT_EQ(records[5].type, 0x3F);
    EXPECT_FALSE(image.isDirty(5));
    EXPECT_EQ(listener.log.size(), 2u);

    image.setParam(kCount, 0, 1, nullptr, nullptr);
    EXPECT_EQ(listener.log.size(), 2u);
}

TEST_F(MidiPipesTest, SetPipeParamWorksOnACopyTheCallerCommits) {
    records[6] = makeInputPipe(2);
    pipe_t copy = records[6];
    // The context points at a local copy, so the processor edits that copy. The stored record
    // keeps port 2 while the copy gets 9, and writing the copy back is left to the caller.
    PipeContext ctx;
    ctx.image = &image;
    ctx.pipe = &copy;
    ctx.id = 6;
    image.setPipeParam(ctx, 1, 9);
    EXPECT_EQ(inputGetPort(copy), 9);
    EXPECT_EQ(inputGetPort(records[6]), 2);
}

TEST_F(MidiPipesTest, OutOfRangeIdsAndHeadsAreIgnored) {
    // Four records make ids 1 to 3 usable. Id 0 has a record but is not contained, since 0 means
    // "none" in links and heads.
    MidiPipes small(records, 4, nullptr, nullptr);
    EXPECT_EQ(small.pipe(3), &records[3]);
    EXPECT_EQ(small.pipe(4), nullptr);
    EXPECT_EQ(small.pipe(255), nullptr);
    EXPECT_EQ(small.pipeState(1), nullptr);
    EXPECT_FALSE(small.contains(0));
    EXPECT_TRUE(small.contains(3));
    EXPECT_FALSE(small.contains(4));

    image.setHead(5, 7);
    EXPECT_EQ(image.head(5), 7);
    // Heads run from 0 to 16, so 17 is ignored on writing and reads as 0.
    image.setHead(17, 9);
    EXPECT_EQ(image.head(17), 0);
    ASSERT_EQ(listener.log.size(), 1u);
    EXPECT_EQ(listener.log[0], "head 5=7 was 0");
    // Passing false still writes the head but skips the notification, so the log stays at one
    // entry.
    image.setHead(5, 8, false);
    EXPECT_EQ(image.head(5), 8);
    EXPECT_EQ(listener.log.size(), 1u);
}

// The count starts at one for record zero, even with no storage attached, and grows by one per
// non-empty record: two sustain pipes give 3.
TEST_F(MidiPipesTest, UsedCountCountsRecordZero) {
    MidiPipes one(records, 1, nullptr, nullptr);
    EXPECT_EQ(one.usedCount(), 1);
    MidiPipes none;
    EXPECT_EQ(none.usedCount(), 1);
    EXPECT_EQ(none.pipe(0), nullptr);
    records[2] = makeSustainPipe();
    records[7] = makeSustainPipe();
    EXPECT_EQ(image.usedCount(), 3);
}

TEST_F(MidiPipesTest, ClearZeroesEverythingThenReports) {
    records[1] = makeInputPipe(0);
    states[1].bytes[5] = 1;
    image.setHead(0, 1, false);
    image.markDirty(1);
    image.clear();
    EXPECT_TRUE(isEmptyPipe(records[1]));
    EXPECT_EQ(states[1].bytes[5], 0);
    EXPECT_EQ(image.head(0), 0);
    EXPECT_FALSE(image.isDirty(1));
    EXPECT_EQ(listener.log.back(), "reset");

    // Without a state array.
    MidiPipes stateless(records, kCount, nullptr, nullptr);
    stateless.setListener(&listener);
    records[2] = makeSustainPipe();
    stateless.clear();
    EXPECT_TRUE(isEmptyPipe(records[2]));
    EXPECT_EQ(listener.log.back(), "reset");
}

// The flag is already set when the begin callback runs and already cleared when the end callback
// runs, so a listener may refresh itself from the end callback without seeing an open update.
TEST_F(MidiPipesTest, UpdateBracketSetsTheFlagAroundTheCalls) {
    image.beginUpdate();
    EXPECT_TRUE(image.isUpdating());
    image.endUpdate();
    EXPECT_FALSE(image.isUpdating());
    EXPECT_EQ(listener.log, (std::vector<std::string>{"begin open", "end closed"}));
}

TEST_F(MidiPipesTest, AttachKeepsListenerAndDirtyMap) {
    image.markDirty(9);
    // One entry per chain, 17 in all: chain 2 starts at pipe 3 and chain 16 at pipe 4.
    const uint8_t heads[17] = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};
    image.attach(records, 10, heads, nullptr);
    EXPECT_EQ(image.size(), 10);
    EXPECT_EQ(image.head(2), 3);
    EXPECT_EQ(image.head(16), 4);
    EXPECT_TRUE(image.isDirty(9));
    EXPECT_EQ(image.listener(), &listener);
    EXPECT_EQ(image.pipeState(1), nullptr);
}

TEST_F(MidiPipesTest, SetOrderShiftsThePipelinesInBetween) {
    makeSources({0, 1, 2, 3});  // A B C D
    // Moving down from 3 to 1 pushes the orders in between up by one: B goes 1 to 2 and C goes 2
    // to 3.
    image.setOrder(4, 1);       // D to 1
    EXPECT_EQ(orders(4), (std::vector<uint8_t>{0, 2, 3, 1}));
    // Moving up from 0 to 2 pulls the orders in between down: D goes 1 to 0 and B goes 2 to 1,
    // while C at 3 is outside the span.
    image.setOrder(1, 2);  // A (0) to 2
    EXPECT_EQ(orders(4), (std::vector<uint8_t>{2, 1, 3, 0}));
    // Just the moved pipe is reported. The shifted ones are marked dirty without a notification,
    // so a listener has to work out their new orders itself.
    EXPECT_EQ(listener.log, (std::vector<std::string>{"order 4=1 was 3", "order 1=2 was 0"}));
    for (pipe_id_t id = 1; id <= 4; ++id) EXPECT_TRUE(image.isDirty(id)) << int(id);
}

TEST_F(MidiPipesTest, SetOrderToAFreeOrderKeepsOrdersUnique) {
    makeSources({0, 2, 3});  // A C D, a gap at 1
    // Nobody holds order 1, so A takes it and nobody shifts. C is never touched, which is why it
    // stays clean at the end.
    image.setOrder(1, 1);
    EXPECT_EQ(orders(3), (std::vector<uint8_t>{1, 2, 3}));
    image.setOrder(3, 7);
    EXPECT_EQ(orders(3), (std::vector<uint8_t>{1, 2, 7}));
    EXPECT_FALSE(image.isDirty(2));
}

TEST_F(MidiPipesTest, SetOrderIgnoresModifiersAndUnchangedOrders) {
    makeSources({0, 1});
    records[5] = makeTransposePipe(1);
    // A modifier does not use byte 1 as an order, so the call must leave that byte alone.
    image.setOrder(5, 1);
    image.setOrder(2, 1);
    image.setOrder(0, 1);
    image.setOrder(kCount, 1);
    EXPECT_EQ(orders(2), (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(records[5].bytes[1], 0);
    EXPECT_TRUE(listener.log.empty());
}

// Whatever the gaps, orders stay unique among the sources of every chain.
TEST_F(MidiPipesTest, RandomOrderMovesNeverDuplicateOrders) {
    // A fixed seed keeps a failing round and move reproducible.
    std::mt19937 rng(12345);
    for (int round = 0; round < 50; ++round) {
        image.clear();
        const size_t n = 2 + rng() % 12;
        std::set<uint8_t> used;
        std::vector<uint8_t> start;
        // Draws until n different orders are found. This ends because n is at most 13 and there
        // are 24 values to draw from.
        while (start.size() < n) {
            const uint8_t o = uint8_t(rng() % 24);
            if (used.insert(o).second) start.push_back(o);
        }
        makeSources(start);
        // One of them an Input on chain 3, to walk more than one chain.
        records[n + 1] = makeInputPipe(3);
        // Far above the drawn orders, so the start is free of duplicates. Uniqueness is then
        // checked across both chains together.
        sourceSetOrder(records[n + 1], 200);
        image.setHead(3, pipe_id_t(n + 1), false);
        for (int move = 0; move < 40; ++move) {
            const pipe_id_t id = pipe_id_t(1 + rng() % (n + 1));
            // Targets run from 0 to 25, so moves hit taken orders, gaps and places past the end.
            image.setOrder(id, uint8_t(rng() % 26));
            std::set<uint8_t> seen;
            for (pipe_id_t i = 1; i <= n + 1; ++i)
                ASSERT_TRUE(seen.insert(records[i].bytes[1]).second) << "round " << round << " move " << move;
        }
    }
}

TEST(SourceOrder, RunsOnBareStorageWithoutAListener) {
    pipe_t records[4] = {};
    uint8_t heads[17] = {};
    for (pipe_id_t id = 1; id <= 3; ++id) {
        records[id] = makeInputPipe(0);
        sourceSetOrder(records[id], uint8_t(id - 1));
        records[id].bytes[2] = id < 3 ? pipe_id_t(id + 1) : 0;
    }
    heads[0] = 1;
    uint32_t dirty[8] = {};
    EXPECT_TRUE(isOrderChange(records, 4, 3, 0));
    EXPECT_TRUE(applySourceOrder(records, 4, heads, 3, 0, dirty));
    EXPECT_EQ(records[1].bytes[1], 1);
    EXPECT_EQ(records[2].bytes[1], 2);
    EXPECT_EQ(records[3].bytes[1], 0);
    // One bit per id: ids 1, 2 and 3 give 2 + 4 + 8 = 0x0E. The shifted pipes are marked as well
    // as the moved one.
    EXPECT_EQ(dirty[0], 0x0Eu);
    // Pipe 3 already has order 0, so nothing changes and the answer is false. Id 4 below lies
    // outside the four records.
    EXPECT_FALSE(applySourceOrder(records, 4, heads, 3, 0, dirty));
    EXPECT_FALSE(applySourceOrder(records, 4, heads, 4, 1, dirty));
}

TEST_F(MidiPipesTest, IteratorsWalkChainsAndPipelines) {
    // Chain 16: LFO source 1 -> delay 2 (timed) -> transpose 3 keeps no link, so the chain ends at 2.
    records[1] = makeLFOSourcePipe();
    records[1].bytes[2] = 2;
    records[2] = makeDelayPipe();
    records[2].bytes[2] = 3;
    records[3] = makeTransposePipe(1);
    image.setHead(16, 1, false);
    // Pipeline of 1: 1 -> 4 -> 5.
    records[1].next = 4;
    records[4] = makeTransposePipe(1);
    records[4].next = 5;
    records[5] = makeOutputPipe(0);

    // Each entry is chain * 100 + id, so 1602 is pipe 2 on chain 16. Chains with head 0 add
    // nothing.
    std::vector<int> chain;
    for (auto it = image.beginHeads(); it != image.endHeads(); ++it)
        for (auto p = it.pipelines(); p != image.pipelinesEnd(); ++p) chain.push_back(it.index() * 100 + *p);
    EXPECT_EQ(chain, (std::vector<int>{1601, 1602}));

    std::vector<int> pipeline;
    for (auto p = image.pipesFrom(1); p != image.pipesEnd(); ++p) pipeline.push_back(*p);
    EXPECT_EQ(pipeline, (std::vector<int>{1, 4, 5}));

    EXPECT_TRUE(image.pipelinesFrom(3).atEnd());  // keeps no link
}

TEST_F(MidiPipesTest, IteratorsStopOnDamagedImages) {
    // A link cycle and a next cycle.
    records[1] = makeLFOSourcePipe();
    records[1].bytes[2] = 2;
    records[2] = makeLFOSourcePipe();
    records[2].bytes[2] = 1;
    records[1].next = 2;
    records[2].next = 1;
    image.setHead(16, 1, false);
    int steps = 0;
    // The limit of 1000 turns an endless walk into a failed check instead of a hang. The iterator
    // itself has to stop within as many steps as there are records.
    for (auto p = image.pipelinesFrom(1); p != image.pipelinesEnd() && steps < 1000; ++p) ++steps;
    EXPECT_LE(steps, int(kCount));
    steps = 0;
    for (auto p = image.pipesFrom(1); p != image.pipesEnd() && steps < 1000; ++p) ++steps;
    EXPECT_LE(steps, int(kCount));

    // Links and nexts beyond the image end the walk.
    records[2].bytes[2] = 200;
    records[2].next = 200;
    std::vector<int> seen;
    for (auto p = image.pipelinesFrom(1); p != image.pipelinesEnd(); ++p) seen.push_back(*p);
    // Pipe 1 still links to 2, and the link from 2 to 200 is past the 32 records, so the walk ends
    // after two.
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    seen.clear();
    for (auto p = image.pipesFrom(2); p != image.pipesEnd(); ++p) seen.push_back(*p);
    EXPECT_EQ(seen, (std::vector<int>{2}));
}

}  // namespace
