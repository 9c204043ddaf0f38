// The edit bracket: versions, selection and batch markers, nesting, and the
// undo steps that edits leave.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "PipelineTestSupport.h"
#include "pipeline/DocumentEdit.h"

using namespace pipelinetest;
using namespace engine;

namespace {

// Records the batches and changes the engine image reports.
struct ImageLog : MidiPipes::IListener {
    QStringList* log;
    explicit ImageLog(QStringList* l) : log(l) {}
    void onPipeChanged(pipe_id_t id, pipe_t, pipe_t) override { *log << QString("pipe %1").arg(id); }
    void onParamChanged(pipe_id_t id, int param, int value) override {
        *log << QString("param %1 %2 %3").arg(id).arg(param).arg(value);
    }
    void onHeadChanged(uint8_t head, pipe_id_t first) override { *log << QString("head %1 %2").arg(head).arg(first); }
    void onOrderChanged(pipe_id_t id, uint8_t order) override { *log << QString("order %1 %2").arg(id).arg(order); }
    void onReset() override { *log << "reset"; }
    void onBeginUpdate() override { *log << "begin"; }
    void onEndUpdate() override { *log << "end"; }
};

}  // namespace

TEST(EditBracket, AnEditAfterAnUndoNeverRepeatsAVersion) {
    Doc d;
    d.pipeline({rec::input(0), rec::output(1)});
    d.watch();
    // Opened from a file: the main window keeps the version it saved at.
    d->setVersion(7);
    size_t saved = d->version();
    ASSERT_TRUE(d->addNewPipe(rec::transpose(1), d->cell(0, 1), false).isValid());
    const size_t first = d->version();
    EXPECT_NE(first, saved);
    saved = first;  // saved to the file
    d.stack.undo();
    EXPECT_EQ(d->version(), 7u);
    ASSERT_TRUE(d->addNewPipe(rec::transpose(2), d->cell(0, 1), false).isValid());
    EXPECT_NE(d->version(), saved) << "differs from the file, so it must not count as saved";
    EXPECT_NE(d->version(), 7u);
    // Undo and redo still give each state its own version back.
    const size_t second = d->version();
    d.stack.undo();
    EXPECT_EQ(d->version(), 7u);
    d.stack.redo();
    EXPECT_EQ(d->version(), second);
}

TEST(EditBracket, VersionChangedFollowsEveryEditUndoAndRedo) {
    Doc d;
    d.pipeline({rec::input(0), rec::output(1)});
    QSignalSpy versions(d.model.get(), &PipelineModel::versionChanged);
    d->setVersion(3);
    EXPECT_EQ(d.stack.count(), 0) << "setVersion is not an edit";
    ASSERT_EQ(versions.count(), 1);
    d->toggleBypass(d->cell(0, 1));
    EXPECT_EQ(versions.count(), 3) << "begin and end markers";
    EXPECT_EQ(versions.last().at(0).value<size_t>(), 4u);
    d.stack.undo();
    EXPECT_EQ(versions.last().at(0).value<size_t>(), 3u);
    d.stack.redo();
    EXPECT_EQ(versions.last().at(0).value<size_t>(), 4u);
}

TEST(EditBracket, NestedBracketsRaiseTheVersionPerBracketAndStayOneStep) {
    Doc d;
    d.pipeline({rec::input(0), rec::output(1)});
    d.pipeline({rec::input(2), rec::output(1)});
    const size_t v0 = d->version();
    // Two rows with an Output on port 1: one outer edit and two inner ones.
    ASSERT_TRUE(d->setPortOfAll(0, 1, 4));
    EXPECT_EQ(d.stack.count(), 1);
    EXPECT_EQ(d->version(), v0 + 3);
    d.stack.undo();
    EXPECT_EQ(d->version(), v0);
}

TEST(EditBracket, AnEmptyEditStillLeavesAVersionStep) {
    Doc d;
    d.pipeline({rec::input(0)});
    const Snapshot before = snapshot(*d);
    d->deleteItems({}, nullptr);
    EXPECT_EQ(d.stack.count(), 1);
    EXPECT_NE(d->version(), before.version);
    d.stack.undo();
    EXPECT_EQ(snapshot(*d), before);
}

TEST(EditBracket, OneBatchPerEditInBothDirectionsAndSelectionFromTheOuterBracket) {
    Doc d;
    d.pipeline({rec::input(0), rec::transpose(1), rec::output(1)});
    QStringList log;
    ImageLog listener(&log);
    d->setPipesListener(&listener);
    QSignalSpy selections(d.model.get(), &PipelineModel::pipeSelectionChanged);
    d->removePipe(d->cell(0, 1));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), "begin");
    EXPECT_EQ(log.last(), "end");
    EXPECT_EQ(log.count("begin"), 1);
    // removePipe opens on no cell and closes on the pipe's: one selection, on redo.
    ASSERT_EQ(selections.count(), 1);
    EXPECT_EQ(selections.last().at(0).toModelIndex(), d->cell(0, 1));
    log.clear();
    d.stack.undo();
    EXPECT_EQ(log.first(), "begin");
    EXPECT_EQ(log.last(), "end");
    EXPECT_EQ(selections.count(), 1) << "opened on no cell, so undo selects nothing";
    log.clear();
    d.stack.redo();
    EXPECT_EQ(log.first(), "begin");
    EXPECT_EQ(log.last(), "end");
    EXPECT_EQ(selections.count(), 2);
    d->setPipesListener(nullptr);
}

TEST(EditBracket, RemovingAPipelineRemovesItsPipesLastFirst) {
    Doc d;
    d.pipeline({rec::input(0), rec::transpose(1), rec::output(1)});
    QStringList log;
    ImageLog listener(&log);
    d->setPipesListener(&listener);
    d->removePipe(d->cell(0, 0));
    d->setPipesListener(nullptr);
    // Three removals in one step; each first bypasses its pipe.
    EXPECT_EQ(d.stack.count(), 1);
    EXPECT_EQ(log.filter("param").size(), 3);
    EXPECT_EQ(log.filter("param").first(), "param 3 0 1") << "the Output, the row's last pipe, goes first";
    EXPECT_EQ(log.filter("param").last(), "param 1 0 1") << "the source goes last";
    EXPECT_EQ(d->table().rowCount(), 0);
}

TEST(EditBracket, UndoingARemovalRestoresPipeCellAndMappings) {
    Doc d;
    d.pipeline({rec::input(0), rec::transpose(1), rec::delay(), rec::output(1)});
    d.pipeline({rec::input(1), rec::output(1)});
    const pipe_id_t delay = d->table().pipeIdAt(2, 0);
    d->mappings().add(delay, 5, ccMapping(1));
    d->mappings().add(delay, 6, ccMapping(2));
    d.watch();
    const Snapshot before = snapshot(*d);
    d->removePipe(d->cell(0, 0));
    EXPECT_EQ(d->table().rowCount(), 1);
    EXPECT_EQ(d->mappings().count(), 0) << "no mapping may point at a removed pipe";
    d.stack.undo();
    EXPECT_EQ(snapshot(*d), before);
    EXPECT_EQ(d->table().rowPipeCount(0), 4);
}

TEST(EditBracket, MovingARowWritesTheRekeyedCommentsOnce) {
    Doc d;
    d.pipeline({rec::input(0)});
    d.pipeline({rec::input(1)});
    d.pipeline({rec::input(2)});
    d.comments({{0x0100, "above second"}, {0x0200, "above third"}});
    d.watch();
    ASSERT_TRUE(d->movePipe(d->cell(0, 0), d->cell(4, 0)));
    EXPECT_EQ(d.sync.count("writeComments"), 1);
    EXPECT_EQ(d.sync.writtenComments.back(), d->comments());
    EXPECT_EQ(d->table().commentText(0), "above second");
    EXPECT_EQ(d->table().commentText(2), "above third");
}

TEST(EditBracket, PipelineMovesAndDropsKeepPersistentIndexesOnTheirRows) {
    Doc d;
    const pipe_id_t a = d.pipeline({rec::input(0), rec::transpose(1)});
    const pipe_id_t b = d.pipeline({rec::input(1), rec::transpose(2)});
    d.watch();
    QPersistentModelIndex onB(d->cell(1, 1));
    QPersistentModelIndex onA(d->cell(0, 1));
    ASSERT_TRUE(d->movePipe(d->cell(1, 0), d->cell(0, 0)));
    EXPECT_EQ(d->pipeIdAt(onB), d->pipes().pipe(b)->next);
    EXPECT_EQ(d->pipeIdAt(onA), d->pipes().pipe(a)->next);
    // Moving a pipe out of a row takes its index along.
    QPersistentModelIndex moved(d->cell(1, 1));
    const pipe_id_t movedId = d->pipeIdAt(moved);
    ASSERT_TRUE(d->movePipe(d->cell(1, 1), d->cell(0, 2)));
    EXPECT_EQ(d->pipeIdAt(moved), movedId);
    EXPECT_EQ(moved.row(), 0);
}

// The device link refuses a change bracket when the device switched presets.
// An edit of several brackets is taken back whole as its outermost bracket
// closes, whichever of them was refused, and leaves neither an undo nor a redo
// step (the stack tells its Redo action so). A refusal outside any edit takes
// nothing later back.
TEST(EditBracket, ARefusedChangeTakesBackItsWholeEditAndNothingAfter) {
    Doc doc;
    for (int i = 0; i < 3; ++i) doc.pipeline({rec::input(0), rec::output(0)});
    const auto ports = [&doc] {
        std::vector<int> out;
        for (int r = 0; r < doc->rowCount() - 1; ++r)
            out.push_back(doc->pipes().pipe(doc->table().pipeIdAt(0, r))->bytes[0] & 0x0F);
        return out;
    };
    // What the window's Redo action follows.
    QSignalSpy canRedo(&doc.stack, &QUndoStack::canRedoChanged);
    const std::vector<std::string> before = snapshot(*doc).rows;

    // The second of three inputs refused: the first and the third went through on their own.
    doc.sync.changeAnswers = {0, ISync::CHANGE_PRESET_SWITCHED, 0};
    EXPECT_FALSE(doc->setPortOfAll(0, 0, 5));
    EXPECT_EQ(doc.sync.count(QStringLiteral("beginChange")), 3);
    EXPECT_EQ(ports(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(snapshot(*doc).rows, before);
    EXPECT_EQ(doc.stack.count(), 0);
    EXPECT_FALSE(doc.stack.canRedo());
    ASSERT_FALSE(canRedo.isEmpty());
    EXPECT_FALSE(canRedo.last().at(0).toBool()) << "Redo left enabled";

    // A lone parameter change refused: the next edits are the user's, kept.
    doc.sync.changeAnswers = {ISync::CHANGE_PRESET_SWITCHED};
    const pipe_id_t first = doc->table().pipeIdAt(0, 0);
    EXPECT_FALSE(doc->setPipeParameter(first, *doc->pipes().pipe(first), 1, 7));
    EXPECT_TRUE(doc->addNewPipe(rec::input(2), QModelIndex(), true).isValid());
    EXPECT_TRUE(doc->setPipeParameter(first, *doc->pipes().pipe(first), 1, 7));
    EXPECT_EQ(doc->rowCount() - 1, 4);
    EXPECT_EQ(ports().front(), 7);
    EXPECT_EQ(doc.stack.count(), 2);
}

// The window's Redo action follows the stack's signals: a dropped step takes
// its redo along, and the stack tells the action so, its name too, which the
// action would show otherwise. (The document's own edits leave their steps
// unnamed; this one has a name.)
TEST(EditBracket, ADroppedStepLeavesRedoDisabledAndUnnamed) {
    struct Edit : DocumentEdit {
        int* undone;
        explicit Edit(int* u) : undone(u) {}
        void undo() override { ++*undone; }
        void redo() override {}
    };
    DocumentUndoStack stack;
    QSignalSpy canRedo(&stack, &QUndoStack::canRedoChanged);
    QSignalSpy redoText(&stack, &QUndoStack::redoTextChanged);
    IEditHistory& history = stack;
    int undone = 0;
    history.beginMacro(QStringLiteral("Transpose"));
    history.push(new Edit(&undone));
    history.endMacro();
    history.dropLastStep();
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(stack.count(), 0);
    ASSERT_FALSE(canRedo.isEmpty());
    EXPECT_FALSE(canRedo.last().at(0).toBool());
    ASSERT_FALSE(redoText.isEmpty());
    EXPECT_EQ(redoText.last().at(0).toString(), QString()) << "Redo left named after the dropped step";
}
