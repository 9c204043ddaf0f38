// Pipes, whole pipelines and comments as clipboard and drag data, and drops
// of them and of shared patches.

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

#include "engine/PipeFields.h"
#include "pipeline/IDocumentPrompt.h"
#include "pipeline/IEditHistory.h"
#include "pipeline/IOnlinePresetPayload.h"
#include "pipeline/PipelineCommands.h"
#include "pipeline/PipelineFile.h"
#include "pipeline/PipelineModel.h"
#include "support/core/TextUtils.h"

using namespace engine;

const char* const PipelineModel::PIPES_MIME = "application/x-midipipes";
const char* const PipelineModel::MAPPINGS_MIME = "application/x-midimappings";
const char* const PipelineModel::COMMENT_MIME = "application/x-comment";
const char* const PipelineModel::OWNER_MIME = "application/x-owner";

namespace {

// A record in drag data: type byte, then bytes 0-3, 4-7, 8-9.
constexpr int RECORD_BYTES = 1 + 4 + 4 + 2;
constexpr int CELL_BYTES = 4 + 4;
// A mapping in drag data: number and the 8 node bytes.
constexpr int MAPPING_BYTES = 1 + 8;

const IOnlinePresetPayload* onlinePayload(const QMimeData* mime) {
    return dynamic_cast<const IOnlinePresetPayload*>(mime);
}

bool isOnlinePreset(const QMimeData* mime) {
    return onlinePayload(mime) != nullptr || mime->hasFormat(IOnlinePresetPayload::PRESET_MIME);
}

// The map of pipe place -> (number, mapping) as QDataStream writes a
// QMap<qint32, QVector<QPair<qint8, qint64>>>: keys in descending order.
QByteArray writeMappings(const PipelineModel::MimeMappings& mappings) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(mappings.size());
    for (auto it = mappings.rbegin(); it != mappings.rend(); ++it) {
        out << qint32(it->first) << quint32(it->second.size());
        for (const auto& m : it->second) out << qint8(m.first) << qint64(m.second.value64());
    }
    return bytes;
}

// Every count is checked against the bytes that are there; places must name
// a dragged pipe, numbers a bucket and parameters an index a pipe can have.
bool readMappings(const QByteArray& bytes, size_t pipes, PipelineModel::MimeMappings& out) {
    out.clear();
    QDataStream in(bytes);
    qint32 entries = 0;
    in >> entries;
    if (in.status() != QDataStream::Ok || entries < 0 || size_t(entries) > pipes) return false;
    for (qint32 e = 0; e < entries; ++e) {
        qint32 key = 0;
        quint32 count = 0;
        in >> key >> count;
        if (in.status() != QDataStream::Ok || key < 0 || size_t(key) >= pipes) return false;
        const qint64 left = in.device()->bytesAvailable();
        if (qint64(count) * MAPPING_BYTES > left) return false;
        // A pipe without mappings has no entry.
        if (count == 0) continue;
        auto& list = out[key];
        for (quint32 i = 0; i < count; ++i) {
            qint8 number = 0;
            qint64 value = 0;
            in >> number >> value;
            const ParamMapping m = ParamMapping::fromValue64(quint64(value));
            if (in.status() != QDataStream::Ok || number < 0 || m.param() > MAX_PARAM_INDEX) return false;
            list.emplace_back(uint8_t(number), m);
        }
    }
    return in.atEnd();
}

Qt::KeyboardModifiers currentModifiers() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return Qt::NoModifier;
    return QGuiApplication::queryKeyboardModifiers();
}

}  // namespace

qint64 PipelineModel::ownerToken() const {
    return qint64(reinterpret_cast<intptr_t>(this)) ^ qint64(QCoreApplication::applicationPid());
}

bool PipelineModel::isForeign(const QMimeData* mime) const {
    if (!mime->hasFormat(OWNER_MIME)) return true;
    QDataStream in(mime->data(OWNER_MIME));
    qint64 token = 0;
    in >> token;
    return in.status() != QDataStream::Ok || token != ownerToken();
}

QStringList PipelineModel::mimeTypes() const { return QStringList{PIPES_MIME, COMMENT_MIME}; }

QMimeData* PipelineModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty() || !isAllowed(PolicyMove, true, QModelIndex())) return nullptr;
    const QModelIndex& head = indexes.first();
    if (!head.isValid()) return nullptr;
    const int kind = table_.rowKind(head.row());

    QByteArray owner;
    QDataStream(&owner, QIODevice::WriteOnly) << ownerToken();

    if (kind == MidiPipelineTableModel::COMMENT_ROW) {
        QByteArray bytes;
        QDataStream(&bytes, QIODevice::WriteOnly) << qint32(head.row()) << table_.commentText(head.row());
        auto* mime = new QMimeData;
        mime->setData(COMMENT_MIME, bytes);
        mime->setData(OWNER_MIME, owner);
        return mime;
    }

    // Column 0 alone stands for the whole pipeline.
    QModelIndexList cells = indexes;
    if (indexes.size() == 1 && head.column() == 0 && kind == MidiPipelineTableModel::PIPE_ROW) {
        cells.clear();
        for (int c = 0; table_.pipeIdAt(c, head.row()) != 0; ++c) cells.append(cell(head.row(), c));
    }
    QByteArray pipes;
    QDataStream out(&pipes, QIODevice::WriteOnly);
    MimeMappings mappings;
    int place = 0;
    for (const QModelIndex& index : cells) {
        if (!index.isValid()) continue;
        const pipe_id_t id = pipeIdAt(index);
        if (id == 0) return nullptr;
        if (place == 0) out << qint32(index.column()) << qint32(index.row());
        pipelinefile::writeRecord(out, *pipes_.pipe(id));
        for (const auto& m : mappings_.mappingsOf(id)) {
            ParamMapping node = m.mapping;
            node.setNext(0);
            mappings[place].emplace_back(m.number, node);
        }
        ++place;
    }
    if (place == 0) return nullptr;
    auto* mime = new QMimeData;
    mime->setData(PIPES_MIME, pipes);
    mime->setData(MAPPINGS_MIME, writeMappings(mappings));
    mime->setData(OWNER_MIME, owner);
    return mime;
}

std::vector<pipe_t> PipelineModel::readMimePipes(const QMimeData* mime, bool* foreign, MimeMappings* mappings, int& row,
                                                 int& column) const {
    row = -1;
    column = -1;
    if (foreign) *foreign = true;
    if (mappings) mappings->clear();
    if (!mime || !mime->hasFormat(PIPES_MIME)) return {};
    const QByteArray bytes = mime->data(PIPES_MIME);
    // Whole records only, and no more than a preset holds.
    const int body = bytes.size() - CELL_BYTES;
    if (body < RECORD_BYTES || body % RECORD_BYTES != 0 || body / RECORD_BYTES > int(MAX_PIPES) - 1) return {};
    QDataStream in(bytes);
    qint32 c = -1;
    qint32 r = -1;
    in >> c >> r;
    std::vector<pipe_t> records;
    records.reserve(size_t(body / RECORD_BYTES));
    while (!in.atEnd()) {
        pipe_t record;
        if (!pipelinefile::readRecord(in, record) || !pipelinefile::isKnownType(record)) return {};
        records.push_back(record);
    }
    if (mappings && mime->hasFormat(MAPPINGS_MIME) &&
        !readMappings(mime->data(MAPPINGS_MIME), records.size(), *mappings))
        return {};
    const bool isForeignData = isForeign(mime);
    if (foreign) *foreign = isForeignData;
    if (!isForeignData && c >= 0 && r >= 0) {
        row = r;
        column = c;
    }
    return records;
}

bool PipelineModel::readMimeComment(const QMimeData* mime, QString& text, int& row) const {
    text.clear();
    row = -1;
    if (!mime || !mime->hasFormat(COMMENT_MIME)) return false;
    QDataStream in(mime->data(COMMENT_MIME));
    qint32 r = -1;
    QString t;
    in >> r >> t;
    if (in.status() != QDataStream::Ok) return false;
    row = r;
    text = t;
    return true;
}

bool PipelineModel::describeDrag(const QMimeData* mime, int& row, int& column, int& kind, pipe_t& first) const {
    row = -1;
    column = -1;
    kind = DragNone;
    if (!mime) return false;
    if (isOnlinePreset(mime)) {
        kind = DragOnlinePreset;
        return true;
    }
    if (mime->hasFormat(PIPES_MIME)) {
        // The cell as written: the grid marks where a drag from this document came from.
        QDataStream in(mime->data(PIPES_MIME));
        qint32 c = -1;
        qint32 r = -1;
        in >> c >> r;
        pipe_t record;
        if (in.status() == QDataStream::Ok && pipelinefile::readRecord(in, record) &&
            pipelinefile::isKnownType(record)) {
            kind = DragPipes;
            first = record;
            row = r;
            column = c;
        }
    } else {
        QString text;
        int r = -1;
        if (readMimeComment(mime, text, r)) {
            kind = DragComment;
            row = r;
            column = 0;
        }
    }
    if (kind == DragNone) return false;
    if (mime->hasFormat(OWNER_MIME) && isForeign(mime)) {
        row = -1;
        column = -1;
    }
    return true;
}

// ---- Drop checks

bool PipelineModel::canDropMimeData(const QMimeData* mime, Qt::DropAction action, int row, int column,
                                    const QModelIndex& parent) const {
    if (!mime) return false;
    if (action == Qt::CopyAction && !isAllowed(PolicyAdd, true, QModelIndex())) return false;
    if (!isAllowed(PolicyMove, true, QModelIndex())) return false;
    if (isOnlinePreset(mime)) return onlinePayload(mime) != nullptr;
    if (mime->hasFormat(COMMENT_MIME)) return canDropComment(mime, action);
    if (mime->hasFormat(PIPES_MIME)) return canDropPipes(mime, action, row, column, parent);
    return false;
}

bool PipelineModel::canDropComment(const QMimeData* mime, Qt::DropAction action) const {
    QString text;
    int sourceRow = -1;
    if (!readMimeComment(mime, text, sourceRow) || text.isEmpty()) return false;
    if (action == Qt::MoveAction && !isForeign(mime)) {
        // A row moving within this document costs nothing.
        return table_.rowKind(sourceRow) == MidiPipelineTableModel::COMMENT_ROW &&
               isAllowed(PolicyComments, true, cell(sourceRow, 0));
    }
    // Anything else is a new comment: its text, its separator and its key.
    return utf8Length(text) <= table_.commentRoomForNew() && isAllowed(PolicyComments, true, QModelIndex());
}

bool PipelineModel::canDropPipes(const QMimeData* mime, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent) const {
    bool foreign = true;
    int sourceRow = -1;
    int sourceColumn = -1;
    const std::vector<pipe_t> records = readMimePipes(mime, &foreign, nullptr, sourceRow, sourceColumn);
    if (records.empty()) return false;
    const int rows = table_.rowCount();
    const int R = row != -1 ? row : parent.row();
    const int C = column != -1 ? column : parent.column();
    const pipe_t& P = records.front();
    const bool move = action == Qt::MoveAction;
    const bool hasSource = sourceRow >= 0;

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
    if (table_.findTypeInRow(R, PT_OUTPUT, O))
        return !output && C > 0 && C <= O && !(moveWithin && sourceColumn == C - 1);
    const int count = table_.rowPipeCount(R);
    if (!output) {
        if (moveWithin) return C > 0 && C <= count && C != sourceColumn + 1;
        return C > 0;
    }
    return C >= count && table_.pickPort(R, outputGetPort(P)) != MidiPipelineTableModel::NO_PORT;
}

// ---- Drops

bool PipelineModel::dropMimeData(const QMimeData* mime, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent) {
    return dropMimeDataWith(mime, action, row, column, parent, currentModifiers());
}

bool PipelineModel::dropMimeDataWith(const QMimeData* mime, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent, Qt::KeyboardModifiers modifiers) {
    if (!mime) return false;
    if (isOnlinePreset(mime)) return dropOnlinePreset(mime, row, column, parent);
    if (mime->hasFormat(COMMENT_MIME)) return dropComment(mime, action, row, parent);
    if (mime->hasFormat(PIPES_MIME))
        return dropPipes(mime, action, row, column, parent, (modifiers & Qt::ShiftModifier) != 0);
    return false;
}

bool PipelineModel::dropOnlinePreset(const QMimeData* mime, int row, int column, const QModelIndex& parent) {
    const IOnlinePresetPayload* online = onlinePayload(mime);
    if (!online) return false;
    const int result = online->result();
    if (result < 0) {
        if (prompt_) prompt_->showError(tr("Error"), tr("Downloading the preset failed with error %1!").arg(result));
        return false;
    }
    const loomhall::PatchExtended patch = online->patch();
    const loomhall::File file = patch.files.empty() ? loomhall::File() : patch.files.front();
    if (row == -1 && column == -1 && parent.isValid()) {
        row = parent.row();
        column = parent.column();
    }
    emit loomhallPresetDropped(cell(row, column), patch, online->image(), online->thumbnail(),
                               loomhall::result_t(result), file, online->preset());
    return true;
}

bool PipelineModel::dropComment(const QMimeData* mime, Qt::DropAction action, int row, const QModelIndex& parent) {
    QString text;
    int sourceRow = -1;
    if (!readMimeComment(mime, text, sourceRow) || text.isEmpty()) return false;
    const QModelIndex target = cell(parent.isValid() ? parent.row() : row, 0);
    if (action == Qt::MoveAction && !isForeign(mime)) {
        if (table_.rowKind(sourceRow) != MidiPipelineTableModel::COMMENT_ROW) return false;
        return movePipe(cell(sourceRow, 0), target);
    }
    // The source of a move removes its comment only when this one was added.
    return addComment(target, text);
}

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
    if (!isSourcePipe(first) && !parent.isValid()) return false;

    QModelIndex target;
    if (parent.isValid()) {
        const int r = parent.row();
        target = cell(r, std::min<int>(parent.column(), table_.rowPipeCount(r)));
    } else if (row >= 0) {
        target = cell(row, std::max(column, 0));
    }

    const QModelIndex source = cell(sourceRow, sourceColumn);
    if (action == Qt::MoveAction && !foreign && source.isValid()) {
        const pipe_id_t movedId = pipeIdAt(source);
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
    if (isSourcePipe(first)) {
        uint8_t order = 0;
        if (pipesBuilder().freeCount() == 0 || !pipesBuilder().nextOrder(order)) return false;
    } else {
        const int r = at.isValid() ? at.row() : table_.rowCount();
        const int c = at.isValid() ? at.column() : 0;
        if (!canInsertAt(r, c, pipeTypeId(first) == PT_OUTPUT ? prepareOutput(first, r, true) : first)) return false;
    }
    int skipped = 0;
    QModelIndex landed;
    beginEdit(at);
    QModelIndex next = at;
    uint16_t freeNodes = mappings_.freeCount();
    for (size_t i = 0; i < records.size(); ++i) {
        const QModelIndex added = addNewPipe(i == 0 ? first : records[i], next, true);
        // A pipe that does not fit ends the drop: the next ones would land elsewhere.
        if (!added.isValid()) break;
        if (i == 0) landed = added;
        next = cell(added.row(), added.column() + 1);
        auto it = mappings.find(int(i));
        if (it == mappings.end()) continue;
        for (const auto& m : it->second) {
            if (freeNodes == 0) {
                ++skipped;
                continue;
            }
            undoStack_->push(new MapCommand(this, added, m.first, m.second, 0));
            --freeNodes;
        }
    }
    endEdit(at);
    if (skipped > 0 && prompt_)
        prompt_->showWarning(tr("Warning!"), tr("Out of mappings memory! %1 mapping%2 couldn't be set.")
                                                 .arg(skipped)
                                                 .arg(skipped >= 2 ? QStringLiteral("s") : QString()));
    if (!landed.isValid()) return false;
    emit pipeTouched(landed, first, pipeIdAt(landed));
    return true;
}
