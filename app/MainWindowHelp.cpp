// Context help, the description dock, the comment byte counter and the About box.
#include <QDockWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBrowser>

#include "app/velmora_editor.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipelineView.h"
#include "properties/PipeCatalogue.h"
#include "properties/PipeModel.h"
#include "sharing/browser/LHDescriptionBrowser.h"
#include "support/core/OpenUrl.h"
#include "support/core/WebOrigin.h"
#include "support/widgets/Help.h"
#include "velmora/Version.h"

void velmora_editor::showHelpPage(const QUrl& url) {
    if (ui_.helpBrowser->source() != url) ui_.helpBrowser->setSource(url);
}

void velmora_editor::onEventMonitorFocused() { showHelpPage(helpPageUrl(HELP_MIDI_MONITOR)); }

void velmora_editor::onLoomhallBrowserFocused(QModelIndex) { showHelpPage(helpPageUrl(HELP_INSERTING_FROM_LOOMHALL)); }

void velmora_editor::onSelectedPipeChanged(QModelIndex index, engine::pipe_t pipe, engine::pipe_id_t pipeId) {
    QModelIndex gridIndex;
    int row = 0, column = 0;
    if (pipeId != 0 && document() && document()->table().locatePipe(pipeId, row, column))
        gridIndex = document()->cell(row, column);

    if (ui_.eventMonitorWidget->isVisible() && flows_->mirror().probe(pipeId)) eventModel_.clear();

    if (ui_.pipelineView->selectionModel()) {
        // While a parameter of the selected pipe is being mapped, nothing else takes over.
        if (const QModelIndex mapped = mappings_->mappingCell();
            mapped.isValid() && ui_.pipelineView->isSelected(mapped))
            return;
        if (index.data(PipelineModel::ItemKindRole).toInt() != 1)
            ui_.pipelineView->selectIndex(pipeId != 0 ? gridIndex : QModelIndex());
    }

    if (document() && pipeModel_ && pipeModel_->pipeId() != pipeId)
        pipeModel_->setPipe(pipeId, document(), this, document()->mappings().maxCount());

    showHelpPage(pipeHelpUrl(pipe));
}

void velmora_editor::onPipelineModelDataChanged(QModelIndex topLeft, QModelIndex bottomRight, QVector<int>) {
    if (!document() || !pipeModel_) return;
    const QModelIndex shown = document()->indexOfPipe(pipeModel_->pipeId());
    if (shown.isValid() && shown.row() >= topLeft.row() && shown.row() <= bottomRight.row() &&
        shown.column() >= topLeft.column() && shown.column() <= bottomRight.column())
        emit pipeModel_->layoutChanged();
}

void velmora_editor::onNewPipeDropped(QModelIndex, engine::pipe_t) {}

void velmora_editor::openDocumentation() { openUrlOrTell(&prompt_, this, webUrl(QStringLiteral("/velmora/docs/"))); }

void velmora_editor::openSendFeedback() { openUrlOrTell(&prompt_, this, webUrl(QStringLiteral("/velmora/feedback/"))); }

void velmora_editor::about() {
    prompt_.about(
        this, QStringLiteral("About Velmora Editor"),
        QStringLiteral("<p>Velmora Editor %1</p><p>Editor for the Velmora USB MIDI processor.</p>"
                       "<p>Built with Qt %2.</p><p><a href=\"%3\">%3</a></p>")
            .arg(QString::fromLatin1(velmora::VERSION_TEXT), QStringLiteral(QT_VERSION_STR), productPageUrl()));
}

void velmora_editor::onDescriptionChanged() { flows_->documents().onDescriptionChanged(); }

void velmora_editor::onDescriptionEdited() { flows_->documents().onDescriptionEdited(); }

void velmora_editor::onDescriptionModificationChanged(bool modified) { setDescriptionModified(modified); }

void velmora_editor::onCommentEditingStarted() {
    commentBytesLabel_->clear();
    ui_.statusBar->insertPermanentWidget(0, commentBytesLabel_, 0);
    commentBytesLabel_->show();
}

void velmora_editor::onCommentEdited(size_t used, size_t total) {
    commentBytesLabel_->setText(QStringLiteral("%1 comment bytes remaining.").arg(qulonglong(total - used)));
}

void velmora_editor::onCommentEditingEnded() {
    ui_.statusBar->removeWidget(commentBytesLabel_);
    commentBytesLabel_->setParent(nullptr);
}
