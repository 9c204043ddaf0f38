/*
 * Gives the pipeline checks their list of targets, a document with fixed content and two ways to
 * write a document down for comparison. describeDocument takes the state in raw form, with record
 * slots, mapping nodes and the version, and so tells whether anything was touched. describeContent
 * follows the table's rows and leaves out record ids and the order of mappings, so two documents
 * match when they hold the same content in different slots. Using the first where the second is
 * meant would report harmless differences.
 */
#include "fuzz/checks/pipeline/PipelineChecks.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/DefaultPipes.h"
#include "engine/MidiMappings.h"
#include "engine/MidiPipes.h"
#include "engine/PipesBuilder.h"

namespace fuzzcheck {

using namespace engine;

const std::vector<Target>& pipelineTargets() {
    static const std::vector<Target> targets = {
        {"pipelines_file", checkPipelinesFile},         {"clipboard_pipes", checkClipboardPipes},
        {"clipboard_mappings", checkClipboardMappings}, {"clipboard_comment", checkClipboardComment},
        {"clipboard_owner", checkClipboardOwner},
    };
    return targets;
}

FuzzDocument::FuzzDocument(uint16_t pipes, uint16_t nodes)
    : model(new PipelineModel(nullptr, &stack, pipes, nodes, nullptr, nullptr, &sync, nullptr)) {
    // A budget this small lets comments from the input reach the limit.
    model->setCommentBudget(1024);
}

// Each insert returns the id that places the next pipe: the transpose goes in at the input's id
// and the output at the transpose's. Id 0 is used for the input and for the LFO source.
void FuzzDocument::fill() {
    PipesBuilder& b = model->pipesBuilder();
    const pipe_id_t input = b.insert(0, makeInputPipe(3));
    const pipe_id_t transpose = b.insert(input, makeTransposePipe(5));
    b.insert(transpose, makeOutputPipe(9));
    b.insert(0, makeLFOSourcePipe());
    model->mappings().add(transpose, 20, ParamMapping(0, 1, 0, 1, MM_SCALE, MK_MAP_CC, false));
    model->table().setComments({{0x0000, "above"}});
    // Pipes, mappings and comments were changed directly, so the table is rebuilt before cell(1,
    // 2) is looked up below.
    model->table().rebuild();
    model->setDescription("fuzz");
    QString names[32];
    for (int i = 0; i < 32; ++i) names[i] = QString("port %1").arg(i);
    model->setPortNamesDirect(0, names);
    model->addNewPipe(makeChancePipe(), model->cell(1, 2), false);
}

namespace {

// A record's bytes; without ids, the link of a pipe that keeps one and the next id read 0.
void appendRecord(std::string& s, const pipe_t& p, bool withIds) {
    uint8_t b[12];
    for (size_t i = 0; i < 12; ++i) b[i] = p.at(i);
    if (!withIds) {
        // The same chain may have a next id of 5 in one document and 9 in another; both read 0
        // here. In a pipe that keeps no link, byte 2 is content and stays.
        b[11] = 0;
        if (usesLink(p)) b[2] = 0;
    }
    appendHex(s, b, 12);
}

void appendMapping(std::string& s, uint8_t number, const ParamMapping& m, bool withIds) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = m.bytes[i];
    // Without ids only the first six bytes are written, with byte 1 as 0, so two mappings that
    // differ in bytes 1, 6 or 7 alone give the same text.
    if (!withIds) b[1] = b[6] = b[7] = 0;
    s += std::to_string(number);
    s += ':';
    appendHex(s, b, withIds ? 8 : 6);
}

std::string mappingText(uint8_t number, const ParamMapping& m, bool withIds) {
    std::string s;
    appendMapping(s, number, m, withIds);
    return s;
}

std::string common(PipelineModel& m) {
    std::string s = "description " + m.description().toStdString() + "\n";
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 32; ++i) s += "name " + m.portName(t, i / 16, i % 16).toStdString() + "\n";
    for (const auto& kv : m.comments())
        s += "comment " + std::to_string(kv.first) + " " + kv.second.toStdString() + "\n";
    return s;
}

}  // namespace

namespace {

// Copies the value's memory as it stands, so T should be a plain type without padding, and the
// result is only comparable within programs of the same byte order and type sizes.
template <typename T>
void appendRaw(std::string& s, const T& value) {
    s.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

namespace {

// A text as its length and UTF-16 units.
void appendText(std::string& s, const QString& text) {
    // The length goes first so that neighbouring texts cannot run together: "ab", "c" and "a",
    // "bc" come out different.
    appendRaw(s, text.size());
    s.append(reinterpret_cast<const char*>(text.utf16()), size_t(text.size()) * 2);
}

}  // namespace

std::string describeDocument(PipelineModel& m) {
    // Raw bytes, built in place: it is only ever compared, several times for every input.
    std::string s;
    const MidiPipes& image = m.pipes();
    const MidiMappings& maps = m.mappings();
    // The reserve is an estimate that saves reallocations; longer texts or more rows simply make
    // the string grow.
    s.reserve(CHAIN_COUNT + image.size() * 12 + MAPPING_BUCKETS * 2 + maps.capacity() * 8 + 8192);
    appendText(s, m.description());
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 32; ++i) appendText(s, m.portName(t, i / 16, i % 16));
    appendRaw(s, m.comments().size());
    for (const auto& kv : m.comments()) {
        appendRaw(s, kv.first);
        appendText(s, kv.second);
    }
    for (unsigned h = 0; h < CHAIN_COUNT; ++h) appendRaw(s, image.head(h));
    s.append(reinterpret_cast<const char*>(image.pipes()), image.size() * sizeof(pipe_t));
    for (unsigned n = 0; n < MAPPING_BUCKETS; ++n) appendRaw(s, maps.head(n));
    for (uint16_t node = 0; node < maps.capacity(); ++node) {
        ParamMapping p;
        if (maps.mapping(node, p)) {
            // The node number is written too, so a mapping that moved to another node counts as a
            // change.
            appendRaw(s, node);
            s.append(reinterpret_cast<const char*>(p.bytes), sizeof p.bytes);
        }
    }
    for (const auto& r : m.table().rows()) {
        // All fields are widened to one type, so each row adds the same number of bytes and no
        // padding.
        for (const long long v : {(long long)r.kind, (long long)r.index, (long long)r.pipeCount, (long long)r.chainHead,
                                  (long long)r.firstPipe, (long long)r.key})
            appendRaw(s, v);
    }
    appendRaw(s, (long long)m.version());
    appendRaw(s, (long long)m.pipeCount());
    return s;
}

std::string describeContent(PipelineModel& m) {
    std::string s = common(m);
    const MidiPipelineTableModel& t = m.table();
    for (int r = 0; r < t.rowCount(); ++r) {
        if (t.rowKind(r) == MidiPipelineTableModel::COMMENT_ROW) {
            // The text is not repeated, since common() has already written every comment with its
            // key.
            s += "C\n";
            continue;
        }
        s += "P " + std::to_string(t.rows()[size_t(r)].chainHead) + ":";
        for (int c = 0; c < t.rowPipeCount(r); ++c) {
            const pipe_id_t id = t.pipeIdAt(c, r);
            s += " [";
            appendRecord(s, *m.pipes().pipe(id), false);
            std::vector<std::string> maps;
            for (const auto& info : m.mappings().mappingsOf(id))
                maps.push_back(mappingText(info.number, info.mapping, false));
            // Sorted, so that mappings which two documents list in a different order still give
            // the same text.
            std::sort(maps.begin(), maps.end());
            for (const std::string& text : maps) s += " map " + text;
            s += "]";
        }
        s += "\n";
    }
    return s;
}

}  // namespace fuzzcheck
