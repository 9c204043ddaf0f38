/*
 * Lays a pipe image and its comments out as one sorted list of rows and carries out the structural
 * edits on them. A rebuild reads the chains and the comment map and sorts by key; lookups then
 * walk the next bytes from a row's first pipe. Moves and source removals go through relayout,
 * which rekeys comments and renumbers pipelines before it rebuilds, while inserting or removing a
 * single pipe only patches the counts of its row. Row numbers and references into the rows
 * therefore hold only until the next structural edit. An image must be attached before pipes are
 * edited, and the listener hears of a change once the rows agree with it.
 */
#include "pipeline/MidiPipelineTableModel.h"

#include <algorithm>

#include "engine/MidiMappings.h"
#include "engine/MidiPipes.h"
#include "engine/PipeFields.h"

using namespace engine;

namespace {

// Order 2 gives 0x02FF, so the keys 0x0200 to 0x02FE are left for comments directly above that
// pipeline.
uint16_t pipelineKey(const pipe_t& source) { return uint16_t(sourceGetOrder(source) << 8 | 0xFF); }

}  // namespace

// Comments and budget survive a new attach; only the image side is replaced. The builder is opened
// on the image before the mappings get it as their editor, and rebuild comes last because it needs
// the new image. A null image leaves a table of comment rows only.
void MidiPipelineTableModel::attach(MidiPipes* pipes, MidiMappings* mappings, IListener* listener) {
    pipes_ = pipes;
    mappings_ = mappings;
    listener_ = listener;
    pipeline_ = MidiPipeline(pipes, mappings);
    builder_ = PipesBuilder();
    if (pipes_) builder_.open(pipes_);
    if (mappings_) mappings_->setEditor(&builder_);
    rebuild();
}

// Pipes reached from first along the next bytes, first included; bounded by the
// record count and ended by an empty record.
uint16_t MidiPipelineTableModel::walkCount(pipe_id_t first) const {
    // The step limit matters when next bytes form a ring: the walk then stops after as many steps
    // as there are records instead of running on.
    const unsigned size = pipes_->size();
    uint16_t count = 1;
    pipe_id_t id = pipes_->pipe(first)->next;
    for (unsigned steps = 0; steps < size && id != 0 && id < size; ++steps) {
        const pipe_t& p = *pipes_->pipe(id);
        if (isEmptyPipe(p)) break;
        ++count;
        id = p.next;
    }
    return count;
}

// Derives the rows from nothing but the image and the comment map, so it can be called after any
// change to either. Sorting must come before numbering, since index is the place in the sorted
// list.
void MidiPipelineTableModel::rebuild() {
    longest_ = 0;
    rows_.clear();
    if (pipes_) {
        // A damaged image may reach one source from two chains; it gets one row.
        bool seen[MAX_PIPES] = {};
        for (uint8_t head = 0; head < CHAIN_COUNT; ++head) {
            for (auto it = pipes_->pipelinesFrom(pipes_->head(head)); !it.atEnd(); ++it) {
                const pipe_id_t id = *it;
                const pipe_t& p = *pipes_->pipe(id);
                // Only sources open a row; the seen mark is set for the source alone, at its first
                // chain.
                if (!isSourcePipe(p) || seen[id]) continue;
                seen[id] = true;
                Row row;
                row.kind = PIPE_ROW;
                row.pipeCount = walkCount(id);
                row.chainHead = head;
                row.firstPipe = id;
                row.key = pipelineKey(p);
                longest_ = std::max(longest_, row.pipeCount);
                rows_.push_back(row);
            }
        }
    }
    for (const auto& kv : comments_) {
        Row row;
        row.kind = COMMENT_ROW;
        row.pipeCount = 1;
        row.chainHead = NO_CHAIN;
        row.key = kv.first;
        rows_.push_back(row);
    }
    sortRows();
    numberRows();
}

// With equal keys PIPE_ROW (0) sorts before COMMENT_ROW (1). The sort is stable, so damaged images
// with two pipelines of one order keep them in chain order.
void MidiPipelineTableModel::sortRows() {
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.kind < b.kind;
    });
}

void MidiPipelineTableModel::numberRows() {
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i].index = uint16_t(i);
}

// Needed after a row shrinks: the old maximum may have come from that row, so all pipe rows are
// compared again.
void MidiPipelineTableModel::recomputeLongest() {
    longest_ = 0;
    for (const Row& r : rows_)
        if (r.kind == PIPE_ROW) longest_ = std::max(longest_, r.pipeCount);
}

// Works out the wanted row order on a copy first, then makes comment keys and pipeline orders
// match it, and lets rebuild produce the real rows. Example: rows are a comment, pipeline 0,
// pipeline 1, and row 2 moves to 0. The copy becomes pipeline 1, comment, pipeline 0; the comment
// gets key 1 * 256 + 0 = 0x0100, the moved pipeline order 0 and the other order 1, so the sort
// gives that same sequence.
bool MidiPipelineTableModel::relayout(pipe_id_t source, int from, int to) {
    if (from < 0 || from >= rowCount()) return false;
    std::vector<Row> order = rows_;
    const Row moved = order[size_t(from)];
    order.erase(order.begin() + from);
    const bool dropped = to < 0;
    int target = -1;
    if (!dropped) {
        // The moved row is already out of the list here, so to is its final place, not a gap
        // between old rows.
        target = std::min(to, int(order.size()));
        order.insert(order.begin() + target, moved);
    }

    // Comments take keys by place: (pipelines above << 8) + their place in the gap.
    CommentsMap newComments;
    unsigned pipeRows = 0;
    unsigned inGap = 0;
    int movedOrder = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        const Row& r = order[i];
        if (r.kind == PIPE_ROW) {
            if (int(i) == target) movedOrder = int(pipeRows);
            ++pipeRows;
            inGap = 0;
            continue;
        }
        auto it = comments_.find(r.key);
        // Comments without text are dropped on the way, so any relayout removes them.
        if (it == comments_.end() || it->second.isEmpty()) continue;
        const unsigned key = std::min(pipeRows * 256 + inGap, 0xFFFFu);
        newComments[uint16_t(key)] = it->second;
        ++inGap;
    }

    const bool movesPipeline =
        moved.kind == PIPE_ROW && source != 0 && pipes_->contains(source) && isSourcePipe(*pipes_->pipe(source));
    if (movesPipeline) {
        // A dropped pipeline goes to the last order first, so the others close up.
        const int wanted = dropped ? int(pipeRows) : std::min(movedOrder, int(pipeRows) - 1);
        // pipeRows no longer counts a dropped pipeline: with four pipelines, dropping one leaves
        // 3, which is the last order. The cast fits one byte, as orders do.
        if (wanted >= 0 && sourceGetOrder(*pipes_->pipe(source)) != wanted) pipes_->setOrder(source, uint8_t(wanted));
    }
    // Runs after setOrder and only writes orders that still differ from their row. The dropped
    // source is passed along so that it keeps the order behind the rest until it is removed.
    normaliseOrders(order, dropped && movesPipeline ? source : 0);

    // The rebuild is needed even when no comment changed, because pipeline orders may have.
    const bool changed = newComments != comments_;
    if (changed) comments_ = newComments;
    rebuild();
    return changed;
}

// Orders follow the rows: pipeline row j has order j, which the comment keys
// rely on. Moves keep them so through setOrder; an image that came with gaps
// is closed up here.
void MidiPipelineTableModel::normaliseOrders(const std::vector<Row>& order, pipe_id_t dropped) {
    // The counter advances for each remaining pipeline, even when give has nothing to write, so j
    // stays the number of pipelines above. After the loop it is the first order behind them all.
    unsigned j = 0;
    auto give = [this](pipe_id_t id, unsigned wanted) {
        if (!pipes_->contains(id)) return;
        // The record is changed on a copy and written back through setPipe. An order above 255
        // would not fit its byte and is left alone.
        pipe_t p = *pipes_->pipe(id);
        if (!isSourcePipe(p) || sourceGetOrder(p) == wanted || wanted > 255) return;
        sourceSetOrder(p, uint8_t(wanted));
        pipes_->setPipe(id, p);
    };
    for (const Row& r : order) {
        if (r.kind != PIPE_ROW || r.firstPipe == dropped) continue;
        give(r.firstPipe, j++);
    }
    if (dropped != 0) give(dropped, j);
}

// False does not mean that nothing moved: a pipeline can change places without any comment getting
// a new key. The pipe id is passed by value because relayout replaces the rows that r refers to.
bool MidiPipelineTableModel::moveRow(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= rowCount() || to >= rowCount()) return false;
    const Row& r = rows_[size_t(from)];
    return relayout(r.kind == PIPE_ROW ? r.firstPipe : pipe_id_t(0), from, to);
}

pipe_id_t MidiPipelineTableModel::insertPipeAt(int row, int column, const pipe_t& record, bool notify, int* landedRow,
                                               int* landedColumn) {
    // Column 0 belongs to the source, and new sources enter through the builder with a rebuild, so
    // both are refused here.
    if (column <= 0 || isSourcePipe(record) || !pipes_) return 0;
    const int r = pipeRowAtOrBelow(row);
    if (r < 0) return 0;
    const unsigned size = pipes_->size();
    pipe_id_t after = rows_[size_t(r)].firstPipe;
    int landed = 1;
    // Walks to the pipe that will stand in front of the new one. Column 1 skips the loop and
    // inserts right behind the source; column 5 in a row of three pipes stops at the third, and
    // the pipe lands in column 3.
    for (int i = 1; i < column; ++i) {
        const pipe_id_t next = pipes_->pipe(after)->next;
        if (next == 0 || next >= size || isEmptyPipe(*pipes_->pipe(next))) break;
        after = next;
        ++landed;
    }
    const pipe_id_t id = builder_.insert(after, record);
    if (id == 0) return 0;
    // The first pipe and the key of the row stay the same, so raising the count is enough and no
    // rebuild is needed.
    Row& target = rows_[size_t(r)];
    ++target.pipeCount;
    longest_ = std::max(longest_, target.pipeCount);
    if (landedRow) *landedRow = r;
    if (landedColumn) *landedColumn = landed;
    if (notify && listener_) listener_->pipeChanged(uint16_t(r), uint16_t(landed));
    return id;
}

bool MidiPipelineTableModel::removePipeAt(int row, int column) {
    const pipe_id_t id = pipeIdAt(column, row);
    if (id == 0) return false;
    auto dropMappings = [this](pipe_id_t pipe) {
        if (!mappings_) return;
        for (const auto& m : mappings_->mappingsOf(pipe)) mappings_->remove(m.number, m.node);
    };
    bool ok = false;
    if (column > 0) {
        // Mappings are looked up by pipe id, so they go while the id still names this pipe.
        dropMappings(id);
        builder_.setParam(id, 0, 1);
        ok = builder_.remove(pipeIdAt(column - 1, row), id);
        if (ok) {
            --rows_[size_t(row)].pipeCount;
            recomputeLongest();
        }
    } else {
        // The pipes behind the source go with it; none may leave mappings behind.
        for (int c = rowPipeCount(row) - 1; c >= 0; --c) dropMappings(pipeIdAt(c, row));
        builder_.setParam(id, 0, 1);
        // relayout reads the old rows and needs the source still in the image. It moves the source
        // behind the others and rekeys the comments; the rebuild after the removal then takes its
        // row away.
        relayout(id, row, -1);
        ok = builder_.removePipeline(id);
        rebuild();
    }
    if (ok && listener_) listener_->pipeRemoved(uint16_t(row), uint16_t(column));
    return ok;
}

// ---- Lookups

pipe_id_t MidiPipelineTableModel::pipeIdAt(int column, int row) const {
    // The column comes first in this signature. An id of 0 stands for no pipe: outside the table,
    // on a comment row or past the end of the chain.
    if (row < 0 || row >= rowCount() || column < 0) return 0;
    const Row& r = rows_[size_t(row)];
    if (r.kind != PIPE_ROW || column >= r.pipeCount) return 0;
    pipe_id_t id = r.firstPipe;
    for (int i = 0; i < column; ++i) {
        id = pipes_->pipe(id)->next;
        if (id == 0 || id >= pipes_->size()) return 0;
    }
    return id;
}

// Searches cell by cell from the top left; row and column stay untouched when the pipe is not
// found.
bool MidiPipelineTableModel::locatePipe(pipe_id_t id, int& row, int& column) const {
    if (id == 0 || !pipes_) return false;
    for (int r = 0; r < rowCount(); ++r) {
        const Row& rr = rows_[size_t(r)];
        if (rr.kind != PIPE_ROW) continue;
        for (int c = 0; c < rr.pipeCount; ++c) {
            if (pipeIdAt(c, r) == id) {
                row = r;
                column = c;
                return true;
            }
        }
    }
    return false;
}

int MidiPipelineTableModel::rowKind(int row) const {
    return row >= 0 && row < rowCount() ? rows_[size_t(row)].kind : -1;
}

// 0xFFFF for a missing row is also the key of a pipeline of order 255, so test the range or
// rowKind to tell them apart.
uint16_t MidiPipelineTableModel::rowKey(int row) const {
    return row >= 0 && row < rowCount() ? rows_[size_t(row)].key : uint16_t(0xFFFF);
}

uint16_t MidiPipelineTableModel::rowPipeCount(int row) const {
    return row >= 0 && row < rowCount() ? rows_[size_t(row)].pipeCount : uint16_t(0);
}

// Reports the leftmost match and leaves column untouched when there is none.
bool MidiPipelineTableModel::findTypeInRow(int row, uint8_t type, int& column) const {
    if (rowKind(row) != PIPE_ROW) return false;
    for (int c = 0; c < rowPipeCount(row); ++c) {
        const pipe_id_t id = pipeIdAt(c, row);
        if (id != 0 && pipeTypeId(*pipes_->pipe(id)) == type) {
            column = c;
            return true;
        }
    }
    return false;
}

int MidiPipelineTableModel::pipeRowAtOrBelow(int row) const {
    for (int r = std::max(row, 0); r < rowCount(); ++r)
        if (rows_[size_t(r)].kind == PIPE_ROW) return r;
    return -1;
}

bool MidiPipelineTableModel::hasPipeRows() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.kind == PIPE_ROW; });
}

port_t MidiPipelineTableModel::pickPort(int row, port_t requested) const {
    requested &= 0x0F;
    if (!isVirtualPort(requested)) return requested;
    PortFlags allowed;
    // A comment row has no feeding chain, and heads from PORT_COUNT upwards are no ports; both are
    // passed on as NO_PORT.
    const uint8_t feed = rowKind(row) == PIPE_ROW ? rows_[size_t(row)].chainHead : uint8_t(NO_PORT);
    builder_.allowedOutputPortsFrom(allowed, feed < PORT_COUNT ? feed : uint8_t(NO_PORT));
    for (unsigned k = 0; k < 8; ++k) {
        // The mask wraps within the eight virtual ports: a request for 14 tries 14, 15, 8, 9 and
        // so on up to 13.
        const port_t p = port_t(8 + ((requested - 8 + k) & 7));
        if (allowed[p]) return p;
    }
    return NO_PORT;
}

// ---- Comments

void MidiPipelineTableModel::setComments(const CommentsMap& comments) {
    comments_ = comments;
    rebuild();
}

QString MidiPipelineTableModel::commentText(int row) const {
    if (rowKind(row) != COMMENT_ROW) return QString();
    auto it = comments_.find(rows_[size_t(row)].key);
    return it == comments_.end() ? QString() : it->second;
}

int MidiPipelineTableModel::commentBytesUsed() const { return int(commentsSize(comments_)); }

int MidiPipelineTableModel::commentBytesLeft() const {
    return budget_ > 0 ? int(commentsFree(comments_, uint32_t(budget_))) : 0;
}

int MidiPipelineTableModel::commentRoomForNew() const {
    if (commentCount() >= MAX_COMMENTS || budget_ <= 0) return 0;
    return int(commentsFreeForNew(comments_, uint32_t(budget_)));
}

// Leaves the table itself unchanged and hands the result over in out, so a caller can announce the
// new row before setting it.
bool MidiPipelineTableModel::commentsWithInsert(int position, const QString& text, CommentsMap& out) const {
    if (text.isEmpty() || commentCount() >= MAX_COMMENTS) return false;
    const int size = rowCount();
    position = std::clamp(position, 0, size);

    // Between the direct neighbours; a comment keyed like the pipeline above it
    // would sort right after that pipeline, but such ties are left to old data.
    long low = 0;
    long high = 0xFFFF;
    if (position > 0) low = long(rows_[size_t(position - 1)].key) + 1;
    if (position < size) high = long(rows_[size_t(position)].key) - 1;
    // Prefers the first key of the gap. Above pipeline 2 with pipeline 1 before it, that is
    // 0x0200; with a comment at 0x0200 already above the position, low wins and the key is 0x0201.
    long preferred = low;
    if (position < size && rows_[size_t(position)].kind == PIPE_ROW) preferred = rows_[size_t(position)].key & 0xFF00;
    const long key = std::max(low, preferred);
    if (key <= high && comments_.count(uint16_t(key)) == 0) {
        out = comments_;
        out[uint16_t(key)] = text;
        return true;
    }

    // No free key between the neighbours: number the whole gap between the two
    // pipelines around the position afresh.
    int prevPipe = -1;
    int nextPipe = -1;
    for (int i = position - 1; i >= 0 && prevPipe < 0; --i)
        if (rows_[size_t(i)].kind == PIPE_ROW) prevPipe = i;
    for (int i = position; i < size && nextPipe < 0; ++i)
        if (rows_[size_t(i)].kind == PIPE_ROW) nextPipe = i;
    // The gap runs from first up to but not including end, and its rows are all comments.
    // Inserting between 0x0200 and 0x0201 finds no free key, so all three texts are collected in
    // row order and get 0x0200 to 0x0202.
    const int first = prevPipe + 1;
    const int end = nextPipe >= 0 ? nextPipe : size;
    std::vector<QString> texts;
    out = comments_;
    for (int i = first; i < end; ++i) {
        if (i == position) texts.push_back(text);
        const uint16_t k = rows_[size_t(i)].key;
        auto it = comments_.find(k);
        if (it != comments_.end()) texts.push_back(it->second);
        out.erase(k);
    }
    // The loop stops before end, so a comment placed last in the gap is added here.
    if (position == end) texts.push_back(text);
    const long gapLow = prevPipe >= 0 ? long(rows_[size_t(prevPipe)].key) + 1 : 0;
    const long gapHigh = nextPipe >= 0 ? long(rows_[size_t(nextPipe)].key) - 1 : 0xFFFF;
    const long gapPreferred = nextPipe >= 0 ? (rows_[size_t(nextPipe)].key & 0xFF00) : gapLow;
    const long n = long(texts.size());
    // Below a pipeline of order 255, gapLow is 0x10000 and gapHigh 0xFFFF: there is room for none,
    // and the insert is refused with out emptied.
    if (gapHigh - gapLow + 1 < n) {
        out.clear();
        return false;
    }
    // Starts at the preferred key, but early enough for the last of the n texts to stay at or
    // below gapHigh.
    const long start = std::max(gapLow, std::min(gapPreferred, gapHigh - n + 1));
    for (long i = 0; i < n; ++i) out[uint16_t(start + i)] = texts[size_t(i)];
    return true;
}

// ---- Scratch copies

ScratchTable::ScratchTable(const MidiPipelineTableModel& source) {
    const MidiPipes* src = source.pipes();
    const uint16_t size = src ? src->size() : 0;
    // The arrays get their final size before their data pointers go to the image. An absent source
    // image gives no records and heads of 0.
    records_.assign(src ? src->pipes() : nullptr, src ? src->pipes() + size : nullptr);
    heads_.assign(CHAIN_COUNT, 0);
    for (unsigned h = 0; h < CHAIN_COUNT && src; ++h) heads_[h] = src->head(h);
    pipes_ = std::make_unique<MidiPipes>(records_.data(), size, heads_.data(), nullptr);
    // The comments are set while the table has no image; attach then rebuilds with the pipes
    // included.
    table_.setCommentBudget(source.commentBudget());
    table_.setComments(source.comments());
    table_.attach(pipes_.get(), nullptr, nullptr);
}

MidiPipes& ScratchTable::pipes() { return *pipes_; }
