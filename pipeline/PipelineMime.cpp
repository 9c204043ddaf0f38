/*
 * Packs the selected cells of a document into clipboard or drag data and reads such data back.
 * write() stores the records, their mappings by place in the drag and the document's owner token;
 * readPipes() and readComment() turn them into records or text again, and describe() reads just
 * enough to show a drag in progress. The token settles whether a source cell in the data means
 * anything to the reading document: with another document's token the cell becomes -1, -1. Damaged
 * records give an empty or false result instead of a partial one.
 */
#include "pipeline/PipelineMime.h"

#include <QByteArray>
#include <QDataStream>
#include <QMimeData>

#include "engine/PipeFields.h"
#include "pipeline/IOnlinePresetPayload.h"
#include "pipeline/PipelineFile.h"
#include "pipeline/PipelineModel.h"

using namespace engine;

const char* const PipelineModel::PIPES_MIME = "application/x-midipipes";
const char* const PipelineModel::MAPPINGS_MIME = "application/x-midimappings";
const char* const PipelineModel::COMMENT_MIME = "application/x-comment";
const char* const PipelineModel::OWNER_MIME = "application/x-owner";

namespace {

// A record in drag data: type byte, then bytes 0-3, 4-7, 8-9.
constexpr int RECORD_BYTES = 1 + 4 + 4 + 2;
// Column and row of the first cell, ahead of the records. Three pipes take 8 + 3 * 11 = 41 bytes.
constexpr int CELL_BYTES = 4 + 4;
// A mapping in drag data: number and the 8 node bytes.
constexpr int MAPPING_BYTES = 1 + 8;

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
    // On a false result out may hold the entries read up to that point, so callers go by the
    // result alone.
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
        // The product is taken in 64 bits, so a huge count cannot wrap round to a small one. A
        // count of 3 needs 27 bytes; checking ahead of the loop keeps the list from growing on a
        // false count.
        if (qint64(count) * MAPPING_BYTES > left) return false;
        // A pipe without mappings has no entry.
        if (count == 0) continue;
        auto& list = out[key];
        for (quint32 i = 0; i < count; ++i) {
            qint8 number = 0;
            qint64 value = 0;
            in >> number >> value;
            const ParamMapping m = ParamMapping::fromValue64(quint64(value));
            // The number is signed, so values of 128 and up in the byte come out negative and are
            // refused here.
            if (in.status() != QDataStream::Ok || number < 0 || m.param() > MAX_PARAM_INDEX) return false;
            list.emplace_back(uint8_t(number), m);
        }
    }
    return in.atEnd();
}

}  // namespace

namespace pipelinemime {

// The cast finds a payload object made in this process; the format name in isOnlinePreset() also
// covers data that arrives without one.
const IOnlinePresetPayload* onlinePayload(const QMimeData* mime) {
    return dynamic_cast<const IOnlinePresetPayload*>(mime);
}

// Needs a non-null mime; describe() tests for null before it calls.
bool isOnlinePreset(const QMimeData* mime) {
    return onlinePayload(mime) != nullptr || mime->hasFormat(IOnlinePresetPayload::PRESET_MIME);
}

qint64 ownerToken(const PipelineModel& document) { return document.ownerToken(); }

bool isForeign(const PipelineModel& document, const QMimeData* mime) {
    // Without a token the origin is unknown, which counts as foreign, as does a token that cannot
    // be read.
    if (!mime->hasFormat(PipelineModel::OWNER_MIME)) return true;
    QDataStream in(mime->data(PipelineModel::OWNER_MIME));
    qint64 token = 0;
    in >> token;
    return in.status() != QDataStream::Ok || token != ownerToken(document);
}

QMimeData* write(const PipelineModel& document, const QModelIndexList& indexes) {
    if (indexes.isEmpty() || !document.isAllowed(PolicyMove, true, QModelIndex())) return nullptr;
    const MidiPipelineTableModel& table = document.table();
    const QModelIndex& head = indexes.first();
    if (!head.isValid()) return nullptr;
    // The first cell decides the kind: for a comment row only that one comment is packed.
    const int kind = table.rowKind(head.row());

    QByteArray owner;
    QDataStream(&owner, QIODevice::WriteOnly) << ownerToken(document);

    if (kind == MidiPipelineTableModel::COMMENT_ROW) {
        QByteArray bytes;
        QDataStream(&bytes, QIODevice::WriteOnly) << qint32(head.row()) << table.commentText(head.row());
        auto* mime = new QMimeData;
        mime->setData(PipelineModel::COMMENT_MIME, bytes);
        mime->setData(PipelineModel::OWNER_MIME, owner);
        return mime;
    }

    // Column 0 alone stands for the whole pipeline.
    QModelIndexList cells = indexes;
    // A lone cell in column 0 grows into its row, up to the first empty cell: with 4 pipes in the
    // row, 4 records are written.
    if (indexes.size() == 1 && head.column() == 0 && kind == MidiPipelineTableModel::PIPE_ROW) {
        cells.clear();
        for (int c = 0; table.pipeIdAt(c, head.row()) != 0; ++c) cells.append(document.cell(head.row(), c));
    }
    QByteArray pipes;
    QDataStream out(&pipes, QIODevice::WriteOnly);
    PipelineModel::MimeMappings mappings;
    int place = 0;
    for (const QModelIndex& index : cells) {
        if (!index.isValid()) continue;
        const pipe_id_t id = document.pipeIdAt(index);
        // One empty cell refuses the whole selection. No QMimeData exists yet at this point, so
        // nothing is left behind.
        if (id == 0) return nullptr;
        if (place == 0) out << qint32(index.column()) << qint32(index.row());
        pipelinefile::writeRecord(out, *document.pipes().pipe(id));
        for (const auto& m : document.mappings().mappingsOf(id)) {
            ParamMapping node = m.mapping;
            // The link names the next node in this document's storage and means nothing to a
            // reader, so it goes out as 0.
            node.setNext(0);
            mappings[place].emplace_back(m.number, node);
        }
        ++place;
    }
    if (place == 0) return nullptr;
    auto* mime = new QMimeData;
    mime->setData(PipelineModel::PIPES_MIME, pipes);
    mime->setData(PipelineModel::MAPPINGS_MIME, writeMappings(mappings));
    mime->setData(PipelineModel::OWNER_MIME, owner);
    return mime;
}

std::vector<pipe_t> readPipes(const PipelineModel& document, const QMimeData* mime, bool* foreign,
                              PipelineModel::MimeMappings* mappings, int& row, int& column) {
    // The outputs are set first, so an early return leaves the data foreign and without a source
    // cell.
    row = -1;
    column = -1;
    if (foreign) *foreign = true;
    if (mappings) mappings->clear();
    if (!mime || !mime->hasFormat(PipelineModel::PIPES_MIME)) return {};
    const QByteArray bytes = mime->data(PipelineModel::PIPES_MIME);
    // Whole records only, and no more than a preset holds.
    const int body = bytes.size() - CELL_BYTES;
    // 30 bytes leave a body of 22, two records; 31 leave 23, which is no multiple of 11 and is
    // refused.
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
    // Missing mappings are fine, damaged ones refuse the pipes as well.
    if (mappings && mime->hasFormat(PipelineModel::MAPPINGS_MIME) &&
        !readMappings(mime->data(PipelineModel::MAPPINGS_MIME), records.size(), *mappings))
        return {};
    const bool isForeignData = isForeign(document, mime);
    if (foreign) *foreign = isForeignData;
    if (!isForeignData && c >= 0 && r >= 0) {
        row = r;
        column = c;
    }
    return records;
}

bool readComment(const QMimeData* mime, QString& text, int& row) {
    text.clear();
    row = -1;
    if (!mime || !mime->hasFormat(PipelineModel::COMMENT_MIME)) return false;
    QDataStream in(mime->data(PipelineModel::COMMENT_MIME));
    qint32 r = -1;
    QString t;
    in >> r >> t;
    if (in.status() != QDataStream::Ok) return false;
    // The outputs are filled only once both values have been read, so a failure leaves -1 and an
    // empty text.
    row = r;
    text = t;
    return true;
}

bool describe(const PipelineModel& document, const QMimeData* mime, int& row, int& column, int& kind, pipe_t& first) {
    row = -1;
    column = -1;
    kind = PipelineModel::DragNone;
    if (!mime) return false;
    if (isOnlinePreset(mime)) {
        kind = PipelineModel::DragOnlinePreset;
        return true;
    }
    if (mime->hasFormat(PipelineModel::PIPES_MIME)) {
        // The cell as written: the grid marks where a drag from this document came from.
        QDataStream in(mime->data(PipelineModel::PIPES_MIME));
        qint32 c = -1;
        qint32 r = -1;
        in >> c >> r;
        pipe_t record;
        // Only the first record is read, so a true result here does not promise that readPipes()
        // accepts the rest.
        if (in.status() == QDataStream::Ok && pipelinefile::readRecord(in, record) &&
            pipelinefile::isKnownType(record)) {
            kind = PipelineModel::DragPipes;
            first = record;
            row = r;
            column = c;
        }
    } else {
        QString text;
        int r = -1;
        if (readComment(mime, text, r)) {
            kind = PipelineModel::DragComment;
            row = r;
            column = 0;
        }
    }
    if (kind == PipelineModel::DragNone) return false;
    // Unlike in readPipes(), data with no token at all keeps its cell here.
    if (mime->hasFormat(PipelineModel::OWNER_MIME) && isForeign(document, mime)) {
        row = -1;
        column = -1;
    }
    return true;
}

}  // namespace pipelinemime
