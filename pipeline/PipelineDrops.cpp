// Drops on a document: pipes, whole pipelines, comments and shared patches;
// and the document's drag data, whose formats are those of PipelineMime.h.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

#include "engine/PipeFields.h"
#include "pipeline/IDocumentPrompt.h"
#include "pipeline/IEditHistory.h"
#include "pipeline/IOnlinePresetPayload.h"
#include "pipeline/PipelineCommands.h"
#include "pipeline/PipelineMime.h"
#include "pipeline/PipelineModel.h"
#include "support/core/TextUtils.h"

using namespace engine;

namespace {

// Polls the keyboard's present state instead of the state at the last event, which can be stale
// during a drag. Without a GUI application there is no keyboard to ask, and the answer is no
// modifier.
Qt::KeyboardModifiers currentModifiers() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return Qt::NoModifier;
    return QGuiApplication::queryKeyboardModifiers();
}

}  // namespace

// ---- Drag data

QStringList PipelineModel::mimeTypes() const { return QStringList{PIPES_MIME, COMMENT_MIME}; }

QMimeData* PipelineModel::mimeData(const QModelIndexList& indexes) const { return pipelinemime::write(*this, indexes); }

// Row and column return the cell the drag started from. Both callers take an empty result as
// nothing to drop, and a null mappings pointer as a way to leave the mappings unread.
std::vector<pipe_t> PipelineModel::readMimePipes(const QMimeData* mime, bool* foreign, MimeMappings* mappings, int& row,
                                                 int& column) const {
    return pipelinemime::readPipes(*this, mime, foreign, mappings, row, column);
}

bool PipelineModel::readMimeComment(const QMimeData* mime, QString& text, int& row) const {
    return pipelinemime::readComment(mime, text, row);
}

bool PipelineModel::describeDrag(const QMimeData* mime, int& row, int& column, int& kind, pipe_t& first) const {
    return pipelinemime::describe(*this, mime, row, column, kind, first);
}

// ---- Drop checks

bool PipelineModel::canDropMimeData(const QMimeData* mime, Qt::DropAction action, int row, int column,
                                    const QModelIndex& parent) const {
    if (!mime) return false;
    if (action == Qt::CopyAction && !isAllowed(PolicyAdd, true, QModelIndex())) return false;
    // Needed for every drop, copies included; a copy must pass the add policy as well.
    if (!isAllowed(PolicyMove, true, QModelIndex())) return false;
    // Only the presence of a payload counts here. Whether the download succeeded is looked at in
    // dropOnlinePreset.
    if (pipelinemime::isOnlinePreset(mime)) return pipelinemime::onlinePayload(mime) != nullptr;
    if (mime->hasFormat(COMMENT_MIME)) return canDropComment(mime, action);
    if (mime->hasFormat(PIPES_MIME)) return canDropPipes(mime, action, row, column, parent);
    return false;
}

bool PipelineModel::canDropComment(const QMimeData* mime, Qt::DropAction action) const {
    QString text;
    int sourceRow = -1;
    if (!readMimeComment(mime, text, sourceRow) || text.isEmpty()) return false;
    if (action == Qt::MoveAction && !pipelinemime::isForeign(*this, mime)) {
        // A row moving within this document costs nothing.
        return table_.rowKind(sourceRow) == MidiPipelineTableModel::COMMENT_ROW &&
               isAllowed(PolicyComments, true, cell(sourceRow, 0));
    }
    // Anything else is a new comment: its text, its separator and its key.
    return utf8Length(text) <= table_.commentRoomForNew() && isAllowed(PolicyComments, true, QModelIndex());
}

// Judges by the first record alone, since dropPipes adds the others one by one and stops at the
// first that does not fit.
bool PipelineModel::canDropPipes(const QMimeData* mime, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent) const {
    bool foreign = true;
    int sourceRow = -1;
    int sourceColumn = -1;
    const std::vector<pipe_t> records = readMimePipes(mime, &foreign, nullptr, sourceRow, sourceColumn);
    if (records.empty()) return false;
    const int rows = table_.rowCount();
    // Qt reports a drop onto a cell as row and column -1 with that cell as parent, so the parent
    // fills in whichever is missing.
    const int R = row != -1 ? row : parent.row();
    const int C = column != -1 ? column : parent.column();
    const pipe_t& P = records.front();
    const bool move = action == Qt::MoveAction;
    const bool hasSource = sourceRow >= 0;

    // These pipes start a row of their own: plain sources anywhere, hybrids at column 0 or below
    // the last row. Dropping on the source's own row is refused, and so is moving the last row
    // below the table, where it already is: with 4 rows, row 3 to row 4.
    if ((isHybridPipe(P) && (C == 0 || R >= rows)) || (!isHybridPipe(P) && isSourcePipe(P))) {
        if (hasSource && sourceRow == R) return false;
        if (move && hasSource && sourceRow == rows - 1 && R >= rows) return false;
        return true;
    }
    if (pipeTypeId(P) == PT_NULL || (row == -1 && column == -1 && !parent.isValid())) return false;
    if (R < 0 || R >= rows) return false;
    const bool output = pipeTypeId(P) == PT_OUTPUT;
    const bool moveWithin = move && hasSource && sourceRow == R;
    int O = -1;
    // A row that has an output takes no second one, and other pipes go no further than the
    // output's column. The column just after the dragged pipe would change nothing. With the
    // output at 3 and the pipe at 1, a move to 2 is refused and one to 3 accepted.
    if (table_.findTypeInRow(R, PT_OUTPUT, O))
        return !output && C > 0 && C <= O && !(moveWithin && sourceColumn == C - 1);
    const int count = table_.rowPipeCount(R);
    if (!output) {
        // In a row without an output the furthest target of a move is the column after the last
        // pipe; other drops may aim beyond it, and dropPipes pulls them back to it.
        if (moveWithin) return C > 0 && C <= count && C != sourceColumn + 1;
        return C > 0;
    }
    // An output can only end the row, and only if a port can be found for it.
    return C >= count && table_.pickPort(R, outputGetPort(P)) != MidiPipelineTableModel::NO_PORT;
}

// ---- Drops

bool PipelineModel::dropMimeData(const QMimeData* mime, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent) {
    // The keyboard is read only here, so dropMimeDataWith can be called with chosen modifiers and
    // no keyboard.
    return dropMimeDataWith(mime, action, row, column, parent, currentModifiers());
}

bool PipelineModel::dropMimeDataWith(const QMimeData* mime, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent, Qt::KeyboardModifiers modifiers) {
    if (!mime) return false;
    if (pipelinemime::isOnlinePreset(mime)) return dropOnlinePreset(mime, row, column, parent);
    if (mime->hasFormat(COMMENT_MIME)) return dropComment(mime, action, row, parent);
    // Shift carries the mappings along with the pipes; the other kinds of drop ignore the
    // modifiers.
    if (mime->hasFormat(PIPES_MIME))
        return dropPipes(mime, action, row, column, parent, (modifiers & Qt::ShiftModifier) != 0);
    return false;
}

bool PipelineModel::dropOnlinePreset(const QMimeData* mime, int row, int column, const QModelIndex& parent) {
    const IOnlinePresetPayload* online = pipelinemime::onlinePayload(mime);
    if (!online) return false;
    const int result = online->result();
    if (result < 0) {
        // Told once the download has ended, which the drop may have waited for.
        if (prompt_)
            prompt_->showError(tr("Error"), tr("Downloading the preset failed with error %1!").arg(result), true);
        return false;
    }
    const loomhall::PatchExtended patch = online->patch();
    // A patch may come without files, and front() on an empty container is undefined, so an empty
    // File stands in.
    const loomhall::File file = patch.files.empty() ? loomhall::File() : patch.files.front();
    if (row == -1 && column == -1 && parent.isValid()) {
        row = parent.row();
        column = parent.column();
    }
    // Nothing is placed in the document here: the receivers of the signal get the patch and the
    // target. True therefore means that the drop was taken, not that pipes were added.
    emit loomhallPresetDropped(cell(row, column), patch, online->image(), online->thumbnail(),
                               loomhall::result_t(result), file, online->preset());
    return true;
}

bool PipelineModel::dropComment(const QMimeData* mime, Qt::DropAction action, int row, const QModelIndex& parent) {
    QString text;
    int sourceRow = -1;
    if (!readMimeComment(mime, text, sourceRow) || text.isEmpty()) return false;
    const QModelIndex target = cell(parent.isValid() ? parent.row() : row, 0);
    if (action == Qt::MoveAction && !pipelinemime::isForeign(*this, mime)) {
        // The row number comes from the drag data, so it must name a comment row before movePipe,
        // which also moves pipes, is given it.
        if (table_.rowKind(sourceRow) != MidiPipelineTableModel::COMMENT_ROW) return false;
        return movePipe(cell(sourceRow, 0), target);
    }
    // The source of a move removes its comment only when this one was added.
    return addComment(target, text);
}

// Ends either as one move of the source cell or as one macro that adds the records from left to
// right. A move from another document takes the second way, as its source cell means nothing here.
bool PipelineModel::dropPipes(const QMimeData* mime, Qt::DropAction action, int row, int column,
                              const QModelIndex& parent, bool withMappings) {
    bool foreign = true;
    int sourceRow = -1;
    int sourceColumn = -1;
    MimeMappings mappings;
    const std::vector<pipe_t> records =
        readMimePipes(mime, &foreign, withMappings ? &mappings : nullptr, sourceRow, sourceColumn);
    if (records.empty()) return false;
    pipe_t first = records.front();
    // Only a source pipe can do without a cell to land on, as it can open a new row.
    if (!isSourcePipe(first) && !parent.isValid()) return false;

    QModelIndex target;
    if (parent.isValid()) {
        const int r = parent.row();
        // A drop past the end of a row snaps to the first free column: with 3 pipes in the row,
        // column 7 becomes column 3.
        target = cell(r, std::min<int>(parent.column(), table_.rowPipeCount(r)));
    } else if (row >= 0) {
        target = cell(row, std::max(column, 0));
    }

    const QModelIndex source = cell(sourceRow, sourceColumn);
    if (action == Qt::MoveAction && !foreign && source.isValid()) {
        const pipe_id_t movedId = pipeIdAt(source);
        // Copied before the move, since afterwards the source cell may hold another pipe. If no
        // pipe is found there, the dragged record is reported instead.
        const pipe_t moved = movedId != 0 ? *pipes_.pipe(movedId) : first;
        if (!movePipe(source, target)) return false;
        emit pipeTouched(target, moved, movedId);
        return true;
    }

    // A generator dropped into a pipeline becomes its in-chain form, unless
    // the pipeline ends before that column.
    if (isHybridPipe(first) && isSourcePipe(first) && target.isValid() && target.column() > 0) {
        int outputColumn = -1;
        const bool outputLeft =
            table_.findTypeInRow(target.row(), PT_OUTPUT, outputColumn) && outputColumn < target.column();
        // With the output at column 2, a target at column 3 keeps the generator as a source, while
        // a target at column 2 converts it.
        if (!outputLeft) {
            switch (pipeTypeId(first)) {
            case PT_BPM:
                bpmSetModifier(first, true);
                break;
            case PT_LFO_SOURCE:
                pipeSetTypeId(first, PT_LFO_MODIFIER);
                break;
            case PT_CC_BANK:
                ccBankSetModifier(first, true);
                break;
            case PT_CC:
            case PT_RPN:
            case PT_NRPN:
                ccNrpnSetModifier(first, true);
                break;
            default:
                break;
            }
        }
    }

    const QModelIndex at = target.isValid() ? cell(target.row(), std::max(target.column(), 0)) : target;
    // A drop that cannot place its first pipe leaves no undo step behind.
    if (!isAllowed(PolicyAdd, true, QModelIndex()) || isEmptyPipe(first)) return false;
    // Asked of the record as converted above, so a generator that took its in-chain form is
    // checked as an insertion. A source needs a free pipe and a next order value instead.
    if (isSourcePipe(first)) {
        uint8_t order = 0;
        if (pipesBuilder().freeCount() == 0 || !pipesBuilder().nextOrder(order)) return false;
    } else {
        // Without a target the check is made for column 0 of the row after the last one.
        const int r = at.isValid() ? at.row() : table_.rowCount();
        const int c = at.isValid() ? at.column() : 0;
        if (!canInsertAt(r, c, pipeTypeId(first) == PT_OUTPUT ? prepareOutput(first, r, true) : first)) return false;
    }
    int skipped = 0;
    QModelIndex landed;
    beginEdit(at);
    QModelIndex next = at;
    // Counted once and then lowered by one for each mapping pushed. With 3 free nodes and 5
    // mappings, three are set and two are skipped and reported.
    uint16_t freeNodes = mappings_.freeCount();
    for (size_t i = 0; i < records.size(); ++i) {
        const QModelIndex added = addNewPipe(i == 0 ? first : records[i], next, true);
        // A pipe that does not fit ends the drop: the next ones would land elsewhere.
        if (!added.isValid()) break;
        if (i == 0) landed = added;
        // The next record aims just right of where this one really landed, not of where it was
        // asked to go.
        next = cell(added.row(), added.column() + 1);
        // Mappings are keyed by the record's position in the drag, so i must keep counting records
        // and not columns.
        auto it = mappings.find(int(i));
        if (it == mappings.end()) continue;
        for (const auto& m : it->second) {
            if (freeNodes == 0) {
                ++skipped;
                continue;
            }
            // Pushed while the edit is open, so one undo takes back the pipes together with their
            // mappings.
            undoStack_->push(new MapCommand(this, added, m.first, m.second, 0));
            --freeNodes;
        }
    }
    // Also reached when the loop breaks early, so beginEdit is matched. The warning waits until
    // the edit is closed.
    endEdit(at);
    if (skipped > 0 && prompt_)
        prompt_->showWarning(tr("Warning!"), tr("Out of mappings memory! %1 mapping%2 couldn't be set.")
                                                 .arg(skipped)
                                                 .arg(skipped >= 2 ? QStringLiteral("s") : QString()));
    if (!landed.isValid()) return false;
    // Reports the first pipe only, as adapted for its place, with the id it has in this document.
    emit pipeTouched(landed, first, pipeIdAt(landed));
    return true;
}
