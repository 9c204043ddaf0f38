/*
 * Two proxy models over a flat source. The first shows the source's rows plus at most one
 * temporary row the source does not have, where a new comment is typed; the second can hide
 * comment rows. While the temporary row stands at tempRow_, source rows with lower numbers keep
 * them and the rest appear one further down, a shift that index(), mapToSource() and
 * mapFromSource() apply and the on... handlers keep up as the source changes.
 * beginTemporaryComment() opens the row, setData() holds its text, and then submit() sends the
 * text out by signal or revert() drops it.
 */
#include "pipeline/view/CommentProxies.h"

#include "pipeline/PipelineModel.h"

namespace {

// Where row i of a flat table lands when rows start..end move before row.
int rowAfterMove(int i, int start, int end, int row) {
    // Moving rows 1..2 before 5 gives n = 2: rows 1 and 2 land on 3 and 4, rows 3 and 4 close up
    // to 1 and 2, and row 5 stays. Row numbers are those before the move, as in Qt's rowsMoved.
    const int n = end - start + 1;
    if (i >= start && i <= end) return row > end ? row - n + (i - start) : row + (i - start);
    if (row > end && i > end && i < row) return i - n;
    if (row <= start && i >= row && i < start) return i + n;
    return i;
}

}  // namespace

TempAnnotationProxyModel::TempAnnotationProxyModel(QObject* parent) : QIdentityProxyModel(parent) {}

void TempAnnotationProxyModel::setSourceModel(QAbstractItemModel* source) {
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    // Done before the source is swapped, so views see the row leave while the old source's rows
    // are still the ones counted.
    removeTemporaryRow();
    QIdentityProxyModel::setSourceModel(source);
    if (!source) return;
    // The identity proxy would forward row signals unshifted; while a temporary
    // row stands that names the wrong rows, so they are mapped here instead.
    disconnect(source, SIGNAL(rowsAboutToBeInserted(QModelIndex, int, int)), this,
               SLOT(_q_sourceRowsAboutToBeInserted(QModelIndex, int, int)));
    // Signal and slot text must match the base class's own connections. One that stayed connected
    // would announce the same change a second time beside the handlers below.
    disconnect(source, SIGNAL(rowsInserted(QModelIndex, int, int)), this,
               SLOT(_q_sourceRowsInserted(QModelIndex, int, int)));
    disconnect(source, SIGNAL(rowsAboutToBeRemoved(QModelIndex, int, int)), this,
               SLOT(_q_sourceRowsAboutToBeRemoved(QModelIndex, int, int)));
    disconnect(source, SIGNAL(rowsRemoved(QModelIndex, int, int)), this,
               SLOT(_q_sourceRowsRemoved(QModelIndex, int, int)));
    disconnect(source, SIGNAL(rowsAboutToBeMoved(QModelIndex, int, int, QModelIndex, int)), this,
               SLOT(_q_sourceRowsAboutToBeMoved(QModelIndex, int, int, QModelIndex, int)));
    disconnect(source, SIGNAL(rowsMoved(QModelIndex, int, int, QModelIndex, int)), this,
               SLOT(_q_sourceRowsMoved(QModelIndex, int, int, QModelIndex, int)));
    disconnect(
        source, SIGNAL(layoutAboutToBeChanged(QList<QPersistentModelIndex>, QAbstractItemModel::LayoutChangeHint)),
        this,
        SLOT(_q_sourceLayoutAboutToBeChanged(QList<QPersistentModelIndex>, QAbstractItemModel::LayoutChangeHint)));
    disconnect(source, SIGNAL(layoutChanged(QList<QPersistentModelIndex>, QAbstractItemModel::LayoutChangeHint)), this,
               SLOT(_q_sourceLayoutChanged(QList<QPersistentModelIndex>, QAbstractItemModel::LayoutChangeHint)));
    using M = QAbstractItemModel;
    using P = TempAnnotationProxyModel;
    // The connections are kept so that the next setSourceModel() can drop exactly these. Data
    // changes are still forwarded by the base class, which maps their indexes through
    // mapFromSource().
    connections_ << connect(source, &M::rowsAboutToBeInserted, this, &P::onAboutToBeInserted)
                 << connect(source, &M::rowsInserted, this, &P::onInserted)
                 << connect(source, &M::rowsAboutToBeRemoved, this, &P::onAboutToBeRemoved)
                 << connect(source, &M::rowsRemoved, this, &P::onRemoved)
                 << connect(source, &M::rowsAboutToBeMoved, this, &P::onAboutToBeMoved)
                 << connect(source, &M::rowsMoved, this, &P::onMoved)
                 << connect(source, &M::modelAboutToBeReset, this, &P::onAboutToBeReset)
                 << connect(source, &M::layoutAboutToBeChanged, this, &P::onLayoutAboutToBeChanged)
                 << connect(source, &M::layoutChanged, this, &P::onLayoutChanged);
}

void TempAnnotationProxyModel::onAboutToBeInserted(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) return;
    const int at = toProxyRow(first);
    beginInsertRows(QModelIndex(), at, at + last - first);
}

void TempAnnotationProxyModel::onInserted(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) return;
    // Rows inserted before the temporary row push it down with them.
    if (tempRow_ >= 0 && first < tempRow_) {
        // With the temporary row at 3, inserting source rows 1..2 moves it to 5. An insertion at 3
        // itself leaves it there, and the new rows follow it.
        tempRow_ += last - first + 1;
        commitRow_ = tempRow_ + 1;
    }
    endInsertRows();
}

void TempAnnotationProxyModel::onAboutToBeRemoved(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) return;
    // Counts the removed rows that lie above the temporary row, for onRemoved() to subtract. With
    // the row at 5, removing 1..2 gives min(3, 5) - 1 = 2, while removing 6..7 gives -1, raised to
    // 0.
    removedBefore_ = tempRow_ >= 0 ? qMax(0, qMin(last + 1, tempRow_) - first) : 0;
    removing_ = true;
    // Rows on both sides of the temporary row are two blocks in the proxy.
    if (tempRow_ >= 0 && first < tempRow_ && last >= tempRow_) {
        // The range takes in the temporary row: with it at 3, source rows 2..4 are proxy rows
        // 2..5. It is announced before tempRow_ is cleared, while the proxy still counts that row.
        beginRemoveRows(QModelIndex(), first, last + 1);
        // The temporary row goes with them.
        tempRow_ = -1;
        commitRow_ = -1;
        text_.clear();
        target_ = nullptr;
        return;
    }
    beginRemoveRows(QModelIndex(), toProxyRow(first), toProxyRow(last));
}

void TempAnnotationProxyModel::onRemoved(const QModelIndex& parent, int, int) {
    // removing_ pairs endRemoveRows() with a begin made by onAboutToBeRemoved().
    if (parent.isValid() || !removing_) return;
    removing_ = false;
    if (tempRow_ >= 0) {
        tempRow_ -= removedBefore_;
        commitRow_ = tempRow_ + 1;
    }
    endRemoveRows();
}

void TempAnnotationProxyModel::onAboutToBeMoved(const QModelIndex& parent, int start, int end,
                                                const QModelIndex& destination, int row) {
    if (parent.isValid() || destination.isValid()) return;
    // With a temporary row standing, the moved rows may lie on both sides of it, which one
    // beginMoveRows() range cannot express. The move is then announced as a layout change, and
    // onMoved() must finish it the same way.
    movingAsLayout_ = tempRow_ >= 0;
    if (!movingAsLayout_) {
        beginMoveRows(QModelIndex(), start, end, QModelIndex(), row);
        return;
    }
    emit layoutAboutToBeChanged();
    // Read after the signal, because listeners may create persistent indexes in answer to it and
    // those need updating too.
    movedFrom_ = persistentIndexList();
}

void TempAnnotationProxyModel::onMoved(const QModelIndex& parent, int start, int end, const QModelIndex& destination,
                                       int row) {
    if (parent.isValid() || destination.isValid()) return;
    if (!movingAsLayout_) {
        endMoveRows();
        return;
    }
    movingAsLayout_ = false;
    // The temporary row stays in front of the row it stood before.
    const int oldTemp = tempRow_;
    const int sourceRows = sourceModel()->rowCount();
    // At or past the last source row there is no row to follow, so the temporary row stays at the
    // end.
    const int newTemp = oldTemp >= sourceRows ? oldTemp : rowAfterMove(oldTemp, start, end, row);
    QModelIndexList to;
    for (const QModelIndex& from : movedFrom_) {
        if (!from.isValid()) {
            to << QModelIndex();
            continue;
        }
        int r = from.row();
        if (r == oldTemp) {
            r = newTemp;
        } else {
            // Takes the temporary row out of the numbering, applies the move, then puts it back
            // in. With it at 1 and source row 0 moving before 3, newTemp is 0; proxy row 0 goes to
            // source row 2 and so to proxy row 3.
            const int s = r > oldTemp ? r - 1 : r;
            const int moved = rowAfterMove(s, start, end, row);
            r = moved >= newTemp ? moved + 1 : moved;
        }
        to << createIndex(r, from.column(), r == newTemp ? nullptr : from.internalPointer());
    }
    tempRow_ = newTemp;
    commitRow_ = newTemp + 1;
    changePersistentIndexList(movedFrom_, to);
    movedFrom_.clear();
    emit layoutChanged();
}

void TempAnnotationProxyModel::onLayoutAboutToBeChanged(const QList<QPersistentModelIndex>&,
                                                        QAbstractItemModel::LayoutChangeHint hint) {
    emit layoutAboutToBeChanged({}, hint);
    layoutFrom_ = persistentIndexList();
    layoutSource_.clear();
    // Persistent source indexes let the source itself track where each row goes. The temporary row
    // maps to an invalid index, which keeps this list in step with layoutFrom_.
    for (const QModelIndex& p : layoutFrom_) layoutSource_ << QPersistentModelIndex(mapToSource(p));
    // The anchor is the source row just below the temporary one. It is invalid when the temporary
    // row stands at the end.
    layoutAnchor_ = tempRow_ >= 0 ? QPersistentModelIndex(sourceModel()->index(tempRow_, 0)) : QPersistentModelIndex();
}

void TempAnnotationProxyModel::onLayoutChanged(const QList<QPersistentModelIndex>&,
                                               QAbstractItemModel::LayoutChangeHint hint) {
    // The temporary row keeps to the row it stood before, and with it the
    // editor open on it.
    const int oldTemp = tempRow_;
    if (tempRow_ >= 0) {
        // tempRow_ has to be updated before the loop below, since mapFromSource() shifts rows by
        // it. Without a valid anchor the row goes to the end.
        tempRow_ = layoutAnchor_.isValid() ? layoutAnchor_.row() : sourceModel()->rowCount();
        commitRow_ = tempRow_ + 1;
    }
    QModelIndexList to;
    for (int i = 0; i < layoutFrom_.size(); ++i) {
        const QModelIndex& from = layoutFrom_[i];
        if (oldTemp >= 0 && from.row() == oldTemp)
            to << createIndex(tempRow_, from.column());
        else
            to << mapFromSource(layoutSource_[i]);
    }
    changePersistentIndexList(layoutFrom_, to);
    layoutFrom_.clear();
    layoutSource_.clear();
    layoutAnchor_ = QPersistentModelIndex();
    emit layoutChanged({}, hint);
}

// Only clears the state: the reset already tells views to forget every row, so no separate removal
// is announced.
void TempAnnotationProxyModel::onAboutToBeReset() {
    tempRow_ = -1;
    commitRow_ = -1;
    text_.clear();
    target_ = nullptr;
}

// Does nothing when no temporary row stands. It clears the text and the commit row but leaves
// target_ to the caller, as beginTemporaryComment() sets the new target before calling this.
void TempAnnotationProxyModel::removeTemporaryRow() {
    if (tempRow_ < 0) return;
    beginRemoveRows(QModelIndex(), tempRow_, tempRow_);
    tempRow_ = -1;
    text_.clear();
    commitRow_ = -1;
    endRemoveRows();
}

void TempAnnotationProxyModel::beginTemporaryComment(int row, PipelineModel* target) {
    target_ = target;
    removeTemporaryRow();
    // The old temporary row is gone by now, so the bound is the source's row count: with 4 rows, a
    // request for 9 becomes 4, the end.
    row = qBound(0, row, rowCount());
    beginInsertRows(QModelIndex(), row, row);
    tempRow_ = row;
    text_.clear();
    // Kept one above tempRow_ wherever the row moves; submit() subtracts the one again.
    commitRow_ = row + 1;
    endInsertRows();
}

QModelIndex TempAnnotationProxyModel::temporaryIndex() const {
    return tempRow_ >= 0 ? createIndex(tempRow_, 0) : QModelIndex();
}

QModelIndex TempAnnotationProxyModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0) return QModelIndex();
    if (tempRow_ >= 0 && row == tempRow_) return column < columnCount() ? createIndex(row, column) : QModelIndex();
    // The base class takes a source row and maps the result back through mapFromSource(). With the
    // temporary row at 2, proxy row 4 asks for source row 3 and comes back as 4.
    if (tempRow_ >= 0 && row > tempRow_) return QIdentityProxyModel::index(row - 1, column, parent);
    return QIdentityProxyModel::index(row, column, parent);
}

// Goes through index() so that row is read as a proxy row, and so that siblings of the temporary
// row, which has no source index, can be found.
QModelIndex TempAnnotationProxyModel::sibling(int row, int column, const QModelIndex& idx) const {
    return idx.isValid() ? index(row, column, QModelIndex()) : QModelIndex();
}

int TempAnnotationProxyModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    const int extra = tempRow_ >= 0 ? 1 : 0;
    if (!sourceModel()) return extra;
    return sourceModel()->rowCount(mapToSource(parent)) + extra;
}

// The temporary row answers for itself, as the source has no index for it. Its text reads as empty
// even after setData(), and its kind is 1, the value CommentFilterProxyModel filters on.
QVariant TempAnnotationProxyModel::data(const QModelIndex& index, int role) const {
    if (index.isValid() && tempRow_ >= 0 && index.row() == tempRow_) {
        if (index.column() != 0) return QVariant();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return QString();
        case PipelineModel::ItemKindRole:
            return 1;
        case PipelineModel::CommentBytesAvailableRole:
            return sourceModel() ? sourceModel()->data(QModelIndex(), role) : QVariant();
        default:
            return QVariant();
        }
    }
    return QIdentityProxyModel::data(index, role);
}

bool TempAnnotationProxyModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (index.isValid() && tempRow_ >= 0 && index.row() == tempRow_) {
        if (role != Qt::EditRole) return false;
        // Only stored here; nothing reaches the source until submit() sends it out.
        text_ = value.toString();
        return true;
    }
    return QIdentityProxyModel::setData(index, value, role);
}

Qt::ItemFlags TempAnnotationProxyModel::flags(const QModelIndex& index) const {
    if (index.isValid() && tempRow_ >= 0 && index.row() == tempRow_)
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return QIdentityProxyModel::flags(index);
}

// The default asks the source for the buddy, which for the temporary row would give an invalid
// index and leave the view nothing to edit.
QModelIndex TempAnnotationProxyModel::buddy(const QModelIndex& index) const { return index; }

// Returns true only if a temporary row with non-empty text was committed. An empty one is dropped
// without a signal.
bool TempAnnotationProxyModel::submit() {
    if (tempRow_ >= 0 && !text_.isEmpty()) {
        // Copied first because removeTemporaryRow() clears text_ and commitRow_. The signal goes
        // out last, when the proxy is back to plain source rows, so beforeRow is a source row that
        // a receiver can insert at.
        const QString copy = text_;
        const int beforeRow = commitRow_ - 1;
        PipelineModel* dst = target_;
        removeTemporaryRow();
        target_ = nullptr;
        emit temporaryAnnotationCommitted(beforeRow, copy, dst);
        return true;
    }
    removeTemporaryRow();
    target_ = nullptr;
    return false;
}

void TempAnnotationProxyModel::revert() {
    removeTemporaryRow();
    target_ = nullptr;
}

QModelIndex TempAnnotationProxyModel::mapToSource(const QModelIndex& proxyIndex) const {
    if (!proxyIndex.isValid() || !sourceModel()) return QModelIndex();
    const int p = proxyIndex.row();
    // The temporary row has no source index. With it at 2, proxy row 1 maps to source row 1 and
    // proxy row 3 to source row 2.
    if (tempRow_ >= 0 && p == tempRow_) return QModelIndex();
    const int s = tempRow_ >= 0 && p > tempRow_ ? p - 1 : p;
    return sourceModel()->index(s, proxyIndex.column());
}

QModelIndex TempAnnotationProxyModel::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid()) return QModelIndex();
    return createIndex(toProxyRow(sourceIndex.row()), sourceIndex.column(), sourceIndex.internalPointer());
}

// invalidateFilter() makes the base class ask filterAcceptsRow() again for the rows.
void CommentFilterProxyModel::setShowComments(bool show) {
    showComments_ = show;
    invalidateFilter();
}

// Kind 1 marks a comment row, hidden unless showComments_ is set. A row without a valid first cell
// is kept, as its kind cannot be read.
bool CommentFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QModelIndex cell = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!cell.isValid() || showComments_) return true;
    return cell.data(PipelineModel::ItemKindRole).toInt() != 1;
}
