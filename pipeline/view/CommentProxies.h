#pragma once
// Proxies between the grid and the document: one that shows a temporary
// comment row while a new comment is typed, one that can hide comment rows.

#include <QIdentityProxyModel>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>

class PipelineModel;

class TempAnnotationProxyModel : public QIdentityProxyModel {
    Q_OBJECT

public:
    explicit TempAnnotationProxyModel(QObject* parent = nullptr);

    // Shows an empty comment row at proxy row (replacing one that stands);
    // a commit with text announces it for target.
    void beginTemporaryComment(int row, PipelineModel* target);
    QModelIndex temporaryIndex() const;
    int temporaryRow() const { return tempRow_; }

    void setSourceModel(QAbstractItemModel* source) override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& idx) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QModelIndex buddy(const QModelIndex& index) const override;
    bool submit() override;
    void revert() override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

signals:
    void temporaryAnnotationCommitted(int beforeRow, QString text, PipelineModel* dst);

private:
    void removeTemporaryRow();
    int toProxyRow(int sourceRow) const { return tempRow_ >= 0 && sourceRow >= tempRow_ ? sourceRow + 1 : sourceRow; }
    // Source row signals, announced through the temporary row.
    void onAboutToBeInserted(const QModelIndex& parent, int first, int last);
    void onInserted(const QModelIndex& parent, int first, int last);
    void onAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onRemoved(const QModelIndex& parent, int first, int last);
    void onAboutToBeMoved(const QModelIndex& parent, int start, int end, const QModelIndex& destination, int row);
    void onMoved(const QModelIndex& parent, int start, int end, const QModelIndex& destination, int row);
    void onAboutToBeReset();
    void onLayoutAboutToBeChanged(const QList<QPersistentModelIndex>& parents,
                                  QAbstractItemModel::LayoutChangeHint hint);
    void onLayoutChanged(const QList<QPersistentModelIndex>& parents, QAbstractItemModel::LayoutChangeHint hint);

    PipelineModel* target_ = nullptr;
    int tempRow_ = -1;
    int commitRow_ = -1;
    QString text_;
    // How many of the rows being removed stand before the temporary row.
    int removedBefore_ = 0;
    bool removing_ = false;
    // A move while the temporary row stands is announced as a layout change.
    bool movingAsLayout_ = false;
    QModelIndexList movedFrom_;
    // Across a source layout change: the proxy's persistent cells, where each
    // stood in the source (invalid for the temporary row), and the source row
    // the temporary row stands before (invalid at the end).
    QModelIndexList layoutFrom_;
    QList<QPersistentModelIndex> layoutSource_;
    QPersistentModelIndex layoutAnchor_;
    QList<QMetaObject::Connection> connections_;
};

class CommentFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit CommentFilterProxyModel(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}
    bool showComments() const { return showComments_; }

public slots:
    void setShowComments(bool show);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool showComments_ = true;
};
