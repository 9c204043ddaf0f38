/*
 * Shows ready-made pipes as push buttons and turns a press on an enabled one into a drag that
 * carries a new pipe. buildPalette() makes one PipesList per section of paletteSections(), and
 * addPipe() stores the pipe in its item as 12 bytes, from which the enabled state, a rescaled icon
 * and the drag data are worked out later. Two switches, itemsEnabled_ and
 * canAddModifiersAndOutputs_, decide through applyEnabling() which entries can be used. The
 * delegate paints the entries and runs the whole drag inside the mouse press.
 */
#include "pipeline/view/PipesPalette.h"

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "engine/DefaultPipes.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipeIcons.h"
#include "support/core/PipeDragState.h"
#include "support/core/Prompt.h"
#include "support/core/Scale.h"

using namespace engine;

namespace {

// 64 x 80 at scale 1, rounded to whole pixels: scale 1.17 gives 74.88 x 93.6, so 75 x 94.
QSize entrySize(const QWidget* w) {
    const double s = scaleFactor(w);
    return QSize(int(std::lround(64 * s)), int(std::lround(80 * s)));
}

}  // namespace

// ---- Entries

QByteArray PipesList::pipeBytes(const pipe_t& pipe) {
    QByteArray bytes(12, 0);
    for (int i = 0; i < 12; ++i) bytes[i] = char(pipe.at(size_t(i)));
    return bytes;
}

// Accepts any length: bytes past the twelfth are ignored, and with fewer than 12 the rest of the
// pipe keeps its initial value.
pipe_t PipesList::pipeFromBytes(const QByteArray& bytes) {
    pipe_t p{};
    for (int i = 0; i < 12 && i < bytes.size(); ++i) p.setAt(size_t(i), uint8_t(bytes[i]));
    return p;
}

// The casts fix the width of each field, 4 + 4 + 1 + 4 + 4 + 2 = 19 bytes, in QDataStream's
// default big-endian order. A reader has to take the fields in the same order and widths, since
// nothing in the data marks where one ends.
QByteArray PipesList::newPipePayload(const pipe_t& pipe) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << qint32(-1) << qint32(-1);
    out << quint8(pipe.type);
    out << quint32(pipeDword(pipe, 0)) << quint32(pipeDword(pipe, 4)) << quint16(pipeWord(pipe, 8));
    return data;
}

// The delegate is created without a QObject parent, and a view does not take ownership of its
// delegate, so the destructor has to delete it.
PipesList::PipesList(QWidget* parent) : QListWidget(parent), delegate_(new PipeDelegate(this)) {
    registerPipelineMetaTypes();
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setEnabled(false);
    verticalScrollBar()->setEnabled(false);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    setAutoScroll(false);
    setEditTriggers(NoEditTriggers);
    setDropIndicatorShown(false);
    setDragEnabled(true);
    setDragDropMode(DragDrop);
    setMovement(Snap);
    setFlow(LeftToRight);
    setWordWrap(true);
    setResizeMode(Adjust);
    setLayoutMode(SinglePass);
    setSpacing(int(5 * scaleFactor(this)));
    // Icon mode fills in just those list properties that were not set explicitly, so the movement,
    // flow and spacing chosen above survive, while wrapping, which is not set here, gets switched
    // on.
    setViewMode(IconMode);
    setSelectionRectVisible(false);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Fixed in height, so a layout gives the list the height that sizeHint() measures. The
    // height-for-width flag is carried over because a new QSizePolicy starts with it off.
    QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    setTextElideMode(Qt::ElideNone);
}

PipesList::~PipesList() { delete delegate_; }

// Passing the list to the item's constructor appends it. The flags are set last because
// applyEnabling() reads the pipe back from UserRole.
QListWidgetItem* PipesList::addPipe(const pipe_t& pipe) {
    auto* item = new QListWidgetItem(this);
    item->setData(Qt::DecorationRole, pipeIcon(pipe, true, nullptr));
    item->setData(Qt::UserRole, pipeBytes(pipe));
    item->setData(Qt::SizeHintRole, entrySize(this));
    applyEnabling();
    return item;
}

void PipesList::applyEnabling() {
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* it = item(i);
        const pipe_t p = pipeFromBytes(it->data(Qt::UserRole).toByteArray());
        // With itemsEnabled_ true and canAddModifiersAndOutputs_ false, the starting state, only
        // pipes that pass isSourcePipe() are enabled. With itemsEnabled_ false none are.
        const bool on = itemsEnabled_ && (isSourcePipe(p) || canAddModifiersAndOutputs_);
        // Changes the enabled bit alone, so the item's other flags, such as the one for dragging,
        // stay as they were.
        it->setFlags(on ? it->flags() | Qt::ItemIsEnabled : it->flags() & ~Qt::ItemIsEnabled);
    }
}

void PipesList::onPipelineChange(bool canAdd) {
    canAddModifiersAndOutputs_ = canAdd;
    applyEnabling();
}

void PipesList::setItemsEnabled(bool enabled) {
    // Setting flags makes the list announce a change for each item, so an unchanged value stops
    // here.
    if (enabled == itemsEnabled_) return;
    itemsEnabled_ = enabled;
    applyEnabling();
}

// The argument is not used: the scale is read again through scaleFactor(), and the icons are made
// anew from the stored bytes instead of being stretched.
void PipesList::onDpiChanged(double) {
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* it = item(i);
        const pipe_t p = pipeFromBytes(it->data(Qt::UserRole).toByteArray());
        it->setData(Qt::DecorationRole, pipeIcon(p, true, nullptr));
        it->setData(Qt::SizeHintRole, entrySize(this));
    }
    setSpacing(int(5 * scaleFactor(this)));
    // The entries' new sizes change sizeHint(), so the parent has to fit itself to its content
    // again.
    if (parentWidget()) parentWidget()->adjustSize();
}

// Measures the entries as they are laid out now, so the answer depends on the current width and
// wrapping. An entry of 68 x 84 at (5, 5) with spacing 5 ends at (72, 88) and gives 77 x 93. An
// empty list asks for no height.
QSize PipesList::sizeHint() const {
    if (count() == 0) return QSize(width(), 0);
    int right = 0;
    int bottom = 0;
    for (int i = 0; i < count(); ++i) {
        const QRect r = visualItemRect(item(i));
        right = qMax(right, r.right() + spacing());
        bottom = qMax(bottom, r.bottom() + spacing());
    }
    return QSize(right, bottom);
}

// Left unaccepted, the event goes on to the parent, so a scroll area around the palette scrolls
// while the pointer is over a list.
void PipesList::wheelEvent(QWheelEvent* event) { event->ignore(); }

// ---- Delegate

void PipeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionButton button;
    button.rect = option.rect;
    button.icon = index.data(Qt::DecorationRole).value<QIcon>();
    button.iconSize = option.rect.size() - QSize(4, 4);
    button.state = QStyle::State_None;
    if (index.flags() & Qt::ItemIsEnabled) button.state |= QStyle::State_Enabled;
    // The hover look comes from the pointer's position at paint time, mapped to the viewport
    // because option.rect is in viewport coordinates.
    const QPoint cursor = list_->viewport()->mapFromGlobal(QCursor::pos());
    if (option.rect.contains(cursor)) button.state |= QStyle::State_MouseOver;
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, list_);
}

// The 4 extra pixels are those paint() takes off again for the icon: at scale 1 the entry is 68 x
// 84 and its icon 64 x 80.
QSize PipeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    const double s = scaleFactor(list_);
    return QSize(int(64 * s) + 4, int(80 * s) + 4);
}

// Answers true only after a drag has run. Other events and presses on disabled entries go to the
// base class.
bool PipeDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonPress) return QStyledItemDelegate::editorEvent(event, model, option, index);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const pipe_t pipe = PipesList::pipeFromBytes(index.data(Qt::UserRole).toByteArray());
    // Sent before the enabled test, so a press on a disabled entry that arrives here is reported
    // too.
    emit list_->pipeTouched(pipe);
    if (!(index.flags() & Qt::ItemIsEnabled)) return QStyledItemDelegate::editorEvent(event, model, option, index);
    // The drag is made only now that one starts: a press on a disabled entry leaves none behind.
    auto* drag = new QDrag(this);
    // setMimeData() passes ownership to the drag, so the data is not deleted here.
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(PipelineModel::PIPES_MIME), PipesList::newPipePayload(pipe));
    drag->setMimeData(mime);
    const double s = scaleFactor(list_);
    const QSize picture(int(64 * s), int(80 * s));
    drag->setPixmap(icon.pixmap(picture, QIcon::Normal, QIcon::Off));
    // Held where it was grabbed: the button draws the picture centred in the entry.
    const QPoint pictureAt = option.rect.topLeft() + QPoint((option.rect.width() - picture.width()) / 2,
                                                            (option.rect.height() - picture.height()) / 2);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Both points are in viewport coordinates. For an entry of 68 x 84 at (5, 5) the 64 x 80
    // picture starts at (7, 7), so a press at (30, 40) gives the hot spot (23, 33).
    drag->setHotSpot(mouse->pos() - pictureAt);
    // exec() blocks until the drag ends, so the flag is set for just that time. The inner braces
    // release the hold before the flag is cleared.
    setPipeDragActive(true);
    {
        // The pipe lands in the document the drag started over, not in one
        // that followed a preset switch meanwhile.
        const IPrompt::Hold hold(list_->prompt());
        drag->exec(Qt::CopyAction);
    }
    setPipeDragActive(false);
    return true;
}

// ---- Sections

QList<PaletteSection> paletteSections() {
    // The order here is the order on screen. The titles are translated on each call, so they
    // follow the translator installed at that time.
    return {
        {QObject::tr("Inputs and Outputs"),
         {makeInputPipe(0), makeOutputPipe(0), makeInputPipe(4), makeOutputPipe(4), makeInputPipe(8),
          makeOutputPipe(8)}},
        {QObject::tr("Generators"), {makeLFOSourcePipe(), makeBPMPipe(false), makeCCBankPipe(false)}},
        {QObject::tr("Filters"),
         {makeFilterTypePipe(0), makeFilterChannelPipe(0), makeFilterRangeChannelsPipe(0), makeFilterRangeCCPipe(),
          makeFilterRangeNotesPipe()}},
        {QObject::tr("Modifiers"),
         {makeNoteLengthPipe(),
          makeNoteRepeaterPipe(),
          makeArpeggiatorPipe(),
          makeDelayPipe(),
          makeTransposePipe(0),
          makeHarmonizerPipe(nullptr, 0),
          makeDispatcherPipe(),
          makeNoteRemapPipe(0, 127, 0, 127),
          makeChannelRemapPipe(0, 15, 0, 15),
          makeCCRemapPipe(0, 127, 0, 127),
          makeScaleRemapPipe(0, nullptr),
          makeMicroScalePipe(0, 2, 0xFFFF),
          makeVelocityAmpPipe(384),
          makeEqualizerPipe(),
          makeSustainPipe(),
          makeLimiterPipe(),
          makeRescalePipe(),
          makeTransformPipe(),
          makeChancePipe(),
          makeRandomizerPipe()}},
        {QObject::tr("Tempo"), {makeTempoDividerPipe(1), makeTempoDelayPipe(0), makeSyncShiftMsPipe()}},
    };
}

QList<PipesList*> buildPalette(QWidget* parent, QVBoxLayout* layout) {
    QList<PipesList*> lists;
    const double s = scaleFactor(parent);
    for (const PaletteSection& section : paletteSections()) {
        auto* title = new QLabel(section.title, parent);
        title->setWordWrap(true);
        title->setAlignment(Qt::AlignLeft);
        title->setMargin(int(5 * s));
        layout->addWidget(title);
        auto* list = new PipesList(parent);
        for (const pipe_t& p : section.pipes) list->addPipe(p);
        layout->addWidget(list);
        lists << list;
    }
    // Takes up the spare height; the lists have a fixed vertical policy, and the sections stay
    // together at the top.
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    return lists;
}
