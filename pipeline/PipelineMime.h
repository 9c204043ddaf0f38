#pragma once
// The clipboard and drag formats of a document, whose names are
// PipelineModel's *_MIME constants. All QDataStream, big-endian:
//   pipes: qint32 column and row of the first dragged cell, then per pipe a
//     record (qint8 type byte, bytes 0-3, 4-7, 8-9 as little-endian qint32,
//     qint32, qint16); column 0 alone stands for the whole pipeline;
//   mappings: the pipes' mappings by their place in the drag, as a
//     QMap<qint32, QVector<QPair<qint8, qint64>>> (number, 8 node bytes);
//   comment: qint32 row, QString text;
//   owner: qint64 token of the document the data came from.
// Readers trust no count or length they read.

#include <QString>
#include <QtGlobal>

#include <vector>

#include "engine/Pipe.h"
#include "pipeline/PipelineModel.h"

class IOnlinePresetPayload;
class QMimeData;

namespace pipelinemime {

// Data of the cells; null when a cell is empty or moves are not allowed.
QMimeData* write(const PipelineModel& document, const QModelIndexList& cells);
// The dragged records, empty when the data is missing or damaged. Data from
// elsewhere (foreign) has no source cell: row and column -1.
std::vector<engine::pipe_t> readPipes(const PipelineModel& document, const QMimeData* mime, bool* foreign,
                                      PipelineModel::MimeMappings* mappings, int& row, int& column);
bool readComment(const QMimeData* mime, QString& text, int& row);
// What the grid shows while a drag moves over it; kind is a PipelineModel::DragKind.
bool describe(const PipelineModel& document, const QMimeData* mime, int& row, int& column, int& kind,
              engine::pipe_t& first);
// The token that marks data as the document's (PipelineModel::ownerToken).
qint64 ownerToken(const PipelineModel& document);
bool isForeign(const PipelineModel& document, const QMimeData* mime);
// A shared patch from the patch browser, whole or still on its way.
const IOnlinePresetPayload* onlinePayload(const QMimeData* mime);
bool isOnlinePreset(const QMimeData* mime);

}  // namespace pipelinemime
