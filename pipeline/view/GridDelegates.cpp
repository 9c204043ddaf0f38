/*
 * Paints the grid's pipe cells and comment rows, edits comments in place, and sets an action's
 * enabled state on undo and redo. A pipe cell's model state and view state merge into one bit
 * mask, which decides whether the cell is copied from a cache of opaque images or drawn layer by
 * layer. A comment edit starts in createEditor, which hangs a byte-limit validator, the last
 * accepted text and the last accepted cursor on the editor itself. The editor's text and cursor
 * signals keep those current or roll back to them, and Enter or Escape in eventFilter ends the
 * edit. Both delegates read scale and drag offsets from their view.
 */
#include "pipeline/view/GridDelegates.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QValidator>

#include <cmath>
#include <utility>

#include "engine/Pipe.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipelineView.h"
#include "support/core/EditorResources.h"
#include "support/core/Prompt.h"
#include "support/core/Scale.h"
#include "support/core/TextUtils.h"
#include "support/widgets/StringLengthInBytesValidator.h"

using namespace engine;

const char* const AnnotationDelegate::LENGTH_EXCEEDED = "Comment length exceeded!";

namespace {

// Both tints are about half opaque (alpha 128), so the drawing under them still shows.
const QColor SELECTED_TINT(133, 224, 189, 128);
const QColor INVALID_TINT(255, 0, 0, 128);

int rounded(double v) { return int(std::lround(v)); }

using CursorPair = std::pair<int, int>;  // position, anchor

// The pair lives on the heap and hangs on the editor as a raw pointer in the "cur" property. It
// reads as null while checkBudget puts text back, so callers must test it.
CursorPair* cursorPair(QTextEdit* editor) { return static_cast<CursorPair*>(editor->property("cur").value<void*>()); }

// Finds the validator by parentage: createEditor makes it a child of the editor. Null for an
// editor without one.
StringLengthInBytesValidator* validatorOf(QTextEdit* editor) {
    return editor->findChild<StringLengthInBytesValidator*>();
}

// Keeps one QIcon per path for the life of the program. The given opacity replaces the painter's
// own for this one draw rather than multiplying with it, and the former value is put back
// afterwards.
void drawSvg(QPainter* painter, const QString& path, const QRect& rect, qreal opacity = 1.0) {
    static QHash<QString, QIcon> icons;
    auto it = icons.find(path);
    if (it == icons.end()) {
        initEditorResources();
        QIcon icon;
        icon.addFile(path);
        it = icons.insert(path, icon);
    }
    const qreal before = painter->opacity();
    painter->setOpacity(opacity);
    it.value().paint(painter, rect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    painter->setOpacity(before);
}

}  // namespace

// ---- Pipe cells

PipelineItemDelegate::PipelineItemDelegate(PipelineView* view) : QStyledItemDelegate(view), view_(view) {}

// 64 x 80 at scale 1, the same size renderPipeIcon composes at; at scale 1.5 a cell is 96 x 120.
QSize PipelineItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    const double s = scaleFactor(view_);
    return QSize(rounded(64 * s), rounded(80 * s));
}

// Tries three outcomes in turn: the arrow after a pipeline, the base class for cells without an
// icon, then the icon with its marks. The last goes through the composed-cell cache when
// canCompose agrees, otherwise straight to paintLayers.
void PipelineItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    opt.rect.translate(view_->dragOffsets(index));
    // Without this flag the base class draws no focus frame.
    opt.state &= ~QStyle::State_HasFocus;

    const QModelIndex first = index.sibling(index.row(), 0);
    const QVariant kind = first.data(PipelineModel::ItemKindRole);
    // An invalid variant also converts to 0, so validity has to be tested before the kind is
    // compared.
    if (kind.isValid() && kind.toInt() == 0) {
        const int n = first.data(PipelineModel::RowPipeCountRole).toInt();
        // The cell just past the last pipe carries the arrow: with 3 pipes in columns 0 to 2, that
        // is column 3. An empty row has none.
        if (n > 0 && n == index.column()) {
            const pipe_t last = index.sibling(index.row(), n - 1).data(PipelineModel::PipeRole).value<pipe_t>();
            // Bit 4 of the drop kind, when this cell is the drop target, suppresses the arrow, and
            // the cell is then painted like the others.
            const bool outputHovers = view_->dropTargetIndex() == index && (view_->dropKind() & 4);
            if (pipeTypeId(last) != PT_NULL && pipeTypeId(last) != PT_OUTPUT && !outputHovers) {
                arrowIcon().paint(painter, opt.rect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
                return;
            }
        }
    }

    const QVariant decoration = index.data(Qt::DecorationRole);
    const QIcon icon = decoration.canConvert<QIcon>() ? decoration.value<QIcon>() : QIcon();
    if (icon.isNull()) {
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    const int state = index.data(PipelineModel::PipeStateRole).toInt();
    const bool bypassed = state & 0x1;
    // One pixmap lookup: QIcon::paint would ask the engine twice (size, then pixels).
    const QPixmap pm = icon.pixmap(opt.rect.size(), bypassed ? QIcon::Disabled : QIcon::Normal, QIcon::Off);
    const bool selected = opt.state & QStyle::State_Selected;
    const bool related = !selected && related_.contains(index);
    // The state is masked to the four model bits, so a further bit set by the model can't be taken
    // for MARK_SELECTED or MARK_RELATED. Related is left out for a selected cell, which keeps the
    // two tints exclusive.
    const int marks = (state & (MARK_BYPASSED | MARK_INVALID | MARK_MAPPED | MARK_USED)) |
                      (selected ? MARK_SELECTED : 0) | (related ? MARK_RELATED : 0);
    if (!canCompose(painter, opt, marks)) {
        paintLayers(painter, pm, opt.rect, marks);
        return;
    }
    // Holds everything the composed pixels depend on. The pixmap's cacheKey changes with its
    // content, so a new drawing or the disabled look gets an entry of its own.
    const CellKey key{pm.cacheKey(), opt.rect.width(), opt.rect.height(), background_.rgba(), marks};
    auto it = composed_.constFind(key);
    if (it == composed_.constEnd()) {
        QImage cell(opt.rect.size(), QImage::Format_ARGB32_Premultiplied);
        cell.fill(background_);
        {
            // The inner scope ends this painter before the image is reinterpreted and stored.
            QPainter p(&cell);
            p.setRenderHints(painter->renderHints());
            paintLayers(&p, pm, cell.rect(), marks);
        }
        // Every pixel is opaque: told so, the paint engine copies them.
        cell.reinterpretAsFormat(QImage::Format_RGB32);
        const qint64 bytes = cell.sizeInBytes();
        // When the next cell would pass the limit the whole cache is dropped and refilled by later
        // repaints. At 64 x 80 a cell takes 20480 bytes, so about 819 fit in 16 MiB.
        if (composedBytes_ + bytes > MAX_COMPOSED_BYTES) {
            composed_.clear();
            composedBytes_ = 0;
        }
        composedBytes_ += bytes;
        it = composed_.insert(key, cell);
    }
    painter->drawImage(opt.rect.topLeft(), it.value());
}

// Tells whether copying an opaque cell gives the same pixels as drawing its layers in place. Each
// test rules out a case where the background is unknown or the copy would not land pixel for
// pixel; a false answer costs speed, not correctness.
bool PipelineItemDelegate::canCompose(const QPainter* painter, const QStyleOptionViewItem& opt, int marks) const {
    if (!background_.isValid() || (opt.features & QStyleOptionViewItem::Alternate)) return false;
    // The style may paint a selected row's own background under it.
    if (marks & MARK_SELECTED) return false;
    // The used mark beside the mapped one reaches into the cell on the left.
    if ((marks & MARK_MAPPED) && (marks & MARK_USED)) return false;
    // Composed pixels equal blended ones only where nothing scales, fades or mixes them.
    if (painter->opacity() != 1.0 || painter->compositionMode() != QPainter::CompositionMode_SourceOver) return false;
    // At another pixel ratio the image, made at one pixel per unit, would be scaled when drawn.
    if (!painter->device() || painter->device()->devicePixelRatioF() != 1.0) return false;
    const QTransform& t = painter->deviceTransform();
    // Accepts no transform or a pure shift by whole pixels: dx 10 passes, dx 10.5 does not, since
    // the copy would be resampled.
    return t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy());
}

// Draws bottom to top: pixmap, bypassed, mapped and used marks, then the tints. Used both for
// composing into an image and for drawing directly, so a change here reaches both routes.
void PipelineItemDelegate::paintLayers(QPainter* painter, const QPixmap& pm, const QRect& rect, int marks) const {
    painter->drawPixmap(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, pm.size(), rect).topLeft(), pm);
    if (marks & MARK_BYPASSED) drawSvg(painter, QStringLiteral(":/velmora_editor/Resources/bypassed.svg"), rect);
    int x = 0;
    if (marks & MARK_MAPPED) {
        drawSvg(painter, QStringLiteral(":/velmora_editor/mapped.svg"), rect);
        // A used mark drawn beside a mapped one moves left by 8 units, 12 pixels at scale 1.5.
        // That leaves the cell's own rectangle, hence the matching refusal in canCompose.
        x = -8;
    }
    if (marks & MARK_USED)
        drawSvg(painter, QStringLiteral(":/velmora_editor/used.svg"), rect.translated(int(x * scaleFactor(view_)), 0));
    const bool invalid = marks & MARK_INVALID;
    const bool selected = marks & MARK_SELECTED;
    const bool related = marks & MARK_RELATED;
    if (!invalid && !selected && !related) return;
    // Only the tints change the painter's state; the plain cell leaves it as it was.
    const QPainter::CompositionMode before = painter->compositionMode();
    // SourceAtop keeps the destination's alpha, so the tint colours what is already painted and
    // leaves transparent pixels transparent.
    painter->setCompositionMode(QPainter::CompositionMode_SourceAtop);
    if (invalid) painter->fillRect(rect, INVALID_TINT);
    if (selected)
        painter->fillRect(rect, SELECTED_TINT);
    else if (related)
        drawSvg(painter, QStringLiteral(":/velmora_editor/Resources/related.svg"), rect, 0.5);
    painter->setCompositionMode(before);
}

// ---- Comment rows

AnnotationDelegate::AnnotationDelegate(PipelineView* view) : QStyledItemDelegate(view), view_(view) {
    font_.setFamily(QStringLiteral("Arial,Helvetica,sans-serif"));
    const double dpi = logicalDpi(view);
    // Scales the default size against the screen's logical dpi so the text keeps its pixel height:
    // 9 pt gives 10.8 at 96 dpi and 8.64 at 120 dpi. A dpi of zero or less counts as 96.
    font_.setPointSizeF(QFont().pointSizeF() * 96.0 / (dpi > 0 ? dpi : 96.0) * 1.2);
}

// A comment row takes the viewport's full width and the height of its wrapped text. At scale 1 in
// a 400 pixel viewport the text wraps at 393 (margins 3 and 4), and the height is the text's plus
// 8. The 10000 is merely room to lay out in. The margins and font must match those in paint, or
// text gets cut off.
QSize AnnotationDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const double s = scaleFactor(view_);
    if (index.data(PipelineModel::ItemKindRole).toInt() != 1) return QSize(rounded(32 * s), rounded(40 * s));
    const int m3 = int(3 * s);
    const int m4 = int(4 * s);
    QFont f = font_;
    f.setPointSizeF(font_.pointSizeF() * s);
    const int w = view_->viewport()->width();
    const qreal tw = w - m3 - m4;
    const QRectF bounds =
        QFontMetricsF(f).boundingRect(QRectF(0, 0, tw, 10000), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                      index.data(Qt::DecorationRole).toString());
    return QSize(int(tw + m3 + m4), int(bounds.height() + 2 * m4));
}

void AnnotationDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Column 0 paints the whole row, so the other columns must leave it alone.
    if (index.column() != 0) return;
    const double s = scaleFactor(view_);
    // Takes its size from sizeHint, since the option's rectangle may cover just the first column.
    // Rows follow a drag vertically only.
    QRect rect(option.rect.topLeft() + QPoint(0, view_->dragOffsets(index).y()), sizeHint(option, index));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    painter->drawRect(rect);
    if (option.state & QStyle::State_Selected) {
        painter->setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter->fillRect(rect, SELECTED_TINT);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const int m3 = int(3 * s);
    const int m4 = int(4 * s);
    QFont f = font_;
    f.setPointSizeF(font_.pointSizeF() * s);
    painter->setFont(f);
    painter->setPen(QColor(40, 40, 40));
    painter->drawText(rect.adjusted(m3, m4, -m4, -m4), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                      index.data(Qt::DecorationRole).toString());
    painter->restore();
}

// Sets up everything an edit needs before the view sees the editor. The text goes in before the
// signals are connected, so this first fill does not run the budget check.
QWidget* AnnotationDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const {
    const QVariant value = index.data(Qt::EditRole);
    // No editor opens for a cell whose edit value is not a string.
    if (value.userType() != QMetaType::QString) return nullptr;
    auto* editor = new QTextEdit(parent);
    // What is typed is the document's only once the editor closes: a preset
    // switch waits for that.
    holdDocumentWhileAlive(view_->prompt(), editor);
    editor->setPlaceholderText(tr("Comment..."));
    editor->setAcceptRichText(false);
    editor->installEventFilter(const_cast<AnnotationDelegate*>(this));
    // Owned by the editor, so it goes with it.
    auto* validator = new StringLengthInBytesValidator(
        unsigned(qMax(0, index.data(PipelineModel::CommentBytesAvailableRole).toInt())));
    validator->setParent(editor);
    editor->setPlainText(value.toString());
    editor->moveCursor(QTextCursor::End);
    // Deferred to the event loop because the view still calls setEditorData after this returns,
    // and replacing the text would drop the selection.
    QTimer::singleShot(0, editor, &QTextEdit::selectAll);
    // The starting text counts as accepted, so a first edit that is too long has something to fall
    // back to.
    editor->setProperty("last_valid_str", value.toString());
    const QTextCursor cursor = editor->textCursor();
    auto* pair = new CursorPair(cursor.position(), cursor.anchor());
    editor->setProperty("cur", QVariant::fromValue<void*>(pair));
    // Must be connected before the height slot below: checkBudget sets the document's text width,
    // and that slot measures the height which results from it.
    connect(editor, &QTextEdit::textChanged, this, [this, editor] { checkBudget(editor); });
    connect(
        editor, &QTextEdit::textChanged, editor,
        [editor] { editor->setMinimumHeight(int(editor->document()->size().height()) + 2 * editor->frameWidth()); },
        Qt::DirectConnection);
    connect(editor, &QTextEdit::selectionChanged, this, [this, editor] { rememberCursor(editor); });
    connect(editor, &QTextEdit::cursorPositionChanged, this, [this, editor] { rememberCursor(editor); });
    // Without a context object the pair is freed when the editor goes, even if the delegate is
    // already gone.
    connect(editor, &QObject::destroyed, [pair] { delete pair; });
    view_->emitCommentEditingStarted();
    return editor;
}

// Runs on each text change. Text within the limit becomes the new fallback along with its cursor;
// text over it is replaced by the last accepted text and cursor, with a tooltip. Either way the
// view then hears the length and the limit.
void AnnotationDelegate::checkBudget(QTextEdit* editor) const {
    StringLengthInBytesValidator* validator = validatorOf(editor);
    if (!validator) return;
    QString text = editor->toPlainText();
    int pos = 0;
    CursorPair* pair = cursorPair(editor);
    if (validator->validate(text, pos) == QValidator::Acceptable) {
        editor->setProperty("last_valid_str", text);
        if (pair) {
            const QTextCursor c = editor->textCursor();
            *pair = CursorPair(c.position(), c.anchor());
        }
    } else if (pair) {
        // Taken before the text is replaced, so that the tooltip points at where the typing
        // happened.
        const QRect cursorRect = editor->cursorRect();
        // With the pair hidden, the cursor signal from setTextCursor below finds null in
        // rememberCursor and cannot overwrite the position being restored.
        editor->setProperty("cur", QVariant::fromValue<void*>(nullptr));
        {
            // Blocked signals keep setPlainText from re-entering this function through
            // textChanged.
            const QSignalBlocker blockCursor(editor);
            editor->setPlainText(editor->property("last_valid_str").toString());
        }
        const QString exceeded = QString::fromLatin1(LENGTH_EXCEEDED);
        // The view's stored tooltip text doubles as a flag: further rejected keystrokes don't
        // schedule another tooltip until rememberCursor clears it.
        if (view_->toolTipText() != exceeded) {
            view_->setToolTipText(exceeded);
            const QPoint at = editor->viewport()->mapToGlobal(QPoint(cursorRect.center().x(), cursorRect.bottom()));
            PipelineView* view = view_;
            QTimer::singleShot(100, view, [view, at, exceeded] {
                QToolTip::hideText();
                QToolTip::showText(at, exceeded, view, QRect(), 1000);
            });
        }
        QTextCursor c = editor->textCursor();
        // characterCount includes the final paragraph separator, so an empty document counts 1 and
        // the last valid position is 0.
        const int size = editor->document()->characterCount() - 1;
        // The anchor goes first and the position is then dragged from it: the pair (7, 3) selects
        // 3 to 7 with the cursor at 7.
        c.setPosition(qBound(0, pair->second, size));
        c.setPosition(qBound(0, pair->first, size), QTextCursor::KeepAnchor);
        editor->setTextCursor(c);
        editor->setProperty("cur", QVariant::fromValue<void*>(pair));
    }
    // Measured after a possible rollback, in UTF-8 bytes rather than characters: "é" counts 2.
    view_->emitCommentEdited(size_t(utf8Length(editor->toPlainText())), size_t(validator->limit()));
    editor->document()->setTextWidth(editor->viewport()->width());
}

// Stores the cursor while the text is within the limit. During an edit that is too long the pair
// keeps its earlier place, which is where checkBudget returns to. Also takes down the length
// tooltip once the text is acceptable again.
void AnnotationDelegate::rememberCursor(QTextEdit* editor) const {
    StringLengthInBytesValidator* validator = validatorOf(editor);
    CursorPair* pair = cursorPair(editor);
    if (!validator || !pair) return;
    QString text = editor->toPlainText();
    int pos = 0;
    if (validator->validate(text, pos) != QValidator::Acceptable) return;
    const QTextCursor c = editor->textCursor();
    *pair = CursorPair(c.position(), c.anchor());
    if (view_->toolTipText() == QLatin1String(LENGTH_EXCEEDED)) {
        QToolTip::hideText();
        view_->setToolTipText(QString());
    }
}

// Decides key presses in the editor itself and leaves other events to the base class, which among
// other things commits when focus is lost.
bool AnnotationDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QTextEdit*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Shift+Enter falls through to the text edit and makes a line break.
        if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
            // The value has to be committed while the editor is still open; closing comes after.
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
            view_->setFocus(Qt::OtherFocusReason);
            // The row's height follows its text, so the rows are laid out again.
            view_->doItemsLayout();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
            view_->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // Keeps remaining keys from the base class, which would take Tab as a move to the next
        // editor.
        return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// Replaces the text with the signals connected, so the model's value passes through checkBudget as
// typing does.
void AnnotationDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* text = qobject_cast<QTextEdit*>(editor)) text->setPlainText(index.data(Qt::EditRole).toString());
}

void AnnotationDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* text = qobject_cast<QTextEdit*>(editor);
    if (!text) return;
    model->setData(index, text->toPlainText(), Qt::EditRole);
    model->submit();
    // Tells the view that the row's height may have changed. The cast is needed because the signal
    // is not const.
    emit const_cast<AnnotationDelegate*>(this)->sizeHintChanged(index);
}

// Stretches the editor from column 0 across the viewport and clips it to the visible part. The
// minimum height is applied last, so a row with 22 visible pixels still gets 40 at scale 1.
void AnnotationDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem&,
                                              const QModelIndex& index) const {
    const QRect viewport = view_->viewport()->rect();
    QRect r = view_->visualRect(index.sibling(index.row(), 0));
    r.setLeft(qMax(r.left(), viewport.left()));
    r.setTop(qMax(r.top(), viewport.top()));
    r.setRight(viewport.right() - 1);
    r.setBottom(qMin(r.bottom(), viewport.bottom() - 1));
    r.setHeight(qMax(r.height(), int(40 * scaleFactor(view_))));
    editor->setGeometry(r);
    if (auto* text = qobject_cast<QTextEdit*>(editor)) {
        // Comes after setGeometry, since the wrap width is the viewport width that the new
        // geometry produces.
        text->setLineWrapMode(QTextEdit::FixedPixelWidth);
        text->setLineWrapColumnOrWidth(text->viewport()->width());
    }
}

// A double click in any column of a comment row opens the editor on column 0, where the text is
// painted.
bool AnnotationDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonDblClick && index.data(PipelineModel::ItemKindRole).toInt() == 1)
        view_->edit(index.sibling(index.row(), 0));
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- Delete state

void DeleteSetEnabled::undo() {
    if (action_) action_->setEnabled(enabledBefore_);
}

void DeleteSetEnabled::redo() {
    if (action_) action_->setEnabled(enabledAfter_);
}
