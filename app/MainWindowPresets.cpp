// Whole pipelines between the window and the device: Download, Upload, Load,
// Store and the preset menu they share.
#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QUndoStack>

#include "app/velmora_editor.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipelineView.h"

namespace {
void deviceError(IPrompt& prompt, QWidget* parent, const QString& text) {
    prompt.critical(parent, QStringLiteral("Error!"), text);
}
}  // namespace

void velmora_editor::download() {
    DocumentState& state = *docState_;
    const bool held = state.isHeld();
    state.setHeld(true);
    state.setSavedVersion(0);
    state.setDescriptionText(QString());
    undoStack_->clear();
    state.releaseDocument();
    unsynced_ = false;

    int result = 0;
    const std::shared_ptr<engine::HeapPipes> image = sync_.downloadPipeline(&result, 255);
    state.setDescriptionText(sync_.readLongText(255));
    PortNameTable presetNames;
    if (!sync_.readPortNames(presetNames, 255))
        deviceError(prompt_, this, QStringLiteral("Couldn't download preset port names!"));
    QString preset[PipelineModel::TABLE_NAMES], defaults[PipelineModel::TABLE_NAMES];
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p) {
            preset[d * 16 + p] = presetNames[d][p];
            defaults[d * 16 + p] = sync_.defaultPortName(d, p, QString());
        }
    if (result != 0)
        deviceError(prompt_, this, QStringLiteral("Downloaded pipeline verification failed! Error %1.").arg(result));

    state.setSavedVersion(sync_.isModified() ? ~size_t(0) : 0);
    state.setPipelinesModified(sync_.isModified());

    PipelineModel* doc = nullptr;
    if (image && result == 0) {
        state.setFileName(QStringLiteral("Velmora %1")
                              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh.mm.ss"))));
        doc = state.makeDocument(*image, preset, defaults);
    } else {
        state.setFileName(QStringLiteral("New Pipeline"));
        doc = state.makeEmptyDocument();
    }
    state.installDocument(doc, sync_.valueMap());
    doc->setPipesListener(sync_.pipesListener());
    doc->setMappingsListener(sync_.paramListener());
    doc->setMaxPipes(sync_.isSynchronized() ? usablePipeCapacity(sync_.pipeCapacity()) : uint16_t(256));
    doc->setDescription(state.descriptionText());
    state.setUntitled(true);

    presetLabel_->setText(QStringLiteral("Current Preset: %1").arg(sync_.currentPreset() + 1));
    presetLabelAction_->setVisible(true);
    if (state.descriptionText().isEmpty())
        clearDescriptionEditor(*ui_.edit);
    else
        showDescriptionText(*ui_.edit, state.descriptionText(), true);
    state.onVersionChanged(doc->version());
    state.setHeld(held);
}

void velmora_editor::upload() {
    if (!document()) return;
    int error = 0;
    sync_.uploadPipeline(document()->pipes(), document()->mappings(), &error);
    if (error != 0) {
        deviceError(prompt_, this, QStringLiteral("Upload failed with error %1!").arg(error));
        return;
    }
    // The device runs the document now: its edits may be mirrored again.
    if (unsynced_) {
        attachMirror();
        onSyncStatusChanged(sync_.status());
    }
}

bool velmora_editor::choosePreset(uint8_t* out, QWidget* parent, uint8_t current, uint8_t count, bool store) {
    *out = current;
    QMenu menu(parent);
    const QString verb = store ? QStringLiteral("Store to") : QStringLiteral("Load");
    QAction* currentEntry = menu.addAction(QStringLiteral("%1 &Current Preset (%2)").arg(verb).arg(current + 1));
    menu.addSeparator();
    QList<QAction*> entries;
    for (int i = 0; i < 8; ++i) {
        QAction* a = menu.addAction(QStringLiteral("%1 Preset &%2").arg(verb).arg(i + 1));
        a->setEnabled(i < count);
        entries << a;
    }
    QAction* chosen = nullptr;
    if (presetChooser_) {
        const int i = presetChooser_(menu.actions());
        chosen = menu.actions().value(i);
        if (chosen && (!chosen->isEnabled() || chosen->isSeparator())) chosen = nullptr;
    } else {
        chosen = menu.exec(QCursor::pos());
    }
    if (!chosen) return false;
    if (chosen != currentEntry) *out = uint8_t(entries.indexOf(chosen));
    return true;
}

void velmora_editor::deviceLoad(uint8_t preset) {
    if (preset == 255 && !choosePreset(&preset, this, sync_.currentPreset(), sync_.presetCount(), false)) return;
    if (!maybeSave(preset == sync_.currentPreset() ? SR_LOAD_CURRENT_PRESET : SR_LEAVE_PRESET)) return;
    sync_.stopMonitor();
    const bool loaded = sync_.loadPreset(preset);
    docState_->setHeld(true);
    if (loaded)
        download();
    else
        deviceError(prompt_, this, QStringLiteral("Loading failed!"));
    sync_.setProbe(0);
    sync_.setModified(false);
    setPipelinesModified(false);
    sync_.refreshValue(27);
    sync_.refreshValue(29);
    sync_.startMonitor();
    setDescriptionModified(false);
    docState_->setHeld(false);
    docState_->setMark(false);
    onSyncStatusChanged(sync_.status());
    ui_.pipelineView->clearSelection();
}

bool velmora_editor::deviceSave(uint8_t preset) {
    const uint8_t current = sync_.currentPreset();
    if (preset == 255 && !choosePreset(&preset, this, current, sync_.presetCount(), true)) return false;
    if (preset != current &&
        prompt_.question(this, PromptRequest::Information, QStringLiteral("Overwrite?"),
                         QStringLiteral("Do you want to overwrite the preset in slot %1? (Current preset is %2)")
                             .arg(preset + 1)
                             .arg(current + 1),
                         {PromptButton::Yes, PromptButton::No}) != PromptButton::Yes)
        return false;
    // The device runs another preset than the window shows: what is stored is
    // the window's pipeline, so it goes to the device first.
    if (unsynced_) {
        upload();
        if (unsynced_) return false;
    }
    sync_.stopMonitor();
    const bool stored = sync_.savePreset(preset, !document() || document()->isEmpty());
    if (!stored) deviceError(prompt_, this, QStringLiteral("Saving failed!"));
    PortNameTable defaults;
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p) defaults[d][p] = sync_.defaultPortName(d, p, QString());
    if (!sync_.writeSettings(ui_.edit->toPlainText(), sync_.deviceName(), sync_.usbIds(), defaults))
        deviceError(prompt_, this, QStringLiteral("Saving description failed!"));
    // A refused store keeps every mark: the pipeline is still only in the window.
    if (stored) sync_.setModified(false);
    sync_.refreshValue(27);
    sync_.startMonitor();
    onSyncStatusChanged(sync_.status());
    if (!stored) return false;
    setPipelinesModified(false);
    setDescriptionModified(false);
    return true;
}
