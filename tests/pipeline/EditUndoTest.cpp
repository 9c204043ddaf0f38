// Every edit of a document as one undo step: a table of operations, each run on
// the same fixture and checked through do, undo, redo, undo, redo; refused
// operations leave document and undo stack as they were.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QUndoCommand>

#include <functional>

#include "PipelineTestSupport.h"
#include "device/DummySync.h"

using namespace pipelinetest;
using namespace engine;

namespace {

constexpr int IO_PARAM_PORT = 1;  // Input and Output: 0 bypass, 1 port

// row 0: comment "intro"
// row 1: Input 0 -> Transpose 2 (CC 7 -> semitones) -> Delay -> Output 1
// row 2: comment "about b"
// row 3: Input 8 (CC 1 -> bypass) -> Transpose 5 -> Output 9
// row 4: LFO source (CC 20 -> parameter 2) -> Output 2
// row 5: Input 10 -> Transpose 1
// row 6: comment "end"
// row 7: the spare row
void fixture(Doc& d) {
    // The pipelines are built without undo steps: the step test below expects a stack count of
    // exactly 1 after one operation.
    const pipe_id_t a = d.pipeline({rec::input(0), rec::transpose(2), rec::delay(), rec::output(1)});
    const pipe_id_t b = d.pipeline({rec::input(8), rec::transpose(5), rec::output(9)});
    const pipe_id_t c = d.pipeline({rec::lfo(false), rec::output(2)});
    d.pipeline({rec::input(10), rec::transpose(1)});
    // Each key's high byte is the number of pipelines above the comment, so 0x0100 lands in row 2,
    // under "intro" and the first pipeline, and 0x0400 in row 6, under all four.
    d.comments({{0x0000, "intro"}, {0x0100, "about b"}, {0x0400, "end"}});
    MidiMappings& maps = d->mappings();
    maps.add(d->pipes().pipe(a)->next, 7, ccMapping(1));
    maps.add(b, 1, ccMapping(0, 3));
    maps.add(c, 20, ccMapping(2));
}

// Takes row before column, as cell() does and the reverse of the table's pipeIdAt.
pipe_id_t idAt(Doc& d, int row, int column) { return d->table().pipeIdAt(column, row); }
pipe_t recordAt(Doc& d, int row, int column) { return *d->pipes().pipe(idAt(d, row, column)); }

// A previewed document to insert: a comment, a pipeline with a mapping, new
// preset port names.
struct Source {
    // The model is given the addresses of the stack and the sync, so both are declared before it
    // and outlive the Source's own reference to it.
    DocumentUndoStack stack;
    DummySync sync;
    std::shared_ptr<PipelineModel> model;
    Source() {
        model = std::make_shared<PipelineModel>(nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr);
        model->setCommentBudget(1024);
        PipesBuilder& b = model->pipesBuilder();
        const pipe_id_t in = b.insert(0, rec::input(4));
        const pipe_id_t tr = b.insert(in, rec::transpose(-3));
        b.insert(tr, rec::output(5));
        model->mappings().add(tr, 64, ccMapping(1, 2));
        model->table().setComments({{0x0000, "imported"}});
        QString names[32];
        names[4] = "Keys";
        model->setPortNames(0, names, false);
    }
};

// run gets a fresh fixture for each test and returns what the operation reports. Where a lambda
// returns a fixed value instead, the snapshots and the step count carry the check.
struct Op {
    const char* name;
    std::function<bool(Doc&)> run;  // false when the operation reports a refusal
    bool refused;
};

// Rows and columns refer to the layout above fixture(). The names become test names, so they must
// stay distinct once punctuation and spaces turn into underscores. Names and order of the
// operations that aren't refused also go into the digest below, so adding, renaming or moving one
// changes it.
const Op ops[] = {
    {"add a source at the end", [](Doc& d) { return d->addNewPipe(rec::input(3), QModelIndex(), false).isValid(); },
     false},
    {"add a source before a row", [](Doc& d) { return d->addNewPipe(rec::lfo(false), d->cell(3, 0), false).isValid(); },
     false},
    {"add a modifier inside a row",
     [](Doc& d) { return d->addNewPipe(rec::transpose(1), d->cell(1, 2), false).isValid(); }, false},
    {"add a timed modifier on a comment row",
     [](Doc& d) { return d->addNewPipe(rec::delay(), d->cell(2, 1), false).isValid(); }, false},
    {"add an Output that picks a free port",
     [](Doc& d) {
         // Column 2 is the first free cell of row 5. The record asks for port 10 and, with true as
         // the last argument, ends up on 11.
         const QModelIndex at = d->addNewPipe(rec::output(10), d->cell(5, 2), true);
         return at.isValid() && outputGetPort(recordAt(d, 5, 2)) == 11;
     },
     false},
    {"add a modifier on the spare row",
     [](Doc& d) { return d->addNewPipe(rec::transpose(1), d->cell(7, 1), false).isValid(); }, true},
    {"add a pipe behind an Output",
     [](Doc& d) { return d->addNewPipe(rec::transpose(1), d->cell(1, 9), false).isValid(); }, true},
    {"move a row down", [](Doc& d) { return d->movePipe(d->cell(1, 0), d->cell(4, 0)); }, false},
    {"move a row up", [](Doc& d) { return d->movePipe(d->cell(5, 0), d->cell(0, 0)); }, false},
    {"move a comment row", [](Doc& d) { return d->movePipe(d->cell(2, 0), d->cell(6, 0)); }, false},
    {"swap a pipe with its right neighbour", [](Doc& d) { return d->movePipe(d->cell(1, 1), d->cell(1, 3)); }, false},
    {"move a mapped pipe to another row", [](Doc& d) { return d->movePipe(d->cell(1, 1), d->cell(3, 2)); }, false},
    {"move a pipe past a row's end", [](Doc& d) { return d->movePipe(d->cell(1, 1), d->cell(5, 9)); }, false},
    {"duplicate the last pipeline", [](Doc& d) { return d->duplicatePipeline(5, true) == 0; }, false},
    {"move a pipe onto column 0", [](Doc& d) { return d->movePipe(d->cell(1, 1), d->cell(3, 0)); }, true},
    {"move a pipe behind an Output", [](Doc& d) { return d->movePipe(d->cell(1, 1), d->cell(3, 3)); }, true},
    {"move the last row below itself", [](Doc& d) { return d->movePipe(d->cell(6, 0), QModelIndex()); }, true},
    {"remove a mapped modifier",
     [](Doc& d) {
         d->removePipe(d->cell(1, 1));
         return true;
     },
     false},
    {"remove a whole pipeline",
     [](Doc& d) {
         d->removePipe(d->cell(3, 0));
         return true;
     },
     false},
    {"remove an empty cell",
     [](Doc& d) {
         // The fixed false only satisfies the refusal branch; the proof is that neither the stack
         // nor the snapshot changes.
         d->removePipe(d->cell(1, 7));
         return false;
     },
     true},
    {"delete a comment, two pipes and a pipeline",
     [](Doc& d) {
         // The cells name positions from before the deletion. Taking out comment row 2 first would
         // shift the LFO pipeline from row 4 to row 3, so the rows can't be looked up anew after
         // each removal.
         d->deleteItems({d->cell(2, 0), d->cell(1, 2), d->cell(1, 1), d->cell(4, 0)}, nullptr);
         return true;
     },
     false},
    {"duplicate with mappings", [](Doc& d) { return d->duplicatePipeline(1, true) == 0; }, false},
    {"duplicate without mappings", [](Doc& d) { return d->duplicatePipeline(3, false) == 0; }, false},
    {"bypass a pipe", [](Doc& d) { return d->toggleBypass(d->cell(1, 1)); }, false},
    {"change an Input's port",
     [](Doc& d) { return d->setPipeParameter(idAt(d, 1, 0), recordAt(d, 1, 0), IO_PARAM_PORT, 5); }, false},
    {"change an Output's port",
     [](Doc& d) { return d->setPipeParameter(idAt(d, 3, 2), recordAt(d, 3, 2), IO_PARAM_PORT, 12); }, false},
    {"change two parameters at once",
     [](Doc& d) {
         // Pairs of parameter and value: semitones to 7 and bypass to 1, both in one step.
         return d->setPipeParameters(idAt(d, 1, 1), recordAt(d, 1, 1), {{1, 7}, {0, 1}}, false);
     },
     false},
    {"change nothing",
     [](Doc& d) {
         // Index -1 names no parameter, so the list holds no change and no step may appear.
         return d->setPipeParameters(idAt(d, 1, 1), recordAt(d, 1, 1), {{-1, 0}}, false);
     },
     true},
    {"change the port of every Output on port 1", [](Doc& d) { return d->setPortOfAll(1, 3, 6); }, false},
    {"add a mapping",
     [](Doc& d) {
         const ParamMapping m = ccMapping(1, 5);
         return d->addMapping(idAt(d, 3, 1), 30, m.word0(), m.word1()) != 0;
     },
     false},
    {"add a mapping the pipe has",
     [](Doc& d) {
         // Same pipe, same CC 7, same mapping as in the fixture: a duplicate gives 0 and is not
         // added.
         const ParamMapping m = ccMapping(1);
         return d->addMapping(idAt(d, 1, 1), 7, m.word0(), m.word1()) != 0;
     },
     true},
    {"change a mapping",
     [](Doc& d) {
         const auto old = d->mappings().mappingsOf(idAt(d, 1, 1)).front();
         // The untouched copy tells changeMapping which entry to replace; the new one moves it
         // from CC 7 to CC 8 and alters a byte of the mapping in the same step.
         auto changed = old;
         changed.number = 8;
         changed.mapping.bytes[3] = 100;
         return d->changeMapping(old, changed) == 2;
     },
     false},
    {"remove a mapping",
     [](Doc& d) {
         const auto m = d->mappings().mappingsOf(idAt(d, 3, 0)).front();
         return d->removeMapping(m.number, m.node);
     },
     false},
    {"clear all mappings", [](Doc& d) { return d->clearAllMappings(); }, false},
    {"add a comment above a pipeline", [](Doc& d) { return d->addComment(d->cell(3, 0), "new"); }, false},
    {"add a comment on the spare row", [](Doc& d) { return d->addComment(d->cell(7, 0), "tail"); }, false},
    {"add a comment between two comments' keys", [](Doc& d) { return d->addComment(d->cell(6, 0), "before end"); },
     false},
    {"add an empty comment", [](Doc& d) { return d->addComment(d->cell(3, 0), QString()); }, true},
    {"edit a comment", [](Doc& d) { return d->setData(d->cell(2, 0), "changed", Qt::EditRole); }, false},
    {"empty a comment", [](Doc& d) { return d->setData(d->cell(2, 0), QString(), Qt::EditRole); }, false},
    {"remove a comment", [](Doc& d) { return d->removeComment(d->cell(0, 0)); }, false},
    {"remove every comment",
     [](Doc& d) {
         d->deleteAllAnnotations();
         return true;
     },
     false},
    {"rename preset ports",
     [](Doc& d) {
         QString names[32];
         names[0] = "In A";
         names[17] = "Out B";
         d->setPortNames(0, names, true);
         return true;
     },
     false},
    {"insert another document",
     [](Doc& d) {
         // Built on first use and shared by later runs in the same process, so inserting it must
         // leave the source document as it was.
         static Source source;
         return d->insertPipelines(256, d->cell(3, 0), source.model) == PipelineModel::InsertDone;
     },
     false},
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failing
// parameter would show as raw bytes.
void PrintTo(const Op& op, std::ostream* os) { *os << op.name; }

class EditUndo : public ::testing::TestWithParam<Op> {};

void expectState(Doc& d, const Snapshot& want, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(snapshot(*d), want);
    EXPECT_EQ(d->table().validate(), MidiPipeline::OK);
    // The builder's count of used records has to match the image's, so a record left behind or
    // lost by an undo shows up here.
    EXPECT_EQ(d->pipesBuilder().usedCount(), d->pipes().usedCount());
}

TEST_P(EditUndo, OneStepThatUndoAndRedoReplay) {
    const Op& op = GetParam();
    Doc d;
    fixture(d);
    d.watch();
    d->setVersion(40);
    const Snapshot before = snapshot(*d);
    const int steps = d.stack.count();
    const bool ok = op.run(d);
    if (op.refused) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(d.stack.count(), steps);
        expectState(d, before, "refused");
        EXPECT_EQ(d.sync.count("writeComments"), 0);
        return;
    }
    EXPECT_TRUE(ok);
    ASSERT_EQ(d.stack.count(), steps + 1) << "one user action, one undo step";
    const Snapshot after = snapshot(*d);
    // An operation that did nothing could pass the undo and redo checks below, so a visible change
    // is required first.
    EXPECT_NE(after.text(), before.text()) << "the edit changed something";
    EXPECT_GT(after.version, before.version);
    // Keys count as well as texts: a pipeline added above "end" turns its key 0x0400 into 0x0500,
    // and the device must be told.
    const bool commentsChange = after.comments != before.comments;
    // The second round undoes a state that redo produced, which fails if redo doesn't leave behind
    // what undo needs.
    for (int round = 0; round < 2; ++round) {
        const int writes = d.sync.count("writeComments");
        d.stack.undo();
        expectState(d, before, "undo");
        d.stack.redo();
        expectState(d, after, "redo");
        // The device hears of a comment change once per undo and once per redo.
        EXPECT_EQ(d.sync.count("writeComments") - writes, commentsChange ? 2 : 0);
        if (commentsChange) {
            EXPECT_EQ(d.sync.writtenComments.back(), after.comments);
        }
    }
}

// A step as the owner's undo stack holds it: texts, ids and the nesting of
// its commands.
std::string structure(const QUndoCommand* c) {
    std::string out = "[" + c->text().toStdString();
    if (c->id() != -1) out += "#" + std::to_string(c->id());
    // Children are written inside their parent's brackets: an unnamed step with two plain unnamed
    // commands gives [[][]].
    for (int i = 0; i < c->childCount(); ++i) out += structure(c->child(i));
    return out + "]";
}

// The undo step every operation leaves, pinned as a digest of all of them: the
// undo and redo actions, clean state and indexes of the owner's stack depend on it.
TEST(EditUndoSteps, EveryOperationLeavesTheSameShapeOfStep) {
    std::string all;
    for (const Op& op : ops) {
        if (op.refused) continue;
        Doc d;
        fixture(d);
        op.run(d);
        // command(0) is null on an empty stack, and structure() would dereference it, so the count
        // is asserted first.
        ASSERT_EQ(d.stack.count(), 1) << op.name;
        all += std::string(op.name) + "=" + structure(d.stack.command(0)) + "\n";
    }
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(all), QCryptographicHash::Sha1).toHex();
    // On a mismatch the message prints the whole text, one line per operation, since the digest
    // alone doesn't tell which step changed shape.
    EXPECT_EQ(digest.toStdString(), "0dadfcb1cff68afa2d5463d9d70fff7a2f1e83b0") << all;
}

// GoogleTest allows letters, digits and underscores in these names, so "move a pipe past a row's
// end" becomes move_a_pipe_past_a_row_s_end.
INSTANTIATE_TEST_SUITE_P(Operations, EditUndo, ::testing::ValuesIn(ops), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

}  // namespace
