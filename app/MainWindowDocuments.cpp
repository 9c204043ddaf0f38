// New, Open, Save and Save As; the unsaved-changes prompt; title and modified mark.
#include <QAction>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextDocument>
#include <QUndoStack>

#include "app/velmora_editor.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipelineView.h"
#include "pipeline/view/PipesPalette.h"
#include "properties/PipeModel.h"
#include "support/core/Settings.h"
#include "support/widgets/Help.h"

namespace {
const QString kNewPipeline = QStringLiteral("New Pipeline");

// Whether a save could write there, without touching an existing file.
bool canWrite(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) return info.isFile() && info.isWritable();
    const QFileInfo dir(info.absolutePath());
    return dir.isDir() && dir.isWritable();
}
}  // namespace

QString withSuffix(const QString& fileName, const QString& suffix) {
    return fileName.endsWith(suffix, Qt::CaseInsensitive) ? fileName : fileName + suffix;
}

void velmora_editor::loadDefaultDir() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString dir = makeSettings()->value(QStringLiteral("defaultDir"), docs).toString();
    if (!QDir(dir).exists()) dir = docs;
    defaultDir_ = QDir(dir).absolutePath();
}

void velmora_editor::rememberDir() { makeSettings()->setValue(QStringLiteral("defaultDir"), defaultDir_); }

bool velmora_editor::fileDialog(bool save, bool forceAsk, QString* fileName, int kind, bool example) {
    const QString filter =
        kind == 1 ? QStringLiteral("Velmora Data (*.vld)") : QStringLiteral("Velmora Pipelines (*.vlp)");
    const QString suffix = kind == 1 ? QStringLiteral(".vld") : QStringLiteral(".vlp");
    auto ask = [&](bool saving, const QString& caption, const QString& start) {
        return prompt_.chooseFile({saving, this, caption, start, filter});
    };
    QString chosen;
    if (!save) {
        const QString start =
            example ? QDir::cleanPath(QDir(helpDirectory()).absoluteFilePath(QStringLiteral("../examples")))
                    : defaultDir_;
        chosen = ask(false, QStringLiteral("Open"), start);
        if (chosen.isEmpty()) return false;
    } else {
        if (!forceAsk && !untitled_) return false;
        const QString proposed =
            kind == 1 ? QStringLiteral("Velmora Data %1%2")
                            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh.mm.ss")), suffix)
                      : QFileInfo(fileName_).fileName();
        chosen = ask(true, QStringLiteral("Save As"), defaultDir_ + QLatin1Char('/') + proposed);
        if (chosen.isEmpty()) return false;
        chosen = withSuffix(chosen, suffix);
    }
    *fileName = chosen;
    if (!example) {
        defaultDir_ = QFileInfo(chosen).absolutePath();
        rememberDir();
    }
    return true;
}

void velmora_editor::clearDescriptionEditor() {
    ui_.edit->selectAll();
    ui_.edit->textCursor().removeSelectedText();
    ui_.edit->document()->clearUndoRedoStacks();
    ui_.edit->document()->setModified(false);
    emit ui_.edit->modificationChanged(false);
}

void velmora_editor::updateModifiedMark() {
    const bool modified = pipelinesModified_ || descriptionModified_;
    setWindowModified(modified);
    sync_.setModified(modified);
}

void velmora_editor::setPipelinesModified(bool modified) {
    pipelinesModified_ = modified;
    if (!holdModified_) updateModifiedMark();
}

void velmora_editor::setDescriptionModified(bool modified) {
    descriptionModified_ = modified;
    if (!holdModified_) updateModifiedMark();
}

void velmora_editor::installDocument(const CommentsMap& comments) {
    portNames_.setDocument(document_);
    document_->setPipeNameProvider(this);
    document_->setPrompt(&documentPrompt_);
    document_->setComments(comments);
    document_->setCommentBudget(1024);
    connect(document_, &PipelineModel::versionChanged, this, &velmora_editor::onVersionChanged);
    connect(document_, &PipelineModel::pipeTouched, this, &velmora_editor::onSelectedPipeChanged);
    connect(document_, &PipelineModel::descriptionChanged, this, &velmora_editor::onDescriptionChanged);
    connect(document_, &PipelineModel::pipeChanged, ui_.pipelineView,
            qOverload<QModelIndex>(&PipelineView::onPipeChanged));
    connect(document_, &PipelineModel::pipeSelectionChanged, ui_.pipelineView, &PipelineView::onPipeSelectionChanged);
    connect(&sync_, &VelmoraSync::pipeChanged, document_, &PipelineModel::onPipeChanged);
    connect(&sync_, &VelmoraSync::pipelineChanged, document_, &PipelineModel::onPipelineChanged);
    connect(document_, &PipelineModel::latestMapping, this, &velmora_editor::onLatestMapping);
    connect(document_, &PipelineModel::addCommentRequested, ui_.pipelineView, &PipelineView::onAddCommentRequested);
    connect(document_, &PipelineModel::pipeChanged, pipeModel_,
            qOverload<const QModelIndex&>(&PipeModel::onPipeChanged));
    connect(document_, &PipelineModel::dataChanged, this, &velmora_editor::onPipelineModelDataChanged);
    connect(ui_.actionDeleteAllComments, &QAction::triggered, document_, &PipelineModel::deleteAllAnnotations);
    connect(ui_.actionDeleteAllComments, &QAction::triggered, document_,
            [this] { ui_.actionCopyComment->setEnabled(false); });
    connect(document_, &PipelineModel::loomhallPresetDropped, this, &velmora_editor::onLoomhallPatchDropped);
    ui_.pipelineView->setUIActions(document_);
    ui_.pipelineView->setPipelineModel(document_);
    pipeModel_->setPipe(0, document_, this, document_->mappings().maxCount());
}

void velmora_editor::newDocument() {
    if (!maybeSave(SR_NEW_OR_OPEN)) return;
    undoStack_->clear();
    bool hadRows = false;
    if (document_) {
        hadRows = !document_->isEmpty();
        ui_.pipelineView->setPipelineModel(nullptr);
        delete document_;
        document_ = nullptr;
        pipeModel_->setPipe(0, nullptr, this, 0);
    }
    savedVersion_ = hadRows ? ~size_t(0) : 0;

    fileName_ = kNewPipeline;
    emit filenameChanged(fileName_);
    untitled_ = true;

    const uint16_t mappingCapacity = sync_.isSynchronized() ? sync_.mappingCapacity() : uint16_t(512);
    document_ = new PipelineModel(this, undoStack_, 256, mappingCapacity, nullptr, nullptr, &sync_, this);
    installDocument(CommentsMap());

    sync_.setProbe(0);
    if (engine::MidiPipes::IListener* l = sync_.pipesListener()) {
        l->onBeginUpdate();
        l->onReset();
        l->onEndUpdate();
    }
    document_->setPipesListener(sync_.pipesListener());
    document_->setMappingsListener(sync_.paramListener());
    document_->setMaxPipes(sync_.isSynchronized() ? usablePipeCapacity(sync_.pipeCapacity()) : uint16_t(256));

    clearDescriptionEditor();
    descriptionText_.clear();
    setPipelinesModified(hadRows);
    setDescriptionModified(false);
    ui_.pipelineView->clearSelection();
    onVersionChanged(document_->version());
}

void velmora_editor::openDocument() { _openDocument(false); }
void velmora_editor::openExample() { _openDocument(true); }

void velmora_editor::_openDocument(bool example) {
    if (!maybeSave(SR_NEW_OR_OPEN)) return;
    QString path;
    if (!fileDialog(false, true, &path, 0, example)) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        prompt_.critical(this, QStringLiteral("Error"),
                         QStringLiteral("File %1 couldn't be opened for reading!").arg(QDir::toNativeSeparators(path)));
        return;
    }
    undoStack_->clear();
    QDataStream stream(&file);
    const bool ok = document_->load(stream);
    file.close();
    if (ok) {
        if (sync_.isSynchronized()) {
            // Keep every effective name as the file had it against this device's defaults.
            QString preset[PipelineModel::TABLE_NAMES], defaults[PipelineModel::TABLE_NAMES];
            document_->portNames(0, preset);
            document_->portNames(1, defaults);
            for (int d = 0; d < 2; ++d)
                for (int p = 0; p < 16; ++p) {
                    const int i = d * 16 + p;
                    const QString device = sync_.defaultPortName(d, p, QString());
                    if (preset[i].isEmpty() && defaults[i] != device) preset[i] = defaults[i];
                    defaults[i] = device;
                }
            document_->setPortNames(0, preset, false);
            document_->setPortNames(1, defaults, false);
        }
        fileName_ = path;
        emit filenameChanged(fileName_);
        onDescriptionChanged();
        {
            const QSignalBlocker block(ui_.edit);
            ui_.edit->setPlainText(document_->description());
        }
        descriptionText_ = document_->description();
        ui_.edit->document()->clearUndoRedoStacks();
        ui_.edit->document()->setModified(false);
    } else {
        prompt_.critical(this, QStringLiteral("Error"),
                         QStringLiteral("File %1 couldn't be loaded!").arg(QDir::toNativeSeparators(path)));
        fileName_ = kNewPipeline;
        emit filenameChanged(fileName_);
        untitled_ = true;
    }
    ui_.pipelineView->clearSelection();
    pipeModel_->setPipe(0, document_, this, document_->mappings().maxCount());
    sync_.setProbe(0);
    savedVersion_ = document_->version();
    setPipelinesModified(false);
    setDescriptionModified(false);
    onVersionChanged(document_->version());
    sync_.setModified(true);
}

bool velmora_editor::writeDocument(const QString& path) {
    // A failed save must never destroy the file it was meant to replace.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QDataStream stream(&file);
    // commit() would report a short write at its final flush as success: flush first.
    if (!document_->save(stream) || stream.status() != QDataStream::Ok || !file.flush()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

void velmora_editor::saveDocument() {
    QString path;
    if (fileDialog(true, false, &path, 0, false)) {
        fileName_ = path;
        emit filenameChanged(fileName_);
    }
    if (fileName_.isEmpty() || untitled_) return;
    if (!canWrite(fileName_)) {
        saveAsDocument();
        return;
    }
    if (!writeDocument(fileName_)) {
        prompt_.critical(this, QStringLiteral("Error"),
                         QStringLiteral("Error when saving to %1!").arg(QDir::toNativeSeparators(fileName_)));
        return;
    }
    savedVersion_ = document_->version();
    // Saving to a file leaves the device's own modified flag alone.
    const bool held = holdModified_;
    holdModified_ = true;
    pipelinesModified_ = false;
    descriptionModified_ = false;
    ui_.edit->document()->setModified(false);
    setWindowModified(false);
    holdModified_ = held;
}

void velmora_editor::saveAsDocument() {
    QString path;
    if (!fileDialog(true, true, &path, 0, false)) return;
    fileName_ = path;
    emit filenameChanged(fileName_);
    if (!canWrite(path)) {
        {
            prompt_.critical(
                this, QStringLiteral("Error"),
                QStringLiteral("File %1 couldn't be opened for writing!").arg(QDir::toNativeSeparators(path)));
            return;
        }
    }
    if (!writeDocument(path)) {
        prompt_.critical(this, QStringLiteral("Error"),
                         QStringLiteral("Error when saving to %1!").arg(QDir::toNativeSeparators(path)));
        return;
    }
    savedVersion_ = document_->version();
    ui_.edit->document()->setModified(false);
    setPipelinesModified(false);
    setDescriptionModified(false);
}

bool velmora_editor::maybeSave(SaveReason reason) {
    if (int(reason) < 0 || int(reason) > 6) return true;
    static const bool offersFile[] = {true, true, true, false, true, true, true};
    static const bool offersDevice[] = {false, true, false, true, false, true, false};
    const bool device = offersDevice[reason] && sync_.isConnected() && sync_.isModified();
    const bool file = offersFile[reason] && isWindowModified();
    if (!device && !file) return true;

    const QString preset = QString::number(sync_.currentPreset() + 1);
    QString text;
    if (reason == SR_DISCONNECT)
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
    box.parent = this;
    // Button indexes; -1 for a button the box does not offer.
    auto add = [&box](bool offered, const QString& label, PromptButton::Role role) {
        if (!offered) return -1;
        box.buttons.push_back(PromptButton::custom(label, role));
        return int(box.buttons.size()) - 1;
    };
    const int presetButton =
        add(device, QStringLiteral("&Save to Current Preset %1").arg(preset), PromptButton::ActionRole);
    const int fileButton = add(file, QStringLiteral("Save to &File"), PromptButton::ActionRole);
    const int bothButton = add(device && file, QStringLiteral("Save to &Both"), PromptButton::ActionRole);
    const int discard = add(true, QStringLiteral("&Discard"), PromptButton::ActionRole);
    const int cancel = add(true, QStringLiteral("&Cancel"), PromptButton::RejectRole);
    box.defaultButton = presetButton >= 0 ? presetButton : fileButton;
    box.escapeButton = cancel;
    const int clicked = prompt_.ask(box);
    if (clicked == discard) return true;
    if (clicked < 0 || clicked == cancel) return false;
    if (clicked == fileButton || clicked == bothButton) {
        saveDocument();
        if (isWindowModified()) return false;
    }
    if (clicked == presetButton || clicked == bothButton) return deviceSave(sync_.currentPreset());
    return true;
}

void velmora_editor::onFilenameChanged(QString filename) {
    setWindowTitle(QStringLiteral("Velmora Editor - ") + QFileInfo(filename).fileName() + QStringLiteral("[*]"));
    untitled_ = false;
}

void velmora_editor::onVersionChanged(size_t version) {
    setPipelinesModified(version != savedVersion_);
    const bool canAdd = document_ && document_->isAllowed(8, true, QModelIndex());
    for (PipesList* list : paletteLists_) {
        list->onPipelineChange(document_ && document_->hasPipes());
        list->setItemsEnabled(canAdd);
    }
    ui_.actionDeleteAllComments->setEnabled(document_ && document_->commentCount() != 0);
    ui_.actionClearAllMappings->setEnabled(document_ && !document_->mappings().isEmpty());
    onSyncStatusChanged(sync_.status());
}
