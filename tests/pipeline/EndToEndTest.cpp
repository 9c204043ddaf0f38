// A document over the real synchroniser and the simulated device: its edits
// reach the device (a parameter change inside its edit bracket, comments), and
// the device's own changes come back without an undo step.

#include <gtest/gtest.h>

#include "pipeline/undo/DocumentUndoStack.h"

#include <algorithm>

#include "engine/PipeFields.h"
#include "pipeline/PipelineModel.h"
#include "tests/device/SyncRig.h"
#include "tests/pipeline/LinkedDocument.h"

using engine::pipe_id_t;
using engine::pipe_t;

namespace {

// Edits a document and compares the simulated device with it, in both directions. The fixture puts
// a transpose of 2 semitones on the device, connects and synchronises, and only then builds the
// model over the rig's document. It clears the received requests last, so that a test's log holds
// nothing from the setup. Edits travel from the model through the synchroniser's listeners to the
// device, device changes return when the synchroniser is polled, and undo runs through the stack
// the model shares with the fixture.
class DocumentOnDevice : public ::testing::Test {
protected:
    void SetUp() override {
        transpose = rig.buildTransposeOnDevice(0, 2);
        ASSERT_EQ(rig.connect(), CONNECT_OK);
        rig.synchronize();
        model = linkedDocument(rig, stack);
        rig.device.clearReceived();
    }
    void TearDown() override {
        model->setPipesListener(nullptr);
        model->setMappingsListener(nullptr);
    }

    bool deviceMatchesDocument() {
        // Every slot is compared, not just those linked into a chain, so a stale record left in a
        // freed slot also counts as a difference.
        for (unsigned i = 0; i < SimDevice::PIPE_CAPACITY; ++i)
            if (rig.device.pipe(pipe_id_t(i)) != *model->pipes().pipe(pipe_id_t(i))) return false;
        for (unsigned c = 0; c < engine::CHAIN_COUNT; ++c)
            if (rig.device.head(c) != model->pipes().head(c)) return false;
        for (uint16_t n = 0; n < SimDevice::MAPPING_CAPACITY; ++n) {
            engine::ParamMapping d, m;
            rig.device.liveMappings().mapping(n, d);
            model->mappings().mapping(n, m);
            if (!std::equal(d.bytes, d.bytes + 8, m.bytes)) return false;
        }
        return true;
    }

    std::vector<std::string> log() { return rig.device.requestLog(); }

    // The model holds pointers to the synchroniser and the stack. Members are destroyed in reverse
    // order, so declaring it after both makes it go first.
    SyncRig rig;
    DocumentUndoStack stack;
    std::unique_ptr<PipelineModel> model;
    pipe_id_t transpose = 0;
};

// Returns the entries strictly between the first from and the next to after it. The result is
// empty if either marker is missing, but also if the two are adjacent.
std::vector<std::string> between(const std::vector<std::string>& log, const std::string& from, const std::string& to) {
    auto a = std::find(log.begin(), log.end(), from);
    auto b = std::find(a, log.end(), to);
    if (a == log.end() || b == log.end()) return {};
    return std::vector<std::string>(a + 1, b);
}

}  // namespace

TEST_F(DocumentOnDevice, AParameterChangeReachesTheDeviceInsideItsEditBracket) {
    ASSERT_TRUE(model->setPipeParameter(transpose, *model->pipe(transpose), 1, -5));
    EXPECT_EQ(engine::transposeGetSemitones(rig.device.pipe(transpose)), -5);
    const std::vector<std::string> requests = log();
    ASSERT_FALSE(requests.empty());
    // The document's change bracket around the device's edit bracket around the change.
    EXPECT_EQ(requests.front(), "SET_VALUE 34 1");
    EXPECT_EQ(requests.back(), "SET_VALUE 34 0");
    // The log prints the value as an unsigned 32-bit number, so -5 appears as 4294967296 - 5 =
    // 4294967291. Comparing the whole list also proves that nothing else was sent inside the
    // bracket.
    EXPECT_EQ(between(requests, "SET_VALUE 12 1", "SET_VALUE 12 0"),
              (std::vector<std::string>{"SET_PIPE_PARAM " + std::to_string(transpose) + " 1 4294967291"}));
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_EDIT_BRACKET), 0u);
    EXPECT_TRUE(deviceMatchesDocument());
    EXPECT_TRUE(rig.errors.empty());

    // Undo goes the same way back, in one edit bracket of the device.
    rig.device.clearReceived();
    stack.undo();
    EXPECT_EQ(engine::transposeGetSemitones(rig.device.pipe(transpose)), 2);
    EXPECT_EQ(between(log(), "SET_VALUE 12 1", "SET_VALUE 12 0").size(), 1u);
    EXPECT_TRUE(deviceMatchesDocument());
}

TEST_F(DocumentOnDevice, StructuralEditsAndTheirUndoKeepTheDeviceInStep) {
    const QModelIndex at = model->indexOfPipe(transpose);
    ASSERT_TRUE(at.isValid());
    ASSERT_TRUE(model->addNewPipe(engine::builder_records::delay(), model->cell(at.row(), 2), false).isValid());
    // The rig starts with a single row. This pipe is given no cell and gets a row of its own,
    // which is what makes row 1 available to the move below.
    ASSERT_TRUE(model->addNewPipe(engine::builder_records::lfo(false), QModelIndex(), false).isValid());
    const engine::ParamMapping m(0, 3, 0, 1, engine::MM_SCALE, engine::MK_MAP_CC, false);
    ASSERT_NE(model->addMapping(transpose, 7, m.word0(), m.word1()), 0);
    ASSERT_TRUE(model->movePipe(model->cell(1, 0), model->cell(0, 0)));
    EXPECT_TRUE(deviceMatchesDocument());
    EXPECT_EQ(rig.device.validate(), 0);
    model->removePipe(model->cell(1, 0));
    EXPECT_TRUE(deviceMatchesDocument());
    // Comparing after each undo, not just at the end, catches a step that a later one would put
    // right. The index in the message tells which step it was.
    while (stack.canUndo()) {
        stack.undo();
        EXPECT_TRUE(deviceMatchesDocument()) << stack.index();
    }
    EXPECT_EQ(model->table().rowCount(), 1);
    EXPECT_TRUE(rig.errors.empty());
}

TEST_F(DocumentOnDevice, ChangesMadeOnTheDeviceComeBackWithoutAnUndoStep) {
    rig.device.deviceSetParam(transpose, 1, 9);
    // The change reaches the model only through this poll, which leads to the signals connected in
    // linkedDocument. The loop at the end matches SET_PIPE as a prefix, so it covers
    // SET_PIPE_PARAM too.
    rig.sync.monitor();
    EXPECT_EQ(engine::transposeGetSemitones(*model->pipe(transpose)), 9);
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(model->version(), 0u);
    // Nothing was sent back.
    for (const auto& r : log()) EXPECT_EQ(r.rfind("SET_PIPE", 0), std::string::npos) << r;
}

TEST_F(DocumentOnDevice, CommentsReachTheDeviceAndUndoTakesThemBack) {
    // Decodes the device's live text bytes afresh on each call, so the checks see what the device
    // holds now and not a copy taken before an undo or redo.
    auto deviceComments = [&] {
        const auto& bytes = rig.device.presetTexts(SimDevice::LIVE_TEXTS).comments;
        bool complete = false;
        return decodeComments(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())), &complete);
    };
    ASSERT_TRUE(model->addComment(model->cell(0, 0), QStringLiteral("Keys → synth")));
    ASSERT_EQ(model->table().comments().size(), 1u);
    EXPECT_EQ(deviceComments(), model->table().comments());

    stack.undo();
    EXPECT_TRUE(model->table().comments().empty());
    EXPECT_TRUE(deviceComments().empty());
    stack.redo();
    EXPECT_EQ(deviceComments(), model->table().comments());
    EXPECT_TRUE(rig.errors.empty());
}
