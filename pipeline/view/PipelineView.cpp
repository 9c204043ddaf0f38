#include "pipeline/view/PipelineView.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <cmath>
#include <utility>

#include "engine/PipeFields.h"
#include "pipeline/IPipelineUIActions.h"
#include "pipeline/PipelineMime.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/CommentProxies.h"
#include "pipeline/view/IPipelineMenuHandler.h"
#include "pipeline/view/PipeIcons.h"
#include "pipeline/view/PipelineMenu.h"
#include "properties/PipeCatalogue.h"
#include "properties/PipeNameProvider.h"
#include "support/core/Prompt.h"
#include "support/core/Scale.h"

using namespace engine;

namespace {

// The hold lasts as long as the returned pointer or a copy of it. Without a prompt the pointer is
// empty, which callers can keep and drop just the same.
std::shared_ptr<void> holdOf(IPrompt* prompt) { return prompt ? prompt->holdDocument() : nullptr; }

// Returns -1 when the cell has no kind, as for an invalid index. Plain toInt() would give 0 there,
// and 0 is the kind that the callers treat as a pipe cell; 1 is a comment row.
int kindOf(const QModelIndex& cell) {
    const QVariant v = cell.data(PipelineModel::ItemKindRole);
    return v.isValid() ? v.toInt() : -1;
}

// Builds the menu recursively: an entry with children becomes a submenu, the others become actions
// that call back with the same row and column. The actions keep the raw handler and provider
// pointers, so both must outlive the menu.
void fillMenu(QMenu* menu, const QList<MenuEntry>& entries, IPipelineMenuHandler* handler, IModelDataProvider* provider,
              int row, int column) {
    for (const MenuEntry& e : entries) {
        if (e.kind == MenuEntry::Separator) {
            menu->addSeparator();
        } else if (e.children.isEmpty()) {
            QAction* action = menu->addAction(e.text);
            action->setCheckable(e.kind == MenuEntry::CheckableOff || e.kind == MenuEntry::CheckableOn);
            action->setChecked(e.kind == MenuEntry::CheckableOn);
            action->setEnabled(e.enabled);
            // Copied out of the entry because the action may fire after the entry list is gone.
            const int id = e.id;
            QObject::connect(action, &QAction::triggered, menu, [handler, provider, row, column, id] {
                handler->executeMenuEntry(provider, row, column, id);
            });
        } else {
            QMenu* sub = menu->addMenu(e.text);
            sub->setEnabled(e.enabled);
            fillMenu(sub, e.children, handler, provider, row, column);
        }
    }
}

}  // namespace

void applyGridFormSettings(PipelineView* view) {
    view->setAcceptDrops(true);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With no edit triggers an editor opens only where edit() is called: on a double click on a
    // comment row and for a new temporary comment.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTabKeyNavigation(false);
    // The place of a drop is shown by shifting cells apart, see dragOffsets, so Qt's own indicator
    // stays off.
    view->setDropIndicatorShown(false);
    view->setDragEnabled(true);
    view->setDragDropOverwriteMode(false);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setDefaultDropAction(Qt::MoveAction);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->setTextElideMode(Qt::ElideNone);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

// Follows the chain of proxies down to the document, however many there are. Returns null if the
// chain ends in a proxy without a source or in a model of another type.
PipelineModel* findPipelineModel(QAbstractItemModel* model) {
    while (model) {
        if (auto* document = qobject_cast<PipelineModel*>(model)) return document;
        auto* proxy = qobject_cast<QAbstractProxyModel*>(model);
        model = proxy ? proxy->sourceModel() : nullptr;
    }
    return nullptr;
}

PipelineView::PipelineView(QWidget* parent) : QTreeView(parent), cellDelegate_(this), commentDelegate_(this) {
    registerPipelineMetaTypes();
    qRegisterMetaType<engine::pipe_id_t>("engine::pipe_id_t");
    // The document's cells get their icons from the icon cache.
    PipeIconCache::instance();
    connect(&commentDelegate_, &QAbstractItemDelegate::closeEditor, this, &PipelineView::commentEditingEnded);
    // Made once and kept for the life of the view; setModel only exchanges what lies under it.
    proxy_ = new TempAnnotationProxyModel(this);
    connect(proxy_, &TempAnnotationProxyModel::temporaryAnnotationCommitted, this,
            &PipelineView::commitTemporaryComment);
    // Moves must arrive with no button held too, since mouseMoveEvent brings up the tool tips.
    setAttribute(Qt::WA_MouseTracking);
    setItemDelegate(&cellDelegate_);
    header()->setSectionResizeMode(QHeaderView::Fixed);
    header()->hide();
    setRootIsDecorated(false);
    // A column is 64 wide at scale 1 and 96 at scale 1.5. updateCellSize and dragOffsets use the
    // same 64, so the three have to change together.
    header()->setDefaultSectionSize(int(64 * scaleFactor(this)));
    doItemsLayout();
}

PipelineView::~PipelineView() {
    // The handlers are cut off first so that none runs during the teardown. The base setModel is
    // called on purpose: the override would put the proxy back and connect it again. The proxy has
    // to live through that call, because it runs reset(), which can still reach it.
    for (const auto& c : proxyConnections_) disconnect(c);
    QTreeView::setModel(nullptr);
    delete proxy_;
}

// Any of the actions may be null, and later uses check for that. Pass an action only once: a
// second call with the same one adds a second connection, and one click would run the command
// twice.
void PipelineView::setActions(QAction* deleteAction, QAction* addCommentAction, QAction* copyCommentAction) {
    deleteAction_ = deleteAction;
    addCommentAction_ = addCommentAction;
    copyCommentAction_ = copyCommentAction;
    if (deleteAction) connect(deleteAction, &QAction::triggered, this, &PipelineView::onDelete);
    if (addCommentAction) connect(addCommentAction, &QAction::triggered, this, &PipelineView::onAddComment);
    if (copyCommentAction) connect(copyCommentAction, &QAction::triggered, this, &PipelineView::onCopyComment);
}

void PipelineView::setPipelineModel(PipelineModel* model) {
    if (model == pipelineModel_) return;
    if (pipelineModel_) disconnect(pipelineModel_, &PipelineModel::pipeRemoved, this, &PipelineView::onPipeRemoved);
    pipelineModel_ = model;
    // The menu is built for one document and one prompt, so it is replaced when either changes.
    // setPrompt does the other half, which lets the two setters be called in any order.
    documentMenu_ = model ? std::make_unique<PipelineMenu>(model, prompt_) : nullptr;
    setModel(model);
    if (model) connect(model, &PipelineModel::pipeRemoved, this, &PipelineView::onPipeRemoved);
}

void PipelineView::setPrompt(IPrompt* prompt) {
    prompt_ = prompt;
    if (pipelineModel_) documentMenu_ = std::make_unique<PipelineMenu>(pipelineModel_, prompt_);
}

// A handler set from outside goes before the document's own menu. The result is null when there is
// neither, so callers have to test it.
IPipelineMenuHandler* PipelineView::menuHandler() const { return menuHandler_ ? menuHandler_ : documentMenu_.get(); }

void PipelineView::setModel(QAbstractItemModel* m) {
    // Both tests are needed: before the first call the proxy has no source, so a null model would
    // match although the view does not show the proxy yet.
    if (proxy_->sourceModel() == m && QTreeView::model() == proxy_) return;
    // Cut during the exchange, so the handlers do not run on a proxy that is halfway between two
    // models.
    for (const auto& c : proxyConnections_) disconnect(c);
    proxyConnections_.clear();
    proxy_->setSourceModel(m);
    // On the first call the base view connects its own slots to the proxy here, ahead of the
    // connections below. Qt calls slots in the order of connection, so the tree has already taken
    // in a change when a handler of this class runs. On later calls the proxy is already set and
    // this does nothing.
    QTreeView::setModel(proxy_);
    using P = TempAnnotationProxyModel;
    using V = PipelineView;
    proxyConnections_ << connect(proxy_, &P::rowsInserted, this, &V::onRowsInserted)
                      << connect(proxy_, &P::rowsAboutToBeRemoved, this, &V::onRowsAboutToBeRemoved)
                      << connect(proxy_, &P::rowsRemoved, this, &V::onRowsRemoved)
                      << connect(proxy_, &P::rowsMoved, this, &V::onRowsMoved)
                      << connect(proxy_, &P::rowsAboutToBeMoved, this, &V::onRowsAboutToBeMoved)
                      << connect(proxy_, &P::layoutChanged, this, &V::onLayoutChanged)
                      << connect(proxy_, &P::layoutAboutToBeChanged, this, &V::onLayoutAboutToBeChanged)
                      // A reset drops spans and delegates; the rows come back with it.
                      << connect(proxy_, &P::modelReset, this,
                                 [this] { onLayoutChanged({}, QAbstractItemModel::NoLayoutChangeHint); });
    // The rows already in the new model announce no insertion, so their delegates and spans are
    // set up by hand.
    onLayoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
}

// Undoes the view's own proxy and then at most one more proxy under it. A deeper chain would end
// in an index of a proxy, not of the document.
QModelIndex PipelineView::toDocument(const QModelIndex& cell) const {
    const QModelIndex source = proxy_->mapToSource(cell);
    if (const auto* outer = qobject_cast<const QAbstractProxyModel*>(proxy_->sourceModel()))
        return outer->mapToSource(source);
    return source;
}

QModelIndex PipelineView::fromDocument(const QModelIndex& index) const {
    if (const auto* outer = qobject_cast<const QAbstractProxyModel*>(proxy_->sourceModel()))
        return proxy_->mapFromSource(outer->mapFromSource(index));
    return proxy_->mapFromSource(index);
}

QModelIndex PipelineView::currentSourceIndex() const {
    // Goes by pressedIndex_ and not by Qt's current index, which can stay on a cell after that
    // cell is deselected.
    return pressedIndex_.isValid() ? toDocument(pressedIndex_) : QModelIndex();
}

bool PipelineView::isSelected(const QModelIndex& sourceIndex) const {
    const QModelIndex cell = fromDocument(sourceIndex);
    return cell.isValid() && selectionModel() && selectionModel()->isSelected(cell);
}

void PipelineView::selectIndex(const QModelIndex& sourceIndex) {
    if (!selectionModel()) return;
    const QModelIndex cell = fromDocument(sourceIndex);
    if (!cell.isValid()) {
        selectionModel()->clearSelection();
        return;
    }
    // Only the selection is changed here; selectionChanged then moves the current index after it.
    selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
}

void PipelineView::updateCellSize() {
    header()->setDefaultSectionSize(int(64 * scaleFactor(this)));
    // The row heights come from the size hints of the delegates, so setting the column width alone
    // would leave them at the old scale.
    doItemsLayout();
}

// ---- Comment rows

void PipelineView::applyCommentRule(int row) {
    // Brings delegate, span and record in line with what the row holds now. It can be repeated on
    // an unchanged row without effect, which is why the handlers may run it over many rows.
    const QModelIndex cell = proxy_->index(row, 0);
    if (kindOf(cell) == 1) {
        setItemDelegateForRow(row, &commentDelegate_);
        setFirstColumnSpanned(row, QModelIndex(), true);
        // The first height is kept for resizeEvent to compare with. The key also marks the row as
        // one whose delegate and span clearCommentRow must undo.
        if (!commentRowHeights_.contains(row))
            commentRowHeights_.insert(row, commentDelegate_.sizeHint(viewOptions(), cell).height());
    } else if (commentRowHeights_.contains(row)) {
        // The row number was a comment's and now belongs to pipes.
        clearCommentRow(row);
    }
}

void PipelineView::clearCommentRow(int row) {
    // Rows without a record have nothing to undo, so callers can pass whole ranges.
    if (!commentRowHeights_.contains(row)) return;
    setItemDelegateForRow(row, nullptr);
    setFirstColumnSpanned(row, QModelIndex(), false);
    commentRowHeights_.remove(row);
}

void PipelineView::onRowsInserted(const QModelIndex& parent, int first, int) {
    if (parent.isValid()) return;
    // Runs to the last row, because delegates are tied to row numbers and do not follow the rows.
    // With a comment in row 3 and one row inserted at 1, row 3 now holds pipes and is cleared, and
    // row 4 gets the comment set-up.
    for (int r = first; r < proxy_->rowCount(); ++r) applyCommentRule(r);
    updateRelatedCells();
}

void PipelineView::onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) return;
    // Done while the rows still exist: Qt finds a span through the row's index, which a removed
    // row no longer has.
    for (int r = first; r <= last; ++r) clearCommentRow(r);
}

void PipelineView::onRowsRemoved(const QModelIndex& parent, int first, int) {
    if (parent.isValid()) return;
    // Rows below moved up: what was recorded for them is stale.
    const QList<int> rows = commentRowHeights_.keys();
    // Needed for records past the new end, which the loop below does not reach. With six rows and
    // a comment in row 5, removing rows 1 and 2 leaves rows 0 to 3: record 5 is dropped here, and
    // row 3 is set up as the comment below. The keys are a copy, so clearing inside the loop does
    // not disturb it.
    for (int r : rows)
        if (r >= first) clearCommentRow(r);
    for (int r = first; r < proxy_->rowCount(); ++r) applyCommentRule(r);
}

void PipelineView::onRowsMoved(const QModelIndex&, int, int, const QModelIndex&, int) {
    for (int r = 0; r < proxy_->rowCount(); ++r) applyCommentRule(r);
    updateRelatedCells();
}

void PipelineView::onRowsAboutToBeMoved(const QModelIndex&, int sourceStart, int sourceEnd, const QModelIndex&, int) {
    // Only the moved rows are cleared in advance; the full pass in onRowsMoved corrects the rows
    // they were moved past.
    for (int r = sourceStart; r <= sourceEnd; ++r) clearCommentRow(r);
}

void PipelineView::onLayoutChanged(const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint) {
    for (int r = 0; r < proxy_->rowCount(); ++r) applyCommentRule(r);
    updateRelatedCells();
}

void PipelineView::onLayoutAboutToBeChanged(const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint) {
    // After a layout change any row number may hold other content, so every record goes now and
    // onLayoutChanged builds them again from nothing.
    const QList<int> rows = commentRowHeights_.keys();
    for (int r : rows) clearCommentRow(r);
}

void PipelineView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles) {
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid() || !bottomRight.isValid()) return;
    // A comment with new text may need another height, which only its delegate can announce.
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r)
        if (commentRowHeights_.contains(r)) commentDelegate_.sizeHintChangedFor(proxy_->index(r, 0));
    // The change covers the cell whose tool tip is up, so its text is built again. showPipeToolTip
    // leaves the tip alone if the text comes out the same.
    if (toolTipIndex_.isValid() && toolTipIndex_.row() >= topLeft.row() && toolTipIndex_.row() <= bottomRight.row() &&
        toolTipIndex_.column() >= topLeft.column() && toolTipIndex_.column() <= bottomRight.column()) {
        const QModelIndex cell = toolTipIndex_;
        toolTipIndex_ = QModelIndex();
        showPipeToolTip(cell);
    }
}

void PipelineView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    // A new width can change the height a comment needs. Only rows whose size hint differs from
    // the recorded height announce a change.
    for (auto it = commentRowHeights_.cbegin(); it != commentRowHeights_.cend(); ++it) {
        const QModelIndex cell = proxy_->index(it.key(), 0);
        if (commentDelegate_.sizeHint(viewOptions(), cell).height() != it.value())
            commentDelegate_.sizeHintChangedFor(cell);
    }
}

void PipelineView::reset() {
    // Indexes kept here mean nothing after a reset. pressedIndex_ has to be cleared by hand, since
    // Qt resets a selection model without emitting selectionChanged.
    dropAction_ = 0;
    dropKind_ = 0;
    dragSourceIndex_ = QModelIndex();
    dropTargetIndex_ = QModelIndex();
    toolTipIndex_ = QModelIndex();
    pressedIndex_ = QModelIndex();
    QTreeView::reset();
    const QList<int> rows = commentRowHeights_.keys();
    for (int r : rows) {
        setItemDelegateForRow(r, nullptr);
        setFirstColumnSpanned(r, QModelIndex(), false);
    }
    commentRowHeights_.clear();
    updateRelatedCells();
}

// ---- Selection

QItemSelectionModel::SelectionFlags PipelineView::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
    // Decides the NoSelection and SingleSelection modes itself and leaves the others to Qt.
    QItemSelectionModel::SelectionFlags behaviour = QItemSelectionModel::ClearAndSelect;
    if (selectionBehavior() == SelectRows) behaviour |= QItemSelectionModel::Rows;
    if (selectionBehavior() == SelectColumns) behaviour |= QItemSelectionModel::Columns;
    Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    // The range from MouseButtonPress to KeyRelease holds only mouse and key events, so the cast
    // to QInputEvent is valid. The event's own modifiers are those of the moment it was made, not
    // of now.
    if (event && event->type() >= QEvent::MouseButtonPress && event->type() <= QEvent::KeyRelease)
        modifiers = static_cast<const QInputEvent*>(event)->modifiers();
    switch (selectionMode()) {
    case NoSelection:
        return QItemSelectionModel::NoUpdate;
    case SingleSelection:
        // The press has done the work already. Without this line, a Ctrl+click would deselect the
        // cell on the press and select it again on the release.
        if (event && event->type() == QEvent::MouseButtonRelease) return QItemSelectionModel::NoUpdate;
        // Comes before the Ctrl test, so moving with Ctrl held does not deselect the cell under
        // the pointer.
        if (event && event->type() == QEvent::MouseMove) return behaviour;
        if ((modifiers & Qt::ControlModifier) && selectionModel() && selectionModel()->isSelected(index))
            return QItemSelectionModel::Deselect | (behaviour & ~QItemSelectionModel::ClearAndSelect);
        return behaviour;
    default:
        return QTreeView::selectionCommand(index, event);
    }
}

QModelIndexList PipelineView::selectedIndexes() const {
    QModelIndexList list = QTreeView::selectedIndexes();
    // A first cell in column 0 stands for its whole row: with a pipe count of 4, columns 1, 2 and
    // 3 are added. Deleting and dragging go through this method and so take the row, while the
    // selection model itself still holds the single cell.
    if (!list.isEmpty() && list.first().column() == 0) {
        const QModelIndex first = list.first();
        const int n = first.data(PipelineModel::RowPipeCountRole).toInt();
        for (int c = 1; c < n; ++c) list << proxy_->index(first.row(), c);
    }
    return list;
}

void PipelineView::mousePressEvent(QMouseEvent* event) {
    // The base call usually ends in selectionChanged, which has then reported the cell and stored
    // it in pressedIndex_. The test below keeps the same cell from being reported twice.
    QTreeView::mousePressEvent(event);
    const QModelIndex cell = indexAt(event->pos());
    if (cell == pressedIndex_) return;
    // A Ctrl+click that deselected the cell leaves nothing selected to report.
    if ((event->modifiers() & Qt::ControlModifier) && cell.isValid() && selectionModel() &&
        !selectionModel()->isSelected(cell) && (model()->flags(cell) & Qt::ItemIsSelectable))
        return;
    // A press beside the cells gives an invalid index here, whose data reads as a default pipe
    // with id 0 and not editable. Listeners are told so, and the delete action is disabled.
    const pipe_id_t id = pipe_id_t(cell.data(PipelineModel::PipeIdRole).toUInt());
    const pipe_t pipe = cell.data(PipelineModel::PipeRole).value<pipe_t>();
    emit selectedPipeChanged(cell, pipe, id);
    if (deleteAction_) deleteAction_->setEnabled(cell.data(PipelineModel::EditableRole).toBool());
    pressedIndex_ = cell;
}

void PipelineView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    // This only schedules painting, which happens after the related set has changed. It is what
    // takes the old highlight away when the selection is empty, as that branch returns before
    // updateRelatedCells.
    repaintCells(cellDelegate_.relatedIndexes());
    const QModelIndexList cells = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (cells.isEmpty()) {
        pressedIndex_ = QModelIndex();
        emit selectedPipeChanged(QModelIndex(), pipe_t{}, 0);
        cellDelegate_.setRelatedIndexes({});
        return;
    }
    if (deleteAction_) {
        bool editable = true;
        // One cell that is not editable is enough to disable deleting for the whole selection.
        for (const QModelIndex& c : cells) editable = editable && c.data(PipelineModel::EditableRole).toBool();
        deleteAction_->setEnabled(editable);
    }
    const QModelIndex first = cells.first();
    if (first != pressedIndex_) {
        // Stored before the signal, so a listener that asks for currentSourceIndex already gets
        // the new cell.
        pressedIndex_ = first;
        emit selectedPipeChanged(first, first.data(PipelineModel::PipeRole).value<pipe_t>(),
                                 pipe_id_t(first.data(PipelineModel::PipeIdRole).toUInt()));
    }
    if (pressedIndex_.isValid()) {
        // The current index follows the selection because updateRelatedCells starts from it.
        // NoUpdate leaves the selection as it is, so this method is not entered again for it.
        if (currentIndex() != pressedIndex_)
            selectionModel()->setCurrentIndex(pressedIndex_, QItemSelectionModel::NoUpdate);
        const int kind = kindOf(pressedIndex_);
        // A comment is added at a pipe cell and copied from a comment row, so at most one of the
        // two actions is enabled here.
        if (addCommentAction_) addCommentAction_->setEnabled(kind == 0);
        if (copyCommentAction_) copyCommentAction_->setEnabled(kind == 1);
    } else if (copyCommentAction_) {
        copyCommentAction_->setEnabled(false);
    }
    updateRelatedCells();
}

void PipelineView::onPipeChanged(QModelIndex index) {
    const QModelIndex cell = fromDocument(index);
    // Only the pressed cell is reported again; changes elsewhere do not concern those who listen
    // for the selected pipe.
    if (!cell.isValid() || cell != pressedIndex_) return;
    emit selectedPipeChanged(cell, cell.data(PipelineModel::PipeRole).value<pipe_t>(),
                             pipe_id_t(cell.data(PipelineModel::PipeIdRole).toUInt()));
}

void PipelineView::onPipeChanged(pipe_id_t pipeId, pipe_t) {
    // This overload knows the pipe only by its id and serves the tool tip, whose cell is matched
    // through that id.
    if (toolTipIndex_.isValid() && pipe_id_t(toolTipIndex_.data(PipelineModel::PipeIdRole).toUInt()) == pipeId) {
        const QModelIndex cell = toolTipIndex_;
        toolTipIndex_ = QModelIndex();
        showPipeToolTip(cell);
    }
}

void PipelineView::onPipeSelectionChanged(QModelIndex) {}

void PipelineView::onPipeRemoved(QModelIndex index) {
    const QModelIndex cell = fromDocument(index);
    if (!cell.isValid() || cell != pressedIndex_) return;
    // If this empties the selection, selectionChanged reports that nothing is selected.
    // pressedIndex_ is cleared afterwards in any case, as the cell may have been pressed without
    // being selected.
    if (selectionModel()) selectionModel()->select(cell, QItemSelectionModel::Deselect);
    pressedIndex_ = QModelIndex();
}

// ---- Related cells

int PipelineView::portOfCell(const QModelIndex& cell) const {
    const pipe_t p = cell.data(PipelineModel::PipeRole).value<pipe_t>();
    const uint8_t type = pipeTypeId(p);
    if (type == PT_INPUT) return inputGetPort(p);
    if (type == PT_OUTPUT) return outputGetPort(p);
    // Stands for a pipe that is neither input nor output; relatedCells tests for it.
    return 255;
}

// Finds the cells that share the port of an input or output pipe, the cell itself included. Below
// port 8 an input matches first cells of rows and an output matches last cells: input 2 finds the
// rows that begin with port 2. From port 8 on both ends count, so output 9 finds rows beginning or
// ending with 9, but only among rows whose first cell has a port.
QModelIndexList PipelineView::relatedCells(const QModelIndex& cell) const {
    QModelIndexList out;
    if (!cell.isValid()) return out;
    const pipe_t p = cell.data(PipelineModel::PipeRole).value<pipe_t>();
    const uint8_t type = pipeTypeId(p);
    if (type != PT_INPUT && type != PT_OUTPUT) return out;
    const int port = type == PT_INPUT ? inputGetPort(p) : outputGetPort(p);
    const bool virtualPort = port >= 8;
    for (int r = 0; r < proxy_->rowCount(); ++r) {
        const QModelIndex first = proxy_->index(r, 0);
        if (kindOf(first) != 0) continue;
        if (type == PT_INPUT || virtualPort) {
            const int p0 = portOfCell(first);
            if (p0 == 255) continue;
            if (p0 == port) out << first;
            if (type == PT_INPUT && !virtualPort) continue;
        }
        const int n = first.data(PipelineModel::RowPipeCountRole).toInt();
        // In a row with a single pipe the last cell is also the first, which is not to be taken a
        // second time.
        if (n > 1) {
            const QModelIndex last = proxy_->index(r, n - 1);
            if (portOfCell(last) == port) out << last;
        }
    }
    return out;
}

void PipelineView::repaintCells(const QModelIndexList& cells) {
    for (const QModelIndex& c : cells)
        if (c.isValid()) dataChanged(c, c, {Qt::DisplayRole});
}

void PipelineView::updateRelatedCells() {
    const QModelIndexList old = cellDelegate_.relatedIndexes();
    const QModelIndexList fresh = relatedCells(currentIndex());
    cellDelegate_.setRelatedIndexes(fresh);
    // Cells that lost the highlight need painting as much as those that gained it. A cell in both
    // sets is painted once.
    QModelIndexList both = old;
    for (const QModelIndex& c : fresh)
        if (!both.contains(c)) both << c;
    repaintCells(both);
}

// ---- Tool tips and mouse

void PipelineView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex cell = indexAt(event->pos());
    if (!cell.isValid()) return;
    // Without a pipe id there is nothing to describe. The text is cleared along with the index, or
    // showPipeToolTip would take the same summary for one already shown when the pointer comes
    // back.
    if (cell.data(PipelineModel::PipeIdRole).toUInt() == 0) {
        toolTipIndex_ = QModelIndex();
        toolTipText_.clear();
    } else if (cell != toolTipIndex_) {
        showPipeToolTip(cell);
    }
    QTreeView::mouseMoveEvent(event);
}

void PipelineView::showPipeToolTip(const QModelIndex& cell) {
    const pipe_t p = cell.data(PipelineModel::PipeRole).value<pipe_t>();
    const bool used = (cell.data(PipelineModel::PipeStateRole).toInt() & 0x8) != 0;
    const QString text = pipeSummary(p, liveInfo_, nameProvider_, used);
    // The same text is shown again only when it belongs to another cell than the recorded one,
    // since the tip then has to move.
    if (text == toolTipText_ && !(toolTipIndex_.isValid() && toolTipIndex_ != cell)) return;
    if (text.isEmpty()) {
        toolTipIndex_ = QModelIndex();
        toolTipText_.clear();
        QToolTip::hideText();
        return;
    }
    const QRect rect = visualRect(cell);
    // Qt does not move a tip whose text stays the same, as with two equal pipes side by side.
    // Hiding it first makes it appear at the new cell.
    QToolTip::hideText();
    QToolTip::showText(viewport()->mapToGlobal(QPoint(rect.center().x(), rect.bottom())), text, viewport(), rect);
    toolTipIndex_ = cell;
    toolTipText_ = text;
}

void PipelineView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex cell = indexAt(event->pos());
    if (!cell.isValid()) return;
    const int kind = kindOf(cell);
    if (kind == 1) {
        // The comment spans the row from column 0, so that cell is edited whichever column was
        // hit.
        edit(proxy_->index(cell.row(), 0));
        return;
    }
    IPipelineMenuHandler* handler = menuHandler();
    if (kind != 0 || !handler) return;
    const QModelIndex at = toDocument(cell);
    if (!at.isValid()) return;
    // Runs entry 3 directly, without a menu, and only where the handler offers entries for the
    // cell.
    if (!handler->contextMenuEntries(at.row(), at.column()).isEmpty())
        handler->executeMenuEntry(dataProvider_, at.row(), at.column(), 3);
}

void PipelineView::keyPressEvent(QKeyEvent* event) { QTreeView::keyPressEvent(event); }

void PipelineView::scrollContentsBy(int dx, int dy) { QTreeView::scrollContentsBy(dx, dy); }

void PipelineView::startDrag(Qt::DropActions supportedActions) {
    // The base call returns only when the drag is over, so this local hold covers the drag itself.
    // The loop below extends it to the QDrag objects, which Qt makes as children of the view.
    const std::shared_ptr<void> held = holdOf(prompt_);
    QTreeView::startDrag(supportedActions);
    // Its end is handled as its object goes (finishDrag): held until then.
    for (QDrag* drag : findChildren<QDrag*>(QString(), Qt::FindDirectChildrenOnly))
        holdDocumentWhileAlive(prompt_, drag);
}

void PipelineView::contextMenuEvent(QContextMenuEvent* event) {
    IPipelineMenuHandler* handler = menuHandler();
    if (!handler) return;
    const QModelIndex cell = indexAt(event->pos());
    const QModelIndex at = toDocument(cell);
    // Beside the cells the handler is asked with -1 for both, so it can tell this from a cell in
    // row 0.
    const int row = at.isValid() ? at.row() : -1;
    const int column = at.isValid() ? at.column() : -1;
    const QList<MenuEntry> entries = handler->contextMenuEntries(row, column);
    if (entries.isEmpty()) return;
    auto menu = std::make_unique<QMenu>(this);
    fillMenu(menu.get(), entries, handler, dataProvider_, row, column);
    // The action belongs to whoever passed it to setActions; the menu shows it without owning it.
    if (kindOf(cell) == 1 && copyCommentAction_) menu->addAction(copyCommentAction_);
    if (prompt_) {
        // The prompt holds the document while the menu is open: the handler
        // its entries call stays the live one.
        prompt_->runMenu(*menu, event->globalPos());
        return;
    }
    // popup() returns at once, so the menu has to outlive this method and deletes itself on
    // closing. In the branch above it is destroyed when the method returns.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu.release()->popup(event->globalPos());
}

// ---- Commands

void PipelineView::onDelete() {
    if (!uiActions_) return;
    QModelIndexList cells;
    // Uses the view's selectedIndexes, so a selected first cell brings its whole row. Cells
    // without a document index are left out.
    for (const QModelIndex& c : selectedIndexes()) {
        const QModelIndex s = toDocument(c);
        if (s.isValid()) cells << s;
    }
    // Both states are read before deleteItems runs, because a pipeRemoved signal for the pressed
    // cell clears pressedIndex_. Without a delete action this stays null.
    DocumentEdit* extra = nullptr;
    if (deleteAction_)
        extra = new DeleteSetEnabled(deleteAction_, pressedIndex_.data(PipelineModel::EditableRole).toBool(),
                                     deleteAction_->isEnabled());
    uiActions_->deleteItems(cells, extra);
}

void PipelineView::onAddComment() {
    if (uiActions_ && pressedIndex_.isValid()) uiActions_->requestAddComment(toDocument(pressedIndex_));
}

void PipelineView::onCopyComment() {
    if (uiActions_ && pressedIndex_.isValid()) uiActions_->copyCommentText(toDocument(pressedIndex_));
}

void PipelineView::onAddCommentRequested(QModelIndex idx, PipelineModel& m) {
    // Without an index the last row of the model is taken: with 5 rows that is row 4.
    const int row = idx.isValid() ? fromDocument(idx).row() : m.rowCount() - 1;
    // The new row exists only in the proxy. The document is changed later, when the proxy reports
    // the text as committed and commitTemporaryComment runs.
    proxy_->beginTemporaryComment(row, &m);
    const QModelIndex temp = proxy_->temporaryIndex();
    // The comment delegate must be in place before edit(), which asks the row's delegate for the
    // editor.
    applyCommentRule(temp.row());
    // The current index stays: a change of the current row submits the model,
    // which would take the empty temporary row away again.
    edit(temp);
}

void PipelineView::commitTemporaryComment(int beforeRow, const QString& text, PipelineModel* dst) {
    // The model given with the temporary comment goes first; the one found under the proxy is the
    // fallback.
    PipelineModel* document = dst ? dst : findPipelineModel(proxy_);
    if (!document) return;
    const QModelIndex at = document->cell(beforeRow, 0);
    document->addComment(at, text);
    // Looked up afresh, as indexes taken before the insertion may no longer fit. The row now at
    // beforeRow becomes current and selected.
    const QModelIndex cell = fromDocument(document->index(beforeRow, 0));
    if (cell.isValid() && selectionModel())
        selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
}

// ---- Drag and drop

void PipelineView::clearDropState() {
    dropKind_ = 0;
    dropAction_ = 0;
    dragSourceIndex_ = QModelIndex();
    // Repaints only if cells were shifted, as this also runs for each move over a place that takes
    // no drop. The index is cleared before updateViewportFill, which depends on it.
    if (dropTargetIndex_.isValid()) {
        dropTargetIndex_ = QModelIndex();
        updateViewportFill();
        viewport()->update();
    }
}

void PipelineView::setDropState(int kind, const QModelIndex& source, int action, const QModelIndex& target) {
    // Compared before the fields are overwritten. Drag moves come in large numbers, and most of
    // them stay in the same cell.
    const bool changed = action != dropAction_ || target != dropTargetIndex_ || kind != dropKind_;
    dropKind_ = kind;
    dragSourceIndex_ = source;
    dropAction_ = action;
    dropTargetIndex_ = target;
    updateViewportFill();
    if (changed) viewport()->update();
}

void PipelineView::paintEvent(QPaintEvent* event) {
    QWidget* vp = viewport();
    const QColor plain = plainCellBackground();
    // Tells who fills the background in this paint. When set, Qt has not filled the viewport, and
    // each pixel of the region must be painted here: the space around the rows first, then a band
    // per row in drawRow, then whatever rows were missed.
    const bool selfFilled = vp->testAttribute(Qt::WA_OpaquePaintEvent);
    if (selfFilled && !plain.isValid()) {
        // The background stopped being plain without telling: fill it all
        // first, as the viewport's own fill does.
        QPainter painter(vp);
        const QBrush brush = vp->palette().brush(vp->backgroundRole());
        for (const QRect& r : event->region()) painter.fillRect(r, brush);
    }
    // A valid colour is the sign for drawRow to fill its bands. It stays invalid when Qt, or the
    // full fill above, has already covered the background.
    bandColor_ = selfFilled ? plain : QColor();
    bands_ = QRegion();
    if (bandColor_.isValid()) {
        // Above the first row and below the last, no row fills the background.
        const QRegion rest = event->region() - rowsArea();
        if (!rest.isEmpty()) {
            QPainter painter(vp);
            for (const QRect& r : rest) painter.fillRect(r, bandColor_);
        }
    }
    // Set for this paint only: a drag's picture paints the same cells onto
    // a transparent pixmap.
    cellDelegate_.setPlainBackground(plain);
    QTreeView::paintEvent(event);
    cellDelegate_.setPlainBackground(QColor());
    if (bandColor_.isValid()) {
        // Rows that were not drawn after all (none should be left).
        const QRegion missed = (event->region() & rowsArea()) - bands_;
        if (!missed.isEmpty()) {
            QPainter painter(vp);
            for (const QRect& r : missed) painter.fillRect(r, bandColor_);
        }
    }
    bandColor_ = QColor();
    bands_ = QRegion();
    // Corrected only after painting, so it applies from the next paint on; this one was handled by
    // the state it began with.
    if (selfFilled != plain.isValid()) vp->setAttribute(Qt::WA_OpaquePaintEvent, plain.isValid());
}

void PipelineView::drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const {
    if (bandColor_.isValid()) {
        // Filled while its cells are about to be drawn: the pixels are still
        // at hand when they are, rather than long evicted by a whole-view fill.
        const QRect band(0, options.rect.top(), viewport()->width(), options.rect.height());
        // As wide as the viewport, since the columns may end before its right edge. Recording the
        // band lets paintEvent work out which rows were not filled.
        painter->fillRect(band, bandColor_);
        bands_ += band;
    }
    QTreeView::drawRow(painter, options, index);
}

// Spans from the first to the last row of the model and may reach beyond the viewport when
// scrolled, so paintEvent combines it with the region to paint. If it is empty, the whole region
// counts as lying outside the rows and is filled at once.
QRect PipelineView::rowsArea() const {
    QAbstractItemModel* m = model();
    const int rows = m ? m->rowCount(rootIndex()) : 0;
    if (rows == 0) return QRect();
    const QRect first = visualRect(m->index(0, 0, rootIndex()));
    const QRect last = visualRect(m->index(rows - 1, 0, rootIndex()));
    if (first.isEmpty() || last.isEmpty()) return QRect();
    // Both corners are inside the rectangle, hence the -1: a width of 300 covers 0 to 299.
    return QRect(QPoint(0, first.top()), QPoint(viewport()->width() - 1, last.bottom()));
}

bool PipelineView::viewportEvent(QEvent* event) {
    const bool result = QTreeView::viewportEvent(event);
    // The viewport has a palette of its own, so its changes are watched here and the view's in
    // changeEvent. The base call comes first so that the new state is in effect when it is read.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) updateViewportFill();
    return result;
}

void PipelineView::changeEvent(QEvent* event) {
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) updateViewportFill();
}

void PipelineView::updateViewportFill() {
    // The attribute keeps Qt from filling the viewport before a paint. It may be set only while
    // paintEvent can cover everything with a single opaque colour.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, plainCellBackground().isValid());
}

QColor PipelineView::plainCellBackground() const {
    // Cells sit on the viewport's own fill unless rows alternate, a hovering
    // drag shifts cells over their neighbours or a style sheet paints them.
    if (alternatingRowColors() || dropTargetIndex_.isValid()) return QColor();
    const QWidget* vp = viewport();
    if (!vp->autoFillBackground() || style()->inherits("QStyleSheetStyle")) return QColor();
    // Under a pattern or a partly transparent colour the old pixels would show through, as nothing
    // else clears them. An invalid colour means that the background is not plain.
    const QBrush& brush = vp->palette().brush(vp->backgroundRole());
    if (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255) return QColor();
    return brush.color();
}

QPoint PipelineView::dragOffsets(const QModelIndex& c) const {
    const QModelIndex& t = dropTargetIndex_;
    const QModelIndex& src = dragSourceIndex_;
    const int k = dropKind_;
    if (!t.isValid() || !c.isValid()) return QPoint();
    const double s = scaleFactor(this);
    // A cell counts as 64 by 80 at scale 1, so the gaps opened below are 32 wide or 40 high; at
    // scale 1.25 they are 40 and 50.
    const int w = int(std::lround(64 * s));
    const int h = int(std::lround(80 * s));
    int dx = 0;
    int dy = 0;
    // A gap between rows opens for kind 1, for a drag that began in column 0, and for kind 3 over
    // column 0.
    const bool rowDrag = k == 1 || (src.isValid() && src.column() == 0) || (k == 3 && t.column() == 0);
    if (rowDrag) {
        // Moving down, the gap opens below the target, otherwise above it. From row 1 to row 3,
        // rows 4 and up shift; from row 5 to row 3, or with no source, row 3 shifts too.
        const bool below = (src.isValid() && t.row() > src.row()) ? c.row() > t.row() : c.row() >= t.row();
        if (below) dy = h / 2;
    }
    // A cell moved down is not moved sideways as well, and bit 4, set for an output pipe, rules
    // out a gap inside a row.
    if (dy != 0 || (k & 4)) return QPoint(dx, dy);
    if (c.row() == t.row() && c.column() >= t.column()) {
        // Moving a pipe in front of its right neighbour, say from column 2 to 3, would leave the
        // order as it is, so no gap opens. A copy does change the row and gets its gap.
        const bool besideSelf =
            dropAction_ != Qt::CopyAction && src.isValid() && src.row() == t.row() && t.column() - src.column() == 1;
        if (!besideSelf && (k & 2)) dx = w / 2;
    }
    return QPoint(dx, dy);
}

namespace {

// The event placed inside the hovered cell, so the drop lands on it and never
// between rows. (Exactly on the left edge Qt would count it as outside.)
QPoint dropPoint(const QRect& rect) { return QPoint(rect.left() + 1, rect.center().y()); }

}  // namespace

void PipelineView::dragEnterEvent(QDragEnterEvent* event) {
    // Kept in a member because the hover spans many events. dragLeaveEvent lets go of it, or
    // dropEvent takes it over.
    dragOverHold_ = holdOf(prompt_);
    QTreeView::dragEnterEvent(event);
}

void PipelineView::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex cell = indexAt(event->pos());
    PipelineModel* document = findPipelineModel(proxy_);
    const QMimeData* mime = event->mimeData();
    if (!document || !cell.isValid() || !mime) {
        clearDropState();
    } else {
        int row = -1;
        int column = -1;
        int kind = 0;
        pipe_t first{};
        if (!document->describeDrag(mime, row, column, kind, first)) {
            clearDropState();
        } else {
            // A row and column of 0 or more name the cell the pipe was dragged from. Data without
            // them leaves the source invalid, which cannot equal the hovered cell in the test
            // below.
            const QModelIndex source =
                row >= 0 && column >= 0 ? fromDocument(document->cell(row, column)) : QModelIndex();
            // Row and column -1 with the cell as parent is Qt's way of saying that the drop lands
            // on the cell itself.
            if (source == cell || !document->canDropMimeData(mime, event->dropAction(), -1, -1, toDocument(cell))) {
                clearDropState();
            } else {
                int k = 0;
                // Comments and online presets take whole rows, so they open a gap between rows
                // only.
                if (kind == PipelineModel::DragComment || kind == PipelineModel::DragOnlinePreset) {
                    k = 1;
                } else {
                    // Bit 1 allows a gap between rows, bit 2 one inside a row, and bit 4 forbids
                    // the latter. A hybrid pipe gets bit 2 only when it does not come from a cell.
                    // If it passes the source test too it ends up with 3, which dragOffsets treats
                    // as a row over column 0 and as a single pipe elsewhere.
                    const bool fresh = row < 0 || column < 0;
                    if (isSourcePipe(first)) k |= 1;
                    if (isModifierPipe(first) || (fresh && isHybridPipe(first))) k |= 2;
                    if (pipeTypeId(first) == PT_OUTPUT) k |= 4;
                }
                setDropState(k, source, int(event->dropAction()), cell);
            }
        }
    }
    if (!cell.isValid()) {
        QTreeView::dragMoveEvent(event);
        return;
    }
    // An event's position cannot be changed, so Qt gets a copy placed inside the cell. Its action
    // and acceptance must be carried back, or the drag would go on with the answer of an event
    // nobody handled.
    QDragMoveEvent copy(dropPoint(visualRect(cell)), event->possibleActions(), mime, event->mouseButtons(),
                        event->keyboardModifiers());
    copy.setDropAction(event->dropAction());
    QTreeView::dragMoveEvent(&copy);
    event->setDropAction(copy.dropAction());
    event->setAccepted(copy.isAccepted());
}

void PipelineView::dragLeaveEvent(QDragLeaveEvent* event) {
    clearDropState();
    QTreeView::dragLeaveEvent(event);
    dragOverHold_.reset();
}

void PipelineView::dropEvent(QDropEvent* event) {
    // Through every wait of the drop (a shared patch waits for its download).
    const std::shared_ptr<void> held = dragOverHold_ ? std::exchange(dragOverHold_, nullptr) : holdOf(prompt_);
    const QModelIndex cell = indexAt(event->pos());
    // Cleared before the rows change, so that no paint during the drop still shifts cells around
    // the old target.
    clearDropState();
    PipelineModel* document = findPipelineModel(proxy_);
    const QModelIndex target = cell.isValid() ? toDocument(cell) : QModelIndex();
    const QMimeData* mime = event->mimeData();
    int row = -1;
    int column = -1;
    int kind = 0;
    pipe_t first{};
    // Decoded before the drop: a move empties the source cell.
    const bool decoded = document && mime && document->describeDrag(mime, row, column, kind, first);
    if (cell.isValid()) {
        QDropEvent copy(dropPoint(visualRect(cell)), event->possibleActions(), mime, event->mouseButtons(),
                        event->keyboardModifiers());
        copy.setDropAction(event->dropAction());
        QAbstractItemView::dropEvent(&copy);
        event->setDropAction(copy.dropAction());
        event->setAccepted(copy.isAccepted());
    } else {
        QAbstractItemView::dropEvent(event);
    }
    // Data of another document is copied: the drag's source must not take
    // the drop for a move of its own and remove what it dragged.
    if (event->isAccepted() && event->dropAction() == Qt::MoveAction && document && mime &&
        pipelinemime::isForeign(*document, mime))
        event->setDropAction(Qt::CopyAction);
    // New pipes come from the palette, an online preset or another document;
    // a comment is no pipe.
    if (!event->isAccepted() || !decoded || kind == PipelineModel::DragComment) return;
    // Data that names a source cell is a pipe already in the grid, not a new one.
    if (row >= 0 && column >= 0) return;
    // A drop beside the cells is reported at the second last row, counted after the drop: row 3 of
    // 5.
    const QModelIndex at = target.isValid() ? target : document->index(document->rowCount() - 2, 0);
    emit newPipeDropped(at, first);
}

// Passes the end of a drag on to the UI actions, provided that it started in this view and its
// data belongs to the document shown now.
void PipelineView::dragEnded(QDrag* drag, Qt::KeyboardModifiers modifiers, bool overThisView) {
    // Data of a document this grid no longer shows names cells of another.
    if (!drag || drag->source() != this || !pipelineModel_ || !uiActions_ || !drag->mimeData()) return;
    if (pipelinemime::isForeign(*pipelineModel_, drag->mimeData())) return;
    uiActions_->onDragFinished(drag->mimeData(), modifiers, overThisView);
}

void PipelineView::finishDrag(QDrag* drag, Qt::KeyboardModifiers modifiers, const QWidget* under) {
    // A drag with a target was dropped on a widget, and that drop was handled there; only drags
    // that ended without one go on.
    if (!drag || drag->target() || drag->source() != this) return;
    while (under && !qobject_cast<const PipelineView*>(under)) under = under->parentWidget();
    // The walk stops at the nearest enclosing PipelineView, so a child such as the viewport counts
    // as this view. Another pipeline view, or no widget at all, gives false.
    dragEnded(drag, modifiers, under == this);
}
