#pragma once
// The grid's two delegates and the undo command that keeps the Delete
// action's state with a deletion.

#include <QFont>
#include <QModelIndexList>
#include <QStyledItemDelegate>

#include "pipeline/DocumentEdit.h"

class PipelineView;
class QAction;
class QTextEdit;

// Paints pipe cells: the icon with its state marks, the selection and the
// related-port tint, the arrow after a pipeline, the shift while a drag hovers.
class PipelineItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit PipelineItemDelegate(PipelineView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    const QModelIndexList& relatedIndexes() const { return related_; }
    void setRelatedIndexes(const QModelIndexList& cells) { related_ = cells; }

private:
    PipelineView* view_;
    QModelIndexList related_;
};

// Paints comment rows and edits them in place within the comment budget.
class AnnotationDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static const char* const LENGTH_EXCEEDED;

    explicit AnnotationDelegate(PipelineView* view);
    bool eventFilter(QObject* object, QEvent* event) override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    const QFont& font() const { return font_; }
    void sizeHintChangedFor(const QModelIndex& index) { emit sizeHintChanged(index); }

private:
    void checkBudget(QTextEdit* editor) const;
    void rememberCursor(QTextEdit* editor) const;

    PipelineView* view_;
    QFont font_;
};

class DeleteSetEnabled : public DocumentEdit {
public:
    DeleteSetEnabled(QAction* action, bool enabledAfter, bool enabledBefore)
        : action_(action), enabledAfter_(enabledAfter), enabledBefore_(enabledBefore) {}
    void undo() override;
    void redo() override;

private:
    QAction* action_;
    bool enabledAfter_;
    bool enabledBefore_;
};
