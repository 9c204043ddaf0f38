#pragma once
// The grid in which one preset is seen and edited: a pipe row is a pipeline
// laid out left to right, a comment row one wide text box. The view never
// edits the document itself; it goes through its context menu over the
// document and the document's UI actions, and shows it through a
// TempAnnotationProxyModel.

#include <QHash>
#include <QPersistentModelIndex>
#include <QRegion>
#include <QTreeView>

#include <memory>

#include "engine/Pipe.h"
#include "pipeline/PipelineMetaTypes.h"
#include "pipeline/view/GridDelegates.h"

class IPipelineUIActions;
class IModelDataProvider;
class IPipeNameProvider;
class ILiveDeviceInfo;
class IPipelineMenuHandler;
class IPrompt;
class PipelineMenu;
class PipelineModel;
class QAction;
class QDrag;
class TempAnnotationProxyModel;

// The settings the editor's form gives its grid: drops accepted, both scroll
// bars on, no edit triggers, moves by default, single cells, pixel scrolling.
void applyGridFormSettings(PipelineView* view);

// Walks sourceModel() from proxy to proxy until one is a PipelineModel.
PipelineModel* findPipelineModel(QAbstractItemModel* model);

class PipelineView : public QTreeView {
    Q_OBJECT

public:
    explicit PipelineView(QWidget* parent = nullptr);
    ~PipelineView() override;

    void setLiveDeviceInfo(ILiveDeviceInfo* info) { liveInfo_ = info; }
    void setPipeNameProvider(IPipeNameProvider* provider) { nameProvider_ = provider; }
    void setModelDataProvider(IModelDataProvider* provider) { dataProvider_ = provider; }
    // The context menu's entries come from the handler; without one (null), from
    // the grid's own menu over its document.
    void setMenuHandler(IPipelineMenuHandler* handler) { menuHandler_ = handler; }
    void setUIActions(IPipelineUIActions* actions) { uiActions_ = actions; }
    void setActions(QAction* deleteAction, QAction* addCommentAction, QAction* copyCommentAction);
    void setPipelineModel(PipelineModel* model);
    // What the context menu and the grid's own menu's dialogs run through
    // (null: directly), and what holds the document while a drag, a drop or
    // a comment editor is under way.
    void setPrompt(IPrompt* prompt);
    IPrompt* prompt() const { return prompt_; }
    PipelineModel* pipelineModel() const { return pipelineModel_; }
    TempAnnotationProxyModel* proxy() const { return proxy_; }

    QModelIndex currentSourceIndex() const;
    bool isSelected(const QModelIndex& sourceIndex) const;
    void selectIndex(const QModelIndex& sourceIndex);
    void updateCellSize();

    // The hover state of a drag, read by the delegates.
    QPoint dragOffsets(const QModelIndex& cell) const;
    QModelIndex dropTargetIndex() const { return dropTargetIndex_; }
    int dropKind() const { return dropKind_; }
    QModelIndex pressedIndex() const { return pressedIndex_; }
    const QString& toolTipText() const { return toolTipText_; }
    void setToolTipText(const QString& text) { toolTipText_ = text; }
    const QHash<int, int>& commentRowHeights() const { return commentRowHeights_; }
    QModelIndexList relatedCells(const QModelIndex& cell) const;
    AnnotationDelegate& commentDelegate() { return commentDelegate_; }
    PipelineItemDelegate& cellDelegate() { return cellDelegate_; }

    void setModel(QAbstractItemModel* model) override;
    QModelIndexList selectedIndexes() const override;
    // A drag that started here ended on no target: with the data of the
    // document shown, the document hears of it. Any other drag is ignored.
    virtual void dragEnded(QDrag* drag, Qt::KeyboardModifiers modifiers, bool overThisView);
    // A drag object about to go: when it was this grid's own drag and ended
    // on no target, this grid hears of it. under: the widget under the pointer.
    void finishDrag(QDrag* drag, Qt::KeyboardModifiers modifiers, const QWidget* under);

    // Comment editing signals raised by the comment delegate.
    void emitCommentEditingStarted() { emit commentEditingStarted(); }
    void emitCommentEdited(size_t used, size_t total) { emit commentEdited(used, total); }

signals:
    void selectedPipeChanged(QModelIndex index, engine::pipe_t pipe, engine::pipe_id_t pipeId);
    void newPipeDropped(QModelIndex index, engine::pipe_t pipe);
    void commentEditingStarted();
    void commentEdited(size_t bytesUsed, size_t bytesTotal);
    void commentEditingEnded();

public slots:
    void onPipeChanged(engine::pipe_id_t pipeId, engine::pipe_t pipe);
    void onPipeChanged(QModelIndex index);
    void onPipeSelectionChanged(QModelIndex index);
    void onAddCommentRequested(QModelIndex idx, PipelineModel& m);
    void reset() override;
    void startDrag(Qt::DropActions supportedActions) override;
    void onDelete();
    void onAddComment();
    void onCopyComment();
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onRowsMoved(const QModelIndex& parent, int start, int end, const QModelIndex& destination, int row);
    void onRowsAboutToBeMoved(const QModelIndex& sourceParent, int sourceStart, int sourceEnd,
                              const QModelIndex& destinationParent, int destinationRow);
    void onLayoutChanged(const QList<QPersistentModelIndex>& parents, QAbstractItemModel::LayoutChangeHint hint);
    void onLayoutAboutToBeChanged(const QList<QPersistentModelIndex>& parents,
                                  QAbstractItemModel::LayoutChangeHint hint);
    void onPipeRemoved(QModelIndex index);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    IPipelineMenuHandler* menuHandler() const;
    // Between the view and the document may stand a proxy of the caller's
    // (an identity proxy such as a preview's); cells map through it both ways.
    QModelIndex toDocument(const QModelIndex& cell) const;
    QModelIndex fromDocument(const QModelIndex& index) const;
    void applyCommentRule(int row);
    void clearCommentRow(int row);
    void updateRelatedCells();
    void showPipeToolTip(const QModelIndex& cell);
    void clearDropState();
    void setDropState(int kind, const QModelIndex& source, int action, const QModelIndex& target);
    void commitTemporaryComment(int beforeRow, const QString& text, PipelineModel* dst);
    void repaintCells(const QModelIndexList& cells);
    // The colour every cell sits on, or invalid when it is not one plain colour.
    QColor plainCellBackground() const;
    // On a plain background the viewport fills itself row by row, each band
    // just before its cells are drawn over it, instead of all at once first.
    void updateViewportFill();
    // The rows from the first to the last, as wide as the viewport.
    QRect rowsArea() const;
    int portOfCell(const QModelIndex& cell) const;

    PipelineItemDelegate cellDelegate_;
    AnnotationDelegate commentDelegate_;
    int dropAction_ = 0;
    int dropKind_ = 0;
    QModelIndex dragSourceIndex_;
    QModelIndex dropTargetIndex_;
    QModelIndex pressedIndex_;
    QModelIndex toolTipIndex_;
    QString toolTipText_;
    QAction* deleteAction_ = nullptr;
    QAction* addCommentAction_ = nullptr;
    QAction* copyCommentAction_ = nullptr;
    ILiveDeviceInfo* liveInfo_ = nullptr;
    IPipeNameProvider* nameProvider_ = nullptr;
    IModelDataProvider* dataProvider_ = nullptr;
    IPipelineMenuHandler* menuHandler_ = nullptr;
    // The context menu over pipelineModel_.
    std::unique_ptr<PipelineMenu> documentMenu_;
    IPrompt* prompt_ = nullptr;
    IPipelineUIActions* uiActions_ = nullptr;
    PipelineModel* pipelineModel_ = nullptr;
    // Held from a drag's entry into the grid to its drop or leave.
    std::shared_ptr<void> dragOverHold_;
    TempAnnotationProxyModel* proxy_ = nullptr;
    QHash<int, int> commentRowHeights_;
    QList<QMetaObject::Connection> proxyConnections_;
    // During a paint that fills by rows: the colour, and the bands filled so far.
    mutable QColor bandColor_;
    mutable QRegion bands_;
};
