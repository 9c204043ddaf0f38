/*
 * Runs the commands that replace, save or leave the edited document, and keeps the description
 * editor in step with it. New and Open first pass through maybeSave, whose false stops the
 * command; saving goes through fileDialog, canWrite and writeDocument. The document's name, saved
 * version and modified flags live in DocumentState, while the device is reached through
 * DeviceMirror and VelmoraSync. Whether the mirror is detached has to be read before the step that
 * attaches it again, because both commands later choose by the old answer how port names are put
 * right.
 */
#include "app/DocumentController.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include "app/DeviceMirror.h"
#include "app/DocumentState.h"
#include "device/VelmoraSync.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "support/core/Markdown.h"
#include "support/core/Prompt.h"
#include "support/core/Settings.h"
#include "support/widgets/Help.h"
#include "support/widgets/StringLengthInBytesValidator.h"

namespace {
const QString kNewPipeline = QStringLiteral("New Pipeline");

// Whether a save could write there, without touching an existing file.
bool canWrite(const QString& path) {
    const QFileInfo info(path);
    // An existing path must be a writable file, so a directory of that name is refused. For a new
    // file the parent folder must already exist; a save does not create it.
    if (info.exists()) return info.isFile() && info.isWritable();
    const QFileInfo dir(info.absolutePath());
    return dir.isDir() && dir.isWritable();
}
}  // namespace

void clearDescriptionEditor(QPlainTextEdit& editor) {
    editor.selectAll();
    editor.textCursor().removeSelectedText();
    // Removing the text is itself an undoable edit, so the history is cleared after it; otherwise
    // an undo would bring the old description back.
    editor.document()->clearUndoRedoStacks();
    editor.document()->setModified(false);
    // The document signals only a real change of its modified flag, so this is sent by hand to
    // reach listeners even when the flag was already clear.
    emit editor.modificationChanged(false);
}

void showDescriptionText(QPlainTextEdit& editor, const QString& text, bool quietly) {
    QSignalBlocker block(&editor);
    editor.setPlainText(text);
    // Signals return after the text is set but before the modified flag is reset: listeners miss
    // the text change yet can still hear the flag's.
    if (!quietly) block.unblock();
    editor.document()->clearUndoRedoStacks();
    editor.document()->setModified(false);
}

void DocumentController::fileError(const QString& text, const QString& path) {
    prompt_.critical(dialogParent_, QStringLiteral("Error"), text.arg(QDir::toNativeSeparators(path)));
}

DocumentController::DocumentController(DocumentState& state, DeviceMirror& mirror, VelmoraSync& sync, IPrompt& prompt,
                                       DocumentUndoStack& undoStack, QPlainTextEdit& descriptionEditor,
                                       QTextBrowser& descriptionView, QWidget* dialogParent,
                                       std::function<bool(uint8_t)> storeToPreset, QObject* parent)
    : QObject(parent),
      state_(state),
      mirror_(mirror),
      sync_(sync),
      prompt_(prompt),
      undoStack_(undoStack),
      editor_(descriptionEditor),
      view_(descriptionView),
      dialogParent_(dialogParent),
      storeToPreset_(std::move(storeToPreset)) {}

void DocumentController::loadDefaultDir() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString dir = makeSettings()->value(QStringLiteral("defaultDir"), docs).toString();
    if (!QDir(dir).exists()) dir = docs;
    defaultDir_ = QDir(dir).absolutePath();
}

void DocumentController::rememberDir() { makeSettings()->setValue(QStringLiteral("defaultDir"), defaultDir_); }

bool DocumentController::fileDialog(bool save, bool forceAsk, QString* fileName, int kind, bool example) {
    const QString filter =
        kind == 1 ? QStringLiteral("Velmora Data (*.vld)") : QStringLiteral("Velmora Pipelines (*.vlp)");
    const QString suffix = kind == 1 ? QStringLiteral(".vld") : QStringLiteral(".vlp");
    QString chosen;
    if (!save) {
        const QString start =
            example ? QDir::cleanPath(QDir(helpDirectory()).absoluteFilePath(QStringLiteral("../examples")))
                    : defaultDir_;
        chosen = prompt_.openFileName(dialogParent_, QStringLiteral("Open"), start, filter);
        if (chosen.isEmpty()) return false;
    } else {
        // False here means that no question was needed, and *fileName stays untouched. The caller
        // cannot tell this from a cancelled dialog and has to look at isUntitled() again.
        if (!forceAsk && !state_.isUntitled()) return false;
        // A pipeline proposes the last part of its name in the remembered folder: /a/b.vlp with
        // /home/u remembered gives /home/u/b.vlp. A data file is proposed under the current time
        // instead.
        const QString proposed =
            kind == 1 ? QStringLiteral("Velmora Data %1%2")
                            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh.mm.ss")), suffix)
                      : QFileInfo(state_.fileName()).fileName();
        // The file written is the one asked about, whatever suffix the name had.
        chosen = prompt_.saveFileWithSuffix(dialogParent_, QStringLiteral("Save As"),
                                            defaultDir_ + QLatin1Char('/') + proposed, filter, suffix);
        if (chosen.isEmpty()) return false;
    }
    *fileName = chosen;
    if (!example) {
        defaultDir_ = QFileInfo(chosen).absolutePath();
        rememberDir();
    }
    return true;
}

void DocumentController::newDocument() {
    if (!maybeSave(SR_NEW_OR_OPEN)) return;
    // The link's names are those of a preset the window did not follow.
    const bool wasDetached = mirror_.isDetached();
    undoStack_.clear();
    // Read before the release below, which deletes the document and leaves a null pointer.
    const bool hadRows = state_.document() && !state_.document()->isEmpty();
    state_.releaseDocument();
    state_.nameDocument(kNewPipeline, true);

    // Rows discarded leave the empty document modified: the device's live pipeline is cleared.
    PipelineModel* doc = state_.makeEmptyDocument();
    // With hadRows the document is installed as unsaved, so the onVersionChanged call at the end
    // finds it modified whatever its version. This call also attaches the mirror, hence the
    // earlier copy of isDetached().
    state_.installDocument(doc, CommentsMap(), hadRows);

    sync_.setProbe(0);
    // The device's live preset is left as empty as the window: no pipes, no
    // mappings (one transaction), no comments and no preset port names.
    engine::MidiPipes::IListener* pipes = mirror_.pipesListener();
    engine::MidiMappings::IParamListener* mappings = mirror_.paramListener();
    // The mappings' update is nested inside the pipes' and closed first; keep the begin and end
    // calls paired in this order.
    pipes->onBeginUpdate();
    mappings->onBeginUpdate();
    pipes->onReset();
    mappings->onCleared();
    mappings->onEndUpdate();
    pipes->onEndUpdate();
    mirror_.writeComments(CommentsMap());
    // When detached, the names held by the link say nothing about the running preset, so the whole
    // table is written empty. Otherwise they can be relied on, and only names that are not already
    // empty are cleared.
    if (wasDetached) {
        const QString none[PipelineModel::TABLE_NAMES];
        mirror_.putPresetNames(none);
    } else {
        for (int d = 0; d < 2; ++d)
            for (int p = 0; p < 16; ++p)
                if (!mirror_.portName(d, p, QString()).isEmpty()) mirror_.setPortName(d, p, QString());
    }
    // The document was made with room for 256 pipes; a synchronized device with less lowers that,
    // so 128 gives 128, while 300 is cut to 256.
    doc->setMaxPipes(sync_.isSynchronized() ? usablePipeCapacity(sync_.pipeCapacity()) : uint16_t(256));

    clearDescriptionEditor(editor_);
    // The accepted text must match the emptied editor, so that onDescriptionEdited sees no
    // difference and returns early.
    state_.acceptDescription(QString());
    state_.setPipelinesModified(hadRows);
    state_.setDescriptionModified(false);
    state_.clearSelection();
    state_.onVersionChanged(doc->version());
}

void DocumentController::openDocument(bool example) {
    if (!maybeSave(SR_NEW_OR_OPEN)) return;
    QString path;
    if (!fileDialog(false, true, &path, 0, example)) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fileError(QStringLiteral("File %1 couldn't be opened for reading!"), path);
        return;
    }
    // The file's pipeline replaces what the device runs; a file that does not
    // load leaves both as they were, and a switch that waited still waits.
    const bool wasDetached = mirror_.isDetached();
    const bool switchWaited = mirror_.isSwitchPending();
    mirror_.attach();
    // The file is loaded into the document already installed, so its listeners and connections to
    // the mirror stay in place.
    PipelineModel* doc = state_.document();
    undoStack_.clear();
    QDataStream stream(&file);
    const bool ok = doc->load(stream);
    file.close();
    if (!ok && wasDetached) mirror_.restoreDetached(switchWaited);
    if (ok) {
        if (sync_.isSynchronized()) {
            // Keep every effective name as the file had it against this device's defaults.
            QString preset[PipelineModel::TABLE_NAMES], defaults[PipelineModel::TABLE_NAMES];
            doc->portNames(0, preset);
            doc->portNames(1, defaults);
            for (int d = 0; d < 2; ++d)
                for (int p = 0; p < 16; ++p) {
                    const int i = d * 16 + p;
                    const QString device = sync_.defaultPortName(d, p, QString());
                    // The device's default is about to replace the file's, which would rename
                    // ports without a name of their own. If the preset name is empty, the file's
                    // default "Synth" and the device's "Port 4", then "Synth" becomes the preset
                    // name; had both defaults been equal, it would stay empty.
                    if (preset[i].isEmpty() && defaults[i] != device) preset[i] = defaults[i];
                    defaults[i] = device;
                }
            doc->setPortNames(0, preset, false);
            doc->setPortNames(1, defaults, false);
        }
        // What the link holds of the running preset's names is another preset's.
        if (wasDetached) {
            QString names[PipelineModel::TABLE_NAMES];
            doc->portNames(0, names);
            mirror_.putPresetNames(names);
        }
        state_.nameDocument(path, false);
        onDescriptionChanged();
        // The call before may have filled the editor as a plain text change; this one leaves it
        // unmodified and without undo history.
        showDescriptionText(editor_, doc->description());
        state_.acceptDescription(doc->description());
    } else {
        fileError(QStringLiteral("File %1 couldn't be loaded!"), path);
        state_.nameDocument(kNewPipeline, true);
    }
    state_.clearSelection();
    state_.resetPane();
    sync_.setProbe(0);
    // The saved version is taken before onVersionChanged compares against it, so the same version
    // counts as unmodified.
    state_.markSaved();
    state_.markUnmodified();
    state_.onVersionChanged(doc->version());
    // Must come last: each change of the modified flags above copies the window's mark to the
    // device and would overwrite this.
    state_.setDeviceModified(true);
}

bool DocumentController::writeDocument(const QString& path) {
    // A failed save must never destroy the file it was meant to replace.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QDataStream stream(&file);
    // commit() would report a short write at its final flush as success: flush first.
    if (!state_.document()->save(stream) || stream.status() != QDataStream::Ok || !file.flush()) {
        // After cancelWriting(), commit() discards the temporary file and leaves the target as it
        // was.
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

void DocumentController::saveDocument() {
    QString path;
    if (fileDialog(true, false, &path, 0, false)) state_.nameDocument(path, false);
    const QString fileName = state_.fileName();
    // Still untitled means that the dialog was cancelled. A document that already had a file also
    // gets false from fileDialog, but passes this check and is written under its own name.
    if (fileName.isEmpty() || state_.isUntitled()) return;
    // A file that has become read-only, or whose folder is gone, leads to the Save As dialog
    // instead of an error.
    if (!canWrite(fileName)) {
        saveAsDocument();
        return;
    }
    if (!writeDocument(fileName)) {
        fileError(QStringLiteral("Error when saving to %1!"), fileName);
        return;
    }
    state_.markSaved();
    // Saving to a file leaves the device's own modified flag alone.
    const DocumentState::Hold hold(state_);
    // The hold keeps the mark and the device's flag still while both flags are cleared. Releasing
    // it recomputes nothing, so clearMark() below has to clear the mark itself.
    state_.markUnmodified();
    editor_.document()->setModified(false);
    state_.clearMark();
}

void DocumentController::saveAsDocument() {
    QString path;
    // The dialog is forced, so false can only mean that it was cancelled.
    if (!fileDialog(true, true, &path, 0, false)) return;
    state_.nameDocument(path, false);
    if (!canWrite(path)) {
        fileError(QStringLiteral("File %1 couldn't be opened for writing!"), path);
        return;
    }
    if (!writeDocument(path)) {
        fileError(QStringLiteral("Error when saving to %1!"), path);
        return;
    }
    state_.markSaved();
    editor_.document()->setModified(false);
    state_.markUnmodified();
}

bool DocumentController::maybeSave(SaveReason reason) {
    // The reason indexes the two seven-entry tables below, so anything outside 0 to 6 is let
    // through without a question.
    if (int(reason) < 0 || int(reason) > 6) return true;
    // Indexed by SaveReason: only SR_DISCONNECT offers no file, and only SR_QUIT, SR_DISCONNECT
    // and SR_LEAVE_PRESET offer the device. A new reason needs an entry in both tables and a wider
    // range check.
    static const bool offersFile[] = {true, true, true, false, true, true, true};
    static const bool offersDevice[] = {false, true, false, true, false, true, false};
    // A detached document did not come from the preset the device runs, and
    // a link not in sync never read that preset in full: storing there is
    // never offered.
    const bool detached = mirror_.isDetached() && sync_.isConnected();
    const bool device = offersDevice[reason] && mirror_.isSynchronized() && sync_.isModified();
    const bool file = offersFile[reason] && state_.isModified();
    if (!device && !file) return true;

    // Presets count from 0 inside and from 1 for the user: slot 4 is shown as 5, while
    // storeToPreset_ gets 4.
    const QString preset = QString::number(sync_.currentPreset() + 1);
    QString text;
    // The first match wins, so the wording for a particular reason comes before the general ones.
    if (reason == SR_NEW_OR_OPEN && detached)
        text = QStringLiteral(
                   "Do you want to save the pipeline?\n\nVelmora now runs preset %1, not the pipeline "
                   "shown here. Going on replaces what it runs; its stored presets stay as they are.")
                   .arg(preset);
    else if (reason == SR_DISCONNECT)
        text = QStringLiteral("Do you want to store the pipeline to the current preset (%1) on Velmora?").arg(preset);
    else if (reason == SR_PRESET_CHANGED)
        text = QStringLiteral(
            "Preset got changed externally and there are unsaved changes in the pipeline, do you want to save it?");
    else if (device && !file)
        text = QStringLiteral("Pipeline is not stored on current preset (%1), do you want to store it?").arg(preset);
    else
        text = QStringLiteral("Do you want to save the pipeline?");

    PromptRequest box;
    box.icon = PromptRequest::Warning;
    box.title = QStringLiteral("Unsaved Changes");
    box.text = text;
    box.parent = dialogParent_;
    // The device switched presets while the user worked: keys meant for
    // something else must not answer it.
    box.unasked = reason == SR_PRESET_CHANGED;
    // Button indexes; -1 for a button the box does not offer.
    auto add = [&box](bool offered, const QString& label, PromptButton::Role role) {
        if (!offered) return -1;
        box.buttons.push_back(PromptButton::custom(label, role));
        return int(box.buttons.size()) - 1;
    };
    // Indexes follow the order of adding. With only a file to save, File is 0, Discard 1 and
    // Cancel 2, while the preset and Both buttons are -1; with both offered they run from 0 to 4.
    const int presetButton =
        add(device, QStringLiteral("&Save to Current Preset %1").arg(preset), PromptButton::ActionRole);
    const int fileButton = add(file, QStringLiteral("Save to &File"), PromptButton::ActionRole);
    const int bothButton = add(device && file, QStringLiteral("Save to &Both"), PromptButton::ActionRole);
    const int discard = add(true, QStringLiteral("&Discard"), PromptButton::ActionRole);
    const int cancel = add(true, QStringLiteral("&Cancel"), PromptButton::RejectRole);
    // At least one of the two exists, since the method has returned already when neither the
    // device nor the file needs saving.
    box.defaultButton = presetButton >= 0 ? presetButton : fileButton;
    box.escapeButton = cancel;
    const int clicked = prompt_.ask(box);
    if (clicked == discard) return true;
    // Negative answers must be caught before the comparisons below: a button not offered is -1
    // too, and would otherwise seem clicked.
    if (clicked < 0 || clicked == cancel) return false;
    if (clicked == fileButton || clicked == bothButton) {
        saveDocument();
        // saveDocument returns nothing, so the mark tells the outcome: still set after a cancelled
        // dialog or failed write. With Both, the preset is then not stored either.
        if (state_.isModified()) return false;
    }
    if (clicked == presetButton || clicked == bothButton) return storeToPreset_(sync_.currentPreset());
    return true;
}

void DocumentController::onDescriptionChanged() {
    PipelineModel* doc = state_.document();
    if (!doc) return;
    const QString text = doc->description();
    view_.setHtml(markdownToHtmlPage(text));
    // Setting the text resets the cursor and the undo history, so it is skipped when the editor
    // already shows it, as after the user's own typing.
    if (editor_.toPlainText() != text) editor_.setPlainText(text);
    state_.acceptDescription(text);
}

void DocumentController::onDescriptionEdited() {
    PipelineModel* doc = state_.document();
    const QString text = editor_.toPlainText();
    const QString accepted = state_.descriptionText();
    if (text == accepted || !doc) return;
    StringLengthInBytesValidator limit(1024);
    QString fixed = text;
    limit.fixup(fixed);
    // Only the length of the fixed text matters: unchanged means the edit fits, and a shortened
    // result is thrown away, not shown.
    if (fixed.length() == text.length()) {
        // Accepted before the document is told, so a call back into this method with the same text
        // stops at the first check.
        state_.acceptDescription(text);
        doc->setDescription(text);
        return;
    }
    // Too long: refuse the edit as a whole and keep the cursor where it was.
    const int position = qMin(editor_.textCursor().position(), accepted.length());
    const QSignalBlocker block(&editor_);
    editor_.setPlainText(accepted);
    QTextCursor cursor = editor_.textCursor();
    // Replacing the text moved the cursor to the start. The position saved before that is capped
    // at the restored text's length: 15 in a text of 10 becomes 10.
    cursor.setPosition(position, QTextCursor::MoveAnchor);
    editor_.setTextCursor(cursor);
}
