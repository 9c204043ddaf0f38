/*
 * Puts input bytes on the clipboard in one of the model's formats and lets a filled document read
 * and drop them. Where a check writes accepted data back, it must come out the same. Each check
 * then records the document and the undo count, drops, and leaves the verdict to dropped(): a
 * refusal must leave no trace, and a success must leave an image that validates. The record has to
 * be taken right before the drop, or other changes would be blamed on it.
 */
#include <QByteArray>
#include <QDataStream>
#include <QMap>
#include <QMimeData>
#include <QPair>
#include <QVector>

#include "device/CommentsBlob.h"
#include "engine/MidiPipeline.h"
#include "fuzz/checks/pipeline/PipelineChecks.h"
#include "pipeline/PipelineFile.h"
#include "support/core/TextUtils.h"

namespace fuzzcheck {

using namespace engine;

namespace {

// The constructor copies the bytes, so the result may outlive v, which is a temporary in some
// calls.
QByteArray raw(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// A drop that changed the document leaves a sound image; one that did not
// change it leaves no trace.
Result dropped(FuzzDocument& doc, const std::string& before, int steps, bool result) {
    // describeDocument also holds the model's version, so a refused drop may not even change that
    // number.
    if (!result) {
        FUZZ_EXPECT(describeDocument(*doc.model) == before, "a refused drop changed the document");
        FUZZ_EXPECT(doc.stack.count() == steps, "a refused drop left an undo step");
    }
    FUZZ_EXPECT(doc.model->table().validate() == MidiPipeline::OK, "a drop left an image that does not validate");
    return {};
}

// Writes the column before the row, both as qint32, then the records with no count in front. The
// order matters, because checkClipboardPipes compares these bytes with the payload itself.
QByteArray pipesPayload(const std::vector<pipe_t>& records, qint32 column, qint32 row) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << column << row;
    for (const pipe_t& r : records) pipelinefile::writeRecord(out, r);
    return bytes;
}

}  // namespace

Result checkClipboardPipes(const uint8_t* data, size_t size) {
    const QByteArray payload = QByteArray(reinterpret_cast<const char*>(data), int(size));
    // A fresh document for each target keeps one drop from affecting the next.
    for (int target = 0; target < 3; ++target) {
        FuzzDocument doc;
        doc.fill();
        QMimeData mime;
        mime.setData(PipelineModel::PIPES_MIME, payload);
        // Row and column start at 0, so finding -1 afterwards proves that readMimePipes set them.
        int row = 0;
        int column = 0;
        bool foreign = false;
        const std::vector<pipe_t> records = doc.model->readMimePipes(&mime, &foreign, nullptr, row, column);
        // No owner was put on the clipboard, so the source cell must be reported as unknown
        // whatever column and row the payload names.
        FUZZ_EXPECT(foreign && row == -1 && column == -1, "data without an owner is not foreign");
        if (!records.empty()) {
            // The column and row are read from the payload again, since the call above returned -1
            // for both.
            QDataStream in(payload);
            qint32 c = 0;
            qint32 r = 0;
            in >> c >> r;
            // The whole payload is compared, so an accepted one can have neither leftover bytes
            // nor a field that reading altered.
            FUZZ_EXPECT(pipesPayload(records, c, r) == payload, "accepted records do not write back to their bytes");
            for (const pipe_t& p : records) FUZZ_EXPECT(pipelinefile::isKnownType(p), "a record of no known type");
        }
        const std::string before = describeDocument(*doc.model);
        const int steps = doc.stack.count();
        // On a pipe cell, past a row's end, and on the spare row.
        const QModelIndex parent = target == 0   ? doc.model->cell(1, 1)
                                   : target == 1 ? doc.model->cell(2, 5)
                                                 : doc.model->cell(doc.model->table().rowCount(), 0);
        const Qt::DropAction action = target == 1 ? Qt::MoveAction : Qt::CopyAction;
        const bool can = doc.model->canDropMimeData(&mime, action, -1, -1, parent);
        // This holds in one direction only: sound records may still be refused at this cell, but
        // unreadable ones must never be accepted.
        FUZZ_EXPECT(!can || !records.empty(), "damaged data may be dropped");
        const bool result = doc.model->dropMimeData(&mime, action, -1, -1, parent);
        FUZZ_EXPECT(!result || !records.empty(), "damaged data was dropped");
        FUZZ_TRY(dropped(doc, before, steps, result));
    }
    return {};
}

Result checkClipboardMappings(const uint8_t* data, size_t size) {
    Input input(data, size);
    // Between 1 and 8 pipes: a byte of 13 gives 13 % 8 + 1 = 6. These pipes are well formed, so
    // the input bytes go to the mappings alone.
    const int pipes = input.u8() % 8 + 1;
    const QByteArray payload = raw(input.rest());
    std::vector<pipe_t> records;
    for (int i = 0; i < pipes; ++i) {
        pipe_t p{};
        p.type = PT_TRANSPOSE;
        p.bytes[0] = uint8_t(i);
        records.push_back(p);
    }
    // Only 8 mapping nodes, and fill() already adds a mapping, so a drop that brings many mappings
    // runs into the limit.
    FuzzDocument doc(256, 8);
    doc.fill();
    QMimeData mime;
    mime.setData(PipelineModel::PIPES_MIME, pipesPayload(records, -1, -1));
    mime.setData(PipelineModel::MAPPINGS_MIME, payload);
    PipelineModel::MimeMappings mappings;
    int row = 0;
    int column = 0;
    // An empty result means that the clipboard was refused as a whole, pipes included.
    const bool accepted = !doc.model->readMimePipes(&mime, nullptr, &mappings, row, column).empty();
    size_t total = 0;
    if (accepted) {
        // This is the stored form: the position of a dragged pipe, then its pairs of mapping
        // number and 64-bit value. Writing it out and reading it again must give equal mappings in
        // the same order.
        QMap<qint32, QVector<QPair<qint8, qint64>>> map;
        for (const auto& kv : mappings) {
            // Keys count the dragged pipes from 0, so with 6 pipes the valid keys are 0 to 5.
            FUZZ_EXPECT(kv.first >= 0 && kv.first < pipes, "a mapping of no dragged pipe");
            for (const auto& m : kv.second) {
                FUZZ_EXPECT(m.first < MAPPING_BUCKETS && m.second.param() <= MAX_PARAM_INDEX, "an impossible mapping");
                map[kv.first].append(qMakePair(qint8(m.first), qint64(m.second.value64())));
                ++total;
            }
        }
        QByteArray written;
        QDataStream out(&written, QIODevice::WriteOnly);
        out << map;
        QMimeData again;
        again.setData(PipelineModel::PIPES_MIME, pipesPayload(records, -1, -1));
        again.setData(PipelineModel::MAPPINGS_MIME, written);
        PipelineModel::MimeMappings reread;
        FUZZ_EXPECT(!doc.model->readMimePipes(&again, nullptr, &reread, row, column).empty(),
                    "written mappings do not read again");
        FUZZ_EXPECT(reread.size() == mappings.size(), "mappings changed through writing");
        for (const auto& kv : mappings) {
            const auto& other = reread[kv.first];
            // The sizes must match before the loop, which uses one index for both lists.
            FUZZ_EXPECT(other.size() == kv.second.size(), "mappings changed through writing");
            for (size_t i = 0; i < other.size(); ++i)
                FUZZ_EXPECT(
                    other[i].first == kv.second[i].first && other[i].second.value64() == kv.second[i].second.value64(),
                    "mappings changed through writing");
        }
    }
    const std::string before = describeDocument(*doc.model);
    const int steps = doc.stack.count();
    const uint16_t countBefore = doc.model->mappings().count();
    const bool result =
        doc.model->dropMimeDataWith(&mime, Qt::CopyAction, -1, -1, doc.model->cell(1, 1), Qt::ShiftModifier);
    FUZZ_EXPECT(!result || accepted, "damaged mappings were dropped");
    FUZZ_EXPECT(doc.model->mappings().count() <= doc.model->mappings().maxCount(), "more mappings than nodes");
    // total is still 0 when the mappings were refused, so in that case the count may not grow at
    // all.
    FUZZ_EXPECT(doc.model->mappings().count() <= countBefore + total, "more mappings than were dragged");
    return dropped(doc, before, steps, result);
}

Result checkClipboardComment(const uint8_t* data, size_t size) {
    const QByteArray payload = QByteArray(reinterpret_cast<const char*>(data), int(size));
    FuzzDocument doc;
    doc.fill();
    QMimeData mime;
    mime.setData(PipelineModel::COMMENT_MIME, payload);
    QString text;
    int row = 0;
    const bool accepted = doc.model->readMimeComment(&mime, text, row);
    if (accepted) {
        QByteArray written;
        QDataStream out(&written, QIODevice::WriteOnly);
        // The row goes first and then the text, the order in which the payload is read.
        out << qint32(row) << text;
        QMimeData again;
        again.setData(PipelineModel::COMMENT_MIME, written);
        QString text2;
        int row2 = 0;
        FUZZ_EXPECT(doc.model->readMimeComment(&again, text2, row2) && text2 == text && row2 == row,
                    "a comment changed through writing");
    }
    const std::string before = describeDocument(*doc.model);
    const int steps = doc.stack.count();
    const int count = doc.model->commentCount();
    // The length is counted in UTF-8 bytes, not characters: one "é" takes 2. An empty text can be
    // read but never fits. The room is asked for before the drop, which would use some of it up.
    const bool fits = accepted && !text.isEmpty() && utf8Length(text) <= doc.model->table().commentRoomForNew();
    const QModelIndex spare = doc.model->cell(doc.model->table().rowCount(), 0);
    // Unlike the pipes check, this holds both ways: a comment that fits must be accepted too.
    FUZZ_EXPECT(doc.model->canDropMimeData(&mime, Qt::CopyAction, -1, -1, spare) == fits,
                "the drop check disagrees with the comment's cost");
    const bool result = doc.model->dropMimeData(&mime, Qt::CopyAction, -1, -1, spare);
    FUZZ_EXPECT(result == fits, "a comment was dropped that does not fit, or one that fits was not");
    if (result) FUZZ_EXPECT(doc.model->commentCount() == count + 1, "a dropped comment is missing");
    // Tested whether or not the drop succeeded, against the small budget that FuzzDocument sets.
    FUZZ_EXPECT(commentsSize(doc.model->comments()) <= uint32_t(doc.model->commentBudget()),
                "the comments went past their budget");
    return dropped(doc, before, steps, result);
}

Result checkClipboardOwner(const uint8_t* data, size_t size) {
    Input input(data, size);
    // The first byte is the owner's length, so an owner takes at most 255 bytes; a flag for the
    // action follows, and the rest is pipe data.
    const QByteArray owner = raw(input.bytes(input.u8()));
    const Qt::DropAction action = input.flag() ? Qt::MoveAction : Qt::CopyAction;
    const QByteArray pipes = raw(input.rest());
    FuzzDocument doc;
    doc.fill();
    QByteArray mine;
    QDataStream(&mine, QIODevice::WriteOnly) << doc.model->ownerToken();
    // Input that happens to equal this document's token would be its own drag, to which the rules
    // below do not apply.
    if (owner == mine) return {};
    QMimeData mime;
    mime.setData(PipelineModel::OWNER_MIME, owner);
    mime.setData(PipelineModel::PIPES_MIME, pipes);
    int row = 0;
    int column = 0;
    bool foreign = false;
    // The records returned are ignored: they may be damaged, and the source must count as foreign
    // either way.
    doc.model->readMimePipes(&mime, &foreign, nullptr, row, column);
    FUZZ_EXPECT(foreign && row == -1 && column == -1, "another owner's data counts as this document's");
    int kind = 0;
    pipe_t first{};
    if (doc.model->describeDrag(&mime, row, column, kind, first))
        FUZZ_EXPECT(row == -1 && column == -1, "another owner's drag shows a source cell");
    const std::string before = describeDocument(*doc.model);
    const int steps = doc.stack.count();
    const uint16_t used = doc.model->pipeCount();
    const bool result = doc.model->dropMimeData(&mime, action, -1, -1, doc.model->cell(1, 1));
    // The action may ask for a move, but the source cells are not in this document, so a
    // successful drop has to add pipes.
    FUZZ_EXPECT(!result || doc.model->pipeCount() > used, "another owner's data was moved, not copied");
    return dropped(doc, before, steps, result);
}

}  // namespace fuzzcheck
