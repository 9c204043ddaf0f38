// MIDI learn and the mapping dialog without the window: over a simulated
// device in-process, the mapping dialog answered through the recording prompt.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>

#include <vector>

#include "app/MappingController.h"
#include "app/MappingDialog.h"
#include "device/DevCom.h"
#include "device/EngineMetaTypes.h"
#include "engine/MidiEvent.h"
#include "properties/PipeModel.h"
#include "properties/PipeNameProvider.h"
#include "tests/app_controllers/ControllerRig.h"
#include "tests/app_controllers/RecordedMappingReply.h"
#include "tests/support/Screenshot.h"

namespace {

struct MappingRig : ControllerRig {
    RecordedMappingReply got;
    MappingReply reply = got.reply();
    std::vector<QUrl> helpShown;
    QWidget dock;
    MappingController mappings{
        state, sync, prompt, nullptr, &parent, &dock, [this](const QUrl& url) { helpShown.push_back(url); }};

    // The device hears a MIDI event as soon as the learn first asks for one.
    void playOnFirstLook(engine::midi_event_t event) {
        device.setRequestObserver(
            [this, event, armed = false, played = false](uint8_t command, const uint8_t* m, size_t n) mutable {
                if (played) return;
                if (command == DevCom::CMD_SET_VALUE) armed = true;
                if (armed && command == DevCom::CMD_GET_VALUE && n > 0 && m) {
                    device.midiIn(event);
                    played = true;
                }
            });
    }
    // The live Transpose pipe's id.
    engine::pipe_id_t transpose() {
        for (engine::pipe_id_t id = 1; id < 255; ++id)
            if (const engine::pipe_t* p = state.document()->pipe(id); p && (p->type & 0x3F) == engine::PT_TRANSPOSE)
                return id;
        return 0;
    }
    // Connected, with the live Input -> Transpose -> Output as the mirrored document.
    void connectWithPipeline() {
        device.builder().addInput(0).appendTranspose(3).appendOutput(0);
        ASSERT_EQ(connect(), CONNECT_OK);
        int result = 0;
        const auto image = sync.downloadPipeline(&result, 255);
        ASSERT_TRUE(image);
        PipelineModel* doc = state.makeDocument(*image, nullptr, nullptr);
        state.installDocument(doc, CommentsMap());
        mirror.attach();
    }
};

TEST(MappingController, LearnAnswersWithTheEventTheDeviceHeard) {
    MappingRig rig;
    rig.connectWithPipeline();
    const engine::pipe_id_t id = rig.transpose();
    ASSERT_NE(id, 0);
    rig.playOnFirstLook(engine::controlChangeEvent(2, 74, 10));
    rig.mappings.startMapping(id, QModelIndex(), MAPPING_LEARN, rig.reply);
    EXPECT_EQ(rig.got.applied, MAPPING_LEARN);
    EXPECT_EQ(rig.got.event, engine::controlChangeEvent(2, 74, 10));
    EXPECT_EQ(rig.got.ended, 0);
    EXPECT_EQ(rig.helpShown.size(), 1u);
    // The cell is held while the pane maps, and let go when it says it finished.
    int row = 0, column = 0;
    ASSERT_TRUE(rig.state.document()->table().locatePipe(id, row, column));
    EXPECT_EQ(rig.mappings.mappingCell(), rig.state.document()->cell(row, column));
    rig.mappings.onMappingFinished();
    EXPECT_FALSE(rig.mappings.mappingCell().isValid());
}

TEST(MappingController, ALearnThatGetsNothingEndsTheMapping) {
    {
        SCOPED_TRACE("no device");
        MappingRig rig;
        rig.emptyDocument();
        rig.mappings.learnMapping(rig.reply, 1, &rig.parent, QModelIndex(), MAPPING_LEARN);
        EXPECT_EQ(rig.got.applied, -1);
        EXPECT_EQ(rig.got.ended, 1);
    }
    {
        SCOPED_TRACE("cancelled");
        MappingRig rig;
        rig.connectWithPipeline();
        // Cancelled while the learn waits for the device.
        rig.prompt.onProgress<QProgressDialog>([&rig](QProgressDialog& p, const RecordingPrompt::Proceed& proceed) {
            EXPECT_EQ(p.labelText(), QStringLiteral("Mapping... Send a Note or CC message to any Velmora input port."));
            EXPECT_EQ(p.parentWidget(), &rig.parent);
            EXPECT_TRUE(testsupport::screenshot(&p, QStringLiteral("midi-learn")));
            RecordingPrompt::onceWaiting(p, [&p] { p.findChild<QPushButton*>()->click(); });
            proceed();
        });
        rig.mappings.learnMapping(rig.reply, rig.transpose(), &rig.parent, QModelIndex(), MAPPING_LEARN);
        EXPECT_EQ(rig.got.applied, -1);
        EXPECT_EQ(rig.got.ended, 1);
        EXPECT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
        EXPECT_TRUE(rig.prompt.done());
    }
}

TEST(MappingController, TheDialogStartsFromTheLatestMappingAndAnswersWhatWasAccepted) {
    MappingRig rig;
    rig.emptyDocument();
    engine::ParamMapping learned;
    learned.bytes[0] = 0x12;
    rig.mappings.onLatestMapping(74, learned);

    // Add: the latest mapping is the template; OK answers the record and keeps it as the next template.
    rig.prompt.onDialog<MappingDialog>([&](MappingDialog& d) {
        EXPECT_EQ(d.parentWidget(), &rig.dock);
        EXPECT_EQ(d.port()->currentIndex(), 1);
        EXPECT_EQ(d.channel()->value(), 3);
        d.channel()->setValue(9);
        return int(QDialog::Accepted);
    });
    rig.mappings.learnMapping(rig.reply, 1, &rig.parent, QModelIndex(), MAPPING_ADD);
    EXPECT_EQ(rig.got.applied, MAPPING_ADD);
    EXPECT_EQ(rig.got.entry.mapping.bytes[0], 0x18);
    EXPECT_EQ(rig.got.entry.number, 74);
    EXPECT_EQ(rig.mappings.latestMapping().mapping.bytes[0], 0x18);

    // Edit: the row's record; a cancelled dialog ends the mapping and keeps the template.
    QStandardItemModel rows(2, 1);
    engine::MidiMappings::param_info_t record{};
    record.number = 21;
    rows.setData(rows.index(0, 0), QVariant::fromValue(record), PipeModel::MappingRole);
    rig.got.clear();
    rig.prompt.onDialog<MappingDialog>([](MappingDialog&) { return int(QDialog::Rejected); });
    rig.mappings.learnMapping(rig.reply, 1, &rig.parent, rows.index(0, 0), MAPPING_EDIT);
    EXPECT_EQ(rig.got.applied, -1);
    EXPECT_EQ(rig.got.ended, 1);
    EXPECT_EQ(rig.mappings.latestMapping().mapping.bytes[0], 0x18);

    // A row without a record ends the mapping without a dialog; Remove asks nothing and answers nothing.
    rig.got.clear();
    rig.mappings.learnMapping(rig.reply, 1, &rig.parent, rows.index(1, 0), MAPPING_EDIT);
    rig.mappings.learnMapping(rig.reply, 1, &rig.parent, QModelIndex(), MAPPING_REMOVE);
    EXPECT_EQ(rig.got.ended, 1);
    EXPECT_EQ(rig.got.applied, -1);
    EXPECT_EQ(rig.prompt.only(RecordingPrompt::Asked::Dialog).size(), 2u);
    EXPECT_TRUE(rig.prompt.done());
}

// The road from the properties pane: its learn becomes a mapping of the
// document, mirrored onto the device; Clear All Mappings removes it from both.
TEST(MappingController, APaneLearnReachesTheDeviceAndClearAllRemovesIt) {
    MappingRig rig;
    rig.connectWithPipeline();
    const engine::pipe_id_t id = rig.transpose();
    BasePipeNameProvider names;
    PipeModel pane(nullptr, nullptr, nullptr, nullptr, &names);
    QObject::connect(&pane, &PipeModel::mappingStarted,
                     [&](engine::pipe_id_t pipe, const QModelIndex& index, MappingOp op) {
                         rig.mappings.startMapping(pipe, index, int(op), MappingController::replyTo(&pane));
                     });
    QObject::connect(&pane, &PipeModel::mappingFinished, [&] { rig.mappings.onMappingFinished(); });
    QObject::connect(rig.state.document(), &PipelineModel::latestMapping,
                     [&](uint8_t index, engine::ParamMapping pm) { rig.mappings.onLatestMapping(index, pm); });
    pane.onSyncStatusChanged(rig.sync.status());
    pane.setPipe(id, rig.state.document(), nullptr, rig.state.document()->mappings().maxCount());
    const QModelIndex param = pane.indexOfParam(1);
    ASSERT_TRUE(param.isValid());

    rig.playOnFirstLook(engine::controlChangeEvent(0, 21, 5));
    pane.startMapping(param, MAP_LEARN);
    EXPECT_FALSE(rig.mappings.mappingCell().isValid());  // the pane said it finished
    EXPECT_EQ(rig.state.document()->mappings().count(), 1);
    EXPECT_EQ(rig.device.liveMappings().count(), 1);
    EXPECT_EQ(rig.mappings.latestMapping().number, 21);

    rig.mappings.clearAllMappings();
    EXPECT_TRUE(rig.state.document()->mappings().isEmpty());
    EXPECT_EQ(rig.device.liveMappings().count(), 0);
}

}  // namespace
