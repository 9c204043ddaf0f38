#pragma once
// Shared pieces of the document tests: an ISync that records what the document
// asks of it, a document with its own undo stack, builders of fixture
// pipelines, and a snapshot of everything undo must give back.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QStringList>

#include <cstdio>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "device/DummySync.h"
#include "engine/MidiMappings.h"
#include "engine/PipeFields.h"
#include "engine/PipesBuilder.h"
#include "pipeline/IDocumentPrompt.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "tests/support/RecordingPrompt.h"

namespace pipelinetest {

using engine::pipe_id_t;
using engine::pipe_t;
namespace rec = engine::builder_records;

// Records every call the document makes, in order; the rest answers as DummySync.
class RecordingSync : public DummySync {
public:
    QStringList calls;
    int changeBits = 0;
    // Answers of the next change brackets, in order, before changeBits.
    std::deque<int> changeAnswers;
    bool synchronized = false;
    uint32_t features = 0;
    std::vector<CommentsMap> writtenComments;
    QString names[2][16];
    // Filled only by writeSettings(), while names is filled only by setPortName(). Neither falls
    // back on the other, and the last argument of both getters is ignored, so a port not yet
    // written reads as an empty QString.
    QString defaults[2][16];

    // True when at least one bit of the mask is set: features 1 with mask 3 gives true.
    bool hasFeature(uint32_t mask) const override { return (features & mask) != 0; }
    int beginChange() override {
        calls << "beginChange";
        // With changeAnswers {1, 0} and changeBits 4, successive calls return 1, 0, 4, 4 and so
        // on.
        if (changeAnswers.empty()) return changeBits;
        const int bits = changeAnswers.front();
        changeAnswers.pop_front();
        return bits;
    }
    void endChange() override { calls << "endChange"; }
    bool isSynchronized() const override { return synchronized; }
    bool writeSettings(const PortNameTable& t) override {
        calls << "writeSettings";
        for (int d = 0; d < 2; ++d)
            for (int p = 0; p < 16; ++p) defaults[d][p] = t[d][p];
        return true;
    }
    // The arrays are indexed directly, so direction must be 0 or 1 and port 0 to 15.
    bool setPortName(int direction, int port, const QString& name) override {
        calls << "setPortName";
        names[direction][port] = name;
        return true;
    }
    QString portName(int direction, int port, const QString&) const override { return names[direction][port]; }
    QString defaultPortName(int direction, int port, const QString&) const override {
        return defaults[direction][port];
    }
    bool writeComments(const CommentsMap& comments) override {
        calls << "writeComments";
        // Each write is kept as its own copy, so a test can tell several writes apart as well as
        // look at the last one.
        writtenComments.push_back(comments);
        return true;
    }
    int count(const QString& call) const { return calls.count(call); }
};

// Checks that rows announced as inserted, removed or moved are exactly the rows
// that appear, go or move, by what each row shows (its source pipe or its text).
class RowWatcher : public QObject {
public:
    // Each "about to" signal stores the old rows, and the matching "done" signal replays the
    // announced change on that copy and compares it with the table. This works only if the first
    // signal comes while the table still holds the old rows. There is one before_, so a change
    // must finish before the next is announced.
    explicit RowWatcher(PipelineModel* model) : model_(model) {
        using M = PipelineModel;
        connect(model, &M::rowsAboutToBeInserted, this, [this] { before_ = rows(); });
        connect(model, &M::rowsAboutToBeRemoved, this, [this] { before_ = rows(); });
        connect(model, &M::rowsAboutToBeMoved, this, [this] { before_ = rows(); });
        connect(model, &M::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
            std::vector<std::string> expected = before_;
            const std::vector<std::string> now = rows();
            // Must come before the insert below, which would otherwise read past the end of now.
            // With 3 old rows and an announced range of 1 to 2, there must be 5 rows now.
            if (int(now.size()) != int(expected.size()) + last - first + 1 || last >= int(now.size())) {
                fail("insert count");
                return;
            }
            expected.insert(expected.begin() + first, now.begin() + first, now.begin() + last + 1);
            if (expected != now) fail("rows inserted elsewhere than announced");
        });
        connect(model, &M::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
            std::vector<std::string> expected = before_;
            if (last >= int(expected.size())) {
                fail("remove past the rows");
                return;
            }
            expected.erase(expected.begin() + first, expected.begin() + last + 1);
            if (expected != rows()) fail("rows removed elsewhere than announced");
        });
        connect(model, &M::rowsMoved, this,
                [this](const QModelIndex&, int first, int last, const QModelIndex&, int destination) {
                    std::vector<std::string> expected = before_;
                    std::vector<std::string> moved(expected.begin() + first, expected.begin() + last + 1);
                    expected.erase(expected.begin() + first, expected.begin() + last + 1);
                    // Qt gives the destination in row numbers from before the move, so a move down
                    // shifts by the rows taken out above it. For A B C D with first 0, last 1 and
                    // destination 4, C D is left, at is 4 - 2 = 2, and the result is C D A B.
                    const int at = destination > first ? destination - (last - first + 1) : destination;
                    expected.insert(expected.begin() + at, moved.begin(), moved.end());
                    if (expected != rows()) fail("rows moved elsewhere than announced");
                });
    }
    int failures = 0;
    std::string lastFailure;

private:
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        const MidiPipelineTableModel& t = model_->table();
        for (int r = 0; r < t.rowCount(); ++r) {
            // The prefix keeps a comment whose text is a number apart from a pipe with that id.
            // Two comments with equal text look the same here.
            if (t.rowKind(r) == MidiPipelineTableModel::COMMENT_ROW)
                out.push_back("C" + t.commentText(r).toStdString());
            else
                out.push_back("P" + std::to_string(t.pipeIdAt(0, r)));
        }
        return out;
    }
    void fail(const char* what) {
        ++failures;
        lastFailure = what;
        // Marks the test as failed but lets it run on, so failures can grow past one.
        ADD_FAILURE() << what;
    }
    PipelineModel* model_;
    std::vector<std::string> before_;
};

// A document over a RecordingSync with its own undo stack.
struct Doc {
    explicit Doc(uint16_t pipes = 256, uint16_t mappingNodes = 512)
        : model(
              std::make_unique<PipelineModel>(nullptr, &stack, pipes, mappingNodes, nullptr, nullptr, &sync, nullptr)) {
        model->setCommentBudget(1024);
        model->setPrompt(&documentPrompt);
    }
    // Checks every signal the view relies on from here on; a broken announcement aborts.
    void watch() {
        // The tester ends the process at a broken rule, whereas RowWatcher only marks the test as
        // failed.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        rows = std::make_unique<RowWatcher>(model.get());
    }

    // Fixture set-up straight on the engine, outside the undo history.
    pipe_id_t pipeline(std::initializer_list<pipe_t> records) {
        engine::PipesBuilder& b = model->pipesBuilder();
        auto it = records.begin();
        // The list must not be empty, since its first record is read unchecked. For {a, b, c}, a
        // is inserted with 0, then b with the id returned for a, and c with the id returned for b.
        const pipe_id_t source = b.insert(0, *it);
        pipe_id_t last = source;
        for (++it; it != records.end(); ++it) last = b.insert(last, *it);
        // The records went in through the builder, so the table is rebuilt here to show them.
        model->table().rebuild();
        return source;
    }
    void comments(const CommentsMap& map) { model->table().setComments(map); }
    PipelineModel& operator*() { return *model; }
    PipelineModel* operator->() { return model.get(); }

    // Order matters: the model holds pointers to the stack, sync and documentPrompt, so they are
    // declared before it and destroyed after it. The tester and the watcher observe the model, so
    // they come last and go first.
    DocumentUndoStack stack;
    RecordingSync sync;
    RecordingPrompt prompt;
    DocumentPrompt documentPrompt{prompt, nullptr};
    std::unique_ptr<PipelineModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<RowWatcher> rows;
};

inline std::string hex(const uint8_t* bytes, size_t n) {
    std::string out;
    // Room for a space, two digits and the closing null. Bytes 0A FF give "0A FF".
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

// What a user sees of a document, free of the record ids that an undone pipe
// may get anew: rows in order, each pipe's record without its id bytes, its
// mappings, the comments and the version.
struct Snapshot {
    std::vector<std::string> rows;
    CommentsMap comments;
    size_t version = 0;
    int mappingCount = 0;
    uint16_t used = 0;
    QString names[64];

    friend bool operator==(const Snapshot& a, const Snapshot& b) {
        for (int i = 0; i < 64; ++i)
            if (a.names[i] != b.names[i]) return false;
        return a.rows == b.rows && a.comments == b.comments && a.version == b.version &&
               a.mappingCount == b.mappingCount && a.used == b.used;
    }
    // Port names are compared by operator== but not printed, so two unequal snapshots with the
    // same text differ in names.
    std::string text() const {
        std::string out;
        for (const auto& r : rows) out += r + "\n";
        for (const auto& kv : comments)
            out += "comment " + std::to_string(kv.first) + " " + kv.second.toStdString() + "\n";
        out += "version " + std::to_string(version) + " mappings " + std::to_string(mappingCount) + " used " +
               std::to_string(used) + "\n";
        return out;
    }
};

// Lives in the namespace of Snapshot so that gtest finds it by argument lookup and prints this
// text when a comparison fails.
inline std::ostream& operator<<(std::ostream& os, const Snapshot& s) { return os << "\n" << s.text(); }

// Works on a copy, so the engine's record stays as it is. Byte 2 is cleared only in records that
// use a link; in others it still counts in the comparison.
inline pipe_t withoutIds(pipe_t p) {
    p.next = 0;
    if (engine::usesLink(p)) p.bytes[2] = 0;
    return p;
}

inline Snapshot snapshot(PipelineModel& m) {
    Snapshot s;
    const MidiPipelineTableModel& t = m.table();
    for (int r = 0; r < t.rowCount(); ++r) {
        if (t.rowKind(r) == MidiPipelineTableModel::COMMENT_ROW) {
            s.rows.push_back("C " + t.commentText(r).toStdString());
            continue;
        }
        std::string line = "P head " + std::to_string(t.rows()[size_t(r)].chainHead) + " count " +
                           std::to_string(t.rowPipeCount(r)) + ":";
        for (int c = 0; c < t.rowPipeCount(r); ++c) {
            const pipe_id_t id = t.pipeIdAt(c, r);
            const pipe_t p = withoutIds(*m.pipes().pipe(id));
            uint8_t bytes[12];
            for (size_t i = 0; i < 12; ++i) bytes[i] = p.at(i);
            line += " [" + hex(bytes, 12);
            for (const auto& info : m.mappings().mappingsOf(id)) {
                uint8_t mb[6];
                for (int i = 0; i < 6; ++i) mb[i] = info.mapping.bytes[i];
                // Byte 1 is blanked, so mappings that differ only there compare equal.
                mb[1] = 0;
                line += " map " + std::to_string(info.number) + ":" + hex(mb, 6);
            }
            line += "]";
        }
        s.rows.push_back(line);
    }
    s.comments = m.comments();
    s.version = m.version();
    s.mappingCount = m.mappings().count();
    s.used = m.pipeCount();
    for (int t2 = 0; t2 < 2; ++t2)
        for (int i = 0; i < 32; ++i) s.names[t2 * 32 + i] = m.portName(t2, i / 16, i % 16);
    return s;
}

// The constructor takes the channel before the parameter, the reverse of this helper: ccMapping(7,
// 2) passes 2 second and 7 fourth.
inline engine::ParamMapping ccMapping(uint8_t param, uint8_t channel = 0) {
    return engine::ParamMapping(0, channel, 0, param, engine::MM_SCALE, engine::MK_MAP_CC, false);
}

}  // namespace pipelinetest
