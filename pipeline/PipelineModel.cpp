/*
 * Presents a document's pipes and comments to Qt views as a grid and carries out the edits on it.
 * An edit checks isAllowed(), often tries the change on a scratch table, then pushes commands
 * between beginEdit() and endEdit(), which nest and make one undo step. The records sit in
 * records_; pipes_ works on that array, and mappings_ and table_ work on pipes_. Changes that come
 * from the device go through applyOutsideChange() and leave no undo step.
 */
#include "pipeline/PipelineModel.h"

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QDataStream>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeData>
#include <QPersistentModelIndex>

#include <algorithm>
#include <atomic>
#include <utility>

#include "device/ISync.h"
#include "engine/PipeFields.h"
#include "pipeline/IDuplicateCornerCaseHandler.h"
#include "pipeline/IEditHistory.h"
#include "pipeline/PipeDisplay.h"
#include "pipeline/PipelineCommands.h"
#include "pipeline/PipelineFile.h"
#include "support/core/EditorResources.h"
#include "support/core/PipeDragState.h"
#include "support/core/TextUtils.h"

using namespace engine;

namespace {

bool isInputPipe(const pipe_t& p) { return pipeTypeId(p) == PT_INPUT; }
bool isOutputPipe(const pipe_t& p) { return pipeTypeId(p) == PT_OUTPUT; }

// Closes a device edit on every way out of a parameter change.
class ChangeBracket {
public:
    // Without a sync the bits are 0 and no call is made, so callers need no test of their own.
    explicit ChangeBracket(ISync* sync) : sync_(sync), bits_(sync ? sync->beginChange() : 0) {}
    ~ChangeBracket() {
        if (sync_) sync_->endChange();
    }
    // A copy would call endChange() a second time for one beginChange().
    ChangeBracket(const ChangeBracket&) = delete;
    ChangeBracket& operator=(const ChangeBracket&) = delete;
    int bits() const { return bits_; }

private:
    ISync* sync_;
    int bits_;
};

}  // namespace

void registerPipelineMetaTypes() {
    qRegisterMetaType<size_t>("size_t");
    // Qt looks types up by the text used in a signal or slot signature, so a type written with and
    // without its namespace is registered under both spellings.
    qRegisterMetaType<engine::pipe_t>("engine::pipe_t");
    qRegisterMetaType<engine::pipe_t>("pipe_t");
    qRegisterMetaType<engine::ParamMapping>("engine::ParamMapping");
    qRegisterMetaType<engine::ParamMapping>("ParamMapping");
    qRegisterMetaType<engine::MidiMappings::param_info_t>("engine::MidiMappings::param_info_t");
}

// ---- Construction

PipelineModel::PipelineModel(QObject* parent, IEditHistory* undoStack, uint16_t pipeCapacity, uint16_t mappingCapacity,
                             const QString* presetNames, const QString* defaultNames, ISync* sync,
                             IDuplicateCornerCaseHandler* duplicateHandler)
    : QAbstractItemModel(parent), undoStack_(undoStack), sync_(sync), duplicateHandler_(duplicateHandler) {
    init(mappingCapacity, presetNames, defaultNames);
    // The capacity is cut to MAX_PIPES, and maxPipes_ then takes the size pipes_ reports. table_
    // is attached last, when both things it points to are set up.
    pipes_.attach(records_.data(), std::min<uint16_t>(pipeCapacity, MAX_PIPES), nullptr, nullptr);
    table_.attach(&pipes_, &mappings_, &tableListener_);
    maxPipes_ = pipes_.size();
}

PipelineModel::PipelineModel(QObject* parent, IEditHistory* undoStack, const HeapPipes& image,
                             const MidiMappings& mappings, const QString* presetNames, const QString* defaultNames,
                             ISync* sync, IDuplicateCornerCaseHandler* duplicateHandler)
    : QAbstractItemModel(parent), undoStack_(undoStack), sync_(sync), duplicateHandler_(duplicateHandler) {
    init(mappings.capacity(), presetNames, defaultNames);
    const MidiPipes& source = image;
    // The records are copied into records_, so the document does not edit the image it came from.
    // A longer image is cut at MAX_PIPES.
    const uint16_t count = std::min<uint16_t>(source.size(), MAX_PIPES);
    std::copy(source.pipes(), source.pipes() + count, records_.begin());
    pipes_.attach(records_.data(), count, source.heads(), nullptr);
    // Mappings name their pipes by id, so they come in after the records that own those ids.
    mappings_.copyFrom(mappings);
    table_.attach(&pipes_, &mappings_, &tableListener_);
    maxPipes_ = MAX_PIPES;
}

void PipelineModel::init(uint16_t mappingCapacity, const QString* presetNames, const QString* defaultNames) {
    registerPipelineMetaTypes();
    // A count, not the address: a document made where a deleted one was must
    // not take the data dragged from that one for its own. The process id
    // sets apart the documents of two editors running side by side.
    static std::atomic<quint32> documentsMade{0};
    // Process id in the upper half, count in the lower: process 5 and its third document give 5 *
    // 2^32 + 3 = 21474836483.
    ownerToken_ = (qint64(QCoreApplication::applicationPid()) << 32) | qint64(++documentsMade);
    // A document made while a drag is running starts with the drag's columns; the signal reports
    // only later changes.
    dragColumns_ = isPipeDragActive();
    connect(pipeDragState(), &PipeDragState::changed, this, [this](bool active) { setDragColumns(active); });
    // A capacity of 0 still allocates one node, so the mappings are attached to a real array, but
    // nodes stays 0 and that node is not offered.
    const uint16_t nodes = std::min<uint16_t>(mappingCapacity, MidiMappings::MAX_NODES);
    // ParamMapping's own constructor gives every node the default mapping.
    mappingNodes_.reset(new ParamMapping[nodes > 0 ? nodes : 1]);
    mappings_.attach(&pipes_, mappingNodes_.get(), nodes, mappingHeads_, nullptr);
    for (int i = 0; i < TABLE_NAMES; ++i) {
        if (presetNames) portNames_[i] = presetNames[i];
        if (defaultNames) portNames_[TABLE_NAMES + i] = defaultNames[i];
    }
}

PipelineModel::~PipelineModel() {
    // The members are destroyed after this body, so the listeners are cut first and nothing calls
    // into a document that is half gone.
    mappings_.setListener(nullptr);
    pipes_.setListener(nullptr);
}

// ---- Accessors

void PipelineModel::setDescription(const QString& text) {
    description_ = text;
    emit descriptionChanged();
}

void PipelineModel::setVersion(size_t version) { applyVersion(version); }

void PipelineModel::applyVersion(size_t version) {
    version_ = version;
    // lastVersion_ keeps the highest version seen: going from 7 back to 6 sets version_ to 6 and
    // leaves lastVersion_ at 7.
    lastVersion_ = std::max(lastVersion_, version);
    emit versionChanged(version);
}

void PipelineModel::setMaxPipes(uint16_t n) {
    // maxPipes_ keeps n as given, while pipes_ is cut to MAX_PIPES. The port graph is updated
    // after that, for the new size.
    maxPipes_ = n;
    pipes_.setSize(std::min<uint16_t>(n, MAX_PIPES));
    pipesBuilder().updatePortGraph();
}

bool PipelineModel::isDeviceSynced() const { return sync_ && sync_->isSynchronized(); }

bool PipelineModel::findMapping(uint16_t node, ParamMapping& out) const { return mappings_.mapping(node, out); }

QString PipelineModel::portName(int table, int direction, int port) const {
    // The names lie in one array by table, direction and port: table 0, direction 1, port 4 is
    // element 20. Values out of range give an empty string.
    if (table < 0 || table > 1 || direction < 0 || direction > 1 || port < 0 || port > 15) return QString();
    return portNames_[table * TABLE_NAMES + direction * 16 + port];
}

void PipelineModel::portNames(int table, QString out[TABLE_NAMES]) const {
    if (table < 0 || table > 1) return;
    for (int i = 0; i < TABLE_NAMES; ++i) out[i] = portNames_[table * TABLE_NAMES + i];
}

void PipelineModel::portNamesDiffer(const QString other[NAME_COUNT], bool differ[2]) const {
    for (int t = 0; t < 2; ++t) {
        differ[t] = false;
        for (int i = 0; i < TABLE_NAMES && !differ[t]; ++i)
            differ[t] = other[t * TABLE_NAMES + i] != portNames_[t * TABLE_NAMES + i];
    }
}

bool PipelineModel::isPortUsed(port_t port) const {
    for (int r = 0; r < table_.rowCount(); ++r) {
        const auto& row = table_.rows()[size_t(r)];
        if (row.kind != MidiPipelineTableModel::PIPE_ROW) continue;
        // An input port is found as the chain head of its row. An output is looked for only in the
        // last place of a row, and a row of one pipe is not searched for one.
        if (row.chainHead == port) return true;
        if (row.pipeCount < 2) continue;
        const pipe_id_t last = table_.pipeIdAt(row.pipeCount - 1, r);
        if (last != 0 && isOutputPipe(*pipes_.pipe(last)) && outputGetPort(*pipes_.pipe(last)) == port) return true;
    }
    return false;
}

pipe_id_t PipelineModel::pipeIdAt(const QModelIndex& index) const {
    return index.isValid() ? table_.pipeIdAt(index.column(), index.row()) : pipe_id_t(0);
}

QModelIndex PipelineModel::indexOfPipe(pipe_id_t id) const {
    int row = 0;
    int column = 0;
    return table_.locatePipe(id, row, column) ? createIndex(row, column) : QModelIndex();
}

QModelIndex PipelineModel::cell(int row, int column) const {
    // Checks no upper bound, unlike index(), so commands can address the spare row and the cell
    // after the last pipe.
    return row >= 0 && column >= 0 ? createIndex(row, column) : QModelIndex();
}

// ---- Pipelines file

bool PipelineModel::load(QDataStream& stream) {
    fileError_ = pipelinefile::load(*this, stream);
    return fileError_ == pipelinefile::OK;
}

bool PipelineModel::loadBody(QDataStream& stream, quint16 version) {
    fileError_ = pipelinefile::loadBody(*this, stream, version);
    return fileError_ == pipelinefile::OK;
}

bool PipelineModel::save(QDataStream& stream) const { return pipelinefile::save(*this, stream); }

bool PipelineModel::writeStream(QDataStream& stream, const QString& description, const QString names[NAME_COUNT],
                                const MidiPipelineTableModel& table) {
    return pipelinefile::writeStream(stream, description, names, table);
}

bool PipelineModel::writeBody(QDataStream& stream, const QString& description, const QString names[NAME_COUNT],
                              const MidiPipelineTableModel& table) {
    return pipelinefile::writeBody(stream, description, names, table);
}

void PipelineModel::replaceContents(const QString& description, const QString names[NAME_COUNT],
                                    const CommentsMap& comments, const pipelinefile::Block& block) {
    // The whole content changes, so views are told to start over instead of following single rows.
    // Persistent indexes become invalid.
    beginResetModel();
    description_ = description;
    for (int i = 0; i < NAME_COUNT; ++i) portNames_[i] = names[i];
    table_.setComments(comments);
    MidiPipelineTableModel::OrdinalMap ordinals;
    MidiPipelineTableModel::ParamRemap params;
    table_.applyBlock(block, ordinals, params);
    endResetModel();
    // The old history addresses cells of the old content.
    if (undoStack_) undoStack_->clear();
    if (sync_) sync_->writeComments(table_.comments());
}

// ---- Item model

int PipelineModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table_.rowCount() + 1; }

int PipelineModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // During a drag the width is fixed, whatever the longest row; otherwise spare empty cells
    // follow the longest row.
    return dragColumns_ ? DRAG_COLUMNS : table_.longestRow() + SPARE_COLUMNS;
}

void PipelineModel::setDragColumns(bool active) {
    if (active == dragColumns_) return;
    const int before = columnCount();
    const int after = active ? DRAG_COLUMNS : table_.longestRow() + SPARE_COLUMNS;
    // The flag changes between begin and end, since columnCount() reads it and Qt expects the old
    // count before and the new one after. Going from 6 to 10 columns announces 6 to 9.
    if (after > before) {
        beginInsertColumns(QModelIndex(), before, after - 1);
        dragColumns_ = active;
        endInsertColumns();
    } else if (after < before) {
        // A pipeline longer than the drag's columns shows fewer cells while it runs.
        beginRemoveColumns(QModelIndex(), after, before - 1);
        dragColumns_ = active;
        endRemoveColumns();
    } else {
        dragColumns_ = active;
    }
}

QModelIndex PipelineModel::index(int row, int column, const QModelIndex& parent) const {
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex PipelineModel::parent(const QModelIndex&) const { return QModelIndex(); }

QVariant PipelineModel::headerData(int, Qt::Orientation, int) const { return QVariant(); }

Qt::ItemFlags PipelineModel::flags(const QModelIndex& index) const {
    // Dropping on the root means dropping below the rows.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (table_.rowKind(index.row()) == MidiPipelineTableModel::COMMENT_ROW)
        return f | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // Empty cells take drops but cannot be selected; EditableRole in data() relies on this.
    if (pipeIdAt(index) == 0) f &= ~Qt::ItemIsSelectable;
    return f;
}

QVariant PipelineModel::data(const QModelIndex& index, int role) const {
    // The free budget is asked of the root too (a comment not yet in a row).
    if (role == CommentBytesAvailableRole) return commentBytesAvailable(index.isValid() ? index.row() : -1);
    if (!index.isValid()) return QVariant();
    const int row = index.row();
    if (role == ItemKindRole) return table_.rowKind(row);
    if (index.column() == 0 && role == RowPipeCountRole) return int(table_.rowPipeCount(row));
    switch (table_.rowKind(row)) {
    case MidiPipelineTableModel::PIPE_ROW: {
        const pipe_id_t id = pipeIdAt(index);
        // Answered before the test for an empty cell, so such a cell reports id 0, and false for
        // EditableRole, instead of an empty value.
        if (role == PipeIdRole) return QVariant::fromValue<uint8_t>(id);
        if (role == EditableRole)
            return isAllowed(PolicyRemove, true, QModelIndex()) && (flags(index) & Qt::ItemIsSelectable);
        if (id == 0) return QVariant();
        const pipe_t& p = *pipes_.pipe(id);
        switch (role) {
        case Qt::DecorationRole: {
            const QIcon icon = displayPipeIcon(p, false, nameProvider_);
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        case PipeStateRole:
            // The states are bits and may be set together: a bypassed pipe with mappings reports
            // both.
            return (pipeGetBypass(p) ? int(StateBypassed) : 0) | (pipeGetInvalid(p) ? int(StateInvalid) : 0) |
                   (mappings_.hasMappings(id) ? int(StateMapped) : 0);
        case PipeRecordRole: {
            QByteArray bytes(12, 0);
            for (int i = 0; i < 12; ++i) bytes[i] = char(p.at(size_t(i)));
            return bytes;
        }
        case PipeRole:
            return QVariant::fromValue(p);
        default:
            return QVariant();
        }
    }
    case MidiPipelineTableModel::COMMENT_ROW:
        if (role == Qt::DecorationRole || role == Qt::EditRole) return table_.commentText(row);
        if (role == EditableRole) return isAllowed(PolicyRemove, true, index);
        if (role == Qt::FontRole) {
            const QString family = captionFontFamily();
            QFont font(family);
            font.setStyleName(family);
            font.setWeight(QFont::Light);
            font.setPixelSize(8);
            return font;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

bool PipelineModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    const int row = index.row();
    if (table_.rowKind(row) != MidiPipelineTableModel::COMMENT_ROW) return false;
    // Editing a comment needs PolicyRemove, the same as removing it; limits are left to the byte
    // test below.
    if (!isAllowed(PolicyRemove, false, index)) return false;
    const QString text = value.toString();
    if (text == table_.commentText(row)) return true;
    const QModelIndex c = cell(row, 0);
    if (text.isEmpty()) {
        beginEdit(QModelIndex());
        undoStack_->push(new RemoveCommentCommand(this, c));
        endEdit(QModelIndex());
        return true;
    }
    // Counted in UTF-8 bytes, not characters. The bytes of the old text are part of the room, as
    // the new text takes their place.
    if (utf8Length(text) > commentBytesAvailable(row)) return false;
    beginEdit(QModelIndex());
    undoStack_->push(new SetCommentCommand(this, c, text));
    endEdit(QModelIndex());
    return true;
}

Qt::DropActions PipelineModel::supportedDragActions() const {
    Qt::DropActions actions;
    if (isAllowed(PolicyMove, true, QModelIndex())) actions |= Qt::MoveAction;
    // A full document still offers a move, as that needs no new record, but no copy.
    if (isAllowed(PolicyAdd, true, QModelIndex())) actions |= Qt::CopyAction;
    return actions;
}

Qt::DropActions PipelineModel::supportedDropActions() const { return supportedDragActions(); }

// ---- Policy and bracket

bool PipelineModel::isAllowed(int flags, bool checkLimits, const QModelIndex& index) const {
    // All the flags asked for have to be granted. Limits are tested only on request and only for
    // flags that have one: PolicyAdd needs one free record, PolicyComments room for at least one
    // byte.
    if ((policy_ & flags) != flags) return false;
    if (!checkLimits) return true;
    const PipesBuilder& builder = pipesBuilder();
    if ((flags & PolicyAdd) && builder.usedCount() >= builder.capacity()) return false;
    if (flags & PolicyComments) {
        // The device's lack of comments counts only while it is synchronized; otherwise the
        // document may take them.
        if (sync_ && sync_->isSynchronized() && !sync_->hasFeature(ISync::FEATURE_COMMENTS)) return false;
        if (commentBytesAvailable(index.isValid() ? index.row() : -1) == 0) return false;
    }
    return true;
}

// Opens an edit; calls nest, and each needs its endEdit(). Only the outermost one, with a valid
// index, brackets the selection. The version and pipe brackets are pushed at each level, so nested
// edits repeat them.
void PipelineModel::beginEdit(const QModelIndex& index) {
    undoStack_->beginMacro(QString());
    if (editDepth_++ == 0 && index.isValid()) undoStack_->push(new PipeSelectionChangingCommand(&table_, index, true));
    undoStack_->push(new VersionChangeCommand(this, false));
    undoStack_->push(new PipeChangingCommand(this, index, true));
}

// Closes the brackets in the reverse order of beginEdit(). Undo runs the commands from last to
// first, so it meets the same nesting from the other end.
void PipelineModel::endEdit(const QModelIndex& index) {
    undoStack_->push(new PipeChangingCommand(this, index, false));
    undoStack_->push(new VersionChangeCommand(this, true));
    // The depth falls before the test, so the outermost call sees 0. Only there is editRefused_
    // read and cleared, after endMacro() has made the whole edit one step to drop.
    const bool outermost = --editDepth_ == 0;
    if (outermost && index.isValid()) undoStack_->push(new PipeSelectionChangingCommand(&table_, index, false));
    undoStack_->endMacro();
    // Half an edit would leave the window showing what no step of it meant:
    // what went through is undone where the link no longer passes anything.
    if (outermost && std::exchange(editRefused_, false)) undoStack_->dropLastStep();
}

void PipelineModel::openReplay() {
    if (replayDepth_++ == 0) commentsAtReplay_ = table_.comments();
}

void PipelineModel::closeReplay() {
    // Only the last close does the work: the port graph is updated once for the whole batch, and
    // the device gets the comments once, if they differ from those at the start.
    if (--replayDepth_ != 0) return;
    pipesBuilder().updatePortGraph();
    if (table_.comments() != commentsAtReplay_ && sync_) sync_->writeComments(table_.comments());
}

void PipelineModel::notifyCell(int row, int column) {
    if (row < 0 || column < 0) return;
    const QModelIndex c = cell(row, column);
    emit pipeChanged(c);
    emit dataChanged(c, c);
}

void PipelineModel::remapPersistent(const std::function<QModelIndex(const QModelIndex&)>& map) {
    // Old and new indexes go to Qt as two lists of equal length and order. Mapping them together
    // avoids moving one onto another that has not moved yet; an invalid result drops the index.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& p : from) to.append(map(p));
    changePersistentIndexList(from, to);
}

void PipelineModel::shiftPersistentColumns(int row, int fromColumn, int delta) {
    remapPersistent([&](const QModelIndex& p) {
        // With fromColumn 2 and delta 1, column 3 of this row becomes 4 while column 1 and other
        // rows stay.
        if (p.row() != row || p.column() < fromColumn) return p;
        return cell(row, p.column() + delta);
    });
}

void PipelineModel::restoreComments(const CommentsMap& comments) {
    // Unlike setComments(), this sends no model reset and writes nothing to the device;
    // closeReplay() writes comments that changed during a replay.
    if (table_.comments() != comments) table_.setComments(comments);
}

// ---- Trials

pipe_t PipelineModel::prepareOutput(const pipe_t& record, int row, bool pickPort) const {
    pipe_t rec = record;
    const port_t requested = outputGetPort(record);
    // If the output asks for port 3 and the table picks 5, pickPort moves it to 5; without
    // pickPort it stays on 3 and is marked invalid. When no port can be picked, it is marked
    // invalid even if picking was asked for.
    const port_t picked = table_.pickPort(table_.pipeRowAtOrBelow(row), requested);
    if (pickPort && picked != MidiPipelineTableModel::NO_PORT)
        outputSetPort(rec, picked);
    else if (picked != requested)
        pipeSetInvalid(rec, true);
    return rec;
}

bool PipelineModel::canInsertAt(int row, int column, const pipe_t& record) const {
    // The insert runs on the trial's table, so the document stays as it is and the result tells
    // whether the insert would land.
    return table_.trial([&](MidiPipelineTableModel& t) { return t.insertPipeAt(row, column, record, false) != 0; });
}

bool PipelineModel::canMovePipe(int fromRow, int fromColumn, int toRow, int toColumn) const {
    return table_.trial([&](MidiPipelineTableModel& t) {
        // The pipe leaves its place first, as in the real move, so toColumn has to be counted in a
        // row without it.
        const pipe_id_t id = t.pipeIdAt(fromColumn, fromRow);
        if (id == 0) return false;
        const pipe_t record = *t.pipes()->pipe(id);
        if (!t.removePipeAt(fromRow, fromColumn)) return false;
        return t.insertPipeAt(toRow, toColumn, record, false) != 0;
    });
}

// ---- Pipe operations

QModelIndex PipelineModel::addNewPipe(const pipe_t& record, const QModelIndex& index, bool pickPort) {
    if (!isAllowed(PolicyAdd, true, QModelIndex()) || isEmptyPipe(record)) return QModelIndex();
    int row = index.isValid() ? index.row() : table_.rowCount();
    int column = index.isValid() ? index.column() : 0;
    if (isSourcePipe(record)) {
        // A new pipeline needs a record and a pipeline order.
        uint8_t order = 0;
        if (pipesBuilder().freeCount() == 0 || !pipesBuilder().nextOrder(order)) return QModelIndex();
        // A source starts a row of its own, so the column is forced to 0 and a row past the end
        // becomes the next one.
        row = std::min(row, table_.rowCount());
        column = 0;
    } else {
        // The trial gets the output as it would land, with its port picked or marked; the command
        // gets the record as asked for, together with pickPort.
        const pipe_t rec = pipeTypeId(record) == PT_OUTPUT ? prepareOutput(record, row, pickPort) : record;
        if (!canInsertAt(row, column, rec)) return QModelIndex();
    }
    const QModelIndex target = cell(row, column);
    beginEdit(target);
    // The history owns the command once it is pushed. Where the pipe landed is read before
    // endEdit(), which may drop the step and the command with it.
    auto* command = new AddNewPipeCommand(this, target, record, pickPort);
    undoStack_->push(command);
    const CommandCell landed = command->landed();
    const bool created = command->created();
    endEdit(target);
    return created ? cell(landed.row, landed.column) : QModelIndex();
}

bool PipelineModel::movePipe(const QModelIndex& from, const QModelIndex& to) {
    if (!isAllowed(PolicyMove, true, QModelIndex()) || !from.isValid()) return false;
    const int rows = table_.rowCount();
    if (from.row() >= rows) return false;
    const int last = rows - 1;
    int row = to.isValid() ? to.row() : last;
    int column = to.isValid() ? to.column() : from.column();
    if (!to.isValid() && from.row() == last) return false;
    // Column 0 moves the whole pipeline, so only the row counts and no trial is run.
    if (from.column() == 0) {
        row = std::min(row, last);
        if (row == from.row()) return false;
    } else {
        if (pipeIdAt(from) == 0) return false;
        // The pipe leaves its place before it lands.
        if (row == from.row() && column > from.column()) --column;
        // From column 2 to column 5 of the same row, the place is 4 by now. The column is then cut
        // to the one after the row's last pipe. A move from 2 to 3 has become 2 and ends as no
        // move.
        row = std::min(row, last);
        column = std::min<int>(column, table_.rowPipeCount(row));
        if (row == from.row() && column == from.column()) return false;
        if (!canMovePipe(from.row(), from.column(), row, column)) return false;
    }
    const QModelIndex target = cell(row, column);
    beginEdit(target);
    undoStack_->push(new MovePipeCommand(this, cell(from.row(), from.column()), target));
    endEdit(target);
    return true;
}

int PipelineModel::removePipe(const QModelIndex& index) {
    if (!isAllowed(PolicyRemove, true, QModelIndex()) || pipeIdAt(index) == 0) return 0;
    const int row = index.row();
    beginEdit(QModelIndex());
    if (index.column() > 0) {
        undoStack_->push(new RemovePipeCommand(this, cell(row, index.column())));
    } else {
        // Last pipe first, the source last, so every pipe's undo has its record.
        for (int c = table_.rowPipeCount(row) - 1; c >= 0; --c)
            undoStack_->push(new RemovePipeCommand(this, cell(row, c)));
    }
    endEdit(index);
    return 0;
}

// Takes ownership of extra: it is deleted when removing is not allowed, and otherwise joins the
// same undo step as the removals.
void PipelineModel::deleteItems(const QModelIndexList& indexes, DocumentEdit* extra) {
    if (!isAllowed(PolicyRemove, true, QModelIndex())) {
        delete extra;
        return;
    }
    // Removals shift the rows and columns of what is left. Persistent indexes follow, and one
    // whose cell has gone is skipped.
    QList<QPersistentModelIndex> cells;
    for (const QModelIndex& i : indexes)
        if (i.isValid() && i.model() == this) cells.append(QPersistentModelIndex(i));
    beginEdit(QModelIndex());
    for (const QPersistentModelIndex& p : cells) {
        if (!p.isValid()) continue;
        const int kind = table_.rowKind(p.row());
        if (kind == MidiPipelineTableModel::COMMENT_ROW) {
            beginEdit(QModelIndex());
            undoStack_->push(new RemoveCommentCommand(this, cell(p.row(), 0)));
            endEdit(QModelIndex());
        } else if (kind == MidiPipelineTableModel::PIPE_ROW) {
            removePipe(cell(p.row(), p.column()));
        }
    }
    if (extra) undoStack_->push(extra);
    endEdit(QModelIndex());
}

void PipelineModel::onDragFinished(const QMimeData* mime, Qt::KeyboardModifiers modifiers, bool overSameView) {
    // Ctrl or Alt keeps the original, and a drop over the same view removes nothing here. What is
    // left is a move to elsewhere, whose source goes away.
    if (!mime || overSameView || (modifiers & (Qt::ControlModifier | Qt::AltModifier))) return;
    if (!isAllowed(PolicyMove | PolicyAdd, true, QModelIndex()) || !mime->hasFormat(PIPES_MIME)) return;
    QDataStream in(mime->data(PIPES_MIME));
    qint32 column = -1;
    qint32 row = -1;
    in >> column >> row;
    if (in.status() != QDataStream::Ok || column < 0 || row < 0) return;
    // The cell is the one write() put ahead of the records; for a whole pipeline it is column 0,
    // so the whole row goes.
    removePipe(cell(row, column));
}

int PipelineModel::duplicatePipeline(int row, bool withMappings) {
    if (!isAllowed(PolicyAdd, true, QModelIndex())) return 0;
    if (table_.rowKind(row) != MidiPipelineTableModel::PIPE_ROW || table_.pipeIdAt(0, row) == 0) return 0;
    const uint16_t n = table_.rowPipeCount(row);
    const PipesBuilder& builder = pipesBuilder();
    // When the copy does not fit, the handler decides whether to make a partial one; without a
    // handler nothing is copied.
    if (builder.capacity() < builder.usedCount() + n) {
        if (!duplicateHandler_ || !duplicateHandler_->confirmDuplicate(builder.freeCount(), n)) return 0;
    }
    beginEdit(QModelIndex());
    // Counted down by hand, one node a mapping. With 3 mappings and 1 free node, one is copied and
    // 2 are returned as skipped.
    uint16_t freeNodes = mappings_.freeCount();
    int skipped = 0;
    QModelIndex first;
    for (int c = 0;; ++c) {
        // The copied row stays where it is: the copy lands below it.
        const pipe_id_t id = table_.pipeIdAt(c, row);
        if (id == 0) break;
        const pipe_t record = *pipes_.pipe(id);
        // The source opens a row below the original and the other pipes follow in the same
        // columns. An output may be given another port than the original's.
        const QModelIndex added = addNewPipe(record, cell(row + 1, c), true);
        // A pipe that did not fit ends the copy: the next ones would land elsewhere.
        if (!added.isValid()) break;
        if (!first.isValid()) first = added;
        if (!withMappings) continue;
        for (const auto& m : mappings_.mappingsOf(id)) {
            if (freeNodes == 0) {
                ++skipped;
                continue;
            }
            undoStack_->push(new MapCommand(this, added, m.number, m.mapping, 0));
            --freeNodes;
        }
    }
    endEdit(QModelIndex());
    if (first.isValid()) emit pipeChanged(first);
    return skipped;
}

int PipelineModel::insertPipelines(uint16_t maxPipes, const QModelIndex& index,
                                   const std::shared_ptr<PipelineModel>& source) {
    if (!(policy_ & PolicyAdd)) return InsertNotAllowed;
    if (!source) return InsertCancelled;
    const PipesBuilder& theirs = source->pipesBuilder();
    // Used counts of 10 and 20 need a maxPipes of at least 29.
    if (maxPipes < theirs.usedCount() + pipesBuilder().usedCount() - 1) return InsertTooManyPipes;
    // Comments that could not be stored would vanish from the device and the
    // files while the grid still showed them.
    const CommentsMap& incoming = source->comments();
    if (!incoming.empty()) {
        const int needed = int(commentsSize(incoming)) - 1;
        if (needed > commentBytesLeft() || commentCount() + int(incoming.size()) > MidiPipelineTableModel::MAX_COMMENTS)
            return InsertCommentsTooLong;
    }

    int result = InsertDone;
    // One edit around the lot: one undo step, one batch and one comment write for the device.
    beginEdit(QModelIndex());
    // Source row i lands on base + i: with base 3, row 2 goes to row 5.
    const int base = index.isValid() ? index.row() : table_.rowCount();
    const MidiPipelineTableModel& from = source->table();
    for (int i = 0; i < from.rowCount(); ++i) {
        const int target = base + i;
        if (from.rowKind(i) == MidiPipelineTableModel::COMMENT_ROW) {
            addComment(target <= table_.rowCount() ? cell(target, 0) : QModelIndex(), from.commentText(i));
            continue;
        }
        for (int c = 0; c < from.rowPipeCount(i); ++c) {
            const pipe_id_t theirId = from.pipeIdAt(c, i);
            if (theirId == 0) break;
            // Ports are not picked here: an output whose port is not available keeps it and is
            // marked invalid. If nothing stands in the cell afterwards, ourId is 0 and the pipe's
            // mappings count as skipped.
            addNewPipe(*source->pipes().pipe(theirId), cell(target, c), false);
            const pipe_id_t ourId = table_.pipeIdAt(c, target);
            for (const auto& m : source->mappings().mappingsOf(theirId)) {
                ParamMapping wanted = m.mapping;
                wanted.setPipeId(ourId);
                bool exists = false;
                for (const auto& have : mappings_.mappingsOf(ourId))
                    exists = exists || (have.number == m.number && have.mapping.sameMapping(wanted));
                // A mapping that cannot be added changes only the result; the pipes stay inserted.
                if (!isAllowed(PolicyParameters, true, QModelIndex()) || ourId == 0 || exists ||
                    mappings_.freeCount() == 0) {
                    result = InsertMappingsSkipped;
                    continue;
                }
                const QModelIndex at = cell(target, c);
                beginEdit(at);
                auto* command = new MapCommand(this, at, m.number, m.mapping, 0);
                undoStack_->push(command);
                const uint16_t node = command->node();
                endEdit(at);
                emit latestMapping(m.number, wanted);
                if (node == 0) result = InsertMappingsSkipped;
            }
        }
    }
    QString names[NAME_COUNT];
    for (int t = 0; t < 2; ++t) source->portNames(t, names + t * TABLE_NAMES);
    bool differ[2];
    portNamesDiffer(names, differ);
    // The preset's names can be undone; the default names are written directly, outside the
    // history.
    if (differ[0]) setPortNames(0, names, true);
    if (differ[1]) setPortNamesDirect(1, names + TABLE_NAMES);
    endEdit(QModelIndex());
    return result;
}

// record is the pipe as it was before the change and supplies the old values for undo, so it must
// not refer to the stored record, which the commands alter.
bool PipelineModel::setPipeParameters(pipe_id_t pipeId, const pipe_t& record, const ParamValues& changes,
                                      bool preview) {
    if (!isAllowed(PolicyParameters, true, QModelIndex())) return false;
    if (changes.empty() || changes.front().first < 0 || !pipes_.contains(pipeId)) return false;
    // A preview writes the records straight away, with no undo step and no device bracket. A later
    // real change takes its old values from record, so undo need not stop at a previewed value.
    if (preview) {
        const QModelIndex at = indexOfPipe(pipeId);
        pipes_.beginUpdate();
        for (const auto& change : changes) pipesBuilder().setParam(pipeId, change.first, change.second);
        pipes_.endUpdate();
        if (at.isValid()) emit dataChanged(at, at);
        return true;
    }
    // The bracket lives until the function returns, so endChange() comes after endEdit() and also
    // on the early returns below.
    const ChangeBracket bracket(sync_);
    if (bracket.bits() & ISync::CHANGE_PRESET_SWITCHED) {
        // The device has moved to another preset, so the change is refused. Inside a larger edit
        // the flag makes the outermost endEdit() drop what was already pushed.
        if (editDepth_ > 0) editRefused_ = true;
        return false;
    }
    const QModelIndex at = indexOfPipe(pipeId);
    if (!at.isValid()) return false;
    beginEdit(at);
    bool first = true;
    for (const auto& change : changes) {
        // Parameter 0 is the bypass, handled alike for all types; the others on an input go to a
        // command that is also given its old port.
        if (isInputPipe(record) && change.first != 0) {
            undoStack_->push(new SetInputPortCommand(this, at, change.first, change.second, inputGetPort(record)));
        } else {
            undoStack_->push(new SetPipeParameterCommand(
                this, at, change.first, change.second, pipeGetParam(record, change.first), first ? &record : nullptr));
        }
        first = false;
    }
    endEdit(at);
    return true;
}

bool PipelineModel::setPipeParameter(pipe_id_t pipeId, const pipe_t& record, int param, int value) {
    return setPipeParameters(pipeId, record, ParamValues{{param, value}}, false);
}

bool PipelineModel::toggleBypass(const QModelIndex& index) {
    const pipe_id_t id = pipeIdAt(index);
    if (id == 0 || !isAllowed(PolicyParameters, true, QModelIndex())) return false;
    // A copy, as the stored record changes while the old one is still needed for undo.
    const pipe_t record = *pipes_.pipe(id);
    return setPipeParameter(id, record, 0, pipeGetBypass(record) ? 0 : 1);
}

bool PipelineModel::setPortOfAll(int row, int column, port_t port) {
    const pipe_id_t id = table_.pipeIdAt(column, row);
    if (id == 0 || port >= PORT_COUNT || !isAllowed(PolicyParameters, true, QModelIndex())) return false;
    const pipe_t& chosen = *pipes_.pipe(id);
    const uint8_t type = pipeTypeId(chosen);
    if (type != PT_INPUT && type != PT_OUTPUT) return false;
    // Read before the loop, since chosen refers to a record that the loop itself changes. Later
    // rows would otherwise be compared with the new port.
    const port_t oldPort = port_t(chosen.bytes[0] & 0x0F);
    const QModelIndex at = cell(row, column);
    // A change the device link dropped (it switched presets) fails the whole command.
    bool all = true;
    beginEdit(at);
    for (int r = 0; r < table_.rowCount(); ++r) {
        int c = 0;
        // One pipe of the type is looked at in a row. With old port 2 and new port 5, inputs on 2
        // become 5 and those on 3 stay.
        if (!table_.findTypeInRow(r, type, c)) continue;
        const pipe_id_t other = table_.pipeIdAt(c, r);
        const pipe_t record = *pipes_.pipe(other);
        if (port_t(record.bytes[0] & 0x0F) == oldPort && !setPipeParameter(other, record, 1, port)) all = false;
    }
    endEdit(at);
    return all;
}

// ---- Mappings

uint16_t PipelineModel::addMapping(pipe_id_t pipeId, uint8_t number, uint32_t low, uint32_t high) {
    if (!isAllowed(PolicyParameters, true, QModelIndex()) || number >= MAPPING_BUCKETS) return 0;
    const QModelIndex at = indexOfPipe(pipeId);
    if (!at.isValid()) return 0;
    ParamMapping m = ParamMapping::fromWords(low, high);
    m.setPipeId(pipeId);
    // An identical mapping in the same bucket is not added twice; the result is 0, as for the
    // other refusals.
    for (const auto& have : mappings_.mappingsOf(pipeId))
        if (have.number == number && have.mapping.sameMapping(m)) return 0;
    if (mappings_.freeCount() == 0) return 0;
    beginEdit(at);
    auto* command = new MapCommand(this, at, number, m, 0);
    undoStack_->push(command);
    const uint16_t node = command->node();
    endEdit(at);
    emit latestMapping(number, m);
    return node;
}

int PipelineModel::changeMapping(const MidiMappings::param_info_t& oldInfo, const MidiMappings::param_info_t& newInfo) {
    if (!isAllowed(PolicyParameters, true, QModelIndex())) return 0;
    ParamMapping current;
    // The node is read afresh, as oldInfo may be out of date; a node with pipe id 0 belongs to no
    // pipe.
    if (!findMapping(oldInfo.node, current) || current.pipeId() == 0) return 0;
    if (oldInfo.number == newInfo.number && oldInfo.mapping.sameMapping(newInfo.mapping)) return 0;
    const pipe_id_t pipe = current.pipeId();
    const QModelIndex at = indexOfPipe(pipe);
    if (!at.isValid()) return 0;
    ParamMapping wanted = newInfo.mapping;
    wanted.setPipeId(pipe);
    bool exists = false;
    for (const auto& have : mappings_.mappingsOf(pipe))
        exists = exists || (have.number == newInfo.number && have.mapping.sameMapping(wanted));
    beginEdit(at);
    // The old mapping goes first, which frees a node for the new one even when none were left. If
    // the pipe has an equal mapping already, only the removal remains and the result is 1,
    // otherwise 2.
    undoStack_->push(new UnmapCommand(this, at, oldInfo.number, current, oldInfo.node));
    if (!exists) undoStack_->push(new MapCommand(this, at, newInfo.number, wanted, 0));
    endEdit(at);
    emit latestMapping(newInfo.number, wanted);
    return exists ? 1 : 2;
}

bool PipelineModel::removeMapping(uint8_t number, uint16_t node) {
    if (!isAllowed(PolicyParameters, true, QModelIndex())) return false;
    ParamMapping current;
    if (!findMapping(node, current) || current.pipeId() == 0) return false;
    // The node must hang in the bucket the caller named: a right node with a wrong number is
    // refused before it reaches the command.
    bool chained = false;
    for (const auto& have : mappings_.mappingsOf(current.pipeId()))
        chained = chained || (have.node == node && have.number == number);
    const QModelIndex at = indexOfPipe(current.pipeId());
    if (!chained || !at.isValid()) return false;
    beginEdit(at);
    undoStack_->push(new UnmapCommand(this, at, number, current, node));
    endEdit(at);
    return true;
}

bool PipelineModel::clearAllMappings() {
    // Without mappings no edit is opened, as it would leave an undo step that does nothing.
    if (!isAllowed(PolicyParameters, true, QModelIndex()) || mappings_.isEmpty()) return false;
    beginEdit(QModelIndex());
    undoStack_->push(new ClearAllMappings(this));
    endEdit(QModelIndex());
    return true;
}

// ---- Comments

int PipelineModel::commentBytesAvailable(int row) const {
    // For a row without a comment this is the room for a new one. A comment's own bytes count as
    // free for its replacement: 20 left and a text of 8 give 28. Without a budget only those 8
    // remain.
    if (table_.rowKind(row) != MidiPipelineTableModel::COMMENT_ROW) return table_.commentRoomForNew();
    const int budget = table_.commentBudget();
    const int room = budget > 0 ? int(commentsFreeForNew(table_.comments(), uint32_t(budget))) : 0;
    return room + utf8Length(table_.commentText(row));
}

void PipelineModel::requestAddComment(const QModelIndex& index) { requestComment(index.isValid() ? index.row() : -1); }

void PipelineModel::requestComment(int row) {
    const QModelIndex at = cell(row < 0 ? table_.rowCount() : row, 0);
    if (isAllowed(PolicyComments, true, at)) emit addCommentRequested(at, *this);
}

bool PipelineModel::addComment(const QModelIndex& at, const QString& text) {
    if (!isAllowed(PolicyComments, false, at) || text.isEmpty()) return false;
    if (utf8Length(text) > table_.commentRoomForNew()) return false;
    const int position = at.isValid() ? std::min(at.row(), table_.rowCount()) : table_.rowCount();
    // The insert is tried on a separate map, so one that is refused leaves no undo step.
    CommentsMap probe;
    if (!table_.commentsWithInsert(position, text, probe)) return false;
    beginEdit(QModelIndex());
    undoStack_->push(new AddCommentCommand(this, cell(position, 0), text));
    endEdit(QModelIndex());
    return true;
}

bool PipelineModel::removeComment(const QModelIndex& at) {
    if (!at.isValid() || table_.rowKind(at.row()) != MidiPipelineTableModel::COMMENT_ROW) return false;
    if (!isAllowed(PolicyRemove, true, QModelIndex())) return false;
    beginEdit(QModelIndex());
    undoStack_->push(new RemoveCommentCommand(this, cell(at.row(), 0)));
    endEdit(QModelIndex());
    return true;
}

void PipelineModel::copyCommentText(const QModelIndex& index) {
    if (!index.isValid() || table_.rowKind(index.row()) != MidiPipelineTableModel::COMMENT_ROW) return;
    // The clipboard exists only with a QGuiApplication; a process with a plain QCoreApplication
    // returns here.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    QGuiApplication::clipboard()->setText(table_.commentText(index.row()));
}

void PipelineModel::deleteAllAnnotations() {
    if (!isAllowed(PolicyRemove, true, QModelIndex()) || table_.commentCount() == 0) return;
    beginEdit(QModelIndex());
    for (int r = 0; r < table_.rowCount();) {
        // After a removal the next row moves up into r, so r stays. With comments in rows 1 and 2
        // the second is found in row 1 again.
        if (table_.rowKind(r) == MidiPipelineTableModel::COMMENT_ROW)
            undoStack_->push(new RemoveCommentCommand(this, cell(r, 0)));
        else
            ++r;
    }
    endEdit(QModelIndex());
}

void PipelineModel::setComments(const CommentsMap& comments) {
    beginResetModel();
    table_.setComments(comments);
    endResetModel();
    if (sync_) sync_->writeComments(table_.comments());
}

// ---- Port names

void PipelineModel::setPortNames(int table, const QString names[TABLE_NAMES], bool undoable) {
    if (table < 0 || table > 1) return;
    if (!undoable) {
        setPortNamesDirect(table, names);
        return;
    }
    QString old[TABLE_NAMES];
    portNames(table, old);
    beginEdit(QModelIndex());
    undoStack_->push(new SetPortNamesCommand(this, table, names, old));
    endEdit(QModelIndex());
}

void PipelineModel::setPortNamesDirect(int table, const QString names[TABLE_NAMES]) {
    if (table < 0 || table > 1) return;
    QString* mine = portNames_ + table * TABLE_NAMES;
    bool differs = false;
    bool differsFromDevice = false;
    for (int i = 0; i < TABLE_NAMES; ++i) {
        const int direction = i / 16;
        const int port = i % 16;
        // Without a sync the device name is empty. Names equal to ours but not to the device's
        // still count as a difference, so the device is brought up to date.
        QString device;
        if (sync_)
            device = table == 0 ? sync_->portName(direction, port, QString())
                                : sync_->defaultPortName(direction, port, QString());
        differsFromDevice = differsFromDevice || names[i] != device;
        differs = differs || names[i] != mine[i] || names[i] != device;
    }
    if (!differs) return;
    // The default names go out as one table, and only when the device has others; preset names are
    // set one by one in the loop below.
    if (table == 1 && differsFromDevice && sync_) {
        PortNameTable t;
        for (int i = 0; i < TABLE_NAMES; ++i) t[i / 16][i % 16] = names[i];
        sync_->writeSettings(t);
    }
    bool changed[TABLE_NAMES];
    for (int i = 0; i < TABLE_NAMES; ++i) {
        changed[i] = mine[i] != names[i];
        mine[i] = names[i];
        if (table == 0 && sync_) sync_->setPortName(i / 16, i % 16, names[i]);
    }
    // Icons and labels of the pipes on a renamed port repaint.
    for (int r = 0; r < table_.rowCount(); ++r) {
        for (int direction = 0; direction < 2; ++direction) {
            int c = 0;
            if (!table_.findTypeInRow(r, direction == 0 ? PT_INPUT : PT_OUTPUT, c)) continue;
            if (direction == 0 && c != 0) continue;
            const pipe_t& p = *pipes_.pipe(table_.pipeIdAt(c, r));
            // Direction 1 and port 4 look at element 20; only pipes on a changed port repaint.
            if (!changed[direction * 16 + (p.bytes[0] & 0x0F)]) continue;
            const QModelIndex at = cell(r, c);
            emit dataChanged(at, at, {Qt::DecorationRole});
        }
    }
}

// ---- Row table listener

void PipelineModel::TableListener::pipeSelectionChanged(uint16_t row, uint16_t column) {
    emit model_->pipeSelectionChanged(model_->cell(row, column));
}

void PipelineModel::TableListener::pipeChanged(uint16_t row, uint16_t column) {
    emit model_->pipeChanged(model_->cell(row, column));
}

void PipelineModel::TableListener::pipeRemoved(uint16_t row, uint16_t column) {
    // The index tells where the pipe was; the cell may be empty or hold another pipe by now.
    emit model_->pipeRemoved(model_->cell(row, column));
}

// ---- Device intake

void PipelineModel::applyOutsideChange(const std::function<void(MidiPipes&)>& change) {
    // change runs twice, first on the trial's pipes to see the resulting rows, then on the real
    // ones, so it has to give the same result both times and do nothing else.
    const std::vector<MidiPipelineTableModel::Row> before = table_.rows();
    const std::vector<MidiPipelineTableModel::Row> after = table_.trial([&](MidiPipelineTableModel& t) {
        change(*t.pipes());
        t.rebuild();
        return t.rows();
    });
    // The right signal has to go out before the real data changes, which is why the outcome is
    // worked out beforehand. Equal rows need no structural signal, another number of rows a reset.
    const bool sameRows = after == before;
    const size_t rowsAfter = after.size();
    auto apply = [&] {
        change(pipes_);
        pipesBuilder().updatePortGraph();
        table_.rebuild();
    };
    if (sameRows) {
        apply();
        return;
    }
    if (rowsAfter != before.size()) {
        beginResetModel();
        apply();
        endResetModel();
        return;
    }
    // Same number of rows in another layout: persistent indexes follow their pipe
    // or comment.
    emit layoutAboutToBeChanged();
    // Taken after the signal, as views may store more persistent indexes while handling it.
    const QModelIndexList from = persistentIndexList();
    // What identifies a cell across the rebuild. It is read before apply(), as the old rows cannot
    // be asked afterwards.
    struct Held {
        pipe_id_t pipe;
        int column;
        int kind;
        uint16_t key;
        engine::pipe_id_t rowSource;
    };
    std::vector<Held> held;
    for (const QModelIndex& p : from) {
        const int r = p.row();
        held.push_back(
            Held{pipeIdAt(p), p.column(), table_.rowKind(r), table_.rowKey(r),
                 table_.rowKind(r) == MidiPipelineTableModel::PIPE_ROW ? table_.pipeIdAt(0, r) : pipe_id_t(0)});
    }
    apply();
    QModelIndexList to;
    // Each pass appends one index, so to matches from place by place. A pipe is found by id, an
    // empty cell by its row's source and column, a comment by key; the spare row stays below the
    // last one.
    for (size_t i = 0; i < held.size(); ++i) {
        const Held& h = held[i];
        int r = -1;
        int c = -1;
        if (h.pipe != 0 && table_.locatePipe(h.pipe, r, c)) {
            to.append(cell(r, c));
        } else if (h.kind == MidiPipelineTableModel::PIPE_ROW && h.rowSource != 0 &&
                   table_.locatePipe(h.rowSource, r, c)) {
            to.append(cell(r, h.column));
        } else if (h.kind == MidiPipelineTableModel::COMMENT_ROW) {
            QModelIndex found;
            for (int k = 0; k < table_.rowCount() && !found.isValid(); ++k)
                if (table_.rowKind(k) == MidiPipelineTableModel::COMMENT_ROW && table_.rowKey(k) == h.key)
                    found = cell(k, h.column);
            to.append(found);
        } else if (h.kind < 0) {
            to.append(cell(table_.rowCount(), h.column));
        } else {
            to.append(QModelIndex());
        }
    }
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

void PipelineModel::onPipeChanged(pipe_id_t pipeId, pipe_t pipe) {
    // Record 0 stays empty: every chain and pipeline ends there.
    if (pipeId == 0 || !pipes_.contains(pipeId)) return;
    applyOutsideChange([pipeId, pipe](MidiPipes& image) { *image.pipe(pipeId) = pipe; });
    // Looked up after the change, since the pipe may stand elsewhere or in no row at all.
    const QModelIndex at = indexOfPipe(pipeId);
    if (at.isValid()) emit dataChanged(at, at);
}

void PipelineModel::onPipelineChanged(port_t portId, pipe_id_t pipeId) {
    if (portId >= CHAIN_COUNT) return;
    applyOutsideChange([portId, pipeId](MidiPipes& image) { image.setHead(portId, pipeId, false); });
}
