#pragma once
// The controllers wired as the window wires them around the document, the
// properties pane and the port-name commands, over a simulated device; and
// one text form for the device's live preset and the document, so that what
// each holds can be compared.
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
#include "tests/app_controllers/TestFiles.h"

using engine::pipe_id_t;
using engine::pipe_t;

inline std::string hex(const uint8_t* bytes, size_t n) {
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

inline std::string deviceText(SimDevice& d) {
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

inline std::string documentText(const PipelineModel& doc) {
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

// The requests that change what the device holds or runs (the probe and
// every read are not).
inline std::vector<std::string> writesTo(SimDevice& d) {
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
