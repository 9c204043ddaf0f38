/*
 * Undoable edits of the document, each able to run forwards and backwards any number of times.
 * Commands remember cells as row and column numbers and look the pipe id up anew on each run,
 * because a pipe that is removed and put back may get another id; this relies on the undo stack
 * running them strictly in order. Most redo methods record whether and where the edit took effect,
 * and undo acts on that record, so a refused edit is undone as nothing. Row changes run between
 * the model's begin and end calls, and shifts within a row between the layout signals, where
 * persistent indexes are moved along. Bookkeeping commands stand around the edits for selection,
 * version and batched updates.
 */
#include "pipeline/PipelineCommands.h"

#include <algorithm>

#include "engine/PipeFields.h"
#include "pipeline/PipelineModel.h"

using namespace engine;

namespace {

// Chain order is kept: the list comes from mappingsOf (last first), adding
// appends to a bucket's chain.
void addMappings(MidiMappings& mappings, pipe_id_t id, const MappingList& list) {
    // A refused insert or an empty cell yields id 0, so callers can pass the id on without testing
    // it.
    if (id == 0) return;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        ParamMapping m = it->mapping;
        // The saved copy still carries the link and the applying flag from when it was read;
        // neither fits the new node.
        m.setNext(0);
        m.setApplying(false);
        mappings.add(id, it->number, m);
    }
}

// The node that holds this mapping of the pipe: node indexes change when a
// mapping comes back through undo, the mapping itself does not.
uint16_t findNode(const MidiMappings& mappings, pipe_id_t id, uint8_t number, const ParamMapping& m) {
    if (id == 0) return 0;
    // Both the number and the mapping must match. The node comes from the present list and is good
    // only until the mappings change again; 0 means the pipe has no such mapping.
    for (const auto& info : mappings.mappingsOf(id))
        if (info.number == number && info.mapping.sameMapping(m)) return info.node;
    return 0;
}

// A saved record with the link, next and order bytes of the pipe as it stands:
// ids of neighbours may differ from when it was saved.
pipe_t withStructureOf(pipe_t saved, const pipe_t& current) {
    saved.next = current.next;
    if (usesLink(current)) saved.bytes[2] = current.bytes[2];
    // A pipeline saved at order 0 and now standing at order 3 must keep 3, or its key would no
    // longer match its row.
    if (isSourcePipe(current)) saved.bytes[1] = current.bytes[1];
    return saved;
}

}  // namespace

// ---- Bookkeeping

PipeSelectionChangingCommand::PipeSelectionChangingCommand(MidiPipelineTableModel* table, const QModelIndex& cell,
                                                           bool selectOnUndo)
    : table_(table), cell_(cell), selectOnUndo_(selectOnUndo) {}

// The flag picks the one direction in which a command reports its cell: without it after doing,
// with it after undoing. The other direction does nothing.
void PipeSelectionChangingCommand::redo() {
    if (!selectOnUndo_ && cell_.isValid() && table_->listener())
        table_->listener()->pipeSelectionChanged(uint16_t(cell_.row), uint16_t(cell_.column));
}

void PipeSelectionChangingCommand::undo() {
    if (selectOnUndo_ && cell_.isValid() && table_->listener())
        table_->listener()->pipeSelectionChanged(uint16_t(cell_.row), uint16_t(cell_.column));
}

// Takes the version that stands at construction, so the moment a command is built decides what
// undo returns to.
VersionChangeCommand::VersionChangeCommand(PipelineModel* model, bool end)
    : model_(model), end_(end), created_(model->version()) {}

void VersionChangeCommand::redo() {
    // An end command applies the version of its construction in both directions and never asks for
    // a fresh one.
    if (end_) {
        model_->edits().applyVersion(created_);
        return;
    }
    // A fresh number on the first redo, the same one on every later redo: a new
    // edit after an undo never repeats a version an earlier state had.
    if (assigned_ == 0) assigned_ = model_->edits().freshVersion();
    model_->edits().applyVersion(assigned_);
}

// If a command was built at version 7 and got 8, undo sets 7 and the next redo sets 8 again.
void VersionChangeCommand::undo() { model_->edits().applyVersion(created_); }

// Made for use in pairs around the edits of one undo step. Undo runs the step backwards, so there
// the end command comes first and opens, and the begin command closes.
PipeChangingCommand::PipeChangingCommand(PipelineModel* model, const QModelIndex& cell, bool begin)
    : model_(model), cell_(cell), begin_(begin) {}

// Replay is opened outside the pipe update, and close undoes the two in reverse. The cell is
// reported after endUpdate, while the replay is still open.
void PipeChangingCommand::open() {
    model_->edits().openReplay();
    model_->pipes().beginUpdate();
}

void PipeChangingCommand::close() {
    model_->pipes().endUpdate();
    if (cell_.isValid()) model_->edits().notifyCell(cell_.row, cell_.column);
    model_->edits().closeReplay();
}

void PipeChangingCommand::redo() { begin_ ? open() : close(); }
void PipeChangingCommand::undo() { begin_ ? close() : open(); }

// ---- Pipes

AddNewPipeCommand::AddNewPipeCommand(PipelineModel* model, const QModelIndex& cell, const pipe_t& record, bool pickPort)
    : model_(model), cell_(cell), record_(record), pickPort_(pickPort) {}

void AddNewPipeCommand::redo() {
    MidiPipelineTableModel& table = model_->table();
    // Reset on each run, so that a redo refused this time is not undone on the strength of an
    // earlier success.
    created_ = false;
    if (isSourcePipe(record_)) {
        // A new pipeline takes the row position of its cell.
        commentsBefore_ = table.comments();
        pipe_t rec = record_;
        // Works on a copy; record_ stays as given for later runs.
        pipeSetInvalid(rec, false);
        const int position = std::clamp(cell_.row, 0, table.rowCount());
        // The insert comes before beginInsertRows: the table's rows do not change until the
        // rebuild, and a refused insert can still leave without the view being told of a row.
        const pipe_id_t id = table.builder().insert(0, rec);
        if (id == 0) return;
        model_->edits().beginInsertRows(position, position);
        table.rebuild();
        int row = 0;
        int column = 0;
        // The rebuild puts the pipeline where its order sorts, which need not be the wanted row.
        // The position was clamped before the row was added, so it is valid now: with three rows,
        // 3 becomes the last of four. The move also rekeys comments, which is why they were saved
        // above.
        if (table.locatePipe(id, row, column)) table.moveRow(row, position);
        model_->edits().endInsertRows();
        addMappings(model_->mappings(), id, mappings_);
        created_ = true;
        landed_ = CommandCell(position, 0);
        if (table.listener()) table.listener()->pipeChanged(uint16_t(position), 0);
        return;
    }
    pipe_t rec = record_;
    // Prepared again from record_ on each redo, so the port is settled against the table as it
    // stands then.
    if (pipeTypeId(rec) == PT_OUTPUT) rec = model_->edits().prepareOutput(record_, cell_.row, pickPort_);
    emit model_->layoutAboutToBeChanged();
    int row = -1;
    int column = -1;
    // The pipe may land elsewhere than asked, for instance in the next pipe row below a comment or
    // at the end of a short row. The landed cell is what undo needs. The table's own notice is
    // off, since the cell is reported after layoutChanged.
    const pipe_id_t id = table.insertPipeAt(cell_.row, cell_.column, rec, false, &row, &column);
    if (id != 0) {
        model_->edits().shiftPersistentColumns(row, column, 1);
        addMappings(model_->mappings(), id, mappings_);
        created_ = true;
        landed_ = CommandCell(row, column);
    }
    emit model_->layoutChanged();
    if (created_) model_->edits().notifyCell(row, column);
}

void AddNewPipeCommand::undo() {
    if (!created_) return;
    MidiPipelineTableModel& table = model_->table();
    const int row = landed_.row;
    const int column = landed_.column;
    // Removing the pipe drops its mappings, so they are read first; the next redo puts them back.
    mappings_ = model_->mappings().mappingsOf(table.pipeIdAt(column, row));
    if (column == 0) {
        model_->edits().beginRemoveRows(row, row);
        table.removePipeAt(row, 0);
        model_->edits().endRemoveRows();
        // Removal rekeys the comments from the start of their gaps, so one keyed 0x0105 would come
        // back as 0x0100. The saved map restores the exact keys.
        model_->edits().restoreComments(commentsBefore_);
        return;
    }
    emit model_->layoutAboutToBeChanged();
    table.removePipeAt(row, column);
    // Persistent indexes right of the removed pipe go one column left, 4 to 3; the index of the
    // pipe itself becomes invalid, and other rows are left alone.
    model_->edits().remapPersistent([&](const QModelIndex& p) {
        if (p.row() != row || p.column() < column) return p;
        if (p.column() == column) return QModelIndex();
        return model_->cell(row, p.column() - 1);
    });
    emit model_->layoutChanged();
}

RemovePipeCommand::RemovePipeCommand(PipelineModel* model, const QModelIndex& cell) : model_(model), cell_(cell) {}

void RemovePipeCommand::redo() {
    MidiPipelineTableModel& table = model_->table();
    const int row = cell_.row;
    const int column = cell_.column;
    const pipe_id_t id = table.pipeIdAt(column, row);
    removed_ = false;
    if (id == 0) return;
    // Record, mappings and comments must be taken before the removal, which destroys or rekeys
    // them. Only the one record is saved: to bring a whole pipeline back, the pipes behind its
    // source need commands of their own that run before this one.
    record_ = *model_->pipes().pipe(id);
    mappings_ = model_->mappings().mappingsOf(id);
    commentsBefore_ = table.comments();
    if (column == 0) {
        model_->edits().beginRemoveRows(row, row);
        removed_ = table.removePipeAt(row, 0);
        model_->edits().endRemoveRows();
        return;
    }
    emit model_->layoutAboutToBeChanged();
    removed_ = table.removePipeAt(row, column);
    model_->edits().remapPersistent([&](const QModelIndex& p) {
        if (p.row() != row || p.column() < column) return p;
        if (p.column() == column) return QModelIndex();
        return model_->cell(row, p.column() - 1);
    });
    emit model_->layoutChanged();
}

void RemovePipeCommand::undo() {
    if (!removed_) return;
    MidiPipelineTableModel& table = model_->table();
    const int row = cell_.row;
    const int column = cell_.column;
    if (column == 0) {
        pipe_t rec = record_;
        pipeSetInvalid(rec, false);
        // As when adding a pipeline, the insert is tried before the row is announced, and moveRow
        // then brings the row from its sorted place to the old one.
        const pipe_id_t id = table.builder().insert(0, rec);
        if (id == 0) return;
        model_->edits().beginInsertRows(row, row);
        table.rebuild();
        int at = 0;
        int c = 0;
        if (table.locatePipe(id, at, c)) table.moveRow(at, row);
        model_->edits().endInsertRows();
        addMappings(model_->mappings(), id, mappings_);
        // Has to follow moveRow, which gives the comments new keys of its own.
        model_->edits().restoreComments(commentsBefore_);
        model_->edits().notifyCell(row, 0);
        return;
    }
    emit model_->layoutAboutToBeChanged();
    int landedRow = -1;
    int landedColumn = -1;
    // The pipe gets whatever id the builder gives, so its mappings are added under that id and not
    // the old one.
    const pipe_id_t id = table.insertPipeAt(row, column, record_, false, &landedRow, &landedColumn);
    if (id != 0) {
        addMappings(model_->mappings(), id, mappings_);
        model_->edits().shiftPersistentColumns(landedRow, landedColumn, 1);
    }
    emit model_->layoutChanged();
    if (id != 0) model_->edits().notifyCell(landedRow, landedColumn);
}

MovePipeCommand::MovePipeCommand(PipelineModel* model, const QModelIndex& from, const QModelIndex& to)
    : model_(model), from_(from), to_(to) {}

// Shared by redo and undo; returns the cell where the pipe ended up, or an invalid one when
// nothing was inserted. A source moves its whole row and the target column is ignored; another
// pipe is taken out and inserted again.
CommandCell MovePipeCommand::move(CommandCell from, CommandCell to) {
    MidiPipelineTableModel& table = model_->table();
    if (from.column == 0) {
        bool began = false;
        // Qt wants the destination as the row to insert before, counted in the old numbering:
        // moving row 1 to 3 passes 4, moving 3 to 1 passes 1. For an equal row or a refused
        // announcement the layout signals are used instead.
        if (from.row != to.row) began = model_->edits().beginMoveRow(from.row, from.row < to.row ? to.row + 1 : to.row);
        if (!began) emit model_->layoutAboutToBeChanged();
        table.moveRow(from.row, to.row);
        if (began)
            model_->edits().endMoveRows();
        else
            emit model_->layoutChanged();
        return CommandCell(to.row, 0);
    }
    emit model_->layoutAboutToBeChanged();
    const pipe_id_t id = table.pipeIdAt(from.column, from.row);
    CommandCell landed;
    if (id != 0) {
        const pipe_t record = *model_->pipes().pipe(id);
        // Saved because removePipeAt drops the mappings, and added again under the new id.
        const MappingList saved = model_->mappings().mappingsOf(id);
        table.removePipeAt(from.row, from.column);
        int row = -1;
        int column = -1;
        // The target column counts after the removal. In a row S a b c, moving column 1 to 3 first
        // leaves S b c and then gives S b c a, with the pipe in column 3.
        const pipe_id_t moved = table.insertPipeAt(to.row, to.column, record, false, &row, &column);
        if (moved != 0) {
            addMappings(model_->mappings(), moved, saved);
            landed = CommandCell(row, column);
            if (table.listener()) table.listener()->pipeChanged(uint16_t(row), uint16_t(column));
        }
        model_->edits().remapPersistent([&](const QModelIndex& p) {
            if (p.row() == from.row && p.column() == from.column)
                return landed.isValid() ? model_->cell(landed.row, landed.column) : QModelIndex();
            int c = p.column();
            // Two steps, first closing the old place and then opening the new one. For a move from
            // column 1 to 3 in one row, column 2 becomes 1, and column 4 becomes 3 and then 4
            // again.
            if (p.row() == from.row && c > from.column) --c;
            if (landed.isValid() && p.row() == landed.row && c >= landed.column) ++c;
            return model_->cell(p.row(), c);
        });
        const QModelIndex s = model_->cell(from.row, from.column);
        emit model_->dataChanged(s, s);
        if (landed.isValid()) {
            const QModelIndex d = model_->cell(landed.row, landed.column);
            emit model_->dataChanged(d, d);
        }
    }
    emit model_->layoutChanged();
    return landed;
}

void MovePipeCommand::redo() {
    commentsBefore_ = model_->table().comments();
    landed_ = move(from_, to_);
}

// A pipe starts back from landed_, not to_, since the insert may have stopped short of the wanted
// column. A move back rekeys comments as well, so the saved map is set last.
void MovePipeCommand::undo() {
    if (from_.column == 0)
        move(CommandCell(to_.row, 0), from_);
    else if (landed_.isValid())
        move(landed_, from_);
    model_->edits().restoreComments(commentsBefore_);
}

SetPipeParameterCommand::SetPipeParameterCommand(PipelineModel* model, const QModelIndex& cell, int param, int value,
                                                 int oldValue, const pipe_t* restore)
    : model_(model), cell_(cell), param_(param), value_(value), oldValue_(oldValue), hasRestore_(restore != nullptr) {
    // Copied, so the caller's record need not outlive the constructor. Without one, undo relies on
    // the old value alone.
    if (restore) restore_ = *restore;
}

void SetPipeParameterCommand::redo() {
    const pipe_id_t id = model_->table().pipeIdAt(cell_.column, cell_.row);
    if (id == 0) return;
    model_->pipesBuilder().setParam(id, param_, value_);
    emit model_->paramChanged(model_->cell(cell_.row, cell_.column), param_);
}

void SetPipeParameterCommand::undo() {
    const pipe_id_t id = model_->table().pipeIdAt(cell_.column, cell_.row);
    if (id == 0) return;
    model_->pipesBuilder().setParam(id, param_, oldValue_);
    if (hasRestore_) {
        // Setting the old value back may not restore what the processor derived
        // from the new one (clamped or linked fields).
        const pipe_t current = *model_->pipes().pipe(id);
        const pipe_t wanted = withStructureOf(restore_, current);
        // Replaced only when a difference is left, so for a plain field undo ends with setParam.
        if (current != wanted) model_->pipesBuilder().replace(id, wanted);
    }
    emit model_->paramChanged(model_->cell(cell_.row, cell_.column), param_);
}

SetInputPortCommand::SetInputPortCommand(PipelineModel* model, const QModelIndex& cell, int param, int port,
                                         int oldPort)
    : model_(model), cell_(cell), param_(param), port_(port), oldPort_(oldPort) {}

void SetInputPortCommand::redo() {
    MidiPipelineTableModel& table = model_->table();
    const pipe_id_t id = table.pipeIdAt(cell_.column, cell_.row);
    if (id == 0) return;
    model_->pipesBuilder().setPort(id, uint8_t(port_));
    // Reads the chains again, so that the rows and their chain heads agree with the new port.
    table.rebuild();
    int row = -1;
    int column = -1;
    // The pipe is looked up by id because the rebuild may have given it another row. Undo finds it
    // through this cell, while the signals name the original one.
    after_ = table.locatePipe(id, row, column) ? CommandCell(row, column) : CommandCell();
    emit model_->paramChanged(model_->cell(cell_.row, cell_.column), param_);
}

void SetInputPortCommand::undo() {
    MidiPipelineTableModel& table = model_->table();
    // If the pipe could not be located after redo, this finds no id and undo leaves the image
    // alone.
    const pipe_id_t id = table.pipeIdAt(after_.column, after_.row);
    if (id == 0) return;
    model_->pipesBuilder().setPort(id, uint8_t(oldPort_));
    table.rebuild();
    emit model_->paramChanged(model_->cell(cell_.row, cell_.column), param_);
}

// ---- Mappings

MapCommand::MapCommand(PipelineModel* model, const QModelIndex& cell, uint8_t number, const ParamMapping& mapping,
                       uint16_t node)
    : model_(model), cell_(cell), number_(number), mapping_(mapping), node_(node) {
    // Link and applying flag belong to the node the mapping came from, so the command keeps the
    // mapping without them.
    mapping_.setNext(0);
    mapping_.setApplying(false);
}

bool MapCommand::map() {
    const pipe_id_t id = model_->table().pipeIdAt(cell_.column, cell_.row);
    if (id == 0) return false;
    ParamMapping m = mapping_;
    // The id is filled in on each run, since the pipe in this cell may have come back under
    // another one.
    m.setPipeId(id);
    // A mapping the pipe already had is not this command's to take away again.
    if (findNode(model_->mappings(), id, number_, m) != 0) return false;
    node_ = model_->mappings().add(id, number_, m);
    // Node 0 means that nothing was added; done_ then stays false and undo leaves the mappings
    // alone.
    return node_ != 0;
}

bool MapCommand::unmap() {
    const pipe_id_t id = model_->table().pipeIdAt(cell_.column, cell_.row);
    ParamMapping m = mapping_;
    m.setPipeId(id);
    // Searches by content instead of using node_, whose number may be out of date after other undo
    // steps. An empty cell needs no test of its own, as findNode answers 0 for id 0.
    const uint16_t node = findNode(model_->mappings(), id, number_, m);
    if (node == 0) return false;
    model_->mappings().remove(number_, node);
    return true;
}

void MapCommand::redo() { done_ = map(); }

void MapCommand::undo() {
    if (done_) unmap();
}

// The same two operations with the directions swapped. If redo found no mapping to remove, done_
// is false and undo does not add one.
UnmapCommand::UnmapCommand(PipelineModel* model, const QModelIndex& cell, uint8_t number, const ParamMapping& mapping,
                           uint16_t node)
    : MapCommand(model, cell, number, mapping, node) {}

void UnmapCommand::redo() { done_ = unmap(); }

void UnmapCommand::undo() {
    if (done_) map();
}

// The snapshot is taken at construction and not renewed, so the command must be built on the state
// its first redo will meet. Its keys are (row, column).
ClearAllMappings::ClearAllMappings(PipelineModel* model) : model_(model) {
    const MidiPipelineTableModel& table = model_->table();
    for (int r = 0; r < table.rowCount(); ++r) {
        if (table.rowKind(r) != MidiPipelineTableModel::PIPE_ROW) continue;
        for (int c = 0; c < table.rowPipeCount(r); ++c) {
            const pipe_id_t id = table.pipeIdAt(c, r);
            if (id != 0) snapshot_[{r, c}] = model_->mappings().mappingsOf(id);
        }
    }
}

void ClearAllMappings::redo() {
    MidiPipelineTableModel& table = model_->table();
    for (const auto& entry : snapshot_) {
        const pipe_id_t id = table.pipeIdAt(entry.first.second, entry.first.first);
        if (id == 0) continue;
        // Removes what the pipe has now, with current node numbers; those in the snapshot serve
        // only for putting back. Only cells that lost something are reported.
        const MappingList current = model_->mappings().mappingsOf(id);
        for (const auto& m : current) model_->mappings().remove(m.number, m.node);
        if (!current.empty() && table.listener())
            table.listener()->pipeChanged(uint16_t(entry.first.first), uint16_t(entry.first.second));
    }
}

void ClearAllMappings::undo() {
    MidiPipelineTableModel& table = model_->table();
    for (const auto& entry : snapshot_) {
        // Cells that had no mappings are in the snapshot too; skipping them spares the listener
        // needless notices.
        if (entry.second.empty()) continue;
        addMappings(model_->mappings(), table.pipeIdAt(entry.first.second, entry.first.first), entry.second);
        if (table.listener()) table.listener()->pipeChanged(uint16_t(entry.first.first), uint16_t(entry.first.second));
    }
}

// ---- Comments

BaseCommentCommand::BaseCommentCommand(PipelineModel* model, const QModelIndex& cell, const QString& text)
    : model_(model), cell_(cell), text_(text) {}

AddCommentCommand::AddCommentCommand(PipelineModel* model, const QModelIndex& cell, const QString& text)
    : BaseCommentCommand(model, cell, text) {}

void AddCommentCommand::redo() {
    MidiPipelineTableModel& table = model_->table();
    // A negative row means the end: with five rows, -1 becomes 5. Larger rows are clamped to the
    // same place.
    const int position = std::clamp(cell_.row < 0 ? table.rowCount() : cell_.row, 0, table.rowCount());
    before_ = table.comments();
    CommentsMap after;
    // The new map is worked out before any row is announced, so a refusal for lack of keys or
    // count leaves the view untouched.
    done_ = table.commentsWithInsert(position, text_, after);
    if (!done_) return;
    // Stores the resolved position, so undo removes the row that was really added and a later redo
    // uses the same one.
    cell_ = CommandCell(position, 0);
    model_->edits().beginInsertRows(position, position);
    table.setComments(after);
    model_->edits().endInsertRows();
}

void AddCommentCommand::undo() {
    if (!done_) return;
    model_->edits().beginRemoveRows(cell_.row, cell_.row);
    // The whole map is put back because the insert may have renumbered the other comments of its
    // gap; erasing one key would not undo that.
    model_->table().setComments(before_);
    model_->edits().endRemoveRows();
}

SetCommentCommand::SetCommentCommand(PipelineModel* model, const QModelIndex& cell, const QString& text)
    : BaseCommentCommand(model, cell, text) {}

void SetCommentCommand::redo() {
    MidiPipelineTableModel& table = model_->table();
    // Empty text is refused, as relayout would drop such a comment at the next move.
    done_ = table.rowKind(cell_.row) == MidiPipelineTableModel::COMMENT_ROW && !text_.isEmpty();
    if (!done_) return;
    before_ = table.comments();
    oldText_ = table.commentText(cell_.row);
    CommentsMap after = before_;
    // The key stays the same and so does the row's place, which is why dataChanged over the row is
    // enough.
    after[table.rowKey(cell_.row)] = text_;
    table.setComments(after);
    emit model_->dataChanged(model_->cell(cell_.row, 0),
                             model_->cell(cell_.row, std::max(0, model_->columnCount() - 1)));
}

void SetCommentCommand::undo() {
    if (!done_) return;
    model_->table().setComments(before_);
    emit model_->dataChanged(model_->cell(cell_.row, 0),
                             model_->cell(cell_.row, std::max(0, model_->columnCount() - 1)));
}

RemoveCommentCommand::RemoveCommentCommand(PipelineModel* model, const QModelIndex& cell)
    : BaseCommentCommand(model, cell, QString()) {}

void RemoveCommentCommand::redo() {
    MidiPipelineTableModel& table = model_->table();
    done_ = table.rowKind(cell_.row) == MidiPipelineTableModel::COMMENT_ROW;
    if (!done_) return;
    before_ = table.comments();
    text_ = table.commentText(cell_.row);
    CommentsMap after = before_;
    // The neighbours keep their keys: without 0x0201, a gap of 0x0200 and 0x0202 still sorts the
    // same, so no renumbering is needed.
    after.erase(table.rowKey(cell_.row));
    model_->edits().beginRemoveRows(cell_.row, cell_.row);
    table.setComments(after);
    model_->edits().endRemoveRows();
}

void RemoveCommentCommand::undo() {
    if (!done_) return;
    model_->edits().beginInsertRows(cell_.row, cell_.row);
    // The old map holds the original key, so the comment returns to the very row announced above.
    model_->table().setComments(before_);
    model_->edits().endInsertRows();
}

// ---- Port names

SetPortNamesCommand::SetPortNamesCommand(PipelineModel* model, int table, const QString names[32],
                                         const QString oldNames[32])
    : model_(model), table_(table) {
    // Array parameters are only pointers in C++, so the names are copied one by one to outlast the
    // caller's arrays.
    for (int i = 0; i < 32; ++i) {
        names_[i] = names[i];
        oldNames_[i] = oldNames[i];
    }
}

// Both directions write a full set of 32 names, so neither depends on which of them changed.
void SetPortNamesCommand::redo() { model_->setPortNamesDirect(table_, names_); }
void SetPortNamesCommand::undo() { model_->setPortNamesDirect(table_, oldNames_); }
