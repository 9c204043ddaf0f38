// The widget-free history that scratch documents, tools and the fuzz checks
// use against the window's undo stack: the same session of edits, undos and
// redos gives the same steps, indexes and documents on both.

#include <gtest/gtest.h>

#include <functional>

#include "PipelineTestSupport.h"
#include "pipeline/EditHistory.h"

using namespace pipelinetest;
using namespace engine;

namespace {

template <class History>
struct Session {
    History history;
    RecordingSync sync;
    PipelineModel model{nullptr, &history, 256, 512, nullptr, nullptr, &sync, nullptr};
    Session() { model.setCommentBudget(1024); }
};

struct Step {
    const char* name;
    std::function<void(PipelineModel&)> edit;  // empty: undo or redo
    bool redo = false;
};

void undo(Session<EditHistory>& a, Session<DocumentUndoStack>& b, bool redo) {
    redo ? a.history.redo() : a.history.undo();
    redo ? b.history.redo() : b.history.undo();
}

}  // namespace

TEST(EditHistory, ReplaysASessionAsTheWindowsUndoStackDoes) {
    const Step steps[] = {
        {"add a pipeline", [](PipelineModel& m) { m.addNewPipe(rec::input(1), QModelIndex(), false); }},
        {"add a modifier", [](PipelineModel& m) { m.addNewPipe(rec::transpose(2), m.cell(0, 1), false); }},
        {"add a comment", [](PipelineModel& m) { m.addComment(m.cell(0, 0), "first"); }},
        // Nested brackets: one step.
        {"duplicate", [](PipelineModel& m) { m.duplicatePipeline(1, true); }},
        {"undo", {}},
        {"undo", {}},
        {"redo", {}, true},
        // A new edit drops the step that was undone.
        {"move a row", [](PipelineModel& m) { m.movePipe(m.cell(1, 0), m.cell(0, 0)); }},
        {"redo past the end", {}, true},
        {"an empty edit", [](PipelineModel& m) { m.deleteItems({}, nullptr); }},
        {"undo", {}},
        {"undo", {}},
        {"undo", {}},
        {"undo", {}},
        {"undo before the start", {}},
        {"redo", {}, true},
        {"redo", {}, true},
    };
    Session<EditHistory> plain;
    Session<DocumentUndoStack> window;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.edit) {
            s.edit(plain.model);
            s.edit(window.model);
        } else {
            undo(plain, window, s.redo);
        }
        EXPECT_EQ(plain.history.count(), window.history.count());
        EXPECT_EQ(plain.history.index(), window.history.index());
        EXPECT_EQ(snapshot(plain.model), snapshot(window.model));
        EXPECT_EQ(plain.sync.calls, window.sync.calls);
    }
    EXPECT_EQ(plain.history.count(), 5);
    EXPECT_EQ(plain.history.index(), 2);
    EXPECT_EQ(plain.model.table().rowPipeCount(0), 2) << "the pipeline and its modifier are back";
    plain.history.clear();
    EXPECT_EQ(plain.history.count(), 0);
    EXPECT_FALSE(plain.history.canUndo());
}
