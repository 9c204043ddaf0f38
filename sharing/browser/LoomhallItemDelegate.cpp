/*
 * Draws the cards of the patch list and turns mouse input on them into link clicks, retries and
 * drags. sizeHint(), paint() and editorEvent() share the layouts that layoutItem() caches by width
 * and row, so measuring, drawing and hit testing use the same rectangles. The first paint after a
 * layout also prepares its texts and thumbnail for later paints. The cache doesn't notice changed
 * data by itself: invalidateData() or invalidateLayout() must be called. The list view at the end
 * keeps the current row and the selection off busy and error rows.
 */
#include "sharing/browser/LoomhallItemDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextOption>
#include <QWheelEvent>

#include <algorithm>

#include "sharing/browser/LoomhallFileMimeData.h"
#include "sharing/browser/LoomhallModel.h"
#include "support/core/Prompt.h"
#include "support/core/Scale.h"
#include "support/core/TextLayout.h"
#include "support/core/VersionTime.h"

namespace {
const QColor kGrey(0x55, 0x55, 0x55);
const QColor kSelectedFill(133, 224, 189);
// The selection colour at about half opacity (128 of 255). A card both selected and hovered gets
// the full selection fill, as paintItem() tests selection first.
const QColor kHoverFill(133, 224, 189, 128);
const QColor kDisabledSelectedFill(0x80, 0x80, 0x80);
const QColor kDisabledHoverFill(0xA0, 0xA0, 0xA4);
// A card without a thumbnail still shows where the picture goes.
const QColor kNoThumbnailFill(0xC8, 0xC8, 0xC8);
const int kTagGap = 8;  // pixels after a category or tag, not scaled

const char kErrorText[] =
    "Error loading Loomhall. (code %1). Please double-check whether the network is up. Click to retry.";

// An invalid index or a row without a numeric type gives -1 and sets known to false, so callers
// can compare the result with the row types without checking the index first.
int rowType(const QModelIndex& index, bool* known = nullptr) {
    const QVariant v = index.data(LoomhallModel::ROLE_TYPE);
    bool ok = false;
    const int t = v.toInt(&ok);
    if (known) *known = v.isValid() && ok;
    return v.isValid() && ok ? t : -1;
}

// The id of a card's patch; 0 for any other row.
int patchId(const QModelIndex& index) {
    const QVariant v = index.data(LoomhallModel::ROLE_PATCH);
    return v.canConvert<loomhall::Patch>() ? int(v.value<loomhall::Patch>().id) : 0;
}

bool isBusyOrError(int type) {
    return type == LoomhallModel::TYPE_BUSY_INDICATOR || type == LoomhallModel::TYPE_QUERYING_ERROR;
}

// The box is far larger than a card and no wrapping is asked for, so this is the text's size on
// one line, placed at the origin for the caller to move.
QRectF naturalRect(const QFontMetricsF& fm, const QString& text) {
    return fm.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, text);
}
}  // namespace

LoomhallItemDelegate::LoomhallItemDelegate(QAbstractItemView* view) : QStyledItemDelegate(view) {
    // Registered under the names tagClicked() uses for its parameters, so that the signal can also
    // pass through a queued connection.
    qRegisterMetaType<loomhall::TaxonomyInline>("loomhall::TaxonomyInline");
    qRegisterMetaType<LoomhallItemDelegate::TagType>("LoomhallItemDelegate::TagType");
    const QFont base;
    // As a list of families: given as one name, measuring and drawing chose
    // different fallbacks, and words overlapped.
    const QStringList families{QStringLiteral("Arial"), QStringLiteral("Helvetica"), QStringLiteral("sans-serif")};
    titleFont_.setFamilies(families);
    titleFont_.setPointSizeF(base.pointSizeF() * 1.5);
    bodyFont_.setFamilies(families);
    bodyFont_.setPointSizeF(base.pointSizeF() * 1.2);
    if (view) {
        // Mouse events are delivered to the viewport, not to the view itself, so the filter has to
        // sit there. Tracking makes moves arrive with no button held, which the link hover depends
        // on.
        view->viewport()->installEventFilter(this);
        view->viewport()->setAttribute(Qt::WA_MouseTracking);
        view->setMouseTracking(true);
    }
}

std::vector<int> LoomhallItemDelegate::cachedWidths() const {
    std::vector<int> widths;
    for (const auto& e : cache_) widths.push_back(e.first);
    return widths;
}

// Creates a missing entry, whose layout starts out dirty, and marks the width as just used so
// sizeHint() doesn't expire it. Map entries stay in place when others are added, so the reference
// holds until this width is erased or the cache is cleared.
LoomhallItemDelegate::ItemLayout& LoomhallItemDelegate::getLayout(int width, int row) const {
    auto found = cache_.find(width);
    if (found == cache_.end()) {
        found = cache_.emplace(width, WidthEntry()).first;
        found->second.lastUse.start();
    } else {
        found->second.lastUse.restart();
    }
    return found->second.rows[row];
}

QString LoomhallItemDelegate::infoText(const loomhall::Patch& patch) {
    // Clamped before narrowing to 32 bits, which would otherwise wrap: -5 becomes 0, and
    // 5000000000 becomes 4294967295.
    const int64_t t = std::max<int64_t>(0, std::min<int64_t>(patch.updated_at, UINT32_MAX));
    return QStringLiteral("modified: %1, downloads: %2").arg(relativeTimeText(uint32_t(t))).arg(patch.download_count);
}

// Rectangles in the result are relative to the card's top left corner, so a layout stays usable
// when the card scrolls. A row without a patch returns its entry still dirty, and the next call
// tries again.
LoomhallItemDelegate::ItemLayout& LoomhallItemDelegate::layoutItem(const QStyleOptionViewItem& option,
                                                                   const QModelIndex& index) const {
    ItemLayout& L = getLayout(option.rect.width(), index.row());
    if (!L.dirty) return L;
    const bool first = index.row() == 0;
    // A missing or zero total gives -1 here, so no row counts as the last.
    const bool last = index.row() == int(index.data(LoomhallModel::ROLE_TOTAL_ITEMS).toUInt()) - 1;
    const QVariant pv = index.data(LoomhallModel::ROLE_PATCH);
    if (!pv.canConvert<loomhall::Patch>()) return L;
    const loomhall::Patch p = pv.value<loomhall::Patch>();
    const QSizeF oldSize = L.size;
    // Cleared before sizeHintChanged() goes out below, so a slot that asks for this card again
    // gets the finished layout instead of starting another.
    L.dirty = false;
    // The prepared texts and thumbnail belong to the old rectangles; dropping them makes the next
    // paint prepare new ones.
    L.drawn = ItemLayout::Drawn();
    ++layoutsComputed_;

    const qreal s = scaleFactor(option.widget);
    const qreal m = 6 * s, spacing = 3 * s, t = 80 * s;
    const qreal width = option.rect.width();
    L.tags.clear();
    // Too narrow for a text column: at scale 1 a width of 104 or less (80 + 4 * 6) leaves only the
    // 80 by 80 thumbnail.
    if (width - t - 4 * m <= 0) {
        L.thumbnailRect = QRectF(0, 0, t, t);
        L.titleRect = L.descriptionRect = L.infoRect = L.tagsRect = QRectF();
        L.description.clear();
        L.size = QSizeF(t, t);
        return L;
    }
    // Neighbouring cards each give half a margin, so at scale 1 the gap is 3 + 3 = 6, the same as
    // the full margin above the first card and below the last.
    const qreal top = first ? m : m / 2;
    // The room left for text. At scale 1 it starts at 80 + 6 + 3 = 89, 3 past the thumbnail's
    // right edge at 86. Each text is measured at its top, which then moves down past that text.
    QRectF r = QRectF(0, 0, width, option.rect.height()).adjusted(t + m + spacing, top, 0, 0);

    const QFontMetricsF titleMetrics(titleFont_);
    const QString title = QString::fromStdString(p.title).toUpper();
    L.titleRect = titleMetrics.boundingRect(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title);
    r.setTop(L.titleRect.bottom());

    auto word = [](const QString& text, TagType type, const loomhall::TaxonomyInline& tax) {
        Tag tag;
        tag.text = text;
        tag.taxonomy = tax;
        tag.flags = type;
        return tag;
    };
    auto plain = [&](const char* text) {
        loomhall::TaxonomyInline tax;
        tax.name = text;
        return word(QString::fromUtf8(text), TT_PLAIN_TEXT, tax);
    };
    auto linked = [&](const loomhall::TaxonomyInline& tax, TagType type) {
        return word(QString::fromStdString(tax.name).toLower(), type, tax);
    };
    L.tags.push_back(plain("by"));
    // The author is given the shape of a taxonomy so that tagClicked() can carry all three kinds
    // of link in one type.
    loomhall::TaxonomyInline author;
    author.id = p.author.id;
    author.slug = p.author.slug;
    author.name = p.author.name;
    L.tags.push_back(linked(author, TT_AUTHOR));
    L.tags.push_back(plain(", tags:"));
    for (const auto& c : p.categories) L.tags.push_back(linked(c, TT_CATEGORY));
    for (const auto& g : p.tags) L.tags.push_back(linked(g, TT_TAG));

    const QFontMetricsF fm(bodyFont_);
    const qreal h = fm.height() + fm.leading();
    qreal x = r.left(), y = r.top();
    // A small seed at the column's corner, so the union over the words starts there.
    L.tagsRect = QRectF(x, y, 1, 1);
    const qreal spaceWidth = fm.horizontalAdvance(QLatin1Char(' '));
    // Sets the words from left to right, with x and y as the place for the next one. A word that
    // would cross the right edge moves to a new line: in a column 200 wide, a 50 wide word at 170
    // would end at 220, so it starts the next line instead.
    for (Tag& tag : L.tags) {
        QRectF B = naturalRect(fm, tag.text);
        B.moveTo(x, y);
        if (B.width() > r.width()) {
            // Too long for any line: a line of its own, elided.
            if (x != r.left()) y += h;
            // x stays at the left edge and y moves on afterwards, so the next word can't share the
            // elided word's line.
            x = r.left();
            tag.text = fm.elidedText(tag.text, Qt::ElideRight, r.width());
            B = naturalRect(fm, tag.text);
            B.moveTo(x, y);
            y += h;
        } else {
            if (B.right() > r.right()) {
                y += h;
                B.moveTo(r.left(), y);
            }
            const TagType type = tag.type();
            // The author gets no gap because the plain text \", tags:\" has to follow it directly.
            x = B.right() + (type == TT_AUTHOR ? 0 : type == TT_PLAIN_TEXT ? spaceWidth : kTagGap);
        }
        tag.rect = B;
        L.tagsRect |= B;
    }
    r.setTop(L.tagsRect.bottom() + fm.leading());

    // Replacing pairs of spaces once would turn four spaces into two, so the loop runs until no
    // pair is left. Single line feeds stay and still break lines.
    QString description = index.data(LoomhallModel::ROLE_DESCRIPTION).toString();
    while (description.contains(QLatin1String("\r\n"))) description.replace(QLatin1String("\r\n"), QLatin1String(" "));
    while (description.contains(QLatin1String("  "))) description.replace(QLatin1String("  "), QLatin1String(" "));
    description = description.trimmed();
    // Room for two lines and never a third: a laid-out line a fraction lower
    // than the font's height would let a third one start within two heights.
    L.description = elideMultiline(description, bodyFont_, QTextOption(), fm, r.width(), 1.5 * fm.height());
    L.descriptionRect = fm.boundingRect(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, L.description);
    r.setTop(r.top() + L.descriptionRect.height() + fm.leading());

    L.infoRect = fm.boundingRect(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, infoText(p));
    // Cut to whole pixels, matching the position paintItem() draws at: at scale 1.25 the margin of
    // 7.5 becomes 7.
    L.thumbnailRect = QRectF(QRect(int(m), int(top), int(t), int(t)));
    const qreal bottom = last ? m : m / 2;
    // The taller of thumbnail and text decides. For an inner card at scale 1 whose info line ends
    // at 75, that is 3 + 80 + 3 = 86.
    L.size = QSizeF(width, int(bottom + std::max(t, L.infoRect.bottom()) + top));
    // The view is told only when the size differs from the one before. A new entry starts with the
    // invalid size -1 by -1, so its first layout is announced too.
    if (!qFuzzyCompare(L.size.width(), oldSize.width()) || !qFuzzyCompare(L.size.height(), oldSize.height())) {
        emit const_cast<LoomhallItemDelegate*>(this)->sizeHintChanged(index);
    }
    return L;
}

// Needs a finished layout, whose rectangles and elided texts it reads. It can fill a const layout
// because drawn is mutable.
void LoomhallItemDelegate::prepareDrawing(const QStyleOptionViewItem& O, const QModelIndex& index, const ItemLayout& L,
                                          const loomhall::Patch& p) const {
    ItemLayout::Drawn& d = L.drawn;
    const qreal s = scaleFactor(O.widget);
    // Text is measured with fractional advances and drawn with hinted ones, a
    // little wider: wrapped texts get the whole column.
    const qreal right = O.rect.width();
    auto text = [right](const QString& t, const QRectF& rect, const QFont& font, bool wrap) {
        QStaticText st(t);
        st.setTextFormat(Qt::PlainText);
        if (wrap) st.setTextWidth(std::max<qreal>(1, right - rect.left()));
        // Must be the font paintItem() sets for this text; with another one the static text would
        // be laid out again at drawing.
        st.prepare(QTransform(), font);
        return st;
    };
    d.title = text(QString::fromStdString(p.title).toUpper(), L.titleRect, titleFont_, true);
    d.tags.clear();
    // One entry for each tag in the same order, since paintItem() pairs the two lists by position.
    for (const Tag& tag : L.tags) d.tags.push_back(text(tag.text, tag.rect, bodyFont_, false));
    // Static text takes a line feed for nothing: the two lines would run into each other.
    d.description = text(QString(L.description).replace(QLatin1Char('\n'), QChar::LineSeparator), L.descriptionRect,
                         bodyFont_, true);
    d.info = text(infoText(p), L.infoRect, bodyFont_, true);

    // The thumbnail with its rounded corners, at the card's size.
    const QSize side = L.thumbnailRect.size().toSize();
    d.thumbnail = QPixmap();
    if (!side.isEmpty()) {
        QImage rounded(side, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents. Transparent corners let the selection or hover fill
        // show around the rounded picture.
        rounded.fill(Qt::transparent);
        QPainter painter(&rounded);
        const QPixmap thumbnail = index.data(LoomhallModel::ROLE_THUMBNAIL).value<QPixmap>();
        QBrush brush(kNoThumbnailFill);
        if (!thumbnail.isNull()) {
            // The painter would shrink a texture by its pixel ratio on top of
            // this transform, leaving tiles of a smaller copy: the transform
            // alone scales it.
            QPixmap texture = thumbnail;
            texture.setDevicePixelRatio(1);
            brush = QBrush(texture);
            // Brings the texture to the card's size: at scale 1.5 and pixel ratio 2, k is 0.75, so
            // 160 pixels cover 120, which is 80 * 1.5.
            const qreal k = s / thumbnail.devicePixelRatio();
            brush.setTransform(QTransform::fromScale(k, k));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(brush);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), L.thumbnailRect.size()), 6 * s, 6 * s, Qt::AbsoluteSize);
        painter.end();
        d.thumbnail = QPixmap::fromImage(rounded);
    }
    d.ready = true;
}

void LoomhallItemDelegate::paintItem(QPainter* P, const QStyleOptionViewItem& O, const QModelIndex& index,
                                     const ItemLayout& L, const loomhall::Patch& p) const {
    const bool enabled = O.state & QStyle::State_Enabled;
    QColor fill = Qt::transparent;
    if (O.state & QStyle::State_Selected)
        fill = enabled ? kSelectedFill : kDisabledSelectedFill;
    else if (O.state & QStyle::State_MouseOver)
        fill = enabled ? kHoverFill : kDisabledHoverFill;
    // Painted in the view's coordinates, so it has to come before the translation to the card's
    // corner below.
    P->fillRect(O.rect, fill);

    if (!L.drawn.ready) prepareDrawing(O, index, L, p);
    const ItemLayout::Drawn& d = L.drawn;
    P->save();
    const QPen textPen = P->pen();
    P->translate(O.rect.topLeft());
    if (!d.thumbnail.isNull()) P->drawPixmap(QPointF(int(L.thumbnailRect.x()), int(L.thumbnailRect.y())), d.thumbnail);

    P->setFont(titleFont_);
    P->setPen(textPen);
    P->drawStaticText(L.titleRect.topLeft(), d.title);

    P->setFont(bodyFont_);
    const bool mouseOver = O.state & QStyle::State_MouseOver;
    for (size_t i = 0; i < L.tags.size() && i < d.tags.size(); ++i) {
        const Tag& tag = L.tags[i];
        // The hover flag stays set until a later mouse event or a new layout clears it, so the
        // word turns black only while the pointer is over the card as well.
        P->setPen(mouseOver && (tag.flags & TF_HOVER) ? QColor(Qt::black) : kGrey);
        P->drawStaticText(tag.rect.topLeft(), d.tags[i]);
    }
    P->setPen(textPen);
    P->drawStaticText(L.descriptionRect.topLeft(), d.description);
    P->setPen(kGrey);
    P->drawStaticText(L.infoRect.topLeft(), d.info);
    P->restore();
}

// On an error row the display text is the code that goes into the message; on a busy row it is
// shown as it is.
QString LoomhallItemDelegate::busyOrErrorText(const QModelIndex& index, int type) const {
    const QString shown = index.data(Qt::DisplayRole).toString();
    return type == LoomhallModel::TYPE_BUSY_INDICATOR ? shown : QString::fromLatin1(kErrorText).arg(shown);
}

void LoomhallItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    // The hover state comes from where the cursor is now and replaces whatever the option brought.
    // The position is mapped to the viewport because the option's rectangle is in its coordinates.
    const QPoint cursor = view ? view->viewport()->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
    if (opt.rect.contains(cursor))
        opt.state |= QStyle::State_MouseOver;
    else
        opt.state &= ~QStyle::State_MouseOver;

    const int type = rowType(index);
    if (isBusyOrError(type)) {
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        // Only the error row gets the item background, which shows hover and selection.
        if (type == LoomhallModel::TYPE_QUERYING_ERROR)
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
        painter->save();
        painter->setFont(bodyFont_);
        style->drawItemText(painter, opt.rect, Qt::AlignCenter | Qt::TextWordWrap, opt.palette, true,
                            busyOrErrorText(index, type), QPalette::NoRole);
        painter->restore();
        return;
    }
    const QVariant pv = index.data(LoomhallModel::ROLE_PATCH);
    if (pv.canConvert<loomhall::Patch>())
        paintItem(painter, opt, index, layoutItem(opt, index), pv.value<loomhall::Patch>());
}

QSize LoomhallItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int width = opt.rect.width();
    // A new width is the moment to drop old ones, but only those idle longer than the expiry: with
    // 5000 ms, a width last used 6 s ago goes and one used 1 s ago stays. Resizing back and forth
    // thus finds recent layouts again.
    if (width != 0 && width != currentWidth_) {
        for (auto it = cache_.begin(); it != cache_.end();) {
            if (it->first != width && it->second.lastUse.elapsed() > widthExpiryMs_)
                it = cache_.erase(it);
            else
                ++it;
        }
        currentWidth_ = width;
    }
    const int type = rowType(index);
    if (isBusyOrError(type)) {
        const QFontMetrics fm(bodyFont_);
        QSize size = fm.boundingRect(opt.rect, Qt::AlignCenter | Qt::TextWordWrap, busyOrErrorText(index, type)).size();
        // Half the text's height is added as space around it: 30 becomes 45.
        size.setHeight(size.height() + size.height() / 2);
        return size;
    }
    if (!index.data(LoomhallModel::ROLE_PATCH).canConvert<loomhall::Patch>()) return QSize();
    return layoutItem(opt, index).size.toSize();
}

bool LoomhallItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    const int type = rowType(index);
    // A press anywhere on the error row retries by asking the model for more rows; other events on
    // it are left unhandled.
    if (type == LoomhallModel::TYPE_QUERYING_ERROR) {
        if (event->type() != QEvent::MouseButtonPress) return false;
        model->fetchMore(index.parent());
        return true;
    }
    // Only these four types are let through, which makes the cast to QMouseEvent below valid.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        break;
    default:
        return false;
    }
    ItemLayout& L = layoutItem(option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = mouse->pos();
    auto* view = qobject_cast<QAbstractItemView*>(parent());

    // The view hands a move to the card under the pointer, which a quick
    // drag has already left: the drag is the pressed card's.
    if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton) && pressIndex_.isValid() &&
        (pos - pressPos_).manhattanLength() > QApplication::startDragDistance()) {
        // Kept in a local and cleared first, because the drag runs its own event loop: a further
        // move arriving there must not start a second drag from the same press.
        const QPersistentModelIndex pressed = pressIndex_;
        pressIndex_ = QPersistentModelIndex();
        // The row may hold another patch than it did at the press; then nothing is dragged.
        if (patchId(pressed) == pressPatchId_) startDrag(pressed, option, pos);
        return false;
    }

    bool result = false;
    if (hoverIndex_.isValid() && hoverIndex_ != index) {
        if (view) view->viewport()->setCursor(Qt::ArrowCursor);
        // The row can have a layout under several widths, so the flag is cleared in each of them,
        // or it would show again when the view returns to an earlier width.
        for (auto& entry : cache_) {
            auto found = entry.second.rows.find(hoverIndex_.row());
            if (found == entry.second.rows.end()) continue;
            for (Tag& tag : found->second.tags) tag.flags &= ~TF_HOVER;
        }
        if (view) view->update(hoverIndex_);
        hoverIndex_ = QPersistentModelIndex();
    }
    const QPoint cardTopLeft = view ? view->visualRect(index).topLeft() : option.rect.topLeft();
    // Tag rectangles are relative to the card, so the pointer is brought into the same
    // coordinates.
    const QPointF rel = pos - cardTopLeft;
    const Tag* hit = nullptr;
    for (Tag& tag : L.tags) {
        if (tag.type() == TT_PLAIN_TEXT) continue;
        const bool inside = tag.rect.contains(rel);
        if (inside) hit = &tag;
        // Unchanged tags are passed over, so result becomes true only when a word's hover has
        // switched on or off.
        if (inside == bool(tag.flags & TF_HOVER)) continue;
        // The type fills the low two bits and hover the third: a hovered TT_TAG is 2 | 4 = 6, and
        // 6 & 3 still gives 2.
        tag.flags = inside ? (tag.flags | TF_HOVER) : (tag.flags & ~TF_HOVER);
        if (view) view->viewport()->setCursor(inside ? Qt::PointingHandCursor : Qt::ArrowCursor);
        result = true;
        if (inside) hoverIndex_ = index;
    }
    // Links react to the press, not the release, and plain words never become a hit.
    if (event->type() == QEvent::MouseButtonPress && hit) emit tagClicked(hit->taxonomy, hit->type());
    return result;
}

void LoomhallItemDelegate::startDrag(const QModelIndex& index, const QStyleOptionViewItem& option, const QPoint& pos) {
    auto* model = qobject_cast<LoomhallModel*>(const_cast<QAbstractItemModel*>(index.model()));
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    if (!model || !view) return;
    QStyleOptionViewItem card = option;
    // The option describes the card under the pointer, which may not be the pressed one, so the
    // rectangle is looked up for the dragged index.
    card.rect = view->visualRect(index);
    const ItemLayout& L = layoutItem(card, index);
    LoomhallFileMimeData* payload = model->mimeDataForDrag(QPersistentModelIndex(index));
    if (!payload) return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the payload.
    drag->setMimeData(payload);
    QPixmap pixmap = index.data(LoomhallModel::ROLE_THUMBNAIL).value<QPixmap>();
    if (!pixmap.isNull() && L.thumbnailRect.width() > 0) {
        // Makes the picture under the pointer as large as on the card: 160 pixels over a width of
        // 80 give a ratio of 2.
        pixmap.setDevicePixelRatio(pixmap.width() / L.thumbnailRect.width());
        drag->setPixmap(pixmap);
    }
    const qreal s = scaleFactor(view);
    const QPoint rel = pos - view->visualRect(index).topLeft();
    // Keeps the grabbed point under the pointer: with the thumbnail at (6, 3) and the pointer at
    // (40, 30), the hot spot is (34, 27). A drag begun elsewhere holds the picture near its
    // corner.
    if (L.thumbnailRect.contains(rel))
        drag->setHotSpot(rel - L.thumbnailRect.topLeft().toPoint());
    else
        drag->setHotSpot(QPoint(int(10 * s), int(10 * s)));
    // exec() returns only when the drag has ended and handles events meanwhile; disabled, the view
    // takes no input during that time.
    view->setEnabled(false);
    {
        // The patch lands in the document it is dragged over, not in one that
        // followed a preset switch meanwhile.
        const IPrompt::Hold hold(prompt_);
        drag->exec(Qt::CopyAction);
    }
    view->setEnabled(true);
}

// Sees a press before the view does, so the pressed card is already recorded when editorEvent()
// gets the moves that follow. It always returns false, and the view still handles the event
// itself.
bool LoomhallItemDelegate::eventFilter(QObject* watched, QEvent* event) {
    // Every press and release, also beside the cards, where the view asks no card.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* view = qobject_cast<QAbstractItemView*>(parent());
        // Cleared on release as well as on press, so a move after the button is up can't start a
        // drag.
        pressIndex_ = QPersistentModelIndex();
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && view) {
            const QModelIndex at = view->indexAt(mouse->pos());
            if (rowType(at) == LoomhallModel::TYPE_ITEM) {
                pressIndex_ = at;
                pressPos_ = mouse->pos();
                pressPatchId_ = patchId(at);
            }
        }
    }
    if (event->type() == QEvent::Wheel) {
        // The cards move under a still mouse: let the hover follow.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // Posted rather than sent, so it is handled after the wheel event has scrolled the cards.
        // The event queue owns and deletes it, and as it carries no button it can't start a drag.
        QCoreApplication::postEvent(
            watched, new QMouseEvent(QEvent::MouseMove, wheel->position(), Qt::NoButton, Qt::NoButton, Qt::NoModifier));
    }
    return false;
}

// Destroys the layouts, so no reference from getLayout() or layoutItem() may be kept across this
// call.
void LoomhallItemDelegate::invalidateLayout() { cache_.clear(); }

// Only marks cached rows dirty. Their old size survives, which lets layoutItem() tell whether the
// view needs to hear of a new one.
void LoomhallItemDelegate::invalidateData(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                          const QVector<int>&) {
    const int first = topLeft.row();
    int last = bottomRight.row();
    // A busy row at the end has no layout to renew: rows 0 to 20 with 20 busy become 0 to 19, and
    // a range of row 20 alone ends here.
    if (rowType(bottomRight) == LoomhallModel::TYPE_BUSY_INDICATOR) {
        --last;
        if (last < first) return;
    }
    for (auto& entry : cache_) {
        for (auto it = entry.second.rows.lower_bound(first); it != entry.second.rows.end() && it->first <= last; ++it)
            it->second.dirty = true;
    }
}

LoomhallListView::LoomhallListView(QWidget* parent) : QListView(parent) {}

void LoomhallListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // Setting the index back below calls this method again; the guard sends that inner call
    // straight to the standard handling.
    if (!currentGuard_) {
        bool known = false;
        const int type = rowType(current, &known);
        // An index without a type, such as the invalid one of an empty list, is not turned back.
        if (known && type != LoomhallModel::TYPE_ITEM) {
            // The busy and error rows are not places to stand on.
            currentGuard_ = true;
            selectionModel()->setCurrentIndex(previous, QItemSelectionModel::NoUpdate);
            scrollToBottom();
            currentGuard_ = false;
            return;
        }
    }
    QListView::currentChanged(current, previous);
}

void LoomhallListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (selectionGuard_ || selected.isEmpty()) {
        QListView::selectionChanged(selected, deselected);
        return;
    }
    if (isBusyOrError(rowType(selected.first().topLeft()))) {
        selectionGuard_ = true;
        // Puts the selection back on the current row. This calls the method again, and the guard
        // passes that inner change to the standard handling.
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
        selectionGuard_ = false;
        return;
    }
    // A patch row: the standard handling, so the chosen card is drawn selected.
    QListView::selectionChanged(selected, deselected);
}

void LoomhallListView::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    const QModelIndex at = indexAt(event->pos());
    if (at != hoverIndex_) {
        // paint() works out the hover from the cursor, so both the card left and the card entered
        // need drawing again; repainting the viewport covers both.
        viewport()->update();
        hoverIndex_ = at;
    }
}

void LoomhallListView::enterEvent(QEvent* event) {
    QListView::enterEvent(event);
    setMouseTracking(true);
}

void LoomhallListView::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    setMouseTracking(false);
    // Forgotten so that coming back to the same card counts as a change and repaints it.
    hoverIndex_ = QPersistentModelIndex();
    viewport()->update();
}
