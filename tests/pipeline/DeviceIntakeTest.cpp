// Changes reported by the device: written straight into the image without an
// undo step or a word back to the device, with the rows rebuilt when the
// change alters the structure.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "PipelineTestSupport.h"

using namespace pipelinetest;
using namespace engine;

namespace {

// All callbacks feed one counter, the batch markers too, so a count of zero rules out even an
// empty begin/end pair.
struct CountingListener : MidiPipes::IListener {
    int calls = 0;
    void onPipeChanged(pipe_id_t, pipe_t, pipe_t) override { ++calls; }
    void onParamChanged(pipe_id_t, int, int) override { ++calls; }
    void onHeadChanged(uint8_t, pipe_id_t) override { ++calls; }
    void onOrderChanged(pipe_id_t, uint8_t) override { ++calls; }
    void onReset() override { ++calls; }
    void onBeginUpdate() override { ++calls; }
    void onEndUpdate() override { ++calls; }
};

struct IntakeFixture : ::testing::Test {
    Doc d;
    CountingListener listener;
    pipe_id_t in = 0, tr = 0, out = 0, lfo = 0;
    void SetUp() override {
        in = d.pipeline({rec::input(0), rec::transpose(1), rec::output(1)});
        tr = d->pipes().pipe(in)->next;
        out = d->pipes().pipe(tr)->next;
        lfo = d.pipeline({rec::lfo(false)});
        // The key's high byte counts the pipelines above a comment: 0x0200 puts "end" below both
        // pipelines, in row 2.
        d.comments({{0x0200, "end"}});
        d->setVersion(5);
        d.watch();
        d->setPipesListener(&listener);
    }
    // The listener is declared after the document and so destroyed before it; detaching it here
    // keeps the document from holding a pointer to a dead object.
    void TearDown() override { d->setPipesListener(nullptr); }
    // Fits tests that bring in device changes alone: an edit through the model would leave a step
    // and move the version away from the 5 set in SetUp.
    void expectQuiet() {
        EXPECT_EQ(d.stack.count(), 0);
        EXPECT_EQ(d->version(), 5u);
        EXPECT_EQ(listener.calls, 0) << "nothing goes back to the device";
        EXPECT_TRUE(d.sync.calls.isEmpty());
    }
};

}  // namespace

TEST_F(IntakeFixture, AParameterChangeRepaintsTheCellOnly) {
    QSignalSpy changed(d.model.get(), &PipelineModel::dataChanged);
    QSignalSpy layout(d.model.get(), &PipelineModel::layoutChanged);
    pipe_t p = *d->pipes().pipe(tr);
    transposeSetSemitones(p, 12);
    pipeSetBypass(p, true);
    d->onPipeChanged(tr, p);
    EXPECT_TRUE(*d->pipes().pipe(tr) == p);
    // The next link in the record is unchanged, so the row keeps its shape: one repaint for the
    // Transpose in row 0, column 1, and no layout change.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toModelIndex(), d->cell(0, 1));
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(d->data(d->cell(0, 1), PipelineModel::PipeStateRole).toInt() & PipelineModel::StateBypassed,
              PipelineModel::StateBypassed);
    expectQuiet();
}

TEST_F(IntakeFixture, AnUndoAfterADeviceChangeRestoresWhatItRemembers) {
    ASSERT_TRUE(d->setPipeParameter(tr, *d->pipes().pipe(tr), 1, 3));
    pipe_t p = *d->pipes().pipe(tr);
    transposeSetSemitones(p, 20);
    d->onPipeChanged(tr, p);
    // The step recorded 1 as the value before the edit to 3. Undo writes that 1 back, although the
    // device has set 20 in between.
    d.stack.undo();
    EXPECT_EQ(transposeGetSemitones(*d->pipes().pipe(tr)), 1);
}

TEST_F(IntakeFixture, ARecordInNoRowIsWrittenWithoutRepaint) {
    QSignalSpy changed(d.model.get(), &PipelineModel::dataChanged);
    const pipe_t stray = rec::transpose(3);
    // A record outside every row: written, but nothing to repaint.
    d->onPipeChanged(100, stray);
    EXPECT_TRUE(*d->pipes().pipe(100) == stray);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(d->table().rowCount(), 3);
    expectQuiet();
}

TEST_F(IntakeFixture, RecordZeroStaysEmpty) {
    d->onPipeChanged(0, rec::input(3));
    // Id 0 stands for no pipe, as when a head of 0 empties a chain, so its record must stay blank.
    EXPECT_TRUE(*d->pipes().pipe(0) == pipe_t{});
    EXPECT_EQ(d->table().rowCount(), 3);
    expectQuiet();
}

TEST_F(IntakeFixture, APipeAppendedOnTheDeviceGrowsItsRow) {
    // The device put a Transpose between the Transpose and the Output.
    const pipe_id_t added = 50;
    // The new record arrives first, already linked to the Output, and the Transpose is pointed at
    // it second. In between, record 50 is in no row and the old chain is still whole.
    pipe_t p = rec::transpose(7);
    p.next = out;
    d->onPipeChanged(added, p);
    pipe_t t = *d->pipes().pipe(tr);
    t.next = added;
    d->onPipeChanged(tr, t);
    EXPECT_EQ(d->table().rowPipeCount(0), 4);
    EXPECT_EQ(d->table().pipeIdAt(2, 0), added);
    EXPECT_EQ(d->table().pipeIdAt(3, 0), out);
    EXPECT_EQ(d->table().longestRow(), 4);
    EXPECT_EQ(d->columnCount(), 4 + 33);
    EXPECT_EQ(d->pipesBuilder().usedCount(), d->pipes().usedCount());
    expectQuiet();
}

TEST_F(IntakeFixture, ANewPipelineFromTheDeviceGetsARow) {
    const pipe_id_t source = 60;
    pipe_t p = rec::input(4);
    p.bytes[1] = 2;  // the next pipeline order
    QSignalSpy reset(d.model.get(), &PipelineModel::modelReset);
    d->onPipeChanged(source, p);
    EXPECT_EQ(d->table().rowCount(), 3) << "not in a chain yet";
    // Writing the record isn't enough: the row appears once head 4, the chain of Input 4, points
    // at it.
    d->onPipelineChanged(4, source);
    EXPECT_EQ(d->table().rowCount(), 4);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(d->table().pipeIdAt(0, 3), source);
    EXPECT_EQ(d->table().commentText(2), "end");
    expectQuiet();
}

TEST_F(IntakeFixture, APipelineRemovedOnTheDeviceLosesItsRow) {
    d->onPipelineChanged(PORTLESS_CHAIN, 0);
    EXPECT_EQ(d->table().rowCount(), 2);
    EXPECT_FALSE(d->indexOfPipe(lfo).isValid());
    // The pipe id is valid here, so it is the head number alone that makes the call a no-op.
    d->onPipelineChanged(17, in);
    EXPECT_EQ(d->table().rowCount(), 2) << "no head 17";
    expectQuiet();
}

TEST_F(IntakeFixture, AnOrderChangeReordersTheRowsKeepingPersistentIndexes) {
    QPersistentModelIndex onTranspose(d->cell(0, 1));
    QPersistentModelIndex onLfo(d->cell(1, 0));
    pipe_t a = *d->pipes().pipe(in);
    pipe_t b = *d->pipes().pipe(lfo);
    a.bytes[1] = 1;
    b.bytes[1] = 0;
    // The swap takes two messages; after the first, both sources hold order 1, and the table has
    // to get through that tie.
    d->onPipeChanged(in, a);
    d->onPipeChanged(lfo, b);
    EXPECT_EQ(d->table().pipeIdAt(0, 0), lfo);
    EXPECT_EQ(d->table().pipeIdAt(0, 1), in);
    EXPECT_EQ(onTranspose.row(), 1);
    EXPECT_EQ(onTranspose.column(), 1);
    EXPECT_EQ(onLfo.row(), 0);
    expectQuiet();
}
