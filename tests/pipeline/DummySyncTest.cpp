// A document without a device: DummySync answers as a device that is not there.

#include <gtest/gtest.h>

#include "pipeline/undo/DocumentUndoStack.h"

#include "device/DummySync.h"
#include "engine/MidiMappings.h"
#include "engine/PipesBuilder.h"
#include "pipeline/PipelineModel.h"

namespace rec = engine::builder_records;

TEST(DummySync, AnswersAsADeviceThatIsNotThere) {
    DummySync sync;
    EXPECT_FALSE(sync.hasFeature(ISync::FEATURE_COMMENTS));
    // 0 accepts the change. A refusal would have the document take its edit back, and nothing
    // could be edited without a device.
    EXPECT_EQ(sync.beginChange(), 0);
    EXPECT_FALSE(sync.isSynchronized());
    EXPECT_EQ(sync.presetMask(), 0u);
    // Starting from 42 rather than 0 makes a write of 0 to the out parameter visible.
    int result = 42;
    EXPECT_EQ(sync.downloadPipeline(&result, 0), nullptr);
    EXPECT_EQ(result, 42) << "the caller's initial value stays";
    PortNameTable names;
    names[0][3] = "kept";
    EXPECT_FALSE(sync.readPortNames(names, 1));
    EXPECT_EQ(names[0][3], "kept");
    EXPECT_EQ(sync.portName(0, 3, "fallback"), QString()) << "an empty text, not the fallback";
    EXPECT_TRUE(sync.readComments(0).empty());
    EXPECT_FALSE(sync.writeComments({{1, "x"}}));
}

TEST(DummySync, ADocumentOverItAcceptsEveryEdit) {
    DummySync sync;
    DocumentUndoStack stack;
    PipelineModel m(nullptr, &stack, 256, 64, nullptr, nullptr, &sync, nullptr);
    m.setCommentBudget(1024);
    const QModelIndex in = m.addNewPipe(rec::input(1), QModelIndex(), false);
    ASSERT_TRUE(in.isValid());
    // The Transpose goes into column 1, right behind the Input just added in row 0.
    const QModelIndex tr = m.addNewPipe(rec::transpose(1), m.cell(0, 1), false);
    ASSERT_TRUE(tr.isValid());
    const engine::pipe_id_t id = m.pipeIdAt(tr);
    EXPECT_TRUE(m.setPipeParameter(id, *m.pipe(id), 1, 4));
    EXPECT_TRUE(m.addComment(m.cell(0, 0), "note"));
    QString names[32];
    names[1] = "Keys";
    m.setPortNames(0, names, true);
    EXPECT_EQ(m.portName(0, 0, 1), "Keys");
    // One step each for the two pipes, the parameter, the comment and the port names; with true as
    // its last argument, setPortNames is an edit too.
    EXPECT_EQ(stack.count(), 5);
}
