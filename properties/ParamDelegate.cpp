/*
 * Paints and edits the rows of a parameter pane, with the value in column 1 and two mapping
 * buttons in column 2. Check boxes, push buttons and mapping buttons are drawn and handled through
 * mouse events, while the other supported value types get a widget chosen by the type of the
 * EditRole value. Edits travel through setModelData, where the editor's dynamic properties
 * "preview" and "revert" separate a preview, a cancel and a final commit. The mouse code relies on
 * the model's pressedIndex, which lasts from a press to the next release.
 */
#include "properties/ParamDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "engine/PipesBuilder.h"
#include "pipeline/PipelineModel.h"
#include "properties/NoteSpinBox.h"
#include "properties/ParamValues.h"
#include "properties/PipeCatalogue.h"
#include "properties/PipeModel.h"
#include "properties/RangeText.h"
#include "support/core/Prompt.h"

namespace {

bool isType(const QVariant& v, int id) { return v.userType() == id; }
bool isBoolOrButton(const QVariant& v) {
    return isType(v, qMetaTypeId<BoolValue>()) || isType(v, qMetaTypeId<ButtonValue>());
}

bool previewsWhileEditing(const QModelIndex& index) {
    return !(index.data(PipeModel::ParamFlagsRole).toInt() & PARAM_NO_PREVIEW);
}

// The entry is greyed out rather than removed, because a row's position doubles as the port number
// or the choice index. A combo whose model is not a QStandardItemModel is left as it is.
void disableItem(QComboBox* combo, int row) {
    if (auto* items = qobject_cast<QStandardItemModel*>(combo->model()))
        if (QStandardItem* it = items->item(row)) it->setFlags(it->flags() & ~Qt::ItemIsEnabled);
}

}  // namespace

ParamDelegate::ParamDelegate(QAbstractItemView* view) : QStyledItemDelegate(view) {
    registerParamValueTypes();
    // The filter sees releases that the view does not pass on to the delegate. Mouse tracking
    // delivers moves without a held button, which the hover repaint in editorEvent depends on.
    view->viewport()->installEventFilter(this);
    view->setMouseTracking(true);
    const QFontMetricsF metrics(QApplication::font());
    double widest = 0;
    for (const char* text : {"...", "M", "U"})
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(text)));
    buttonWidth_ = view->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, view) + widest;
    buttonGap_ = 1.0;
    connect(this, &QAbstractItemDelegate::closeEditor, this, &ParamDelegate::onEditorClosed);
}

// Checked, not cast: the viewport's events still reach the filter while the
// view is being destroyed, when its parent is no longer an item view.
QAbstractItemView* ParamDelegate::view() const { return qobject_cast<QAbstractItemView*>(parent()); }

void ParamDelegate::setPipe(engine::pipe_id_t pipeId, IPipeNameProvider* names, PipelineModel* model,
                            ILiveDeviceInfo* liveInfo) {
    // model_ may be null: the port editor then leaves all sixteen ports selectable, and a push
    // button that requires a device is painted disabled.
    pipeId_ = pipeId;
    names_ = names;
    model_ = model;
    liveInfo_ = liveInfo;
}

// The one source of button geometry for painting, hovering, clicking and tool tips, so the
// clickable area matches what is drawn. With a cell starting at 100 and a width of 20, the first
// button covers 100 to 119, pixel 120 belongs to neither, and the second starts at 121.
QPair<QRect, QRect> ParamDelegate::buttonRects(const QRect& cell) const {
    const int w = int(std::ceil(buttonWidth_));
    const int gap = int(buttonGap_);
    const QRect left(cell.left(), cell.top(), w, cell.height());
    const QRect right(cell.left() + w + gap, cell.top(), w, cell.height());
    return {left, right};
}

QVariant ParamDelegate::mappingButtonToolTip(const QModelIndex& index) const {
    if (!index.isValid()) return QVariant();
    // No mouse event is at hand here, so the position comes from the global cursor and is mapped
    // to the viewport, the coordinates visualRect uses.
    const QPoint pos = view()->viewport()->mapFromGlobal(QCursor::pos());
    const QPair<QRect, QRect> rects = buttonRects(view()->visualRect(index));
    // A row with a parent is an existing mapping and its buttons act on that mapping; a top-level
    // row is the parameter itself.
    const bool mappingRow = index.parent().isValid();
    if (rects.first.contains(pos)) {
        if (mappingRow) return QStringLiteral("Unmap.");
        if ((index.flags() & Qt::ItemIsEnabled) && !index.data(PipeModel::MappingEnabledRole).toBool())
            return QStringLiteral("Connect to Velmora for MIDI Learn-based mapping.");
        return QStringLiteral("MIDI Learn.");
    }
    if (rects.second.contains(pos))
        return mappingRow ? QStringLiteral("Edit.") : QStringLiteral("Add mapping manually.");
    return QVariant();
}

// ---------------------------------------------------------------- editors

QWidget* ParamDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    const QVariant value = index.data(Qt::EditRole);
    if (!value.isValid()) return nullptr;
    const bool previews = previewsWhileEditing(index);
    auto* self = const_cast<ParamDelegate*>(this);
    QWidget* editor = nullptr;
    const int type = value.userType();
    if (type == qMetaTypeId<IntegerValue>()) {
        const IntegerValue v = value.value<IntegerValue>();
        auto* spin = new QSpinBox(parent);
        spin->setFrame(false);
        spin->setRange(v.min, v.max);
        spin->setValue(v.value);
        // Connected after the range and value are set, since both calls can emit valueChanged and
        // merely opening the editor would then write a preview.
        if (previews)
            connect(spin, qOverload<int>(&QSpinBox::valueChanged), self, [self, spin] { self->commitPreview(spin); });
        editor = spin;
    } else if (type == qMetaTypeId<RealValue>()) {
        const RealValue v = value.value<RealValue>();
        auto* spin = new QDoubleSpinBox(parent);
        spin->setFrame(false);
        // Decimals come before range and value because QDoubleSpinBox rounds those to the
        // precision in force when they are set.
        spin->setDecimals(v.decimals);
        spin->setRange(v.min, v.max);
        spin->setValue(v.value);
        spin->setSingleStep(v.step);
        if (previews)
            connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), self,
                    [self, spin] { self->commitPreview(spin); });
        editor = spin;
    } else if (type == qMetaTypeId<PortValue>()) {
        auto* combo = new QComboBox(parent);
        // The record decides the direction, which affects both the labels and the ports on offer.
        // For a record that is neither an Input nor an Output pipe no port is disabled.
        const engine::pipe_t* record = model_ ? model_->pipe(pipeId_) : nullptr;
        const bool input = record && engine::pipeTypeId(*record) == engine::PT_INPUT;
        const bool output = record && engine::pipeTypeId(*record) == engine::PT_OUTPUT;
        for (int port = 0; port < 16; ++port)
            combo->addItem(QIcon(), portLabel(names_, engine::port_t(port), input), port);
        if (model_ && (input || output)) {
            engine::PortFlags allowed = {};
            if (input)
                model_->pipesBuilder().allowedInputPorts(allowed, pipeId_);
            else
                model_->pipesBuilder().allowedOutputPorts(allowed, pipeId_);
            for (int port = 0; port < 16; ++port)
                if (!allowed[port]) disableItem(combo, port);
        }
        combo->setFrame(false);
        editor = combo;
    } else if (type == qMetaTypeId<NoteValue>()) {
        auto* spin = new NoteSpinBox(parent, value.value<NoteValue>());
        spin->setFrame(false);
        if (previews) connect(spin, &NoteSpinBox::valueChanged, self, [self, spin] { self->commitPreview(spin); });
        editor = spin;
    } else if (type == qMetaTypeId<RangeValue>()) {
        const RangeValue v = value.value<RangeValue>();
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        auto* validator = new RangeValueValidator(v, edit);
        edit->setValidator(validator);
        edit->setText(rangesText(v.list, v.noteNames));
        // textEdited reports the user's typing but not setText, so opening the editor shows no
        // tip. No preview is connected for ranges: a half-typed list stays in the editor until it
        // is committed.
        connect(edit, &QLineEdit::textEdited, edit, [edit, validator] { showRangeHelp(edit, validator); });
        editor = edit;
    } else if (type == qMetaTypeId<ComboValue>()) {
        const ComboValue v = value.value<ComboValue>();
        auto* combo = new QComboBox(parent);
        for (int i = 0; i < v.items.size(); ++i) {
            // Every entry carries a full ComboValue with its own index already set, so
            // setModelData can pass the current entry's data on without rebuilding it.
            ComboValue item = v;
            item.index = i;
            combo->addItem(v.items.at(i), QVariant::fromValue(item));
            if (v.disabled.count(i)) disableItem(combo, i);
        }
        combo->setFrame(false);
        combo->setMinimumWidth(combo->minimumSizeHint().width());
        combo->setFocusPolicy(Qt::StrongFocus);
        editor = combo;
    }
    // Bool and button values arrive here without a widget and get no editor; editorEvent changes
    // them directly on a mouse press.
    if (!editor) return nullptr;
    // What is typed is the document's only once the editor closes: a preset
    // switch waits for that, so the value goes to the document it was meant for.
    holdDocumentWhileAlive(prompt_, editor);
    // Both are captured before a preview can alter the record. setModelData writes originalValue
    // back on a cancel and hands originalPipe to the model ahead of a preview or commit.
    editor->setProperty("originalValue", value);
    editor->setProperty("originalPipe", index.data(PipeModel::PipeRole));
    editor->setAutoFillBackground(true);
    return editor;
}

void ParamDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QVariant value = index.data(Qt::EditRole);
    if (!value.isValid()) return;
    // The view calls this again when the model's data changes, so connecting and opening the popup
    // must happen on the first call only. Spin boxes and line edits were filled in createEditor
    // and are not touched here, which keeps a refresh from overwriting what is being typed.
    const bool first = !editor->property("initialized").toBool();
    auto* self = const_cast<ParamDelegate*>(this);
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (combo && value.userType() == qMetaTypeId<PortValue>()) {
        combo->setCurrentIndex(combo->findData(int(value.value<PortValue>().port)));
        if (first) {
            if (previewsWhileEditing(index))
                connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), self,
                        [self, combo] { self->commitPreview(combo); });
            schedulePopup(combo);
        }
    } else if (combo && value.userType() == qMetaTypeId<ComboValue>()) {
        const ComboValue v = value.value<ComboValue>();
        {
            // On later calls the preview connection already exists, and without the blocker a
            // refresh from the model would be sent back as a new preview.
            const QSignalBlocker block(combo);
            // An index past the list, such as the table length choiceIndex returns when every
            // choice is too small, shows as no selection.
            combo->setCurrentIndex(v.index >= 0 && v.index < combo->count() ? v.index : -1);
        }
        if (first) {
            if (previewsWhileEditing(index)) {
                connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), self,
                        [self, combo] { self->commitPreview(combo); });
            } else {
                // activated fires for a choice by the user, even of the entry already current, and
                // not for setCurrentIndex. Picking an entry therefore commits and closes in one
                // step.
                connect(combo, qOverload<int>(&QComboBox::activated), self, [self, combo] {
                    emit self->commitData(combo);
                    emit self->closeEditor(combo, QAbstractItemDelegate::NoHint);
                });
            }
            schedulePopup(combo);
        }
    }
    editor->setProperty("initialized", true);
}

// The zero timer delays the popup until control is back in the event loop, after the view has
// finished opening the editor. By then the combo may be gone, already open or without focus, so
// all three are checked. The property keeps a second call from scheduling another popup.
void ParamDelegate::schedulePopup(QComboBox* combo) const {
    if (combo->property("initialPopupScheduled").toBool()) return;
    combo->setProperty("initialPopupScheduled", true);
    QPointer<QComboBox> guarded(combo);
    QTimer::singleShot(0, combo, [guarded] {
        if (!guarded || guarded->view()->isVisible()) return;
        if (guarded->hasFocus()) guarded->showPopup();
    });
}

// The property is a message to setModelData, which the view runs while commitData is being
// emitted. It has to be cleared afterwards, or the final commit would also be written as a
// preview.
void ParamDelegate::commitPreview(QWidget* editor) const {
    editor->setProperty("preview", true);
    emit const_cast<ParamDelegate*>(this)->commitData(editor);
    editor->setProperty("preview", QVariant());
}

// Escape closes an editor with RevertModelCache, by which time previews may have changed the
// engine. This slot is connected in the constructor, ahead of the view's own, so the view still
// knows the editor's index when commitData asks it to run setModelData. The "revert" property then
// makes that call restore the original value.
void ParamDelegate::onEditorClosed(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (hint != QAbstractItemDelegate::RevertModelCache || !editor) return;
    editor->setProperty("revert", true);
    emit commitData(editor);
    editor->setProperty("revert", QVariant());
}

void ParamDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    const QVariant value = index.data(Qt::EditRole);
    const bool preview = editor->property("preview").toBool();
    const int role = preview ? int(PipeModel::PreviewRole) : int(Qt::EditRole);
    // A cancel restores through PreviewRole, the same way the previews went out, and returns early
    // because the editor is already closing.
    if (!preview && editor->property("revert").toBool()) {
        model->setData(index, editor->property("originalValue"), PipeModel::PreviewRole);
        return;
    }
    // The record the edit started from goes to the model before the value, an order that the check
    // boxes and push buttons in editorEvent follow too.
    model->setData(index, editor->property("originalPipe"), PipeModel::PipeRole);
    const int type = value.userType();
    QVariant out;
    if (type == qMetaTypeId<IntegerValue>()) {
        if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
            IntegerValue v;
            v.min = spin->minimum();
            v.max = spin->maximum();
            v.value = std::min(std::max(spin->value(), v.min), v.max);
            out = QVariant::fromValue(v);
        }
    } else if (type == qMetaTypeId<RealValue>()) {
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor))
            out = realVariant(std::min(std::max(spin->value(), spin->minimum()), spin->maximum()), spin->minimum(),
                              spin->maximum(), 1.0, 1);
    } else if (type == qMetaTypeId<NoteValue>()) {
        // A typed note that does not read leaves the last one the box took.
        if (auto* spin = qobject_cast<NoteSpinBox*>(editor)) {
            spin->acceptTypedText();
            out = QVariant::fromValue(spin->value());
        }
    } else if (type == qMetaTypeId<RangeValue>()) {
        auto* edit = qobject_cast<QLineEdit*>(editor);
        auto* validator = edit ? dynamic_cast<const RangeValueValidator*>(edit->validator()) : nullptr;
        // Text the validator passes over is never stored as fewer ranges or "None".
        RangeValue parsed;
        if (validator && validator->judge(edit->text(), &parsed) == RangeValueValidator::ACCEPTED)
            out = QVariant::fromValue(parsed);
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // A list with no current item (the record's choice lies past it) commits nothing.
        if (combo->currentIndex() >= 0) out = combo->currentData(Qt::UserRole);
    }
    // Input that gave no usable value leaves out invalid and writes nothing, yet a final commit
    // still closes the editor. A preview keeps it open for further changes.
    if (out.isValid()) model->setData(index, out, role);
    if (role == Qt::EditRole) emit const_cast<ParamDelegate*>(this)->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// An empty result means there is nothing to object to: showRangeHelp then hides the tip and
// refuseEntry lets the entry pass. Too many ranges get their own message because the text itself
// may be well formed.
QString ParamDelegate::rangeHelpText(const QString& text, const RangeValueValidator& validator) {
    const RangeValueValidator::Verdict verdict = validator.judge(text, nullptr);
    if (verdict == RangeValueValidator::ACCEPTED) return QString();
    if (verdict == RangeValueValidator::OVER_CAPACITY)
        return QStringLiteral("Ranges limit reached! Place additional range filter pipes to define more ranges.");
    return QStringLiteral("Ranges should look like '1-3, 5, 9-13' and must be between %1 and %2.%3")
        .arg(validator.min())
        .arg(validator.max())
        .arg(validator.noteNames() ? QStringLiteral(" You can use also values like 'C2-D#3'.") : QString());
}

namespace {
void showBelow(QWidget* editor, const QString& text) {
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(editor->mapToGlobal(editor->rect().bottomLeft()), text, editor);
}
}  // namespace

void ParamDelegate::showRangeHelp(QLineEdit* edit, const RangeValueValidator* validator) {
    showBelow(edit, rangeHelpText(edit->text(), *validator));
}

// Bounds are written by changing the number in a copy of the value, so they keep its kind and
// display style. For a note number from 0 to 127 with middle C = C4 the limits read "C-1" and
// "G9".
QString ParamDelegate::noteHelpText(const NoteValue& value) {
    const auto text = [&value](int v) {
        NoteValue n = value;
        n.value = v;
        return n.toString();
    };
    return QStringLiteral("Values should look like '%1' and must be between %2 and %3.")
        .arg(text(value.value), text(value.min), text(value.max));
}

// True means the entry does not read and the editor should stay open. The tip gives the reason,
// and the whole text is selected so that the next key replaces it. For a note the check may
// rewrite the text first, turning "c4" into "C4".
bool ParamDelegate::refuseEntry(QWidget* editor) const {
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        auto* validator = dynamic_cast<const RangeValueValidator*>(edit->validator());
        const QString why = validator ? rangeHelpText(edit->text(), *validator) : QString();
        if (why.isEmpty()) return false;
        showBelow(edit, why);
        edit->selectAll();
        return true;
    }
    if (auto* spin = qobject_cast<NoteSpinBox*>(editor)) {
        if (spin->acceptTypedText()) return false;
        showBelow(spin, noteHelpText(spin->value()));
        spin->selectAll();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- mouse

bool ParamDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    auto* pipeModel = qobject_cast<PipeModel*>(model ? model : view()->model());
    if (!pipeModel) return QStyledItemDelegate::editorEvent(event, model, option, index);
    // While a cell is held down these checks are skipped, because its release has to be processed
    // even when it lands on a disabled cell, another column or no cell at all.
    if (!pipeModel->pressedIndex().isValid()) {
        if (!index.isValid()) return false;
        const int column = index.column();
        const bool drawnControl = column == 2 || (column == 1 && isBoolOrButton(index.data(Qt::DisplayRole)));
        if (!drawnControl) {
            // One press opens the editor, without waiting for a double click or for the cell to be
            // selected first.
            if (event->type() == QEvent::MouseButtonPress) view()->edit(index);
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        }
        if (!(index.flags() & Qt::ItemIsEnabled)) return false;
    }
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseMove)
        return true;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Qt reports the second press of a quick pair as a double click. Treating it as a press lets
    // two fast clicks toggle a check box twice.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        event->accept();
        if (!index.isValid()) return true;
        const QVariant display = index.data(Qt::DisplayRole);
        if (index.column() == 1 && isBoolOrButton(display)) {
            const bool button = display.userType() == qMetaTypeId<ButtonValue>();
            // A check box flips the displayed value and is finished at the press. A push button
            // sends true now and false on release, so it must be remembered as the pressed index.
            const bool newValue = button ? true : !display.value<BoolValue>().value;
            pipeModel->setData(index, index.data(PipeModel::PipeRole), PipeModel::PipeRole);
            pipeModel->setData(index, newValue, Qt::EditRole);
            if (button) pipeModel->setPressedIndex(index);
        } else {
            pipeModel->setPressedIndex(index);
        }
        return true;
    }
    if (type == QEvent::MouseButtonRelease) {
        event->accept();
        // Copied before the field is cleared, since the rest of the branch still needs it. A held
        // push button gets its false wherever the mouse was let go; otherwise it would stay on.
        const QModelIndex pressed = pipeModel->pressedIndex();
        pipeModel->setPressedIndex(QModelIndex());
        if (pressed.isValid() && pressed.column() == 1 &&
            pressed.data(Qt::DisplayRole).userType() == qMetaTypeId<ButtonValue>())
            pipeModel->setData(pressed, false, Qt::EditRole);
        // A mapping click counts when press and release hit the same cell. Ending elsewhere just
        // repaints, which removes the pressed look.
        if (!index.isValid() || index != pressed) {
            if (pressed.isValid()) view()->viewport()->update();
            return true;
        }
        if (index.column() == 2) clickMappingButton(pipeModel, index, mouse->pos());
        view()->viewport()->update();
        return true;
    }
    // Move over the mapping column: repaint when the hovered button changes.
    if (index.isValid() && index.column() == 2) {
        const QPair<QRect, QRect> rects = buttonRects(option.rect.isValid() ? option.rect : view()->visualRect(index));
        const QPoint pos = mouse->pos();
        // Repaints when the pointer enters or leaves one of the two buttons, not on every move.
        // dataChanged is emitted for its effect on the view, as no data has changed.
        if (rects.first.contains(lastPos_) != rects.first.contains(pos) ||
            rects.second.contains(lastPos_) != rects.second.contains(pos))
            emit pipeModel->dataChanged(index, index);
        lastPos_ = pos;
    }
    return true;
}

// The position of the release picks the button. On a parameter row the first button ends whatever
// mapping is pending, including one begun with the second button, and otherwise starts learning if
// mapping is enabled and the cell is editable.
void ParamDelegate::clickMappingButton(PipeModel* model, const QModelIndex& index, const QPoint& pos) {
    const QPair<QRect, QRect> rects = buttonRects(view()->visualRect(index));
    const bool mappingRow = index.parent().isValid();
    const bool editable = index.flags() & Qt::ItemIsEditable;
    if (rects.first.contains(pos)) {
        if (mappingRow) {
            model->unmap(index);
        } else if (model->pendingMapping() != MAP_NONE) {
            model->endMapping();
        } else if (index.data(PipeModel::MappingEnabledRole).toBool() && editable) {
            model->startMapping(index, MAP_LEARN);
        }
    } else if (rects.second.contains(pos)) {
        if (mappingRow)
            model->startMapping(index, MAP_EDIT);
        else if (editable)
            model->startMapping(index, MAP_ADD);
    }
}

bool ParamDelegate::eventFilter(QObject* object, QEvent* event) {
    // Enter has to be caught before the base class sees it, since that would commit and close the
    // editor. Returning true for a refused entry drops the key and leaves the text to be
    // corrected.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && object->isWidgetType() &&
            refuseEntry(static_cast<QWidget*>(object)))
            return true;
    }
    if (view() != nullptr && object == view()->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            // The view hands a release to the delegate only over the pressed cell;
            // one that ends elsewhere still releases a held button.
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* pipeModel = qobject_cast<PipeModel*>(view()->model());
            const QModelIndex at = view()->indexAt(mouse->pos());
            // Off every cell an invalid index is passed on: editorEvent clears the pressed cell if
            // there is one and otherwise returns at once. Over a different cell that cell's index
            // goes along, which fails the comparison with the pressed one.
            if (!at.isValid()) {
                editorEvent(event, view()->model(), QStyleOptionViewItem(), QModelIndex());
            } else if (pipeModel && pipeModel->pressedIndex().isValid() && at != pipeModel->pressedIndex()) {
                QStyleOptionViewItem option;
                option.rect = view()->visualRect(at);
                editorEvent(event, pipeModel, option, at);
            }
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// ---------------------------------------------------------------- painting

void ParamDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant display = index.data(Qt::DisplayRole);
    const QPoint cursor = view()->viewport()->mapFromGlobal(QCursor::pos());
    const bool hovered = option.rect.contains(cursor) && index != QModelIndex(currentIndex_);
    const bool pressed = index.data(Qt::CheckStateRole).toBool();
    QStyle* style = view()->style();
    if (index.column() == 1 && display.userType() == qMetaTypeId<ButtonValue>()) {
        QStyleOptionButton button;
        button.rect = option.rect;
        const char* text = display.value<ButtonValue>().text;
        button.text = text ? QString::fromUtf8(text) : QStringLiteral("Uninitialized");
        button.state = QStyle::State_None;
        // The sunken look depends on hovering as well, so a held button appears released while the
        // pointer is dragged off it.
        if (hovered) button.state |= QStyle::State_MouseOver | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
        const bool needsDevice = index.data(PipeModel::RequiresDeviceRole).toBool();
        // Two conditions apply: the cell must be enabled, and a parameter that requires a device
        // also needs a synchronised one.
        if ((index.flags() & Qt::ItemIsEnabled) && (!needsDevice || (model_ && model_->isDeviceSynced())))
            button.state |= QStyle::State_Enabled;
        style->drawControl(QStyle::CE_PushButton, &button, painter, view());
        return;
    }
    if (index.column() == 1 && display.userType() == qMetaTypeId<BoolValue>()) {
        painter->save();
        QStyleOptionButton box;
        box.rect = option.rect;
        box.state = display.value<BoolValue>().value ? QStyle::State_On : QStyle::State_Off;
        if (hovered) box.state |= QStyle::State_MouseOver | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
        if (index.flags() & Qt::ItemIsEnabled) box.state |= QStyle::State_Enabled;
        style->drawControl(QStyle::CE_CheckBox, &box, painter, view());
        painter->restore();
        return;
    }
    // Cells of the mapping column that are not editable show no buttons and fall through to the
    // standard painting.
    if (index.column() == 2 && (index.flags() & Qt::ItemIsEditable)) {
        paintMappingButtons(painter, option, index);
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

void ParamDelegate::paintMappingButtons(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    const bool mappingRow = index.parent().isValid();
    const QPair<QRect, QRect> rects = buttonRects(option.rect);
    const QPoint cursor = view()->viewport()->mapFromGlobal(QCursor::pos());
    const bool pressed = index.data(Qt::CheckStateRole).toBool();
    const int pending = index.data(PipeModel::MappingButtonRole).toInt();
    const bool enabled = index.flags() & Qt::ItemIsEnabled;
    for (int b = 0; b < 2; ++b) {
        QStyleOptionButton button;
        button.rect = b == 0 ? rects.first : rects.second;
        button.text = b == 0 ? (mappingRow ? QStringLiteral("U") : QStringLiteral("M"))
                             : (mappingRow ? QStringLiteral("...") : QStringLiteral("+"));
        button.state = QStyle::State_None;
        // The button that started a pending mapping stays highlighted without the pointer over it,
        // marking the operation in progress.
        if ((b == 0 && pending == MAP_LEARN) || (b == 1 && (pending == MAP_ADD || pending == MAP_EDIT)))
            button.state |= QStyle::State_MouseOver;
        if (button.rect.contains(cursor))
            button.state |= QStyle::State_MouseOver | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
        bool on = enabled;
        // Learning needs mapping to be enabled, so "M" is greyed without it; "U", "..." and "+"
        // follow the state of the cell alone.
        if (b == 0 && !mappingRow && !index.data(PipeModel::MappingEnabledRole).toBool()) on = false;
        if (on) button.state |= QStyle::State_Enabled;
        view()->style()->drawControl(QStyle::CE_PushButton, &button, painter, view());
    }
}
