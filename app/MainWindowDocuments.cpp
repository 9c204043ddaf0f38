// The window's side of the documents: the commands' slots, and the panes
// that follow the document.
#include <QAction>
#include <QFileInfo>

#include "app/velmora_editor.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipelineView.h"
#include "pipeline/view/PipesPalette.h"
#include "properties/PipeModel.h"

void velmora_editor::newDocument() { flows_->documents().newDocument(); }
// Open and Open Example share one controller call; the flag alone tells them apart.
void velmora_editor::openDocument() { flows_->documents().openDocument(false); }
void velmora_editor::openExample() { flows_->documents().openDocument(true); }
void velmora_editor::_openDocument(bool example) { flows_->documents().openDocument(example); }
void velmora_editor::saveDocument() { flows_->documents().saveDocument(); }
void velmora_editor::saveAsDocument() { flows_->documents().saveAsDocument(); }
bool velmora_editor::maybeSave(SaveReason reason) { return flows_->documents().maybeSave(reason); }

bool velmora_editor::fileDialog(bool save, bool forceAsk, QString* fileName, int kind, bool example) {
    return flows_->documents().fileDialog(save, forceAsk, fileName, kind, example);
}

// Wires a document to the window and its panes. Each connection has the document as sender or
// receiver, so Qt drops them all when it is destroyed and no disconnect is needed. Calling this
// twice for one document would double every connection.
void velmora_editor::showDocument(PipelineModel* doc) {
    portNames_.setDocument(doc);
    connect(doc, &PipelineModel::pipeTouched, this, &velmora_editor::onSelectedPipeChanged);
    connect(doc, &PipelineModel::pipeChanged, ui_.pipelineView, qOverload<QModelIndex>(&PipelineView::onPipeChanged));
    connect(doc, &PipelineModel::pipeSelectionChanged, ui_.pipelineView, &PipelineView::onPipeSelectionChanged);
    connect(doc, &PipelineModel::latestMapping, this, &velmora_editor::onLatestMapping);
    connect(doc, &PipelineModel::addCommentRequested, ui_.pipelineView, &PipelineView::onAddCommentRequested);
    connect(doc, &PipelineModel::pipeChanged, pipeModel_, qOverload<const QModelIndex&>(&PipeModel::onPipeChanged));
    connect(doc, &PipelineModel::dataChanged, this, &velmora_editor::onPipelineModelDataChanged);
    connect(ui_.actionDeleteAllComments, &QAction::triggered, doc, &PipelineModel::deleteAllAnnotations);
    // The document is the context object although the lambda touches only the window, so the
    // connection ends with the document. Qt runs slots in connection order, so the annotations are
    // deleted before the copy command goes off.
    connect(ui_.actionDeleteAllComments, &QAction::triggered, doc,
            [this] { ui_.actionCopyComment->setEnabled(false); });
    connect(doc, &PipelineModel::loomhallPresetDropped, this, &velmora_editor::onLoomhallPatchDropped);
    ui_.pipelineView->setUIActions(doc);
    ui_.pipelineView->setPipelineModel(doc);
    pipeModel_->setPipe(0, doc, this, doc->mappings().maxCount());
}

// The title shows the name without its folder: "/songs/a.x" gives "Velmora Editor - a.x[*]". Qt
// replaces [*] with the modified mark, so it must stay in the title.
void velmora_editor::onFilenameChanged(QString filename) {
    setWindowTitle(QStringLiteral("Velmora Editor - ") + QFileInfo(filename).fileName() + QStringLiteral("[*]"));
}

void velmora_editor::onVersionChanged(size_t version) { flows_->state().onVersionChanged(version); }

// Without a document every flag computed here is false, so the palette and the document commands
// are disabled rather than left in their old state.
void velmora_editor::refreshDocumentActions() {
    PipelineModel* doc = flows_->state().document();
    const bool canAdd = doc && doc->isAllowed(8, true, QModelIndex());
    for (PipesList* list : paletteLists_) {
        list->onPipelineChange(doc && doc->hasPipes());
        list->setItemsEnabled(canAdd);
    }
    // A full document takes nothing from a file either.
    ui_.actionAppendFromFile->setEnabled(canAdd);
    ui_.actionDeleteAllComments->setEnabled(doc && doc->commentCount() != 0);
    ui_.actionClearAllMappings->setEnabled(doc && !doc->mappings().isEmpty());
    // Repeats the status refresh with the current status, so the preset entries and device
    // commands are brought up to date with each document refresh.
    onSyncStatusChanged(sync_.status());
}
