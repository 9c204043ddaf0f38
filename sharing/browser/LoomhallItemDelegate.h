#pragma once
// Cards of the patch list: thumbnail, title, a line of link words (author,
// categories, tags), a two-line description and an info line. Laying a card
// out measures many texts, so layouts are cached by width and row; the view
// asks sizeHint and paint for the same card many times.

#include <QElapsedTimer>
#include <QFont>
#include <QListView>
#include <QModelIndex>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <map>
#include <vector>

#include "sharing/browser/LoomhallMetaTypes.h"

class IPrompt;

class LoomhallItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum TagType { TT_CATEGORY = 0, TT_AUTHOR = 1, TT_TAG = 2, TT_PLAIN_TEXT = 3 };
    Q_ENUM(TagType)
    enum TagFlag { TF_TYPE_MASK = 3, TF_HOVER = 4 };
    Q_ENUM(TagFlag)

    struct Tag {
        QRectF rect;
        QString text;
        loomhall::TaxonomyInline taxonomy;
        int flags = TT_PLAIN_TEXT;
        TagType type() const { return TagType(flags & TF_TYPE_MASK); }
    };

    struct ItemLayout {
        bool dirty = true;
        QString description;
        QRectF thumbnailRect;
        QRectF titleRect;
        std::vector<Tag> tags;
        QRectF tagsRect;
        QRectF descriptionRect;
        QRectF infoRect;
        QSizeF size;
        // What drawing the card needs, prepared at its first drawing and kept
        // with the layout: laid-out texts and the rounded thumbnail.
        struct Drawn {
            bool ready = false;
            QStaticText title;
            std::vector<QStaticText> tags;
            QStaticText description;
            QStaticText info;
            QPixmap thumbnail;
        };
        mutable Drawn drawn;
    };

    explicit LoomhallItemDelegate(QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    ItemLayout& getLayout(int width, int row) const;
    ItemLayout& layoutItem(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintItem(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                   const ItemLayout& layout, const loomhall::Patch& patch) const;
    static QString infoText(const loomhall::Patch& patch);

    const QFont& titleFont() const { return titleFont_; }
    const QFont& bodyFont() const { return bodyFont_; }
    // How many layouts were computed since the delegate was made (tests, benchmark).
    long layoutsComputed() const { return layoutsComputed_; }
    // Widths with cached layouts.
    std::vector<int> cachedWidths() const;
    // Replaces the 5000 ms after which an unused width is dropped (tests).
    void setWidthExpiryMs(qint64 ms) { widthExpiryMs_ = ms; }
    // What holds the edited document while a card is dragged (null: nothing).
    void setPrompt(IPrompt* prompt) { prompt_ = prompt; }

signals:
    void tagClicked(loomhall::TaxonomyInline tag, LoomhallItemDelegate::TagType type);
    void pressed(QModelIndex index);

public slots:
    void invalidateLayout();
    void invalidateData(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles = {});

private:
    QString busyOrErrorText(const QModelIndex& index, int type) const;
    void prepareDrawing(const QStyleOptionViewItem& option, const QModelIndex& index, const ItemLayout& layout,
                        const loomhall::Patch& patch) const;
    // Drags the card at index; pos is the pointer's (in the viewport) as the drag starts.
    void startDrag(const QModelIndex& index, const QStyleOptionViewItem& option, const QPoint& pos);

    struct WidthEntry {
        QElapsedTimer lastUse;
        std::map<int, ItemLayout> rows;
    };

    QFont titleFont_;
    QFont bodyFont_;
    mutable int currentWidth_ = -1;
    mutable std::map<int, WidthEntry> cache_;
    QPersistentModelIndex hoverIndex_;
    // The card a left press landed on, where, and its patch: a drag carries
    // that card, whatever lies under the pointer when the drag starts, and
    // none once a new search has taken the card away.
    QPersistentModelIndex pressIndex_;
    QPoint pressPos_;
    int pressPatchId_ = 0;
    mutable long layoutsComputed_ = 0;
    qint64 widthExpiryMs_ = 5000;
    IPrompt* prompt_ = nullptr;
};

class LoomhallListView : public QListView {
    Q_OBJECT
public:
    explicit LoomhallListView(QWidget* parent = nullptr);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool currentGuard_ = false;
    bool selectionGuard_ = false;
    QPersistentModelIndex hoverIndex_;
};
