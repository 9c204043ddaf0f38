/*
 * Reads and writes pipelines with their mappings, comments and port names as a versioned binary
 * stream, and brings older records to the current layout while reading. Each half of a block,
 * pipes and then mappings, is decoded and checked by a template that hands its results to a sink.
 * One pair of sinks collects a Block, which is tried on a scratch table before the real one
 * changes; the other pair places records straight into the table's image. Stored mappings name
 * pipes by their position in the stream, so the pipes half must run first and fill the ordinal map
 * and parameter remap that the mappings half looks up.
 */
#include "pipeline/PipelineFile.h"

#include <QByteArray>
#include <QDataStream>

#include <iterator>

#include "device/CommentsBlob.h"
#include "device/ISync.h"
#include "engine/DefaultPipes.h"
#include "engine/MidiMappings.h"
#include "engine/MidiPipes.h"
#include "engine/PipeFields.h"
#include "pipeline/MidiPipelineTableModel.h"
#include "pipeline/PipelineModel.h"

using namespace engine;

namespace pipelinefile {

// Takes an int because the table's methods return their error as one; a value outside the enum
// still gets a text, so the result is never null.
const char* errorText(int error) {
    switch (error) {
    case OK:
        return "no error";
    case TRUNCATED:
        return "the file ends too early or cannot be read";
    case BAD_MAGIC:
        return "not a pipelines file";
    case BAD_VERSION:
        return "a format version this program does not read";
    case BAD_COMMENTS:
        return "damaged comments";
    case COMMENTS_TOO_LONG:
        return "the comments do not fit";
    case BAD_PIPELINE_COUNT:
        return "a wrong number of pipelines";
    case BAD_CHAIN_HEAD:
        return "a pipeline on an unknown port";
    case BAD_PIPE_COUNT:
        return "a pipeline with a wrong number of pipes";
    case TOO_MANY_PIPES:
        return "more pipes than a preset holds";
    case BAD_RECORD:
        return "an unknown pipe type";
    case NOT_A_SOURCE:
        return "a pipeline that does not start with its source";
    case PIPE_REFUSED:
        return "a pipe in a place where it cannot stand";
    case INVALID_IMAGE:
        return "pipelines that do not form a valid preset";
    case BAD_MAPPING_COUNT:
        return "more mappings than a preset holds";
    case BAD_MAPPING:
        return "a damaged mapping";
    case MAPPINGS_FULL:
        return "more mappings than a preset holds";
    case NO_ROOM:
        return "no room to read into";
    default:
        return "unknown error";
    }
}

namespace {

// The sign is only the stream field's type: the bits pass unchanged, so 0xFFFFFFFF travels as -1
// and setLe32 restores it.
qint32 le32(const pipe_t& p, size_t at) { return qint32(pipeDword(p, at)); }

void setLe32(pipe_t& p, size_t at, qint32 v) { pipeSetDword(p, at, quint32(v)); }

// Transform kinds of the oldest layouts (v 261 and earlier).
int tableA(int v) {
    switch (v) {
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 6;
    case 5:
        return 8;
    case 6:
        return 9;
    case 7:
        return 10;
    // Stored values 0, 1 and above 7 end up as kind 0.
    default:
        return 0;
    }
}

// Transform kinds of versions 262-263.
int tableB(int v) {
    switch (v) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 5;
    case 5:
        return 6;
    case 6:
        return 8;
    case 7:
        return 9;
    case 8:
        return 10;
    default:
        return 0;
    }
}

// Argument sources of versions 262-272.
int tableC(int v) {
    switch (v) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 4;
    default:
        return 0;
    }
}

// Synchronised LFO rates before 275 counted half as fine.
bool upgradeLfoRate(uint16_t& rate) {
    static const uint16_t table[][2] = {
        {2, 4},     {3, 6},     {4, 8},     {6, 12},    {8, 16},     {9, 18},      {12, 24},  {16, 32},
        {18, 36},   {24, 48},   {32, 64},   {36, 72},   {48, 96},    {64, 144},    {72, 144}, {96, 192},
        {144, 288}, {192, 384}, {288, 576}, {384, 768}, {768, 1536}, {1536, 3072},
    };
    for (const auto& entry : table) {
        if (entry[0] == rate) {
            rate = entry[1];
            return true;
        }
    }
    return false;
}

// A rebuilt transform starts from a fresh record, so the stored flag bits have to be put back on
// its type byte or they would be lost in the upgrade.
pipe_t newTransform(uint8_t flags) {
    pipe_t t = makeTransformPipe();
    t.type = uint8_t(t.type | flags);
    return t;
}

}  // namespace

void writeRecord(QDataStream& out, const pipe_t& record) {
    // The cast to qint8 keeps the bits: a type byte of 0x85 goes out as a negative number and
    // readRecord turns it back through quint8.
    out << qint8(record.type) << le32(record, 0) << le32(record, 4) << qint16(pipeWord(record, 8));
}

bool readRecord(QDataStream& in, pipe_t& record) {
    qint8 type = 0;
    qint32 low = 0;
    qint32 high = 0;
    qint16 extra = 0;
    in >> type >> low >> high >> extra;
    // Tested before the record is touched, so a failed read leaves the caller's record as it was.
    if (in.status() != QDataStream::Ok) return false;
    record = pipe_t{};
    setLe32(record, 0, low);
    setLe32(record, 4, high);
    pipeSetWord(record, 8, quint16(extra));
    record.type = quint8(type);
    record.next = 0;
    return true;
}

bool isKnownType(const pipe_t& record) {
    const uint8_t id = pipeTypeId(record);
    return id != PT_NULL && id < PIPE_TYPE_COUNT;
}

// Runs the steps that the stored version predates, for one type in rising order, so an old record
// can pass through several. A step either edits r in place or emits finished records itself; r is
// emitted at the end only if no step has done so.
UpgradedPipe upgradeRecord(const pipe_t& stored, quint16 v) {
    UpgradedPipe out;
    auto emitRecord = [&out](const pipe_t& p) {
        // The array holds two records and a third would be dropped without notice, so a step that
        // splits a pipe further needs a larger array first.
        if (out.count < 2) out.records[out.count++] = p;
    };
    pipe_t r = stored;
    r.next = 0;
    const uint8_t type = pipeTypeId(stored);
    // Needed for records built anew below; a record edited in place still carries these bits in
    // its type byte.
    const uint8_t flags = uint8_t(stored.type & (PIPE_BYPASS_BIT | PIPE_INVALID_BIT));
    // Points at the stored bytes, not at r, so the old layout stays readable while the new record
    // is filled.
    const uint8_t* b = stored.bytes;

    if (type == PT_FILTER_TYPE) {
        // Moves bits 16-31 down to 15-30, keeps bits 0-7 and drops 8-15. A mask of 0x00010001
        // becomes 0x8001, the form the next step expects, so this one has to run first.
        if (v <= 258) {
            const uint32_t m = filterTypeGetMask(r);
            filterTypeSetMask(r, ((m >> 1) & 0x7FFF8000u) | (m & 0xFFu));
        }
        if (v <= 259) {
            // The channel bits became a filter of their own.
            uint32_t d = filterTypeGetMask(r);
            // From 0x8001 this takes channel mask 1; the type bits left in d are then 0x0001 and
            // the pipe becomes two records, channel filter first.
            const uint32_t channels = (d >> 15) & 0xFFFFu;
            if (channels != 0) {
                pipe_t c = makeFilterChannelPipe(uint16_t(channels));
                c.type = uint8_t(c.type | flags);
                emitRecord(c);
                d &= ~(0xFFFFu << 15);
            }
            // With only channel bits set, the channel filter alone replaces the pipe. With no bits
            // at all nothing is emitted here and the last step passes r on.
            if (d != 0) {
                // Old bit 6 widens to bits 7-11 and old bit 7 to bits 12-17, so 0x41 becomes
                // 0xF81. The tests read d and not mask, because the first one sets bit 7 in mask
                // and would trigger the second.
                uint32_t mask = d & ~0xC0u;
                if (d & 0x40u) mask |= 0xF80u;
                if (d & 0x80u) mask |= 0x3F000u;
                filterTypeSetMask(r, mask);
                emitRecord(r);
            }
        }
    }

    if (type == PT_BPM) {
        if (v <= 260) {
            // Both stored bytes first: the port mask setter writes over byte 7.
            const uint8_t ports = r.bytes[6];
            const bool started = r.bytes[7] != 0;
            bpmSetPortMask(r, ports);
            bpmSetStarted(r, started);
        }
        // Records of version 260 and earlier come here too, after the step above has rewritten
        // their ports.
        if (v <= 273) {
            bpmSetMeasureLength(r, 4);
            bpmSetBeatDuration(r, 2);
        }
    }

    if (type == PT_TRANSFORM) {
        if (v <= 261) {
            pipe_t t = newTransform(flags);
            transformSetWhat(t, tableA(b[0]));
            transformSetInto(t, tableA(b[1]));
            transformSetMode(t, b[2] ? 2 : 0);
            transformSetArg1(t, uint8_t(b[3] & 0x7F));
            transformSetArg2(t, 0);
            // Stored kinds 1 and 2 take the two arguments in exchanged order. Values above 7 keep
            // the sources that the new record came with.
            if (b[0] <= 7) {
                const bool swapped = b[0] == 1 || b[0] == 2;
                transformSetArg1Source(t, swapped ? 4 : 3);
                transformSetArg2Source(t, swapped ? 3 : 4);
            }
            // Has to follow the block above, since it replaces the sources just set there.
            if (b[1] == 2) {
                transformSetArg1Source(t, 0);
                transformSetArg2Source(t, 3);
            }
            transformSetPrioritizeRealTime(t, true);
            transformSetChannel(t, 0);
            transformSetChannelArgument(t, 0);
            transformSetChannelSource(t, 5);
            transformSetAnyChannel(t, true);
            transformSetFirstRange(t, 0, 127);
            transformSetSecondRange(t, 0, 127);
            // Emitted here and not through r, which still holds the old bytes; the non-zero count
            // keeps r from being emitted as well.
            emitRecord(t);
            // Each entry is stored parameter, record index, new parameter: a mapping on old
            // parameter 3 moves to parameter 6 of the same record.
            const UpgradedPipe::Remap remaps[] = {{1, 0, 2}, {2, 0, 3}, {3, 0, 6}, {4, 0, 1}};
            for (const auto& m : remaps) out.remaps[out.remapCount++] = m;
        } else if (v <= 263) {
            pipe_t t = newTransform(flags);
            transformSetWhat(t, tableB(b[0]));
            transformSetInto(t, tableB(b[1]));
            transformSetMode(t, (b[2] == 1 || b[2] == 2) ? b[2] : 0);
            transformSetArg1(t, uint8_t(b[3] & 0x7F));
            transformSetArg2(t, uint8_t(b[4] & 0x7F));
            transformSetPrioritizeRealTime(t, (b[5] & 1) != 0);
            // Byte 5 packs three fields: bit 0 the real-time flag, bits 1-2 and 3-4 the two
            // sources. 0x0D sets the flag and holds 2 and 1, which tableC turns into 3 and 1.
            transformSetArg1Source(t, tableC((b[5] >> 1) & 3));
            transformSetArg2Source(t, tableC((b[5] >> 3) & 3));
            r = t;
        } else if (v <= 272) {
            pipe_t t = newTransform(flags);
            // Two bytes, low one first, hold five fields. 0x18D6 splits into what 3, into 3, mode
            // 1 and sources 1 and 2; the sources still go through tableC, while the kinds are
            // taken as they are.
            const unsigned w = unsigned(b[0]) | unsigned(b[1]) << 8;
            transformSetWhat(t, int(w >> 11));
            transformSetInto(t, int((w >> 6) & 0x1F));
            transformSetMode(t, uint8_t((w >> 4) & 3));
            transformSetArg1Source(t, tableC(int((w >> 2) & 3)));
            transformSetArg2Source(t, tableC(int(w & 3)));
            transformSetArg1(t, uint8_t(b[2] & 0x7F));
            // The top bit of a byte whose lower seven hold a value is a separate flag, here
            // choosing channel source 5 or 2; hence the 0x7F masks around it.
            transformSetChannelSource(t, (b[2] & 0x80) ? 5 : 2);
            transformSetArg2(t, uint8_t(b[3] & 0x7F));
            transformSetAnyChannel(t, (b[3] & 0x80) != 0);
            transformSetChannelArgument(t, uint8_t(b[4] & 0x0F));
            transformSetChannel(t, uint8_t(b[4] >> 4));
            transformSetPrioritizeRealTime(t, (b[5] & 0x80) != 0);
            transformSetFirstRange(t, uint8_t(b[5] & 0x7F), uint8_t(b[6] & 0x7F));
            // The flag of the first range sits on its second byte, because the top bit of byte 5
            // is the real-time flag; the second range has its flag on its first byte, 7.
            transformSetFirstRangeOutside(t, (b[6] & 0x80) != 0);
            transformSetSecondRange(t, uint8_t(b[7] & 0x7F), uint8_t(b[8] & 0x7F));
            transformSetSecondRangeOutside(t, (b[7] & 0x80) != 0);
            r = t;
        }
    }

    const uint8_t now = pipeTypeId(r);
    if (v <= 263 && (now == PT_LFO_SOURCE || now == PT_LFO_MODIFIER)) lfoSetOneShot(r, false);
    // Both types go through the limiter's setters, so their layouts must keep these two fields in
    // the same place.
    if (v <= 262 && (type == PT_LIMITER || type == PT_RESCALE)) {
        limiterSetId(r, 0);
        limiterSetAnyId(r, true);
    }
    if (v <= 262 && type == PT_EQUALIZER) equalizerSetKind(r, 0);
    if (v <= 262 && type == PT_MICRO_SCALE) {
        microScaleSetBaseNote(r, 60);
        microScaleSetBaseFrequency(r, DEFAULT_BASE_FREQUENCY);
    }
    if (v <= 264 && type == PT_DISPATCHER) {
        dispatcherSetAlgorithm(r, 0);
        dispatcherSetSurplusChannel(r, int8_t(-1));
        dispatcherSetChordGracePeriod(r, 156);
    }
    // An unsynchronised rate stays as stored, even when it happens to equal a table entry.
    if (v <= 274 && type == PT_LFO_MODIFIER && lfoGetSyncToBpm(r)) {
        uint16_t rate = lfoGetRate(r);
        if (upgradeLfoRate(rate)) lfoSetRate(r, rate);
    }

    // Guarantees at least one record for each stored pipe, which placePipe relies on when it gives
    // the pipe's ordinal a target.
    if (out.count == 0) emitRecord(r);
    return out;
}

ParamMapping upgradeMapping(const ParamMapping& stored, quint16 version) {
    if (version >= V_MAPPING_LAYOUT) return stored;
    ParamMapping m = stored;
    m.bytes[2] = uint8_t(stored.bytes[2] & 0x7F);
    m.bytes[3] = uint8_t(stored.bytes[3] & 0x7F);
    // Only bits 6 and 7 of the old byte survive, moved to 0x02 and 0x20: 0xC5 becomes 0x22. Bytes
    // 0, 1, 5 and 6 pass through as stored.
    m.bytes[4] = uint8_t(((stored.bytes[4] & 0x40) ? 0x02 : 0) + ((stored.bytes[4] & 0x80) ? 0x20 : 0));
    m.bytes[7] = uint8_t(stored.bytes[7] & 0x7F);
    return m;
}

namespace {

bool readStoredRecord(QDataStream& in, quint16 version, pipe_t& record) {
    // Older records begin with a 16-bit word in place of the type byte and have no bytes 8-9,
    // which therefore stay zero.
    if (version >= V_RECORD_EXTRA) return readRecord(in, record);
    qint16 word = 0;
    qint32 low = 0;
    qint32 high = 0;
    in >> word >> low >> high;
    if (in.status() != QDataStream::Ok) return false;
    record = pipe_t{};
    const unsigned w = quint16(word);
    // The type is the low byte, with the top two bits of the high byte laid over it: 0x8005 gives
    // 0x85.
    record.type = uint8_t((w & 0xFF) | ((w >> 8) & 0xC0));
    setLe32(record, 0, low);
    setLe32(record, 4, high);
    return true;
}

}  // namespace

namespace {

// The pipes half as the stream delivers it: the sink hears of each pipeline
// (`pipeline`) and of each stored pipe brought to the current layout
// (`pipe`); an answer other than OK ends the read with it.
template <class Sink>
Error readPipesHalf(QDataStream& in, quint16 version, uint16_t recordCapacity, Sink& sink) {
    // The table's own readers pass their version on untested, so one that is too new is stopped
    // here before anything is read.
    if (version > CURRENT_VERSION) return BAD_VERSION;
    if (recordCapacity < 2) return NO_ROOM;
    // Record 0 stays empty: every chain and pipeline ends there.
    const int room = recordCapacity - 1;
    qint32 pipelines = 0;
    in >> pipelines;
    if (in.status() != QDataStream::Ok) return TRUNCATED;
    // A pipeline needs at least one pipe, so more pipelines than room can never fit. Testing
    // before the reserve also keeps a damaged count from asking for a huge allocation.
    if (pipelines < 0 || pipelines > room) return BAD_PIPELINE_COUNT;
    sink.reserve(pipelines);
    int total = 0;
    for (qint32 k = 0; k < pipelines; ++k) {
        qint8 head = 0;
        qint16 count = 0;
        in >> head >> count;
        if (in.status() != QDataStream::Ok) return TRUNCATED;
        // The byte is read as signed, so 0x80 and above arrive as negative and fail the first
        // test.
        if (head < 0 || head >= qint8(CHAIN_COUNT)) return BAD_CHAIN_HEAD;
        if (count <= 0) return BAD_PIPE_COUNT;
        total += count;
        // Summed over all pipelines, and counting stored pipes: an old filter that upgrades into
        // two records counts once here but takes two in the image.
        if (total > room) return TOO_MANY_PIPES;
        sink.pipeline(int(k), uint8_t(head), count);
        for (qint16 i = 0; i < count; ++i) {
            pipe_t stored;
            if (!readStoredRecord(in, version, stored)) return TRUNCATED;
            if (!isKnownType(stored)) return BAD_RECORD;
            const UpgradedPipe up = upgradeRecord(stored, version);
            // A source starts a pipeline and stands nowhere else in it.
            for (int j = 0; j < up.count; ++j)
                if (isSourcePipe(up.records[j]) != (i == 0 && j == 0)) return NOT_A_SOURCE;
            // Relies on OK being 0: any other answer tests as true and ends the read.
            if (const Error error = sink.pipe(up)) return error;
        }
    }
    return OK;
}

// The mapping half likewise: `mapping` hears of each one in the current layout.
template <class Sink>
Error readMappingsHalf(QDataStream& in, quint16 version, uint16_t mappingCapacity, Sink& sink) {
    if (version > CURRENT_VERSION) return BAD_VERSION;
    qint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok) return TRUNCATED;
    // Node 0 marks the end of a list and holds no mapping, so 128 nodes take 127. A table without
    // mappings passes 0, and then only a count of 0 is accepted.
    const int room = mappingCapacity > 0 ? mappingCapacity - 1 : 0;
    if (count < 0 || count > room) return BAD_MAPPING_COUNT;
    sink.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        // The ordinal is unsigned: pipes 128-255 keep their mappings.
        quint8 ordinal = 0;
        quint8 number = 0;
        qint64 bytes = 0;
        in >> ordinal >> number >> bytes;
        if (in.status() != QDataStream::Ok) return TRUNCATED;
        // The number selects a bucket of the mapping table, so it has to be below the bucket count
        // before a sink sees it.
        if (number >= MAPPING_BUCKETS) return BAD_MAPPING;
        if (const Error error =
                sink.mapping(ordinal, number, upgradeMapping(ParamMapping::fromValue64(quint64(bytes)), version)))
            return error;
    }
    return OK;
}

}  // namespace

Error parsePipes(QDataStream& in, quint16 version, uint16_t recordCapacity, Block& out) {
    out.pipelines.clear();
    // Versions without a mapping half never reach parseMappings, so a reused block would otherwise
    // keep old mappings.
    out.mappings.clear();
    struct Sink {
        Block& out;
        void reserve(qint32 n) { out.pipelines.reserve(size_t(n)); }
        void pipeline(int, uint8_t head, qint16 count) {
            out.pipelines.emplace_back();
            out.pipelines.back().head = head;
            out.pipelines.back().pipes.reserve(size_t(count));
        }
        Error pipe(const UpgradedPipe& up) {
            // Appends to the newest pipeline and so depends on readPipesHalf announcing a pipeline
            // before its first pipe.
            out.pipelines.back().pipes.push_back(up);
            return OK;
        }
    } sink{out};
    return readPipesHalf(in, version, recordCapacity, sink);
}

// Continues where parsePipes left the stream and keeps the pipelines it collected. After an error
// the block holds only what came before it and should not be applied.
Error parseMappings(QDataStream& in, quint16 version, uint16_t mappingCapacity, Block& out) {
    out.mappings.clear();
    struct Sink {
        Block& out;
        void reserve(qint32 n) { out.mappings.reserve(size_t(n)); }
        Error mapping(uint8_t ordinal, uint8_t number, const ParamMapping& node) {
            out.mappings.push_back(Block::Mapping{ordinal, number, node});
            return OK;
        }
    } sink{out};
    return readMappingsHalf(in, version, mappingCapacity, sink);
}

}  // namespace pipelinefile

using namespace pipelinefile;

// ---- The block on a row table

bool MidiPipelineTableModel::writePipesAndMappings(QDataStream& stream) const {
    if (!pipes_) return false;
    const unsigned size = pipes_->size();
    // The pipes of each row first, so the counts written are the pipes written.
    std::vector<std::vector<pipe_id_t>> rowsPipes;
    std::vector<uint8_t> heads;
    // Maps pipe id to its 1-based place in the stream, with 0 for a pipe not written. The numbers
    // run on across rows, just as placePipe counts them when reading.
    uint8_t ordinalOf[MAX_PIPES] = {};
    unsigned ordinal = 0;
    for (const Row& r : rows_) {
        if (r.kind != PIPE_ROW) continue;
        std::vector<pipe_id_t> ids;
        pipe_id_t id = r.firstPipe;
        for (unsigned i = 0; i < r.pipeCount && id != 0 && id < size && ordinal < MAX_PIPES - 1; ++i) {
            // A pipe that already has an ordinal ends the walk, so a chain that loops or runs into
            // another row writes no pipe twice.
            if (isEmptyPipe(*pipes_->pipe(id)) || ordinalOf[id] != 0) break;
            ids.push_back(id);
            ordinalOf[id] = uint8_t(++ordinal);
            id = pipes_->pipe(id)->next;
        }
        // The reader refuses a pipeline without pipes, so such a row is left out of the count as
        // well.
        if (ids.empty()) continue;
        rowsPipes.push_back(std::move(ids));
        heads.push_back(r.chainHead);
    }
    stream << qint32(rowsPipes.size());
    for (size_t i = 0; i < rowsPipes.size(); ++i) {
        stream << qint8(heads[i]) << qint16(rowsPipes[i].size());
        for (pipe_id_t id : rowsPipes[i]) writeRecord(stream, *pipes_->pipe(id));
    }

    if (!mappings_) {
        // The reader expects a mapping half from this version, so a table without mappings still
        // writes its count of zero.
        stream << qint32(0);
        return stream.status() == QDataStream::Ok;
    }
    struct Entry {
        uint8_t ordinal;
        uint8_t number;
        ParamMapping node;
    };
    // The count stands before the mappings in the stream, so they are gathered first.
    std::vector<Entry> entries;
    const unsigned capacity = mappings_->capacity();
    for (unsigned number = 0; number < MAPPING_BUCKETS; ++number) {
        uint16_t node = mappings_->head(number);
        for (unsigned steps = 0; node != 0; ++steps) {
            ParamMapping m;
            // A list longer than the table has nodes must be a loop, so the walk gives up. The
            // pipes are on the stream by then, so after false the caller has to discard the
            // output.
            if (steps >= capacity || !mappings_->mapping(node, m)) return false;
            node = m.next();
            // The link to the next node is this table's own business.
            m.setNext(0);
            // A mapping on a pipe that no row holds goes out with ordinal 0, which no stored pipe
            // has, as numbering starts at 1.
            if (m.pipeId() != 0) entries.push_back(Entry{ordinalOf[m.pipeId()], uint8_t(number), m});
        }
    }
    stream << qint32(entries.size());
    for (const Entry& e : entries) stream << quint8(e.ordinal) << quint8(e.number) << qint64(e.node.value64());
    return stream.status() == QDataStream::Ok;
}

// The rows are rebuilt last, so they show the emptied image and not the former pipes.
void MidiPipelineTableModel::clearImage() {
    if (pipes_) PipesBuilder::reset(builder_, pipes_);
    if (mappings_) mappings_->clear();
    rebuild();
}

// True means an update is open that endPipes must close; on false none was opened. The rows stay
// stale until endPipes rebuilds them.
bool MidiPipelineTableModel::beginPipes(OrdinalMap& ordinals, ParamRemap& params) {
    ordinals.clear();
    params.clear();
    if (!pipes_ || !PipesBuilder::reset(builder_, pipes_)) return false;
    pipes_->beginUpdate();
    if (mappings_) mappings_->clear();
    return true;
}

// Puts the records of one stored pipe behind placed.last, where 0 means the start of a pipeline. A
// refusal can leave part of a chain in the image, which endPipes then clears.
int MidiPipelineTableModel::placePipe(const UpgradedPipe& stored, PlacedPipes& placed, OrdinalMap& ordinals,
                                      ParamRemap& params) {
    pipe_id_t first = 0;
    for (int j = 0; j < stored.count; ++j) {
        const pipe_id_t id = builder_.insert(placed.last, stored.records[j]);
        if (id == 0) return PIPE_REFUSED;
        // Pipelines keep the order of the file.
        if (placed.last == 0 && int(sourceGetOrder(*pipes_->pipe(id))) != placed.pipeline)
            pipes_->setOrder(id, uint8_t(placed.pipeline));
        if (j == 0) first = id;
        placed.last = id;
    }
    // One ordinal for each stored pipe, even when it became two records, since mappings count
    // stored pipes. It names the first record; the remap reaches the other.
    ordinals.set(++placed.ordinal, first);
    for (int m = 0; m < stored.remapCount; ++m) {
        const UpgradedPipe::Remap& remap = stored.remaps[m];
        pipe_id_t target = first;
        // The records were inserted directly behind one another, so record 1 is the next of record
        // 0.
        for (int j = 1; j <= remap.record && target != 0; ++j) target = pipes_->pipe(target)->next;
        params[{placed.ordinal, remap.storedParam}] = {target, remap.param};
    }
    return OK;
}

// Validates only when placing went well, so an earlier error is the one reported. On failure the
// image is emptied and both maps cleared, so no ordinal points to a pipe that is gone.
int MidiPipelineTableModel::endPipes(int error, OrdinalMap& ordinals, ParamRemap& params) {
    if (error == OK && pipeline_.validate() != MidiPipeline::OK) error = INVALID_IMAGE;
    if (error != OK) {
        ordinals.clear();
        params.clear();
        clearImage();
    } else {
        rebuild();
    }
    pipes_->endUpdate();
    return error;
}

int MidiPipelineTableModel::placeMapping(uint8_t ordinal, uint8_t number, const ParamMapping& stored,
                                         const OrdinalMap& ordinals, const ParamRemap& params) {
    pipe_id_t target = ordinals.at(ordinal);
    if (target == 0) return OK;  // a pipe the block did not hold
    ParamMapping node = stored;
    auto remap = params.find({int(ordinal), int(node.param())});
    // With an entry, both the target and the parameter change: parameter 1 of an old transform
    // becomes 2. Without one, the mapping goes to the first record with its parameter as stored.
    if (remap != params.end()) {
        target = remap->second.first;
        node.bytes[5] = uint8_t(remap->second.second);
    }
    if (!mappings_ || mappings_->add(target, number, node) == 0) return MAPPINGS_FULL;
    return OK;
}

int MidiPipelineTableModel::endMappings(int error) {
    // Clears the pipes too, since a preset with only some of its mappings must not remain.
    if (error != OK) clearImage();
    pipes_->endUpdate();
    return error;
}

int MidiPipelineTableModel::applyPipes(const Block& block, OrdinalMap& ordinals, ParamRemap& params) {
    if (!beginPipes(ordinals, params)) return NO_ROOM;
    PlacedPipes placed;
    int error = OK;
    for (size_t k = 0; k < block.pipelines.size() && error == OK; ++k) {
        placed.pipeline = int(k);
        // Only last restarts for each pipeline; the ordinal in placed runs on through the whole
        // block.
        placed.last = 0;
        for (const UpgradedPipe& stored : block.pipelines[k].pipes)
            if ((error = placePipe(stored, placed, ordinals, params)) != OK) break;
    }
    return endPipes(error, ordinals, params);
}

int MidiPipelineTableModel::applyMappings(const Block& block, const OrdinalMap& ordinals, const ParamRemap& params) {
    if (!pipes_) return NO_ROOM;
    // A second update of its own, because endPipes has closed the one for the pipes.
    pipes_->beginUpdate();
    int error = OK;
    for (const Block::Mapping& m : block.mappings)
        if ((error = placeMapping(m.ordinal, m.number, m.node, ordinals, params)) != OK) break;
    return endMappings(error);
}

// The maps hold pipe ids of this image, so nothing may move or remove pipes between the two
// halves.
int MidiPipelineTableModel::applyBlock(const Block& block, OrdinalMap& ordinals, ParamRemap& params) {
    const int error = applyPipes(block, ordinals, params);
    return error != OK ? error : applyMappings(block, ordinals, params);
}

int MidiPipelineTableModel::tryBlock(const Block& block) const {
    if (!pipes_) return NO_ROOM;
    // The same capacities as the real table, so running out of records or nodes shows up in the
    // trial. Declared before the table attached to it, and so destroyed after it.
    HeapPipes scratch(pipes_->size(), mappings_ ? mappings_->capacity() : 0);
    MidiPipelineTableModel table;
    table.attach(&scratch.image(), mappings_ ? &scratch.mappings() : nullptr, nullptr);
    OrdinalMap ordinals;
    ParamRemap params;
    return table.applyBlock(block, ordinals, params);
}

// The data file's presets are read half by half straight into the image, so a
// load holds no parsed copy of a block beside the image it fills.
bool MidiPipelineTableModel::readPipes(OrdinalMap& ordinals, ParamRemap& params, QDataStream& stream,
                                       uint16_t version) {
    if (!beginPipes(ordinals, params)) {
        // No update is open after a failed begin, so clearing needs its own pair.
        if (pipes_) {
            pipes_->beginUpdate();
            clearImage();
            pipes_->endUpdate();
        }
        return false;
    }
    struct Sink {
        MidiPipelineTableModel& table;
        OrdinalMap& ordinals;
        ParamRemap& params;
        // Kept in the sink so that the ordinal carries on from one pipeline to the next.
        PlacedPipes placed;
        void reserve(qint32) {}
        void pipeline(int k, uint8_t, qint16) {
            placed.pipeline = k;
            placed.last = 0;
        }
        Error pipe(const UpgradedPipe& up) { return Error(table.placePipe(up, placed, ordinals, params)); }
    } sink{*this, ordinals, params, {}};
    // Unlike readPipesAndMappings, a failure here leaves the table empty and not as it was,
    // because the old pipes went when reading began.
    return endPipes(readPipesHalf(stream, version, pipes_->size(), sink), ordinals, params) == OK;
}

bool MidiPipelineTableModel::readMappings(QDataStream& stream, uint16_t version, const OrdinalMap& ordinals,
                                          const ParamRemap& params) {
    // Needs the maps filled by readPipes on this table, and the stream standing right behind the
    // pipes half.
    if (!pipes_) return false;
    pipes_->beginUpdate();
    struct Sink {
        MidiPipelineTableModel& table;
        const OrdinalMap& ordinals;
        const ParamRemap& params;
        void reserve(qint32) {}
        Error mapping(uint8_t ordinal, uint8_t number, const ParamMapping& node) {
            return Error(table.placeMapping(ordinal, number, node, ordinals, params));
        }
    } sink{*this, ordinals, params};
    return endMappings(readMappingsHalf(stream, version, mappings_ ? mappings_->capacity() : 0, sink)) == OK;
}

int MidiPipelineTableModel::readPipesAndMappings(QDataStream& stream, uint16_t version) {
    Block block;
    // A table without an image passes capacity 0, which the parser answers with NO_ROOM.
    int error = parsePipes(stream, version, pipes_ ? pipes_->size() : 0, block);
    // Earlier versions end after the pipes; reading on would take whatever follows the block for a
    // mapping count.
    if (error == OK && version >= V_MAPPINGS)
        error = parseMappings(stream, version, mappings_ ? mappings_->capacity() : 0, block);
    if (error == OK) error = tryBlock(block);
    if (error != OK) return error;
    OrdinalMap ordinals;
    ParamRemap params;
    return applyBlock(block, ordinals, params);
}

// ---- The file on a document

namespace pipelinefile {

bool save(const PipelineModel& document, QDataStream& stream) {
    QString names[NAME_COUNT];
    document.portNames(0, names);
    // The second table's names follow the first's in one array, so two times TABLE_NAMES must fit
    // into NAME_COUNT.
    document.portNames(1, names + PipelineModel::TABLE_NAMES);
    return writeStream(stream, document.description(), names, document.table());
}

bool writeStream(QDataStream& stream, const QString& description, const QString names[NAME_COUNT],
                 const MidiPipelineTableModel& table) {
    // The types of the two constants set the field widths, four bytes and two, so changing a type
    // would change the format.
    stream << MAGIC << CURRENT_VERSION;
    return writeBody(stream, description, names, table);
}

bool writeBody(QDataStream& stream, const QString& description, const QString names[NAME_COUNT],
               const MidiPipelineTableModel& table) {
    stream << description;
    for (int i = 0; i < NAME_COUNT; ++i) stream << names[i];
    if (stream.status() != QDataStream::Ok) return false;
    // Comments the blob would leave out are a failed save, never a silent loss.
    const CommentsMap& comments = table.comments();
    const int budget = table.commentBudget();
    if (!comments.empty() && (comments.size() > size_t(MidiPipelineTableModel::MAX_COMMENTS) || budget <= 0 ||
                              commentsSize(comments) > uint32_t(budget)))
        return false;
    // Written even without comments, because the reader expects the field at this version; the
    // limit is then at least 1. A non-empty map has already proved to fit the budget.
    stream << encodeComments(comments, budget > 0 ? uint32_t(budget) : 1u);
    if (stream.status() != QDataStream::Ok) return false;
    return table.writePipesAndMappings(stream);
}

Error load(PipelineModel& document, QDataStream& stream) {
    quint32 magic = 0;
    quint16 version = 0;
    stream >> magic >> version;
    // Tested before the magic, so a stream shorter than both fields counts as truncated whatever
    // its first bytes are.
    if (stream.status() != QDataStream::Ok) return TRUNCATED;
    if (magic != MAGIC) return BAD_MAGIC;
    return loadBody(document, stream, version);
}

Error loadBody(PipelineModel& document, QDataStream& stream, quint16 version) {
    // The two block readers test only the upper bound, so this is where a version below the oldest
    // is refused.
    if (version < OLDEST_VERSION || version > CURRENT_VERSION) return BAD_VERSION;
    QString description;
    QString names[NAME_COUNT];
    stream >> description;
    // For older versions the names stay empty and replace the document's names as such.
    if (version >= V_PORT_NAMES)
        for (QString& name : names) stream >> name;
    CommentsMap comments;
    if (version >= V_COMMENTS) {
        QByteArray blob;
        stream >> blob;
        // Tested before decoding, so a blob cut short is reported as truncated and not as damaged
        // comments.
        if (stream.status() != QDataStream::Ok) return TRUNCATED;
        bool complete = false;
        comments = decodeComments(blob, &complete);
        if (!complete) return BAD_COMMENTS;
        const int budget = document.commentBudget();
        if (!comments.empty() && (budget <= 0 || commentsSize(comments) > uint32_t(budget))) return COMMENTS_TOO_LONG;
    }
    // One test covers all reads above it, because QDataStream keeps its first error status.
    if (stream.status() != QDataStream::Ok) return TRUNCATED;

    Block block;
    Error error = parsePipes(stream, version, document.pipes().size(), block);
    if (error == OK && version >= V_MAPPINGS)
        error = parseMappings(stream, version, document.mappings().capacity(), block);
    // The trial runs on a copy the size of the document's table and finds pipes that cannot be
    // placed or do not validate, which parsing alone does not detect.
    if (error == OK) error = Error(document.table().tryBlock(block));
    if (error != OK) return error;
    // Everything read and tried: from here on the load cannot fail.
    document.replaceContents(description, names, comments, block);
    return OK;
}

}  // namespace pipelinefile
