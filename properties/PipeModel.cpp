/*
 * Serves the property grid of one pipe as a tree of three columns: parameter rows under a hidden
 * root, and the MIDI mappings of a parameter as its child rows. setPipe ties the model to a
 * document, a PipelineModel, and builds the rows; later changes come back through the document's
 * signals and refresh pipe_, the local copy of the record that the rows point to. Edits enter at
 * setData and reach the document through applyParamChange. A mapping session opens with
 * startMapping, which notes its target in the pending fields, and closes with applyMapping or
 * endMapping. Rows hold raw pointers into uiPipe_, so they must be deleted before it is replaced.
 */
#include "properties/PipeModel.h"

#include <QAction>
#include <QBoxLayout>
#include <QSplitter>
#include <QToolBar>

#include <algorithm>
#include <map>
#include <set>

#include "engine/MidiEvent.h"
#include "pipeline/PipelineModel.h"
#include "properties/ILiveDeviceInfo.h"
#include "properties/ParamDelegate.h"
#include "properties/ParamPreviews.h"
#include "properties/ParamValues.h"
#include "properties/PipeCatalogue.h"
#include "support/core/Settings.h"
#include "support/core/ShowTooltips.h"

using engine::MidiMappings;
using engine::ParamMapping;
using engine::pipe_id_t;
using engine::pipe_t;

namespace {

// Settings key for the splitter layout, written by saveSplitterState and read back when a preview
// is added.
const char* const previewSectionKey = "previewSection";

// Bytes of a mapping with bit 7 set read as 127.
int mappingByte(uint8_t b) { return (b & 0x80) ? 127 : b; }

}  // namespace

// ---------------------------------------------------------------- items

BaseItem::~BaseItem() { qDeleteAll(children_); }

// The item becomes the owner of the child: both the destructor and deleteChildren delete what the
// list holds.
void BaseItem::insertChild(int position, IPropertiesItem* item) { children_.insert(position, item); }

void BaseItem::deleteChildren() {
    qDeleteAll(children_);
    // Without the clear, the destructor would delete the same children a second time.
    children_.clear();
}

// Found by a linear search through the parent. An item without a parent, such as the root, is row
// 0; -1 means that the parent does not list this item.
int BaseItem::row() const {
    if (!parent_) return 0;
    for (int i = 0; i < parent_->childCount(); ++i)
        if (parent_->child(i) == this) return i;
    return -1;
}

// The root item doubles as the header, so headerData gets its column titles here.
QVariant HeaderItem::data(const PipeModel&, int column, int) const {
    switch (column) {
    case 0:
        return QStringLiteral("Name");
    case 1:
        return QStringLiteral("Value");
    case 2:
        return QStringLiteral("Map");
    default:
        return QVariant();
    }
}

// The device and flags questions are answered first, whatever the column, because data() asks them
// for both the name and the value cell. Column 2 then yields the expanded state for the remaining
// roles, and column 0 the name. A row without a parameter answers with an invalid variant.
QVariant ParamItem::data(const PipeModel&, int column, int itemRole) const {
    if (!param_) return QVariant();
    if (itemRole == ITEM_REQUIRES_DEVICE) return param_->requiresDevice();
    if (itemRole == ITEM_FLAGS) return param_->flags();
    if (column == 2) return mappingsExpanded_;
    if (column == 0) return param_->name(*pipe_);
    if (column != 1) return QVariant();
    switch (itemRole) {
    case ITEM_TEXT:
        return param_->valueText(*pipe_);
    case ITEM_VALUE:
        return param_->value(*pipe_);
    case ITEM_TOOLTIP:
        return param_->toolTip(*pipe_);
    default:
        return QVariant();
    }
}

// Works on the record passed in rather than on pipe_, so that setData can choose between the state
// at the start of an edit and the current one.
ParamChange ParamItem::setData(const pipe_t& pipe, const QVariant& value) {
    return param_ ? param_->setValue(pipe, value) : emptyParamChange;
}

// Channels are stored from 0 and shown from 1, so a stored channel 0 reads "Ch1". Ports below 8
// are labelled as inputs. The mode indexes the table directly and must stay within 0 to 3.
QString mappingSourceText(const IPipeNameProvider* names, const ParamMapping& mapping) {
    static const char* const modes[] = {"Scale", "Toggle", "Clip", "Slice"};
    const engine::port_t port = mapping.port();
    return QStringLiteral("%1 Ch%2 %3")
        .arg(portLabel(names, port, port < 8))
        .arg(mapping.channel() + 1)
        .arg(QString::fromLatin1(modes[mapping.mode()]));
}

// The kind indexes the table directly and must stay within 0 to 3. Both note kinds print the
// number as a note through NoteValue, others as a plain number. A CC mapping with number 7, low 0
// and high 0xFF reads "CC 7 [0 ↔ 127]", since bytes with bit 7 set count as 127.
QString mappingValueText(const ParamMapping& mapping, uint8_t number) {
    static const char* const kinds[] = {"CC", "Note On", "Note On & Off", ""};
    const int kind = mapping.kind();
    const int n = mappingByte(number);
    QString numberText;
    if (kind == engine::MK_MAP_NOTE_ON || kind == engine::MK_MAP_NOTE_ON_OFF) {
        NoteValue note;
        note.value = n;
        note.min = 0;
        note.max = 127;
        note.kind = NoteValue::NOTE_NUMBER_KIND;
        numberText = note.toString();
    } else {
        numberText = QString::number(n);
    }
    return QStringLiteral("%1 %2 [%3 %4 %5]")
        .arg(QString::fromLatin1(kinds[kind]), numberText)
        .arg(mappingByte(mapping.low()))
        .arg(QString(QChar(0x2194)))
        .arg(mappingByte(mapping.high()));
}

// The role is ignored, so a request for the tool tip or the edit value gets the same text as the
// display.
QVariant MappingItem::data(const PipeModel& model, int column, int) const {
    if (column == 0) return mappingSourceText(model.nameProvider(), info_.mapping);
    if (column == 1) return mappingValueText(info_.mapping, info_.number);
    return QVariant();
}

// ---------------------------------------------------------------- model

PipeModel::PipeModel(QObject* parent, QBoxLayout* layout, QSplitter* splitter, ParamDelegate* delegate,
                     IPipeNameProvider* names)
    : QAbstractItemModel(parent), names_(names), delegate_(delegate), layout_(layout), splitter_(splitter) {
    // Registered so that these types can travel in a QVariant and through queued signal
    // connections.
    registerParamValueTypes();
    registerPipelineMetaTypes();
    qRegisterMetaType<MappingOp>("MappingOp");
    qRegisterMetaType<uint16_t>("uint16_t");
}

// The splitter state is saved while the preview is still one of its sections. The rows go before
// uiPipe_ because they point to its parameters.
PipeModel::~PipeModel() {
    if (preview_) {
        saveSplitterState();
        delete preview_.data();
    }
    delete toolBar_.data();
    root_.deleteChildren();
    uiPipe_.reset();
}

PipelineModel* PipeModel::pipelineModel() const { return model_.data(); }

QToolBar* PipeModel::toolBar() const { return toolBar_.data(); }

std::shared_ptr<IModelPipe> PipeModel::makeModelPipe(const pipe_t& record) {
    return createModelPipe(record, this, names_, liveInfo_);
}

// An invalid index stands for the root, as is usual in Qt item models. A valid one carries the
// item pointer that index() or parent() stored in it, so it must not outlive its row.
IPropertiesItem* PipeModel::item(const QModelIndex& index) const {
    if (!index.isValid()) return const_cast<HeaderItem*>(&root_);
    return static_cast<IPropertiesItem*>(index.internalPointer());
}

// Unlike item(), gives null for an invalid index, so callers never mistake the root for a row.
const IPropertiesItem* PipeModel::itemAt(const QModelIndex& index) const {
    return index.isValid() ? item(index) : nullptr;
}

ParamItem* PipeModel::paramItem(const QModelIndex& index) const {
    IPropertiesItem* it = index.isValid() ? item(index) : nullptr;
    return it && it->type() == IPropertiesItem::PARAM ? static_cast<ParamItem*>(it) : nullptr;
}

// Strictly below: with a limit of 10, a count of 9 leaves room and a count of 10 does not. Without
// a document, or with a limit of 0, the answer is false.
bool PipeModel::computeBelowLimit() const { return mappings_ && mappings_->count() < mappingLimit_; }

// Relies on the cached belowLimit_, so whoever may have changed the number of mappings calls
// computeBelowLimit first. The early return spares the views a relayout when the outcome stays the
// same.
void PipeModel::updateMappingEnabled() {
    const bool enabled = status_ != VelmoraSync::DISCONNECTED && status_ != VelmoraSync::BOOTLOADER && belowLimit_;
    if (enabled == mappingEnabled_) return;
    mappingEnabled_ = enabled;
    relayout();
}

// No row moves here. The pair of signals makes the views read the cells again, and layoutChanged
// also repaints the preview connected to it.
void PipeModel::relayout() {
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

void PipeModel::repaintPreview() {
    if (preview_) preview_->update();
}

void PipeModel::mappingColumnChanged() {
    const int rows = root_.childCount();
    for (int r = 0; r < rows; ++r) {
        const QModelIndex cell = index(r, 2);
        emit dataChanged(cell, cell);
    }
}

void PipeModel::saveSplitterState() {
    if (!splitter_) return;
    makeSettings()->setValue(previewSectionKey, splitter_->saveState());
}

void PipeModel::removePreviewAndToolBar() {
    // The state has to be saved before the deletion, which takes the preview's section out of the
    // splitter.
    if (preview_) {
        saveSplitterState();
        delete preview_.data();
    }
    preview_ = nullptr;
    delete toolBar_.data();
    toolBar_ = nullptr;
}

// Expects uiPipe_ and pipe_ to be set for the new pipe and the old widgets to be gone. A pipe
// without actions gets no tool bar, and createPreview may return null, in which case the splitter
// is left alone.
void PipeModel::createPreviewAndToolBar() {
    QWidget* parentWidget = qobject_cast<QWidget*>(QObject::parent());
    const QStringList actions = uiPipe_ ? uiPipe_->actions() : QStringList();
    if (!actions.isEmpty()) {
        auto* bar = new QToolBar(parentWidget);
        for (const QString& name : actions) {
            QAction* action = bar->addAction(name);
            // The action can fire long after its creation, so it reads uiPipe_ and pipe_ at that
            // moment and gives up when no pipe is shown. If the change causes a rebuild, setPipe
            // runs with the same pipe id and keeps the tool bar, so the bar is not deleted from
            // inside its own signal.
            connect(action, &QAction::triggered, this, [this, name] {
                if (!uiPipe_) return;
                ParamChange change = uiPipe_->triggerAction(pipe_, name);
                change.pipe = pipe_;
                // The invalid index says that no single cell was edited; applyParamChange then
                // refreshes the whole grid.
                applyParamChange(change, QModelIndex());
            });
        }
        toolBar_ = bar;
        if (layout_) layout_->insertWidget(0, bar, 0);
    }
    QWidget* preview = createPreview(*this, pipe_);
    if (preview) {
        preview_ = preview;
        if (splitter_) {
            splitter_->addWidget(preview);
            // Restored only after addWidget, so that the saved sizes find the preview's section in
            // place. With nothing saved yet, the empty array is rejected and the sizes stay as
            // they are.
            splitter_->restoreState(makeSettings()->value(previewSectionKey, QByteArray()).toByteArray());
        }
        connect(this, &QAbstractItemModel::layoutChanged, preview, qOverload<>(&QWidget::update));
    }
}

// Also serves as the rebuild of the current pipe: with an unchanged id the rows and uiPipe_ are
// made anew, while the preview and the tool bar stay. An id of 0, a null model or an id that the
// document does not contain leaves the grid empty.
void PipeModel::setPipe(pipe_id_t pipeId, PipelineModel* model, ILiveDeviceInfo* liveInfo, uint16_t mappingLimit) {
    if (model_ && model_ != model) disconnect(model_, nullptr, this, nullptr);
    if (model) {
        // setPipe runs again and again for the same document. Without UniqueConnection each run
        // would add another connection, and the handlers would fire several times per signal.
        connect(model, &PipelineModel::versionChanged, this, &PipeModel::onDocumentVersionChanged,
                Qt::UniqueConnection);
        connect(model, &QAbstractItemModel::dataChanged, this,
                qOverload<const QModelIndex&, const QModelIndex&, const QVector<int>&>(&PipeModel::onModelDataChanged),
                Qt::UniqueConnection);
        connect(model, &PipelineModel::paramChanged, this, &PipeModel::onParamChanged, Qt::UniqueConnection);
        connect(model, &QObject::destroyed, this, &PipeModel::onModelDestroyed, Qt::UniqueConnection);
        // A persistent index follows the pipe when the document moves its rows, and turns invalid
        // when its row is removed.
        pipeIndex_ = model->indexOfPipe(pipeId);
    } else {
        pipeIndex_ = QPersistentModelIndex();
    }

    // Kept before pipeId_ is overwritten, since the comparisons below decide whether the preview
    // and the tool bar are replaced.
    const pipe_id_t previous = pipeId_;
    pipeId_ = pipeId;
    model_ = model;
    liveInfo_ = liveInfo;
    mappingLimit_ = mappingLimit;
    pipes_ = model ? &model->pipes() : nullptr;
    mappings_ = model ? &model->mappings() : nullptr;
    belowLimit_ = computeBelowLimit();
    updateMappingEnabled();

    if (delegate_) delegate_->setPipe(pipeId, names_, model, liveInfo);

    beginResetModel();
    // Both indexes name rows about to be deleted. The pending fields are left untouched, so a
    // mapping session that is under way can still be completed by applyMapping.
    mappingIndex_ = QPersistentModelIndex();
    pressedIndex_ = QPersistentModelIndex();
    // The rows must go before uiPipe_ is replaced further down, because they point to its
    // parameters.
    root_.deleteChildren();
    if (pipeId != previous) removePreviewAndToolBar();
    const bool shown = pipeId != 0 && pipes_ && pipes_->contains(pipeId);
    if (shown) {
        pipe_ = *pipes_->pipe(pipeId);
        uiPipe_ = makeModelPipe(pipe_);
        if (pipeId != previous) createPreviewAndToolBar();
        std::vector<MidiMappings::param_info_t> mapped;
        if (mappings_) mapped = mappings_->mappingsOf(pipeId);
        for (IParam* param : uiPipe_->params()) {
            // The row receives the address of pipe_, not a copy. Later assignments to pipe_
            // therefore show up in the rows without rebuilding them.
            auto* row = new ParamItem(param, &root_, &pipe_);
            root_.appendChild(row);
            // A parameter without a number gets no mapping rows, even if a mapping should carry
            // the value of NO_PARAM_INDEX.
            for (const auto& info : mapped)
                if (param->paramIndex() != NO_PARAM_INDEX && info.mapping.param() == param->paramIndex())
                    row->prependChild(new MappingItem(info, model, row));
        }
    } else {
        uiPipe_.reset();
    }
    endResetModel();

    // Runs after endResetModel because it may insert or remove mapping rows, and those signals
    // must not be nested in a model reset. It also fills in the live values of the new parameters.
    if (shown) onPipeChanged(pipeId, pipe_);
    relayout();
}

// The raw pointers into the dying document are dropped first. Passing id 0 then clears the rows
// and removes the preview and tool bar of a pipe that was shown.
void PipeModel::onModelDestroyed() {
    pipes_ = nullptr;
    mappings_ = nullptr;
    setPipe(0, nullptr, liveInfo_, 0);
}

// The root's children are created in setPipe as ParamItem, which makes the cast valid. The first
// match wins, and an invalid index means that no row has this number.
QModelIndex PipeModel::indexOfParam(ParamIndex idx) const {
    for (int r = 0; r < root_.childCount(); ++r) {
        auto* row = static_cast<ParamItem*>(root_.child(r));
        if (row->param() && row->param()->paramIndex() == idx) return index(r, 0);
    }
    return QModelIndex();
}

// Reports about another pipe, or arriving while none is shown, are ignored. The record is assigned
// into pipe_ in place, since the rows hold its address.
void PipeModel::onPipeChanged(pipe_id_t pipeId, pipe_t pipe) {
    if (pipeId == 0 || pipeId != pipeId_ || !uiPipe_) return;
    pipe_ = pipe;

    // Live values: one question per parameter number.
    std::map<ParamIndex, std::vector<LiveParam*>> live;
    for (IParam* param : uiPipe_->params())
        if (param->flags() & PARAM_LIVE)
            if (auto* lp = dynamic_cast<LiveParam*>(param)) live[lp->paramIndex()].push_back(lp);
    // Parameters that share a number share one answer: three live parameters with number 4 cost
    // one call of liveParamValue, not three. Without live info they are set to 0.
    for (auto& group : live) {
        const int value = liveInfo_ ? liveInfo_->liveParamValue(pipeId, group.first) : 0;
        for (LiveParam* lp : group.second) lp->setLiveValue(value);
    }

    const bool rowsMoved = syncMappingRows();
    repaintPreview();
    if (!rowsMoved) relayout();
}

// Brings the mapping rows in line with the document in three passes per parameter: remove rows
// whose entry is gone, refresh those that stay, insert the missing ones. If node 5 changes from
// number 20 to 64, its row is removed and comes back at the place of 64. Returns true only when
// rows were removed or inserted, not for refreshed contents.
bool PipeModel::syncMappingRows() {
    if (!mappings_ || !pipeId_) return false;
    const std::vector<MidiMappings::param_info_t> all = mappings_->mappingsOf(pipeId_);
    bool moved = false;
    for (int r = 0; r < root_.childCount(); ++r) {
        auto* row = static_cast<ParamItem*>(root_.child(r));
        const ParamIndex pi = row->param() ? row->param()->paramIndex() : NO_PARAM_INDEX;
        std::vector<MidiMappings::param_info_t> entries;
        for (const auto& info : all)
            if (pi != NO_PARAM_INDEX && info.mapping.param() == pi) entries.push_back(info);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.number < b.number; });
        auto findEntry = [&](uint16_t node) -> const MidiMappings::param_info_t* {
            for (const auto& e : entries)
                if (e.node == node) return &e;
            return nullptr;
        };
        const QModelIndex parentIndex = index(r, 0);
        // Runs backwards so that removing row c does not shift the rows still to be visited.
        for (int c = row->childCount() - 1; c >= 0; --c) {
            auto* child = static_cast<MappingItem*>(row->child(c));
            // A node reused for another number is a new row in another place.
            const MidiMappings::param_info_t* entry = findEntry(child->info().node);
            if (entry && entry->number == child->info().number) continue;
            beginRemoveRows(parentIndex, c, c);
            row->removeChild(child);
            delete child;
            endRemoveRows();
            moved = true;
        }
        std::set<uint16_t> shown;
        for (int c = 0; c < row->childCount(); ++c) {
            auto* child = static_cast<MappingItem*>(row->child(c));
            // The lookup cannot fail here: a child without a matching entry was removed in the
            // loop above.
            child->setInfo(*findEntry(child->info().node));
            shown.insert(child->info().node);
            emit dataChanged(index(c, 0, parentIndex), index(c, 1, parentIndex));
        }
        for (const auto& e : entries) {
            if (shown.count(e.node)) continue;
            insertMappingRow(row, e);
            moved = true;
        }
    }
    if (moved) {
        // The rows changed because the document's mappings did, so the limit is counted again.
        belowLimit_ = computeBelowLimit();
        updateMappingEnabled();
    }
    return moved;
}

// Keeps the children ascending by number, provided they already are. The new row goes before the
// first larger number and after equal ones: with 10, 20 and 30 present, another 20 lands at
// position 2, and a 40 at the end.
void PipeModel::insertMappingRow(ParamItem* row, const MidiMappings::param_info_t& info) {
    int at = row->childCount();
    for (int c = 0; c < row->childCount(); ++c)
        if (static_cast<MappingItem*>(row->child(c))->info().number > info.number) {
            at = c;
            break;
        }
    // Qt needs the position announced before the child is inserted, which is why it is worked out
    // first.
    beginInsertRows(index(row->row(), 0), at, at);
    row->insertChild(at, new MappingItem(info, model_, row));
    endInsertRows();
}

void PipeModel::onPipeChanged(const QModelIndex& idx) {
    if (!idx.isValid()) return;
    const pipe_id_t id = pipe_id_t(idx.data(PipelineModel::PipeIdRole).toInt());
    const QVariant record = idx.data(PipelineModel::PipeRole);
    // An index whose PipeRole holds no record is ignored, so pipe_ is not overwritten with an
    // empty one.
    if (!record.canConvert<pipe_t>()) return;
    onPipeChanged(id, record.value<pipe_t>());
}

void PipeModel::onSyncStatusChanged(VelmoraSync::Status status) {
    status_ = status;
    updateMappingEnabled();
}

// A new document version may mean added or removed mappings, so the count is taken again before
// the mapping buttons are updated.
void PipeModel::onDocumentVersionChanged(size_t) {
    belowLimit_ = computeBelowLimit();
    updateMappingEnabled();
}

void PipeModel::onModelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>&) {
    onModelDataChanged(topLeft, bottomRight);
}

// Reacts only when the changed rectangle, whose corners are inclusive, covers the cell of the
// shown pipe. It then takes over the new record and reports the value column of the parameter
// rows; mapping rows are left to syncMappingRows.
void PipeModel::onModelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (!pipeIndex_.isValid() || pipeIndex_.model() != topLeft.model()) return;
    const int row = pipeIndex_.row(), column = pipeIndex_.column();
    if (row < topLeft.row() || row > bottomRight.row() || column < topLeft.column() || column > bottomRight.column())
        return;
    const QVariant record = pipeIndex_.data(PipelineModel::PipeRole);
    if (record.canConvert<pipe_t>()) pipe_ = record.value<pipe_t>();
    const int rows = root_.childCount();
    if (rows > 0) emit dataChanged(index(0, 1), index(rows - 1, 1), {1});
}

void PipeModel::onParamChanged(const QModelIndex& index, int idx) {
    if (!pipeIndex_.isValid() || index != QModelIndex(pipeIndex_) || !uiPipe_) return;
    for (IParam* param : uiPipe_->params()) {
        if (param->paramIndex() == idx && (param->flags() & PARAM_REBUILDS)) {
            setPipe(pipeId_, model_, liveInfo_, mappingLimit_);
            // setPipe has replaced uiPipe_ and with it the parameter list this loop walks over, so
            // the loop must not continue.
            return;
        }
    }
}

// Carries an edit into the document. The delegate knows the edited cell for the duration of the
// call, and both exits clear it again. False means that the document took no parameter change,
// although the change's action may have run.
bool PipeModel::applyParamChange(ParamChange change, const QModelIndex& index) {
    if (delegate_) delegate_->setCurrentIndex(index);
    // Comes before the test for an empty change, so a change that consists of an action alone
    // still takes effect.
    if (change.action) change.action(*this);
    if (change.changesNothing() || !model_ ||
        !model_->setPipeParameters(pipeId_, change.pipe, change.values, change.preview)) {
        if (delegate_) delegate_->setCurrentIndex(QModelIndex());
        return false;
    }
    // The record is read back from the document, so the grid shows what was stored there and not
    // what was asked for.
    if (pipes_ && pipes_->contains(pipeId_)) pipe_ = *pipes_->pipe(pipeId_);
    if (change.rebuild) {
        // A rebuild may leave the pipe with other parameters, so the mappings are grouped by
        // parameter beforehand and those without a valid parameter afterwards are removed. With
        // mappings on parameters 2 and 5, and only 2 valid after the rebuild, those of 5 go. The
        // groups are copies, so removals do not disturb the loop. The passed index is not used in
        // this branch, as its row has been deleted.
        std::map<int, std::vector<MidiMappings::param_info_t>> byParam;
        if (mappings_)
            for (const auto& info : mappings_->mappingsOf(pipeId_)) byParam[info.mapping.param()].push_back(info);
        setPipe(pipeId_, model_, liveInfo_, mappingLimit_);
        if (uiPipe_)
            for (IParam* param : uiPipe_->params())
                if (param->isValid()) byParam.erase(param->paramIndex());
        for (const auto& group : byParam)
            for (const auto& info : group.second)
                if (model_) model_->removeMapping(info.number, info.node);
    } else if (index.isValid()) {
        emit dataChanged(index, index, {Qt::EditRole});
    } else {
        relayout();
    }
    repaintPreview();
    if (delegate_) delegate_->setCurrentIndex(QModelIndex());
    return true;
}

// ---------------------------------------------------------------- mappings

void PipeModel::startMapping(const QModelIndex& index, MappingOp op) {
    if (op == MAP_NONE) return;
    // The target is noted twice: as a persistent index for the row and as plain copies in the
    // pending fields, which survive the row. For a mapping row the parameter comes from its
    // parent.
    mappingIndex_ = index;
    pendingOp_ = op;
    pendingPipe_ = pipeId_;
    // Cleared first, so that a target without a parameter cannot inherit the one of an earlier
    // session.
    pendingParam_ = NO_PARAM_INDEX;
    pendingOnMapping_ = false;
    const IPropertiesItem* it = itemAt(index);
    if (it && it->type() == IPropertiesItem::MAPPING) {
        pendingOnMapping_ = true;
        pendingMapping_ = static_cast<const MappingItem*>(it)->info();
        it = it->parent();
    }
    if (it && it->type() == IPropertiesItem::PARAM) {
        const IParam* param = static_cast<const ParamItem*>(it)->param();
        if (param) pendingParam_ = param->paramIndex();
    }
    // Sent after the pending fields are set, because the views answer by reading the button state
    // from them.
    mappingColumnChanged();
    emit mappingStarted(pipeId_, index, op);
}

// Ends a session without touching the document. Setting pendingPipe_ to 0 makes a late
// applyMapping find nothing to map.
void PipeModel::endMapping() {
    mappingIndex_ = QPersistentModelIndex();
    belowLimit_ = computeBelowLimit();
    pendingOp_ = MAP_NONE;
    pendingPipe_ = 0;
    emit mappingFinished();
    mappingColumnChanged();
    updateMappingEnabled();
}

void PipeModel::unmap(const QModelIndex& index) {
    const IPropertiesItem* it = itemAt(index);
    if (!it || it->type() != IPropertiesItem::MAPPING) return;
    // A copy, because removing the mapping can make the document report a change that deletes this
    // very row.
    const MidiMappings::param_info_t info = static_cast<const MappingItem*>(it)->info();
    pendingOp_ = MAP_REMOVE;
    emit mappingStarted(pipeId_, index, MAP_REMOVE);
    if (model_) model_->removeMapping(info.number, info.node);
    pendingOp_ = MAP_NONE;
    emit mappingFinished();
    belowLimit_ = computeBelowLimit();
    updateMappingEnabled();
}

// Completes a session from either a received MIDI event or an existing entry; the event wins when
// both are given. Removal is left to unmap. In the other cases the session ends here, even if
// nothing could be mapped.
void PipeModel::applyMapping(MappingOp op, const uint32_t* event, const MidiMappings::param_info_t* entry) {
    if (op == MAP_REMOVE) return;
    // The answer works on what startMapping noted: the target row may be gone
    // (another pipe shown, or the device removed the mapping). The document
    // operation still runs; rows are touched only while they are still there.
    const bool mappable = model_ && pendingPipe_ != 0 && pendingParam_ != NO_PARAM_INDEX;
    if (op == MAP_EDIT) {
        if (entry && mappable && pendingOnMapping_) {
            MidiMappings::param_info_t changed = *entry;
            // The edited entry is bound to the parameter noted at the start, whatever number it
            // arrived with.
            changed.mapping.bytes[5] = uint8_t(pendingParam_);
            // The document reports the pipe changed, which may replace the
            // edited row itself: no item is used after the call.
            model_->changeMapping(pendingMapping_, changed);
            if (pendingPipe_ == pipeId_) syncMappingRows();
        }
    } else if ((op == MAP_LEARN || op == MAP_ADD) && mappable && (event || entry)) {
        uint8_t number = 0;
        ParamMapping mapping;
        if (event) {
            const uint32_t word = *event;
            // The status byte sits in bits 8 to 15 of the word and the controller or note number
            // in bits 16 to 23. Byte 0 packs the cable above the channel: cable 1 with status 0xB2
            // gives 0x12. Status 0xB0 to 0xBF is a control change; anything else is mapped as a
            // note on.
            const uint8_t status = uint8_t(word >> 8);
            number = uint8_t(word >> 16);
            mapping.bytes[0] = uint8_t(engine::eventCable(word) << 4 | (status & 0x0F));
            mapping.bytes[1] = 0;
            mapping.bytes[2] = 0;
            mapping.bytes[3] = 127;
            mapping.bytes[4] = (status & 0xF0) == 0xB0 ? engine::MK_MAP_CC : engine::MK_MAP_NOTE_ON;
            mapping.bytes[5] = uint8_t(pendingParam_);
            mapping.bytes[6] = mapping.bytes[7] = 0;
        } else {
            number = entry->number;
            mapping = entry->mapping;
            mapping.bytes[5] = uint8_t(pendingParam_);
        }
        const uint16_t node = model_->addMapping(pendingPipe_, number, mapping.word0(), mapping.word1());
        IPropertiesItem* target = mappingIndex_.isValid() ? item(mappingIndex_) : nullptr;
        // Rows are touched only if a mapping was made (node 0 counts as none), the same pipe is
        // still shown and the session began on a parameter row that still exists.
        if (node != 0 && pendingPipe_ == pipeId_ && target && target->type() == IPropertiesItem::PARAM) {
            auto* row = static_cast<ParamItem*>(target);
            // The document's own report may already have brought the row.
            bool present = false;
            for (int c = 0; c < row->childCount(); ++c)
                present = present || static_cast<MappingItem*>(row->child(c))->info().node == node;
            ParamMapping stored;
            // The row is filled with the mapping as the document holds it, not with the one
            // assembled above.
            if (!present && model_->findMapping(node, stored)) {
                MidiMappings::param_info_t info;
                info.mapping = stored;
                info.node = node;
                info.number = number;
                insertMappingRow(row, info);
            }
            emit dataChanged(mappingIndex_, mappingIndex_);
        }
    }
    // The session state is cleared before mappingFinished, so that its receivers already find the
    // model idle.
    mappingIndex_ = QPersistentModelIndex();
    belowLimit_ = computeBelowLimit();
    pendingOp_ = MAP_NONE;
    pendingPipe_ = 0;
    emit mappingFinished();
    updateMappingEnabled();
}

// ---------------------------------------------------------------- item model

QModelIndex PipeModel::index(int row, int column, const QModelIndex& parent) const {
    // hasIndex checks against rowCount and columnCount, so the child lookup stays within bounds.
    if (!hasIndex(row, column, parent)) return QModelIndex();
    IPropertiesItem* child = item(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

// Parameter rows report an invalid parent, since the root is never handed out as an index. Parents
// are given in column 0, the only column with children.
QModelIndex PipeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return QModelIndex();
    IPropertiesItem* up = item(child)->parent();
    if (!up || up == &root_) return QModelIndex();
    return createIndex(up->row(), 0, up);
}

QModelIndex PipeModel::sibling(int row, int column, const QModelIndex& idx) const {
    return index(row, column, parent(idx));
}

int PipeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children. The invalid index has column -1 and passes, giving the number of
    // parameter rows.
    if (parent.column() > 0) return 0;
    return item(parent)->childCount();
}

int PipeModel::columnCount(const QModelIndex&) const { return 3; }

QVariant PipeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return root_.data(*this, section, ITEM_TEXT);
    return QVariant();
}

// The roles of the first switch are answered the same way in any column. After that, columns 0 and
// 1 ask the item, while column 2 describes the mapping button.
QVariant PipeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    const IPropertiesItem* it = item(index);
    const int column = index.column();
    switch (role) {
    case PipeRole:
        return QVariant::fromValue(pipe_);
    case MappingRole:
        if (it->type() == IPropertiesItem::MAPPING)
            return QVariant::fromValue(static_cast<const MappingItem*>(it)->info());
        return QVariant();
    case MappingTargetRole:
        return mappingIndex_.isValid() && index == QModelIndex(mappingIndex_);
    case MappingEnabledRole:
        return mappingEnabled_;
    default:
        break;
    }
    if (column == 0 || column == 1) {
        switch (role) {
        case Qt::DisplayRole: {
            QVariant v = it->data(*this, column, ITEM_TEXT);
            // A combo value is displayed as the text of its chosen entry. If the index is outside
            // the list, the value itself is returned.
            if (v.userType() == qMetaTypeId<ComboValue>()) {
                const ComboValue combo = v.value<ComboValue>();
                if (combo.index >= 0 && combo.index < combo.items.size()) return combo.items.at(combo.index);
            }
            return v;
        }
        case Qt::EditRole:
            return it->data(*this, column, ITEM_VALUE);
        case Qt::ToolTipRole: {
            if (!showTooltips()) return QVariant();
            QVariant tip = it->data(*this, column, ITEM_TOOLTIP);
            // The hint is only a fallback: the parameter has no tip of its own, needs the device
            // and is disabled at the moment.
            if (!tip.isValid() && (it->data(*this, column, ITEM_FLAGS).toInt() & PARAM_NEEDS_DEVICE) &&
                !(flags(index) & Qt::ItemIsEnabled))
                return QStringLiteral("This parameter can be set only when connected to Velmora.");
            return tip;
        }
        case RequiresDeviceRole:
            return it->data(*this, column, ITEM_REQUIRES_DEVICE);
        case ParamFlagsRole:
            return it->data(*this, column, ITEM_FLAGS);
        case Qt::CheckStateRole:
            if (column == 1) {
                // Only switches and buttons have a pressed state; other values give no check
                // state, so no check box is drawn for them.
                const int type = it->data(*this, 1, ITEM_TEXT).userType();
                if (type == qMetaTypeId<BoolValue>() || type == qMetaTypeId<ButtonValue>())
                    return pressedIndex_.isValid() && index == QModelIndex(pressedIndex_);
            }
            return QVariant();
        default:
            return QVariant();
        }
    }
    // Editable means here that the cell has a mapping button. flags() withholds it from invalid
    // parameters, whose cells stay blank.
    if (column == 2 && (flags(index) & Qt::ItemIsEditable)) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case RequiresDeviceRole:
        case ParamFlagsRole:
            return it->data(*this, 2, ITEM_TEXT);
        case Qt::ToolTipRole:
            if (!showTooltips() || !delegate_) return QVariant();
            return delegate_->mappingButtonToolTip(index);
        case Qt::CheckStateRole:
            return pressedIndex_.isValid() && index == QModelIndex(pressedIndex_);
        case MappingButtonRole:
            // Compared through column 0, so the session may have been started from any cell of the
            // row. Other rows get -1, meaning no operation.
            return mappingIndex_.isValid() && index.siblingAtColumn(0) == QModelIndex(mappingIndex_).siblingAtColumn(0)
                       ? int(pendingOp_)
                       : -1;
        default:
            return QVariant();
        }
    }
    return QVariant();
}

// An edit starts by storing the initial record under PipeRole; previews and the final value
// follow. A preview computes its change from the current pipe_, the final edit from startPipe_,
// and both hand startPipe_ on as the change's record. Skipping the first step would base the edit
// on the record of an earlier one.
bool PipeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    IPropertiesItem* it = item(index);
    switch (role) {
    case Qt::EditRole:
    case PreviewRole: {
        ParamChange change = it->setData(role == Qt::EditRole ? startPipe_ : pipe_, value);
        change.pipe = startPipe_;
        if (role == PreviewRole) change.preview = true;
        return applyParamChange(change, index);
    }
    case MappingButtonRole:
        if (it->type() == IPropertiesItem::PARAM) static_cast<ParamItem*>(it)->setMappingsExpanded(value.toBool());
        emit dataChanged(index, index, {MappingButtonRole});
        repaintPreview();
        return true;
    case PipeRole:
        startPipe_ = value.canConvert<pipe_t>() ? value.value<pipe_t>() : pipe_t{};
        // False because no cell changed; the record is only kept for the edit to come.
        return false;
    default:
        return false;
    }
}

// Parameter values stay editable even when disabled; the enabled flag is what drops, when the
// parameter is switched off for this record or needs a device that is not synced. data() relies on
// these flags for the device hint and for the mapping column.
Qt::ItemFlags PipeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    const IPropertiesItem* it = item(index);
    if (index.column() == 1 && it->type() == IPropertiesItem::PARAM) {
        const IParam* param = static_cast<const ParamItem*>(it)->param();
        f |= Qt::ItemIsEditable;
        const bool synced = model_ && model_->isDeviceSynced();
        if (!param || !param->isEnabled(pipe_) || (param->requiresDevice() && !synced)) f &= ~Qt::ItemIsEnabled;
    } else if (index.column() == 2) {
        if (it->type() == IPropertiesItem::PARAM) {
            const IParam* param = static_cast<const ParamItem*>(it)->param();
            if (param && param->isValid()) f |= Qt::ItemIsEditable;
        } else if (it->type() == IPropertiesItem::MAPPING) {
            f |= Qt::ItemIsEditable;
        }
    }
    return f;
}
