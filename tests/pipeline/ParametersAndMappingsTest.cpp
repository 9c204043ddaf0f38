// Parameter changes inside the device's edit bracket, previews without undo,
// and mapping operations whose undo finds its mapping wherever it now lives.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "PipelineTestSupport.h"

using namespace pipelinetest;
using namespace engine;

namespace {

// Puts the image's batches into the same log as the device calls.
struct BatchLog : MidiPipes::IListener {
    // Not owned. The list must outlive the listener, which appends to it on each callback.
    QStringList* log;
    explicit BatchLog(QStringList* l) : log(l) {}
    void onPipeChanged(pipe_id_t, pipe_t, pipe_t) override { *log << "pipe"; }
    void onParamChanged(pipe_id_t, int param, int value) override {
        *log << QString("param %1=%2").arg(param).arg(value);
    }
    void onHeadChanged(uint8_t, pipe_id_t) override { *log << "head"; }
    void onOrderChanged(pipe_id_t, uint8_t) override { *log << "order"; }
    void onReset() override {}
    void onBeginUpdate() override { *log << "begin"; }
    void onEndUpdate() override { *log << "end"; }
};

}  // namespace

TEST(Parameters, AChangeRunsInsideTheDeviceBracket) {
    Doc d;
    const pipe_id_t in = d.pipeline({rec::input(0), rec::transpose(1), rec::output(1)});
    const pipe_id_t tr = d->pipes().pipe(in)->next;
    // Sharing the synchroniser's own list is what makes the order testable: two separate logs
    // could not show that the image's batch lies inside the device bracket.
    BatchLog log(&d.sync.calls);
    d->setPipesListener(&log);
    ASSERT_TRUE(d->setPipeParameter(tr, *d->pipes().pipe(tr), 1, 9));
    EXPECT_EQ(d.sync.calls, (QStringList{"beginChange", "begin", "param 1=9", "end", "endChange"}));
    EXPECT_EQ(transposeGetSemitones(*d->pipes().pipe(tr)), 9);
    d.sync.calls.clear();
    // Other edits reach the device through the listeners alone.
    d->removePipe(d->cell(0, 1));
    EXPECT_EQ(d.sync.count("beginChange"), 0);
    // The log is declared after the document and so is destroyed before it. Detaching it here
    // keeps the document from holding a pointer to a dead listener.
    d->setPipesListener(nullptr);
}

TEST(Parameters, APresetSwitchOnTheDeviceDropsTheChange) {
    Doc d;
    const pipe_id_t in = d.pipeline({rec::input(0), rec::transpose(1)});
    const pipe_id_t tr = d->pipes().pipe(in)->next;
    // Both bits are set here, and the second part of the test sets the device edits bit alone.
    // Together they show that the preset switch is what stops the change.
    d.sync.changeBits = ISync::CHANGE_PRESET_SWITCHED | ISync::CHANGE_DEVICE_EDITS;
    const Snapshot before = snapshot(*d);
    EXPECT_FALSE(d->setPipeParameter(tr, *d->pipes().pipe(tr), 1, 9));
    // The bracket is closed even though the change is dropped; otherwise the device would be left
    // inside an open edit.
    EXPECT_EQ(d.sync.calls, (QStringList{"beginChange", "endChange"}));
    EXPECT_EQ(d.stack.count(), 0);
    EXPECT_EQ(snapshot(*d), before);
    // Device edits delivered first do not stop the change.
    d.sync.changeBits = ISync::CHANGE_DEVICE_EDITS;
    EXPECT_TRUE(d->setPipeParameter(tr, *d->pipes().pipe(tr), 1, 9));
}

TEST(Parameters, APreviewIsNeitherAnUndoStepNorAnEdit) {
    Doc d;
    const pipe_id_t in = d.pipeline({rec::input(0), rec::transpose(1)});
    const pipe_id_t tr = d->pipes().pipe(in)->next;
    const pipe_t start = *d->pipes().pipe(tr);
    QSignalSpy changed(d.model.get(), &PipelineModel::dataChanged);
    ASSERT_TRUE(d->setPipeParameters(tr, start, {{1, 5}}, true));
    // Each preview is computed from the same starting record, not from the one before it. The last
    // one wins, so the record now reads 6.
    ASSERT_TRUE(d->setPipeParameters(tr, start, {{1, 6}}, true));
    EXPECT_EQ(d.stack.count(), 0);
    EXPECT_TRUE(d.sync.calls.isEmpty());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(transposeGetSemitones(*d->pipes().pipe(tr)), 6);
    // The commit starts from the record before the previews; undo returns to it.
    const size_t version = d->version();
    // Passing the current record instead would make undo return to the previewed 6 and not to the
    // original value.
    ASSERT_TRUE(d->setPipeParameter(tr, start, 1, 7));
    EXPECT_NE(d->version(), version);
    d.stack.undo();
    EXPECT_TRUE(*d->pipes().pipe(tr) == start);
    // Undo brings back the earlier version number and does not count on to a new one, so a
    // document undone to this point compares as unchanged.
    EXPECT_EQ(d->version(), version);
}

TEST(Parameters, AnInputPortChangeMovesItsPipelineToTheNewChain) {
    Doc d;
    const pipe_id_t in = d.pipeline({rec::input(2), rec::output(1)});
    d.pipeline({rec::input(5)});
    ASSERT_TRUE(d->setPipeParameter(in, *d->pipes().pipe(in), 1, 5));
    // Chain 5 already had an input. The moved one becomes its head, in front of the other, while
    // chain 2 is left empty with head 0.
    EXPECT_EQ(d->pipes().head(5), in);
    EXPECT_EQ(d->pipes().head(2), 0);
    EXPECT_EQ(d->table().rows()[0].chainHead, 5);
    EXPECT_EQ(d->table().pipeIdAt(0, 0), in) << "its row stays where its order puts it";
    d.stack.undo();
    EXPECT_EQ(d->pipes().head(2), in);
    EXPECT_EQ(d->table().rows()[0].chainHead, 2);
}

TEST(Mappings, AddingTheSameMappingTwiceGivesOneNode) {
    Doc d;
    const pipe_id_t in = d.pipeline({rec::input(0), rec::transpose(1)});
    const pipe_id_t tr = d->pipes().pipe(in)->next;
    const ParamMapping m = ccMapping(1, 4);
    QSignalSpy latest(d.model.get(), &PipelineModel::latestMapping);
    const uint16_t node = d->addMapping(tr, 12, m.word0(), m.word1());
    ASSERT_NE(node, 0);
    EXPECT_EQ(latest.count(), 1);
    // The repeated mapping is refused with 0, the same value as for a pipe in no row. The refusal
    // leaves no undo step and no second node.
    EXPECT_EQ(d->addMapping(tr, 12, m.word0(), m.word1()), 0);
    EXPECT_EQ(d.stack.count(), 1);
    EXPECT_EQ(d->mappings().count(), 1);
    ParamMapping stored;
    ASSERT_TRUE(d->findMapping(node, stored));
    EXPECT_EQ(stored.pipeId(), tr) << "byte 1 names the pipe";
    EXPECT_EQ(d->data(d->cell(0, 1), PipelineModel::PipeStateRole).toInt() & PipelineModel::StateMapped,
              PipelineModel::StateMapped);
    EXPECT_EQ(d->addMapping(99, 12, m.word0(), m.word1()), 0) << "a pipe in no row";
}

TEST(Mappings, AFullTableRefusesBeforeAnyStep) {
    // Node 0 stands for no mapping, so a capacity of 3 leaves room for two.
    Doc d(256, 3);  // nodes 1 and 2
    const pipe_id_t in = d.pipeline({rec::input(0), rec::transpose(1)});
    const pipe_id_t tr = d->pipes().pipe(in)->next;
    const ParamMapping m = ccMapping(1);
    ASSERT_NE(d->addMapping(tr, 1, m.word0(), m.word1()), 0);
    ASSERT_NE(d->addMapping(tr, 2, m.word0(), m.word1()), 0);
    EXPECT_EQ(d->addMapping(tr, 3, m.word0(), m.word1()), 0);
    EXPECT_EQ(d.stack.count(), 2);
    // A duplicate with mappings tells how many found no node.
    EXPECT_EQ(d->duplicatePipeline(0, true), 2);
    EXPECT_EQ(d->table().rowCount(), 2);
}

TEST(Mappings, ChangingToAMappingThePipeHasOnlyRemovesTheOld) {
    Doc d;
    const pipe_id_t in = d.pipeline({rec::input(0), rec::transpose(1)});
    const pipe_id_t tr = d->pipes().pipe(in)->next;
    // Adding straight to the mapping table bypasses the undo stack, so the single step counted at
    // the end comes from changeMapping alone.
    d->mappings().add(tr, 1, ccMapping(1));
    d->mappings().add(tr, 2, ccMapping(1));
    auto all = d->mappings().mappingsOf(tr);
    ASSERT_EQ(all.size(), 2u);
    // The list runs from the newest mapping to the oldest, so the one added first is at index 1.
    const auto first = all[1];   // number 1
    const auto second = all[0];  // number 2
    EXPECT_EQ(d->changeMapping(first, second), 1);
    EXPECT_EQ(d->mappings().count(), 1);
    // Changing a mapping to itself does nothing and must not push a step.
    EXPECT_EQ(d->changeMapping(second, second), 0);
    EXPECT_EQ(d.stack.count(), 1);
}

TEST(Mappings, UndoFindsMappingsThatCameBackOnOtherNodes) {
    Doc d;
    const pipe_id_t in = d.pipeline({rec::input(0), rec::transpose(1), rec::transpose(2)});
    const pipe_id_t x = d->pipes().pipe(in)->next;
    const pipe_id_t y = d->pipes().pipe(x)->next;
    // Nodes 1-4 in use.
    for (uint8_t n = 10; n < 14; ++n) d->mappings().add(in, n, ccMapping(0));
    const ParamMapping a = ccMapping(1, 1);
    ASSERT_EQ(d->addMapping(x, 20, a.word0(), a.word1()), 5);
    // Despite its name, x2 holds the mappings of the input pipe. Its last entry is the oldest,
    // number 10 on node 1.
    const auto x2 = d->mappings().mappingsOf(in);
    ASSERT_TRUE(d->removeMapping(x2.back().number, x2.back().node));  // frees node 1
    const auto xa = d->mappings().mappingsOf(x).front();
    ASSERT_TRUE(d->removeMapping(xa.number, xa.node));  // frees node 5
    d.stack.undo();                                     // a comes back on node 1
    d.stack.undo();                                     // the other comes back on node 5
    // The add being undone was given node 5, but that node now holds a mapping of the input pipe.
    // Removing by node number would delete that one and leave a on node 1, so x would keep one
    // mapping and the input pipe would have three.
    d.stack.undo();                                     // a must go, wherever it is
    EXPECT_TRUE(d->mappings().mappingsOf(x).empty());
    EXPECT_EQ(d->mappings().mappingsOf(in).size(), 4u);
    EXPECT_TRUE(d->mappings().mappingsOf(y).empty());
}

TEST(Mappings, ClearAllAndUndoRestoreEveryPipesMappings) {
    Doc d;
    const pipe_id_t in = d.pipeline({rec::input(0), rec::transpose(1)});
    const pipe_id_t lfo = d.pipeline({rec::lfo(false)});
    d->mappings().add(in, 1, ccMapping(0));
    d->mappings().add(d->pipes().pipe(in)->next, 1, ccMapping(1));
    // This pipe is in a second row, so clearing has to reach beyond one pipeline.
    d->mappings().add(lfo, 9, ccMapping(2));
    const Snapshot before = snapshot(*d);
    ASSERT_TRUE(d->clearAllMappings());
    EXPECT_TRUE(d->mappings().isEmpty());
    EXPECT_FALSE(d->clearAllMappings()) << "nothing left to clear";
    // A single undo is enough only because the refused second clear pushed no step; otherwise this
    // would undo the empty step and restore nothing.
    d.stack.undo();
    EXPECT_EQ(snapshot(*d), before);
}
