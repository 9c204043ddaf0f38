#pragma once
// What the window hands its controllers, built without the window: a
// synchroniser over a simulated device in-process on one driven clock, the
// undo stack, the shared document state wired as the window wires it, the
// description editor and view, and the recording prompt.
//
//   ControllerRig rig;                  // device VL-1A2B3C4, disconnected
//   rig.connect();                      // CONNECT_OK, the live preset read: SYNCHRONIZED
//   rig.prompt.press("&Discard");       // the next box's answer
//   rig.state.document()                // the document the controllers made

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>

#include <memory>

#include "app/DeviceMirror.h"
#include "app/DocumentState.h"
#include "device/CommentsBlob.h"
#include "engine/PipeRegistry.h"
#include "pipeline/IDocumentPrompt.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "support/core/Settings.h"
#include "tests/device/SyncRig.h"
#include "tests/support/FreshSettings.h"
#include "tests/support/RecordingPrompt.h"

// Every program of these tests keeps its settings in a store of its own.
inline ::testing::Environment* const controllerSettings =
    ::testing::AddGlobalTestEnvironment(new testsupport::FreshSettings(QStringLiteral("Velmora Editor Controllers")));

struct ControllerRig {
    explicit ControllerRig(const char* serial = "VL-1A2B3C4")
        : device((engine::registerPipeTypes(), SerialNumber::fromText(serial))), api(clock), sync(nullptr, &clock) {
        auto settings = makeSettings();
        settings->clear();
        settings->sync();
        port = api.addDevice(device);
        // As the window: the document's edits move the marks, the editor's flag the description's.
        QObject::connect(&state, &DocumentState::documentInstalled, &state, [this](PipelineModel* doc) {
            QObject::connect(doc, &PipelineModel::versionChanged, &state, &DocumentState::onVersionChanged);
        });
        QObject::connect(&editor, &QPlainTextEdit::modificationChanged, &state, &DocumentState::setDescriptionModified);
        QObject::connect(&state, &DocumentState::modifiedChanged, [this](bool m) { mark = m; });
    }
    ~ControllerRig() {
        QObject::disconnect(&state, nullptr, nullptr, nullptr);
        state.releaseDocument();
        sync.disconnectPorts();
    }

    // Connects and reads the live preset, as a download does: SYNCHRONIZED.
    ConnectResult connect() {
        version_info_t hardware{}, firmware{};
        uint32_t runMode = 0;
        const ConnectResult r = sync.connectPorts(&hardware, &firmware, &runMode, 0, &api, port, &api, port);
        int result = 0;
        if (r == CONNECT_OK) sync.downloadPipeline(&result, 255);
        return r;
    }
    // An empty document installed as New makes it, mirrored by the device.
    PipelineModel* emptyDocument() {
        PipelineModel* doc = state.makeEmptyDocument();
        state.installDocument(doc, CommentsMap());
        mirror.attach();
        return doc;
    }
    // The titles and texts of the boxes asked so far.
    QStringList boxTexts() const {
        QStringList out;
        for (const auto& b : prompt.boxes()) out << b.box.title + QStringLiteral(": ") + b.box.text;
        return out;
    }

    DrivenClock clock;
    SimDevice device;
    SimCommAPI api;
    uint32_t port = 0;
    TestableSync sync;
    RecordingPrompt prompt;
    DocumentUndoStack undoStack;
    QWidget parent;
    DocumentPrompt documentPrompt{prompt, &parent};
    DocumentState state{sync, {&undoStack, nullptr, nullptr, &documentPrompt}};
    DeviceMirror mirror{state, sync};
    QPlainTextEdit editor;
    QTextBrowser view;
    bool mark = false;
};
