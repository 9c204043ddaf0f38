// The document and the device reach each other through the device mirror
// alone. Every way between them, with the document mirroring the device and
// with it detached (the device switched presets and the user kept the
// window's pipeline): what reaches the device, and what the document and the
// properties pane hold afterwards.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "device/DevCom.h"
#include "pipeline/view/PipelineMenu.h"
#include "ports/PortNamesDialog.h"
#include "properties/PipeNameProvider.h"
#include "tests/app_controllers/MirrorRig.h"

namespace {

// Where a path comes from: the user, editing the document, or the device itself.
enum class From { User, Device };

TEST(DeviceMirror, EveryPathReachesTheOtherSideOnlyWhileAttached) {
    const auto undo = [](MirrorRig& r) { r.undoStack.undo(); };
    const auto redo = [](MirrorRig& r) { r.undoStack.redo(); };
    using Step = std::function<void(MirrorRig&)>;
    const Step addComment = [](MirrorRig& r) {
        EXPECT_TRUE(r.doc().addComment(r.doc().cell(r.rowOf(0), 0), QStringLiteral("mine")));
    };
    const Step editComment = [](MirrorRig& r) {
        EXPECT_TRUE(r.doc().setData(r.doc().cell(r.rowOf(1), 0), QStringLiteral("edited"), Qt::EditRole));
    };
    const Step removeComment = [](MirrorRig& r) { EXPECT_TRUE(r.doc().removeComment(r.doc().cell(r.rowOf(1), 0))); };
    const Step renamePort = [](MirrorRig& r) {
        QString names[PipelineModel::TABLE_NAMES];
        r.doc().portNames(0, names);
        names[0] = QStringLiteral("RENAMED");
        r.doc().setPortNames(0, names, true);
    };
    const Step importNames = [](MirrorRig& r) {
        r.prompt.onDialog<MergePortNamesDialog>([](MergePortNamesDialog&) { return int(QDialog::Accepted); });
        EXPECT_TRUE(r.portNames.importPortNamesFrom(r.importFile, false));
    };
    const Step paneEdit = [](MirrorRig& r) { EXPECT_TRUE(r.typeSemitones(7)); };
    const Step map = [](MirrorRig& r) { EXPECT_NE(mapCc(r.doc(), 2, 74), 0); };
    // The mapping of the step above moved from CC 74 to CC 75.
    const Step remap = [](MirrorRig& r) {
        const auto all = r.doc().mappings().mappingsOf(2);
        ASSERT_EQ(all.size(), 1u);
        engine::MidiMappings::param_info_t moved = all.front();
        moved.number = 75;
        EXPECT_EQ(r.doc().changeMapping(all.front(), moved), 2);
    };
    const Step insertPipe = [](MirrorRig& r) {
        EXPECT_TRUE(
            r.doc().addNewPipe(engine::builder_records::transpose(1), r.doc().cell(r.rowOf(0), 2), false).isValid());
    };
    const Step deletePipe = [](MirrorRig& r) { r.doc().removePipe(r.doc().cell(r.rowOf(0), 1)); };
    const Step deviceEdit = [](MirrorRig& r) {
        r.device.deviceSetParam(2, 1, 9);
        r.monitorPass();
    };
    // On the device the pipeline moves to MIDI C: its Input record and the chain heads change.
    const Step deviceMovesInput = [](MirrorRig& r) {
        r.device.builder().setPort(1, 2);
        r.monitorPass();
    };
    // Kept from a modified document, asked whether to follow; followed by an unmodified one.
    const Step deviceSwitch = [](MirrorRig& r) {
        r.cancelBoxes();
        r.device.switchPreset(1);
        r.monitorPass();
    };

    const struct {
        const char* what;
        From from;
        std::vector<Step> steps;
        bool changesDocument;  // the document differs from what it was before the steps
    } paths[] = {
        {"comment added", From::User, {addComment}, true},
        {"comment added, undone", From::User, {addComment, undo}, false},
        {"comment added, undone, redone", From::User, {addComment, undo, redo}, true},
        {"comment edited", From::User, {editComment}, true},
        {"comment edited, undone", From::User, {editComment, undo}, false},
        {"comment edited, undone, redone", From::User, {editComment, undo, redo}, true},
        {"comment removed", From::User, {removeComment}, true},
        {"comment removed, undone", From::User, {removeComment, undo}, false},
        {"comment removed, undone, redone", From::User, {removeComment, undo, redo}, true},
        {"preset port name edited", From::User, {renamePort}, true},
        {"preset port name edited, undone", From::User, {renamePort, undo}, false},
        {"preset port names imported", From::User, {importNames}, true},
        {"parameter edited in the pane", From::User, {paneEdit}, true},
        {"parameter edited in the pane, undone", From::User, {paneEdit, undo}, false},
        {"mapping added", From::User, {map}, true},
        {"mapping added, undone", From::User, {map, undo}, false},
        {"mapping changed", From::User, {map, remap}, true},
        {"mapping changed, undone", From::User, {map, remap, undo}, true},
        {"pipe inserted", From::User, {insertPipe}, true},
        {"pipe deleted", From::User, {deletePipe}, true},
        {"pipe deleted, undone", From::User, {deletePipe, undo}, false},
        {"the device's own parameter change", From::Device, {deviceEdit}, true},
        {"the device's own parameter change, then the pane's edit undone",
         From::Device,
         {deviceEdit, paneEdit, undo},
         true},
        {"the device moved its pipeline to another port", From::Device, {deviceMovesInput}, true},
        {"the device switched presets again", From::Device, {deviceSwitch}, true},
    };
    for (bool detached : {false, true}) {
        for (const auto& p : paths) {
            SCOPED_TRACE(std::string(p.what) + (detached ? ", detached" : ", mirrored"));
            Stage s(detached);
            MirrorRig& rig = s.rig;
            rig.importFile = s.file;
            const std::string documentBefore = documentText(rig.doc());
            const std::string deviceBefore = deviceText(rig.device);
            const uint32_t flagBefore = rig.device.value(SimDevice::VALUE_MODIFIED);
            const int semitonesBefore = rig.docSemitones();

            for (const Step& step : p.steps) step(rig);
            rig.monitorPass();
            EXPECT_TRUE(rig.prompt.done());
            ASSERT_NE(rig.state.document(), nullptr);

            if (!detached) {
                // Mirrored: the device runs what the document holds, marked as the window is.
                EXPECT_EQ(deviceText(rig.device), documentText(rig.doc()));
                EXPECT_EQ(rig.device.value(SimDevice::VALUE_MODIFIED) != 0, rig.mark);
                EXPECT_EQ(documentText(rig.doc()) != documentBefore, p.changesDocument);
            } else {
                // Detached: nothing reached the device, and nothing of it the document.
                EXPECT_EQ(writesTo(rig.device), std::vector<std::string>());
                if (p.from == From::User) {
                    EXPECT_EQ(deviceText(rig.device), deviceBefore);
                }
                EXPECT_EQ(rig.device.value(SimDevice::VALUE_MODIFIED), flagBefore);
                EXPECT_TRUE(rig.mirror.isDetached());
                const bool userEdit = p.from == From::User && p.changesDocument;
                EXPECT_EQ(documentText(rig.doc()) != documentBefore, userEdit) << "the device's change came in";
                if (p.from == From::Device) {
                    EXPECT_EQ(rig.docSemitones(), semitonesBefore) << "the device's value came in";
                }
            }
            // The pane shows the document's record, never the device's.
            const pipe_t* held = rig.pane.pipeId() ? rig.doc().pipe(rig.pane.pipeId()) : nullptr;
            if (held && held->type != 0) {
                EXPECT_EQ(hex(rig.pane.currentPipe().bytes, 11), hex(held->bytes, 11));
            }
            EXPECT_EQ(rig.pane.isMappingEnabled(), true);
        }
    }
}

// Upload and Store end a detachment by putting the window's pipeline on the
// device: its comments and preset port names go with it, the status says in
// sync, and the next edit is mirrored again.
TEST(DeviceMirror, UploadAndStoreEndADetachmentWithTheWholeDocument) {
    for (bool store : {false, true}) {
        SCOPED_TRACE(store ? "store to the current preset" : "upload");
        Stage s(true);
        MirrorRig& rig = s.rig;
        const std::string kept = documentText(rig.doc());
        ASSERT_NE(deviceText(rig.device), kept);
        if (store) {
            rig.prompt.press(QStringLiteral("Yes"));
            EXPECT_TRUE(rig.devices.deviceSave(rig.sync.currentPreset()));
        } else {
            rig.devices.upload();
        }
        EXPECT_FALSE(rig.mirror.isDetached());
        // Uploaded, the device runs a pipeline its preset does not hold; stored
        // into the slot it runs, it does.
        EXPECT_EQ(rig.device.value(SimDevice::VALUE_MODIFIED), store ? 0u : 1u);
        EXPECT_TRUE(rig.devices.statusText(rig.sync.status()).contains(QStringLiteral("is in sync")));
        EXPECT_EQ(deviceText(rig.device), kept);
        EXPECT_EQ(documentText(rig.doc()), kept);
        EXPECT_TRUE(rig.doc().addComment(rig.doc().cell(rig.rowOf(0), 0), QStringLiteral("after")));
        EXPECT_EQ(deviceText(rig.device), documentText(rig.doc()));
        EXPECT_TRUE(rig.prompt.done());
    }
}

// What a document detached from the device may not have of it: live
// values, the controls that act on the running pipeline, the device's names
// to merge with. Each is there again once the document mirrors the device.
TEST(DeviceMirror, ADetachedDocumentHasNothingOfTheRunningPreset) {
    for (bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "mirrored");
        Stage s(detached);
        MirrorRig& rig = s.rig;
        // The Transpose's semitones as the running preset has them (+3 in slot 1, -5 in slot 3).
        EXPECT_EQ(rig.memory.liveParamValue(2, 1), detached ? 0 : 3);

        // A clock's Tap Tempo and Nudge act on the running pipeline.
        const QModelIndex clock = rig.doc().addNewPipe(engine::builder_records::bpm(false), QModelIndex(), false);
        ASSERT_TRUE(clock.isValid());
        const pipe_id_t clockId = rig.doc().pipeIdAt(clock);
        rig.pane.setPipe(clockId, &rig.doc(), &rig.memory, rig.doc().mappings().maxCount());
        QStringList usable;
        for (int r = 0; r < rig.pane.rowCount(); ++r) {
            const QString name = rig.pane.index(r, 0).data().toString();
            if (name == QStringLiteral("Tap Tempo") || name.startsWith(QStringLiteral("Nudge")))
                if (rig.pane.flags(rig.pane.index(r, 1)) & Qt::ItemIsEnabled) usable << name;
        }
        EXPECT_EQ(usable, detached ? QStringList() : QStringList({"Tap Tempo", "Nudge Up", "Nudge Down"}));

        // Preset names are imported against the device's defaults only while
        // mirrored: merged defaults would be written into the device.
        QString names[PipelineModel::NAME_COUNT];
        names[PipelineModel::TABLE_NAMES + 1] = QStringLiteral("FILE DEFAULT");
        EditHistory undo;
        PipelineModel named(nullptr, &undo, 256, 512, names, names + PipelineModel::TABLE_NAMES, nullptr, nullptr);
        const QString file = writePipelinesFile(QDir(s.dir.path()), "defaults.vlp", named);
        bool defaultRows = false;
        rig.prompt.onDialog<MergePortNamesDialog>([&defaultRows](MergePortNamesDialog& d) {
            for (const MergeRow& row : d.rows()) defaultRows = defaultRows || row.table == 1;
            return int(QDialog::Rejected);
        });
        rig.portNames.importPortNamesFrom(file, false);
        EXPECT_EQ(defaultRows, !detached);
        EXPECT_TRUE(rig.prompt.done());
    }
}

// An update bracket the document opened while mirrored, across which the
// device switched presets: what it queued before and what it does after stay
// off the device, and the synchroniser's brackets stay balanced, so the next
// edit of a mirrored document goes through whole.
TEST(DeviceMirror, ABracketAcrossWhichTheMirrorDetachesPassesNothingMore) {
    Stage s(false);
    MirrorRig& rig = s.rig;
    SimDevice& d = rig.device;
    rig.type(QStringLiteral("kept"));
    d.clearReceived();
    engine::MidiPipes& pipes = rig.doc().pipes();
    pipes.beginUpdate();
    rig.doc().pipesBuilder().setParam(2, 1, 7);
    d.switchPreset(2);
    const std::string switched = deviceText(d);
    rig.cancelBoxes();
    rig.monitorPass();
    ASSERT_TRUE(rig.mirror.isDetached());
    EXPECT_TRUE(rig.mirror.isSwitchPending());
    rig.doc().pipesBuilder().setParam(2, 1, 9);
    pipes.endUpdate();
    EXPECT_EQ(rig.sync.synchronizer().depth(), 0);
    EXPECT_TRUE(rig.sync.synchronizer().queue().empty());
    EXPECT_EQ(writesTo(d), std::vector<std::string>());
    EXPECT_EQ(deviceText(d), switched);

    // Asked once the bracket closed, and kept; put on the device again, the
    // next edit is mirrored as one transaction.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.boxTexts().size(), 1);
    rig.devices.upload();
    ASSERT_FALSE(rig.mirror.isDetached());
    d.clearReceived();
    EXPECT_TRUE(rig.doc().setPipeParameter(2, *rig.doc().pipe(2), 1, 4));
    EXPECT_EQ(deviceText(d), documentText(rig.doc()));
    const std::vector<std::string> writes = writesTo(d);
    EXPECT_EQ(std::count(writes.begin(), writes.end(), std::string("SET_VALUE 12 1")), 1);
}

// A Load or an Open that fails over a detached document changes neither side:
// it stays detached.
TEST(DeviceMirror, AFailedLoadOrOpenLeavesADetachedDocumentDetached) {
    for (bool load : {true, false}) {
        SCOPED_TRACE(load ? "load" : "open");
        Stage s(true);
        MirrorRig& rig = s.rig;
        const std::string kept = documentText(rig.doc());
        rig.prompt.answerBoxesWith([](const PromptRequest& box) { return box.indexOf(PromptButton::Ok); });
        // The kept document is modified: the question before leaving it is answered.
        rig.prompt.press(QStringLiteral("&Discard"));
        if (load) {
            // A slot the device no longer has.
            rig.device.setValue(SimDevice::VALUE_PRESET_COUNT, 3);
            rig.sync.refreshValue(SimDevice::VALUE_PRESET_COUNT);
            rig.devices.deviceLoad(4);
        } else {
            rig.prompt.choose(writeFile(QDir(s.dir.path()), "broken.vlp", QByteArray("DRVV not a pipeline")));
            rig.docs.openDocument(false);
        }
        EXPECT_TRUE(rig.prompt.done());
        EXPECT_TRUE(rig.mirror.isDetached());
        EXPECT_FALSE(rig.devices.statusText(rig.sync.status()).contains(QStringLiteral("is in sync")));
        if (load) {
            EXPECT_EQ(documentText(rig.doc()), kept);
        }
        rig.device.clearReceived();
        EXPECT_TRUE(rig.doc().addComment(rig.doc().cell(rig.rowOf(0), 0), QStringLiteral("after")));
        EXPECT_EQ(writesTo(rig.device), std::vector<std::string>());
    }
}

// Store over a detached document says that what the device runs is replaced,
// Enter keeps it, and afterwards the device's flag is cleared, as after any store.
TEST(DeviceMirror, StoreOverADetachedDocumentSaysWhatItReplaces) {
    for (uint8_t slot : {uint8_t(2), uint8_t(3)}) {
        SCOPED_TRACE(slot == 2 ? "the slot it runs" : "another slot");
        Stage s(true);
        MirrorRig& rig = s.rig;
        const std::string kept = documentText(rig.doc());
        PromptRequest asked;
        rig.prompt.onBox([&asked](const PromptRequest& box) {
            asked = box;
            return box.defaultButton;
        });
        EXPECT_FALSE(rig.devices.deviceSave(slot));
        EXPECT_EQ(asked.title, QStringLiteral("Overwrite?"));
        EXPECT_EQ(asked.text, QStringLiteral("Do you want to overwrite the preset in slot %1? (Current preset is 3)"
                                             "\n\nVelmora now runs preset 3, not the pipeline shown here. Storing "
                                             "replaces what it runs with this pipeline.")
                                  .arg(slot + 1));
        EXPECT_EQ(asked.defaultButton, asked.indexOf(PromptButton::No)) << "Enter keeps what the device runs";
        EXPECT_EQ(writesTo(rig.device), std::vector<std::string>());
        EXPECT_TRUE(rig.mirror.isDetached());

        rig.prompt.press(QStringLiteral("Yes"));
        EXPECT_TRUE(rig.devices.deviceSave(slot));
        EXPECT_EQ(deviceText(rig.device), kept);
        EXPECT_TRUE(rig.device.hasPreset(slot));
        EXPECT_EQ(rig.device.value(SimDevice::VALUE_MODIFIED), 0u) << "stored: loading it asks nothing";
        EXPECT_FALSE(rig.mirror.isDetached());
        EXPECT_TRUE(rig.prompt.done());
    }
}

// The names the window gives: the device's and the document's, as the
// window's own provider has them.
class WindowNames : public BasePipeNameProvider {
public:
    WindowNames(DeviceMirror& mirror, DocumentState& state) : mirror_(mirror), state_(state) {}
    QString portName(int* source, int direction, engine::port_t port, int style) const override {
        SyncedPipeNameProvider names(&mirror_, state_.document());
        return names.portName(source, direction, port, style);
    }

private:
    DeviceMirror& mirror_;
    DocumentState& state_;
};

// The device's default port names are its own, whichever preset it runs: they
// are read from it whenever the link is in sync. Edit Default Port Names shows
// them, also over a New document that holds none and was kept when the device
// switched presets, and accepted unchanged it writes nothing. Appending from a
// stored preset only reads it, so the grid offers it either way.
TEST(DeviceMirror, TheDevicesDefaultNamesAndStoredPresetsAreReadWhetherMirroredOrNot) {
    for (bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "mirrored");
        MirrorRig rig;
        SimDevice& d = rig.device;
        d.setDefaultPortName(0, "KEYS IN");
        d.setDefaultPortName(17, "SYNTH OUT");
        d.builder().addInput(0).appendOutput(0);
        d.storePreset(0);
        rig.devices.connectDevice();
        ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
        rig.docs.newDocument();
        if (detached) {
            rig.type(QStringLiteral("draft"));
            rig.prompt.press(QStringLiteral("&Cancel"));
            d.switchPreset(2);
            rig.monitorPass();
            ASSERT_TRUE(rig.mirror.isDetached());
        }
        WindowNames names(rig.mirror, rig.state);
        PortNameCommands commands(&rig.parent, &names, nullptr, rig.held);
        commands.setSync(&rig.mirror);
        commands.setDocument(rig.state.document());
        QString shown[2];
        rig.prompt.onDialog<PortNamesDialog>([&shown](PortNamesDialog& dialog) {
            shown[0] = dialog.box(0)->text();
            shown[1] = dialog.box(17)->text();
            return int(QDialog::Accepted);
        });
        d.clearReceived();
        commands.editPortNames(32, true);
        EXPECT_EQ(shown[0], QStringLiteral("KEYS IN"));
        EXPECT_EQ(shown[1], QStringLiteral("SYNTH OUT"));
        EXPECT_EQ(writesTo(d), std::vector<std::string>());
        EXPECT_EQ(d.defaultPortName(0), "KEYS IN");
        EXPECT_EQ(d.defaultPortName(17), "SYNTH OUT");

        bool fromPreset = false;
        for (const MenuEntry& e : PipelineMenu(&rig.doc(), &rig.held).contextMenuEntries(rig.doc().rowCount() - 1, 0))
            if (e.text == QStringLiteral("Append from &Preset...")) fromPreset = e.enabled;
        EXPECT_TRUE(fromPreset);
        EXPECT_TRUE(rig.prompt.done());
    }
}

}  // namespace
