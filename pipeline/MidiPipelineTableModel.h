#pragma once
// The row table of a document: its image laid out as rows, one per pipeline in
// pipeline order, with comment rows between them. Rows sort by key: a pipeline
// of order k has key (k << 8) | 0xFF and a comment keyed (k << 8) | n sits
// directly above it; on equal keys the pipeline comes first. The rows are
// derived data, rebuilt after every structural change.

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "device/CommentsBlob.h"
#include "engine/MidiPipeline.h"
#include "engine/ParamMapping.h"
#include "engine/Pipe.h"
#include "engine/PipesBuilder.h"

namespace engine {
class MidiPipes;
class MidiMappings;
}  // namespace engine

class QDataStream;

namespace pipelinefile {
struct Block;
struct UpgradedPipe;
}  // namespace pipelinefile

class MidiPipelineTableModel {
public:
    class IListener {
    public:
        virtual void pipeSelectionChanged(uint16_t row, uint16_t column) = 0;
        virtual void pipeChanged(uint16_t row, uint16_t column) = 0;
        virtual void pipeRemoved(uint16_t row, uint16_t column) = 0;

    protected:
        ~IListener() = default;
    };

    enum RowKind : int32_t { PIPE_ROW = 0, COMMENT_ROW = 1 };
    static constexpr uint8_t NO_CHAIN = 0xFF;
    static constexpr engine::port_t NO_PORT = 16;
    // The comments blob counts its entries in one byte.
    static constexpr int MAX_COMMENTS = 255;

    struct Row {
        int32_t kind = PIPE_ROW;
        uint16_t index = 0;
        uint16_t pipeCount = 0;  // a comment row counts 1
        uint8_t chainHead = NO_CHAIN;
        engine::pipe_id_t firstPipe = 0;
        uint16_t key = 0;

        friend bool operator==(const Row& a, const Row& b) {
            return a.kind == b.kind && a.index == b.index && a.pipeCount == b.pipeCount && a.chainHead == b.chainHead &&
                   a.firstPipe == b.firstPipe && a.key == b.key;
        }
        friend bool operator!=(const Row& a, const Row& b) { return !(a == b); }
    };

    MidiPipelineTableModel() = default;
    MidiPipelineTableModel(const MidiPipelineTableModel&) = delete;
    MidiPipelineTableModel& operator=(const MidiPipelineTableModel&) = delete;

    // Binds image, mappings (may be null) and listener (may be null), opens the
    // builder on the image and builds the rows.
    void attach(engine::MidiPipes* pipes, engine::MidiMappings* mappings, IListener* listener);
    engine::MidiPipes* pipes() const { return pipes_; }
    engine::MidiMappings* mappings() const { return mappings_; }
    engine::PipesBuilder& builder() { return builder_; }
    const engine::PipesBuilder& builder() const { return builder_; }
    IListener* listener() const { return listener_; }
    engine::MidiPipeline::Status validate() { return pipeline_.validate(); }

    void rebuild();
    // Takes the row at from out and puts it at to (a negative to drops it),
    // giving the comments keys by their new places and a moved pipeline its new
    // order. True when the comments changed.
    bool relayout(engine::pipe_id_t source, int from, int to);
    // False for equal or out-of-range rows; otherwise relayout's result.
    bool moveRow(int from, int to);
    // Inserts a non-source record before column of the first pipe row at or below
    // row (at the row's end past it). The new id, 0 when refused; landed gets the
    // cell the pipe took.
    engine::pipe_id_t insertPipeAt(int row, int column, const engine::pipe_t& record, bool notify,
                                   int* landedRow = nullptr, int* landedColumn = nullptr);
    // Removes the pipe at the cell with its mappings; a source takes its whole
    // pipeline and row along.
    bool removePipeAt(int row, int column);

    // ---- Lookups
    int rowCount() const { return int(rows_.size()); }
    const std::vector<Row>& rows() const { return rows_; }
    uint16_t longestRow() const { return longest_; }
    engine::pipe_id_t pipeIdAt(int column, int row) const;
    bool locatePipe(engine::pipe_id_t id, int& row, int& column) const;
    int rowKind(int row) const;
    uint16_t rowKey(int row) const;
    uint16_t rowPipeCount(int row) const;
    bool findTypeInRow(int row, uint8_t type, int& column) const;
    // The first pipe row at or below row, -1 when none.
    int pipeRowAtOrBelow(int row) const;
    bool hasPipeRows() const;
    // A port for an Output at the end of the row: ports 0-7 stay; a virtual port
    // becomes the first one from it upwards (wrapping in 8-15) that closes no
    // loop; NO_PORT when none.
    engine::port_t pickPort(int row, engine::port_t requested) const;

    // ---- Comments
    const CommentsMap& comments() const { return comments_; }
    void setComments(const CommentsMap& comments);
    QString commentText(int row) const;
    int commentCount() const { return int(comments_.size()); }
    int commentBudget() const { return budget_; }
    void setCommentBudget(int bytes) { budget_ = bytes; }
    int commentBytesUsed() const;
    int commentBytesLeft() const;
    // Text bytes one more comment may take; 0 once the count is at its limit.
    int commentRoomForNew() const;
    // The comments with a new one placed so that it becomes row position; keys
    // of its gap are renumbered when no free key is left there. False when the
    // gap cannot hold it or the count is at its limit.
    bool commentsWithInsert(int position, const QString& text, CommentsMap& out) const;

    // ---- Pipes-and-mappings block of the pipelines file and the data file
    // (PipelineFile.cpp). Ordinals count stored pipes from 1 in reading order;
    // a stored mapping names its pipe's ordinal in one byte, so a flat table
    // holds them all without touching the heap.
    class OrdinalMap {
    public:
        void clear() {
            ids_.fill(0);
            count_ = 0;
        }
        // Ordinals outside 1-255 are never stored: no mapping can name them.
        void set(int ordinal, engine::pipe_id_t id) {
            if (ordinal <= 0 || ordinal >= int(ids_.size())) return;
            if (ids_[size_t(ordinal)] == 0 && id != 0) ++count_;
            ids_[size_t(ordinal)] = id;
        }
        // 0 when the ordinal names no pipe read.
        engine::pipe_id_t at(int ordinal) const {
            return ordinal > 0 && ordinal < int(ids_.size()) ? ids_[size_t(ordinal)] : engine::pipe_id_t(0);
        }
        size_t size() const { return count_; }

    private:
        std::array<engine::pipe_id_t, 256> ids_{};
        size_t count_ = 0;
    };
    // (ordinal, stored parameter index) -> (pipe id, parameter index) of upgraded records.
    using ParamRemap = std::map<std::pair<int, int>, std::pair<engine::pipe_id_t, int>>;
    // True when the stream is still Ok at the end.
    bool writePipesAndMappings(QDataStream& stream) const;
    // The two halves one by one: a refused half leaves an empty image.
    bool readPipes(OrdinalMap& ordinals, ParamRemap& params, QDataStream& stream, uint16_t version);
    bool readMappings(QDataStream& stream, uint16_t version, const OrdinalMap& ordinals, const ParamRemap& params);
    // The whole block of a file of that version (the mapping half from 258 on),
    // all or nothing: a refused block leaves image, mappings and rows as they
    // were. 0 or a pipelinefile::Error.
    int readPipesAndMappings(QDataStream& stream, uint16_t version);
    // A parsed block run on a scratch image of this table's capacities.
    int tryBlock(const pipelinefile::Block& block) const;
    // A parsed block made this table's content; a refusal leaves an empty image.
    int applyBlock(const pipelinefile::Block& block, OrdinalMap& ordinals, ParamRemap& params);

    // ---- Trials
    // Runs op on a throw-away copy of image, comments and rows (no mappings, no
    // listener), so a caller can learn whether an edit would succeed.
    template <class Op>
    auto trial(Op op) const;

private:
    void sortRows();
    void numberRows();
    void recomputeLongest();
    uint16_t walkCount(engine::pipe_id_t first) const;
    void normaliseOrders(const std::vector<Row>& order, engine::pipe_id_t dropped);
    int applyPipes(const pipelinefile::Block& block, OrdinalMap& ordinals, ParamRemap& params);
    int applyMappings(const pipelinefile::Block& block, const OrdinalMap& ordinals, const ParamRemap& params);
    // The steps both ways of reading share: a block parsed first, or pipes and
    // mappings placed as the stream delivers them.
    bool beginPipes(OrdinalMap& ordinals, ParamRemap& params);
    struct PlacedPipes {
        int pipeline = 0;
        engine::pipe_id_t last = 0;  // 0 before a pipeline's first pipe
        int ordinal = 0;
    };
    int placePipe(const pipelinefile::UpgradedPipe& stored, PlacedPipes& placed, OrdinalMap& ordinals,
                  ParamRemap& params);
    int endPipes(int error, OrdinalMap& ordinals, ParamRemap& params);
    int placeMapping(uint8_t ordinal, uint8_t number, const engine::ParamMapping& stored, const OrdinalMap& ordinals,
                     const ParamRemap& params);
    int endMappings(int error);
    // Empty image, no mappings, fresh builder.
    void clearImage();

    engine::MidiPipes* pipes_ = nullptr;
    engine::MidiMappings* mappings_ = nullptr;
    IListener* listener_ = nullptr;
    engine::MidiPipeline pipeline_;
    engine::PipesBuilder builder_;
    uint16_t longest_ = 0;
    CommentsMap comments_;
    // A table that holds comments can always store them.
    int budget_ = int(DEVICE_COMMENTS_BUDGET);
    std::vector<Row> rows_;
};

// A copy of an image with its own table, for trials.
class ScratchTable {
public:
    explicit ScratchTable(const MidiPipelineTableModel& source);
    ScratchTable(const ScratchTable&) = delete;
    ScratchTable& operator=(const ScratchTable&) = delete;
    MidiPipelineTableModel& table() { return table_; }
    engine::MidiPipes& pipes();

private:
    std::vector<engine::pipe_t> records_;
    std::vector<uint8_t> heads_;
    std::unique_ptr<engine::MidiPipes> pipes_;
    MidiPipelineTableModel table_;
};

template <class Op>
auto MidiPipelineTableModel::trial(Op op) const {
    ScratchTable scratch(*this);
    return op(scratch.table());
}
