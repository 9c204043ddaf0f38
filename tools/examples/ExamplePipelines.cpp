/*
 * Builds a fixed list of small pipeline documents in memory and returns each as a file name with
 * its bytes. Every example goes through write(), which sets up a fresh document, lets a callback
 * fill it and saves it. The callbacks mostly use addRow(), and a false from them turns into empty
 * bytes. Such an entry stays in the list, so a caller has to check for empty bytes before using
 * one.
 */
#include "tools/examples/ExamplePipelines.h"

#include <QDataStream>

#include <functional>

#include "device/DummySync.h"
#include "engine/PipeFields.h"
#include "engine/PipesBuilder.h"
#include "pipeline/EditHistory.h"
#include "pipeline/PipelineModel.h"

namespace rec = engine::builder_records;

namespace {

constexpr uint16_t PIPES = 256;
constexpr uint16_t MAPPINGS = 512;
constexpr uint8_t PORT_A = 0, PORT_B = 1, PORT_C = 2;

// One row of the grid: the pipes after the first one go into its next cells.
// False when the document refused one, which the generator reports.
bool addRow(PipelineModel& model, const std::vector<engine::pipe_t>& pipes) {
    // The list must hold at least one pipe, as front() is taken unchecked. The row is read back
    // from the returned index, so later rows need no counter: in the keyboard split, the second
    // call fills whatever row its input landed in.
    const QModelIndex first = model.addNewPipe(pipes.front(), QModelIndex(), false);
    if (!first.isValid()) return false;
    for (size_t i = 1; i < pipes.size(); ++i)
        if (!model.addNewPipe(pipes[i], model.cell(first.row(), int(i)), false).isValid()) return false;
    return true;
}

// A note range filter that lets through low..high only.
engine::pipe_t keepNotes(uint8_t low, uint8_t high) {
    engine::pipe_t p = rec::filterRangeNotes();
    // The first byte of the pair carries the low note with its top bit set, the second the plain
    // high note: 60..127 becomes 0xBC, 0x7F. The count of 2 set below is in bytes, not pairs, and
    // the rest of the array stays zero.
    const uint8_t ranges[9] = {uint8_t(0x80 | low), high, 0, 0, 0, 0, 0, 0, 0};
    engine::filterRangeSetRanges(p, ranges);
    engine::filterRangeSetRangeCount(p, 2);
    engine::filterRangeSetDropInRange(p, false);
    return p;
}

// The file of a document built by build; empty when a pipe was refused or the write failed.
QByteArray write(const QString& description, const std::function<bool(PipelineModel&)>& build) {
    // The model is given pointers to both of these, so they are declared first and destroyed after
    // it.
    DummySync sync;
    EditHistory stack;
    PipelineModel model(nullptr, &stack, PIPES, MAPPINGS, nullptr, nullptr, &sync, nullptr);
    model.setCommentBudget(1024);
    model.setDescription(description);
    // A refused pipe gives up the whole document, so no half-built example is written.
    if (!build(model)) return QByteArray();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    if (!model.save(out)) return QByteArray();
    return bytes;
}

}  // namespace

std::vector<ExamplePipeline> examplePipelines() {
    std::vector<ExamplePipeline> out;
    out.push_back({QStringLiteral("arpeggiator.vlp"),
                   write(QStringLiteral("# Arpeggiator\n\nHeld notes on MIDI port A come back as an arpeggio, "
                                        "in time with the incoming clock."),
                         [](PipelineModel& m) {
                             // The comment goes on the arpeggiator in column 1. The && makes sure
                             // that the row is there first.
                             return addRow(m, {rec::input(PORT_A), rec::arpeggiator(), rec::output(PORT_A)}) &&
                                    m.addComment(m.cell(0, 1), QStringLiteral("Hold a chord"));
                         })});
    out.push_back({QStringLiteral("cc-lfo.vlp"),
                   write(QStringLiteral("# LFO on a CC\n\nAn LFO sweeps a controller on top of what MIDI port A "
                                        "plays, out of MIDI port A."),
                         [](PipelineModel& m) {
                             return addRow(m, {rec::input(PORT_A), rec::lfo(true), rec::output(PORT_A)});
                         })});
    out.push_back({QStringLiteral("harmonizer.vlp"),
                   write(QStringLiteral("# Harmonizer\n\nEvery note on MIDI port A is played with its third and "
                                        "fifth above."),
                         [](PipelineModel& m) {
                             // Offsets in semitones: a played 60 also sounds 64 and 67. The 2
                             // passed below is the length of this array and has to change with it.
                             const int8_t triad[] = {4, 7};
                             return addRow(m, {rec::input(PORT_A), rec::harmonizer(triad, 2), rec::output(PORT_A)});
                         })});
    out.push_back(
        {QStringLiteral("keyboard-split.vlp"),
         write(QStringLiteral("# Keyboard split\n\nOne keyboard on MIDI port A plays two instruments: "
                              "notes below middle C go to the bass on port B, the rest an octave up to "
                              "the lead on port C."),
               [](PipelineModel& m) {
                   // The two ranges meet without gap or overlap at 60, middle C, so each note
                   // takes exactly one of the rows. The 12 semitones of the transposer are the
                   // octave up.
                   if (!addRow(m, {rec::input(PORT_A), keepNotes(0, 59), rec::output(PORT_B)}) ||
                       !addRow(m, {rec::input(PORT_A), keepNotes(60, 127), rec::transpose(12), rec::output(PORT_C)}))
                       return false;
                   // One flat table covers both directions, 16 places each: the index is direction
                   // * 16 + port, so output port B is at 17. Names not set here stay empty.
                   QString names[PipelineModel::TABLE_NAMES];
                   names[PORT_A] = QStringLiteral("Keys");       // inputs: direction 0
                   names[16 + PORT_B] = QStringLiteral("Bass");  // outputs: direction 1
                   names[16 + PORT_C] = QStringLiteral("Lead");
                   m.setPortNamesDirect(0, names);
                   return true;
               })});
    out.push_back({QStringLiteral("echo.vlp"),
                   write(QStringLiteral("# Echo\n\nNotes on MIDI port A are repeated by a delay, each echo "
                                        "softer than the one before."),
                         [](PipelineModel& m) {
                             return addRow(m, {rec::input(PORT_A), rec::delay(), rec::output(PORT_A)});
                         })});
    return out;
}
