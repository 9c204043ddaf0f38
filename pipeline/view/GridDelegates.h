#pragma once
// The grid's two delegates and the undo command that keeps the Delete
// action's state with a deletion.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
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

    // The plain colour every cell of the paint under way sits on, or an
    // invalid colour when cells may sit on anything else. While it is set, a
    // pipe cell is composed once over it (drawing, marks and tints) and each
    // repaint copies those opaque pixels instead of blending again.
    void setPlainBackground(const QColor& color) { background_ = color; }
    int composedCellCount() const { return composed_.size(); }

private:
    // The model's state bits, then the view's own.
    enum Mark {
        MARK_BYPASSED = 0x1,
        MARK_INVALID = 0x2,
        MARK_MAPPED = 0x4,
        MARK_USED = 0x8,
        MARK_SELECTED = 0x10,
        MARK_RELATED = 0x20,
    };
    // Room for a few hundred cells at the usual size.
    static constexpr qint64 MAX_COMPOSED_BYTES = 16 * 1024 * 1024;
    bool canCompose(const QPainter* painter, const QStyleOptionViewItem& opt, int marks) const;

    struct CellKey {
        qint64 pixmap;
        int width;
        int height;
        QRgb background;
        int marks;
        bool operator==(const CellKey& o) const {
            return pixmap == o.pixmap && width == o.width && height == o.height && background == o.background &&
                   marks == o.marks;
        }
    };
    friend uint qHash(const CellKey& k, uint seed) {
        return qHash(k.pixmap, seed) ^ qHash(k.width * 65536 + k.height) ^ k.background ^ uint(k.marks) << 8;
    }
    // The drawing, its marks and tints over whatever the cell already shows.
    void paintLayers(QPainter* painter, const QPixmap& pm, const QRect& rect, int marks) const;

    PipelineView* view_;
    QModelIndexList related_;
    QColor background_;
    mutable QHash<CellKey, QImage> composed_;
    mutable qint64 composedBytes_ = 0;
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
