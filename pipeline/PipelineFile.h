#pragma once
// The pipelines file and its pipes-and-mappings block, which the data file
// stores once per preset. A QDataStream in its default big-endian form:
//   quint32 magic "DRVV", quint16 version (276 written, 256-276 read),
//   QString description, 64 x QString port names (264 on),
//   QByteArray comments blob (276 on), the block.
// The block: qint32 pipeline count; per pipeline qint8 chain head, qint16
// pipe count and the pipes (source first); then (258 on) qint32 mapping count
// and per mapping the 1-based ordinal of its pipe, its number and its 8 bytes.
// Records of older versions are upgraded to the current layout as they are
// read; readers parse everything first and change nothing on a refusal.

#include <QtGlobal>

#include <cstdint>
#include <vector>

#include "engine/ParamMapping.h"
#include "engine/Pipe.h"

class MidiPipelineTableModel;
class PipelineModel;
class QDataStream;
class QString;

namespace pipelinefile {

constexpr quint32 MAGIC = 0x44525656;  // "DRVV"
constexpr quint16 CURRENT_VERSION = 276;
constexpr quint16 OLDEST_VERSION = 256;
// First versions of each layout change.
constexpr quint16 V_MAPPINGS = 258;      // the block's mapping half
constexpr quint16 V_RECORD_EXTRA = 260;  // type byte and bytes 8-9 stored
constexpr quint16 V_PORT_NAMES = 264;
constexpr quint16 V_COMMENTS = 276;
constexpr quint16 V_MAPPING_LAYOUT = 276;  // the current mapping byte layout
constexpr int NAME_COUNT = 64;

// Why a read was refused; OK = 0.
enum Error : int {
    OK = 0,
    TRUNCATED,  // the stream ended or failed inside a field
    BAD_MAGIC,
    BAD_VERSION,
    BAD_COMMENTS,       // the comments blob does not decode
    COMMENTS_TOO_LONG,  // the comments do not fit into the document's budget
    BAD_PIPELINE_COUNT,
    BAD_CHAIN_HEAD,
    BAD_PIPE_COUNT,
    TOO_MANY_PIPES,  // more pipes than fit beside the empty record 0
    BAD_RECORD,      // a type id that names no pipe type
    NOT_A_SOURCE,    // a pipeline that does not start with a source, or a source inside one
    PIPE_REFUSED,    // the editing layer would not place a pipe where the file puts it
    INVALID_IMAGE,   // the pipelines read do not validate
    BAD_MAPPING_COUNT,
    BAD_MAPPING,    // a number outside 0-127
    MAPPINGS_FULL,  // no free node for a mapping
    NO_ROOM,        // the document has no image to read into
};
const char* errorText(int error);

// The current record layout: qint8 type byte, then bytes 0-3, 4-7 and 8-9 as
// little-endian qint32, qint32 and qint16. Byte 11 (next) is never stored.
void writeRecord(QDataStream& out, const engine::pipe_t& record);
bool readRecord(QDataStream& in, engine::pipe_t& record);
// Type ids 1-37.
bool isKnownType(const engine::pipe_t& record);

// One stored pipe brought to the current layout: one or two records, and
// where the mappings of its old parameters go now.
struct UpgradedPipe {
    struct Remap {
        uint8_t storedParam;
        uint8_t record;  // index into records
        uint8_t param;
    };
    engine::pipe_t records[2] = {};
    int count = 0;
    Remap remaps[4] = {};
    int remapCount = 0;
};
UpgradedPipe upgradeRecord(const engine::pipe_t& stored, quint16 version);
// The mapping bytes of versions before 276 in the current layout.
engine::ParamMapping upgradeMapping(const engine::ParamMapping& stored, quint16 version);

// A block as read, upgraded and checked for counts, not yet applied.
struct Block {
    struct Pipeline {
        uint8_t head = 0;
        std::vector<UpgradedPipe> pipes;
    };
    struct Mapping {
        uint8_t ordinal = 0;
        uint8_t number = 0;
        engine::ParamMapping node;
    };
    std::vector<Pipeline> pipelines;
    std::vector<Mapping> mappings;
};
// recordCapacity: records of the image the block is for, record 0 included.
Error parsePipes(QDataStream& in, quint16 version, uint16_t recordCapacity, Block& out);
// mappingCapacity: nodes of the mapping table, node 0 included.
Error parseMappings(QDataStream& in, quint16 version, uint16_t mappingCapacity, Block& out);

// ---- The file of a document
bool save(const PipelineModel& document, QDataStream& out);
bool writeStream(QDataStream& out, const QString& description, const QString names[NAME_COUNT],
                 const MidiPipelineTableModel& table);
// The file without magic and version: the in-memory form of a preset.
bool writeBody(QDataStream& out, const QString& description, const QString names[NAME_COUNT],
               const MidiPipelineTableModel& table);
// All or nothing: on an error the document is exactly as it was. A load
// replaces rows, pipes, mappings, comments, description and port names and
// clears the undo history.
Error load(PipelineModel& document, QDataStream& in);
Error loadBody(PipelineModel& document, QDataStream& in, quint16 version);

}  // namespace pipelinefile
