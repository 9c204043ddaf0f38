// The document and the device reach each other through the device mirror
// alone. Every way between them, with the document mirroring the device and
// with it detached (the device switched presets and the user kept the
// window's pipeline): what reaches the device, and what the document and the
// properties pane hold afterwards.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/PipesBuilder.h"
#include "pipeline/EditHistory.h"
#include "ports/MergePortNamesDialog.h"
#include "ports/PortNameCommands.h"
#include "properties/ParamValues.h"
#include "properties/PipeModel.h"
#include "tests/app_controllers/ControllerRig.h"
#include "tests/app_controllers/TestFiles.h"

namespace {

using engine::pipe_id_t;
using engine::pipe_t;

std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// A preset as lines of text: records, chain heads, mappings, comments and
// preset port names, in one form for the device's live preset and the document.
struct PresetText {
    std::vector<std::string> lines;
    void record(unsigned id, const pipe_t& p) {
        static const pipe_t none{};
        if (id != 0 && std::memcmp(&p, &none, sizeof p) != 0)
            lines.push_back("pipe " + std::to_string(id) + " " + hex(p.bytes, 10) + hex(&p.type, 2));
    }
    void head(unsigned h, unsigned first) {
        if (first) lines.push_back("head " + std::to_string(h) + " " + std::to_string(first));
    }
    void mappings(const engine::MidiMappings& m, unsigned id) {
        for (const auto& info : m.mappingsOf(pipe_id_t(id)))
            lines.push_back("map " + std::to_string(info.number) + " " + hex(info.mapping.bytes, 8));
    }
    void comments(const CommentsMap& map) {
        for (const auto& c : map) lines.push_back("comment " + std::to_string(c.first) + " " + c.second.toStdString());
    }
    void name(int i, const QString& text) {
        if (!text.isEmpty()) lines.push_back("name " + std::to_string(i) + " " + text.toStdString());
    }
    std::string str() {
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }
};

std::string deviceText(SimDevice& d) {
    PresetText t;
    for (unsigned id = 0; id < engine::MAX_PIPES; ++id) {
        t.record(id, d.pipe(pipe_id_t(id)));
        t.mappings(d.liveMappings(), id);
    }
    for (unsigned h = 0; h < engine::CHAIN_COUNT; ++h) t.head(h, d.head(h));
    const SimDevice::PresetTexts& texts = d.presetTexts(SimDevice::LIVE_TEXTS);
    const std::vector<uint8_t>& blob = texts.comments;
    t.comments(decodeComments(QByteArray(reinterpret_cast<const char*>(blob.data()), int(blob.size())), nullptr));
    for (int i = 0; i < 32; ++i) t.name(i, QString::fromStdString(texts.portNames[i]));
    return t.str();
}

std::string documentText(const PipelineModel& doc) {
    PresetText t;
    for (unsigned id = 0; id < engine::MAX_PIPES; ++id) {
        t.record(id, *doc.pipes().pipe(pipe_id_t(id)));
        t.mappings(doc.mappings(), id);
    }
    for (unsigned h = 0; h < engine::CHAIN_COUNT; ++h) t.head(h, doc.pipes().head(h));
    t.comments(doc.comments());
    for (int i = 0; i < 32; ++i) t.name(i, doc.portName(0, i / 16, i % 16));
    return t.str();
}

// The controllers with a properties pane and the port-name commands wired as
// the window wires them.
struct MirrorRig : ControllerRig {
    MirrorRig() {
        flows.showDeviceChanges(nullptr, pane);
        flows.servePortNames(portNames);
        QObject::connect(&state, &DocumentState::documentInstalled, [this](PipelineModel* doc) {
            portNames.setDocument(doc);
            QObject::connect(doc, &PipelineModel::pipeChanged, &pane,
                             qOverload<const QModelIndex&>(&PipeModel::onPipeChanged));
            pane.setPipe(0, doc, &memory, doc->mappings().maxCount());
        });
    }
    PipelineModel& doc() { return *state.document(); }
    // The pipe the pane shows: the Transpose of the pipeline on MIDI A.
    void showTranspose() { pane.setPipe(2, &doc(), &memory, doc().mappings().maxCount()); }
    // The semitones typed into the pane, as its editor commits them.
    bool typeSemitones(int semitones) {
        const QModelIndex value = pane.index(pane.indexOfParam(1).row(), 1);
        QVariant v = value.data(Qt::EditRole);
        if (!v.canConvert<IntegerValue>()) return false;
        IntegerValue n = v.value<IntegerValue>();
        n.value = semitones;
        pane.setData(value, QVariant::fromValue(pane.currentPipe()), PipeModel::PipeRole);
        return pane.setData(value, QVariant::fromValue(n), Qt::EditRole);
    }
    int paneSemitones() const { return engine::pipeGetParam(pane.currentPipe(), 1); }
    int docSemitones() { return engine::pipeGetParam(*doc().pipe(2), 1); }

    // The first row of a kind: 0 a pipeline, 1 a comment.
    int rowOf(int kind) {
        for (int r = 0; r < doc().rowCount() - 1; ++r)
            if (doc().cell(r, 0).data(PipelineModel::ItemKindRole).toInt() == kind) return r;
        ADD_FAILURE() << "no row of kind " << kind;
        return 0;
    }
    // Boxes are answered with Cancel, when there are any.
    void cancelBoxes() {
        prompt.answerBoxesWith([](const PromptRequest& box) {
            for (size_t i = 0; i < box.buttons.size(); ++i)
                if (RecordingPrompt::textOf(box.buttons[i]) == QStringLiteral("&Cancel")) return int(i);
            return -1;
        });
    }

    BasePipeNameProvider names;
    PipeModel pane{nullptr, nullptr, nullptr, nullptr, &names};
    PortNameCommands portNames{&parent, &names, nullptr, prompt};
    QString importFile;
};

// The requests that change what the device holds or runs (the probe and
// every read are not).
std::vector<std::string> writesTo(SimDevice& d) {
    static const char* const writes[] = {"SET_PIPE",      "SET_CHAIN_HEAD", "SET_PIPE_ORDER",   "RESET_TABLE",
                                         "SET_STRING",    "RUN_ACTION",     "SET_MAPPING_NODE", "SET_MAPPING_HEAD",
                                         "SET_TUNING",    "WRITE_LONG",     "WRITE_BULK",       "SET_VALUE 21 ",
                                         "SET_VALUE 12 ", "SET_VALUE 34 "};
    std::vector<std::string> out;
    for (const std::string& r : d.requestLog())
        for (const char* w : writes)
            if (r.rfind(w, 0) == 0) out.push_back(r);
    return out;
}

// Slot 1 and slot 3 hold the same shape (pipe 2 a Transpose) with other
// values, comments and names; the device runs slot 1, connected and
// downloaded. Detached: the user kept the window's pipeline when the device
// switched to slot 3.
struct Stage {
    explicit Stage(bool detached) {
        EXPECT_TRUE(dir.isValid());
        SimDevice& d = rig.device;
        const auto store = [&d](uint8_t slot, int semitones, const char* comment, const char* name) {
            d.switchPreset(slot);
            d.builder().addInput(0).appendTranspose(int8_t(semitones)).appendOutput(0);
            d.live().clearDirtyMap();
            SimDevice::PresetTexts& texts = d.presetTexts(SimDevice::LIVE_TEXTS);
            const QByteArray blob = encodeComments({{0, QString::fromLatin1(comment)}}, DEVICE_COMMENTS_BUDGET);
            texts.comments.assign(blob.begin(), blob.end());
            texts.portNames[0] = name;
            d.storePreset(slot);
        };
        store(0, 3, "set one", "KEYS");
        store(2, -5, "set three", "PADS");
        d.switchPreset(0);
        rig.devices.connectDevice();
        EXPECT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
        EXPECT_EQ(documentText(rig.doc()), deviceText(d));
        rig.showTranspose();
        EXPECT_EQ(rig.paneSemitones(), 3);

        // A file with a preset name for MIDI B, which the document leaves empty.
        QString names[PipelineModel::NAME_COUNT];
        names[1] = QStringLiteral("FROM FILE");
        EditHistory undo;
        PipelineModel named(nullptr, &undo, 256, 512, names, nullptr, nullptr, nullptr);
        file = writePipelinesFile(QDir(dir.path()), "names.vlp", named);

        if (detached) {
            rig.type(QStringLiteral("kept"));
            rig.prompt.press(QStringLiteral("&Cancel"));
            // The preset the device loads is as stored: not modified.
            d.switchPreset(2);
            d.setValue(SimDevice::VALUE_MODIFIED, 0);
            rig.sync.refreshValue(SimDevice::VALUE_MODIFIED);
            rig.sync.monitor();
            EXPECT_TRUE(rig.mirror.isDetached());
            EXPECT_TRUE(rig.prompt.done());
        }
        rig.prompt.asked.clear();
        d.clearReceived();
    }

    QTemporaryDir dir;
    MirrorRig rig;
    QString file;
};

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
    const Step map = [](MirrorRig& r) {
        const engine::ParamMapping m(0, 0, 2, 1, 0, 0, false);
        const uint32_t lo =
            uint32_t(m.bytes[0]) | uint32_t(m.bytes[1]) << 8 | uint32_t(m.bytes[2]) << 16 | uint32_t(m.bytes[3]) << 24;
        const uint32_t hi =
            uint32_t(m.bytes[4]) | uint32_t(m.bytes[5]) << 8 | uint32_t(m.bytes[6]) << 16 | uint32_t(m.bytes[7]) << 24;
        EXPECT_NE(r.doc().addMapping(2, 74, lo, hi), 0);
    };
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
        r.sync.monitor();
    };
    // Kept from a modified document, asked whether to follow; followed by an unmodified one.
    const Step deviceSwitch = [](MirrorRig& r) {
        r.cancelBoxes();
        r.device.switchPreset(1);
        r.sync.monitor();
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
            rig.sync.monitor();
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

}  // namespace
