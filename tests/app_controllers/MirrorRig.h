#pragma once
// The controllers wired as the window wires them around the document, the
// properties pane and the port-name commands, over a simulated device, with
// the text form of PresetText.h that compares what the device and the
// document hold.
//
//   Stage s(true);                         // connected, then detached by the user
//   deviceText(s.rig.device) == documentText(s.rig.doc())
#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/DummySync.h"
#include "engine/PipesBuilder.h"
#include "pipeline/EditHistory.h"
#include "ports/MergePortNamesDialog.h"
#include "ports/PortNameCommands.h"
#include "properties/ParamValues.h"
#include "properties/PipeModel.h"
#include "tests/app_controllers/ControllerRig.h"
#include "tests/app_controllers/PresetText.h"
#include "tests/app_controllers/TestFiles.h"

using engine::pipe_id_t;
using engine::pipe_t;

// The preset text of the pipelines file at path; empty when it does not load.
inline std::string fileText(const QString& path) {
    QFile saved(path);
    if (!saved.open(QIODevice::ReadOnly)) return std::string();
    QDataStream in(&saved);
    EditHistory undo;
    DummySync none;
    PipelineModel read(nullptr, &undo, 256, 512, nullptr, nullptr, &none, nullptr);
    return read.load(in) ? documentText(read) : std::string();
}

// Maps CC number on MIDI A, channel 1, to parameter 1 of the pipe; the new node, 0 when refused.
inline uint16_t mapCc(PipelineModel& doc, engine::pipe_id_t pipe, uint8_t number) {
    const engine::ParamMapping m(0, 0, pipe, 1, 0, 0, false);
    uint32_t words[2] = {0, 0};
    for (int i = 0; i < 8; ++i) words[i / 4] |= uint32_t(m.bytes[i]) << (8 * (i % 4));
    return doc.addMapping(pipe, number, words[0], words[1]);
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
    PortNameCommands portNames{&parent, &names, nullptr, held};
    QString importFile;
};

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
            rig.monitorPass();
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
