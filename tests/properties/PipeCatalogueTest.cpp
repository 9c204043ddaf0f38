// The pipe catalogue: port kinds, icons, help slugs, port labels and one
// summary per pipe type, written from the catalogue's sentences.

#include <gtest/gtest.h>

#include "properties/QtPrinters.h"

#include "pipeline/EditHistory.h"

#include "device/DummySync.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"
#include "pipeline/PipelineModel.h"
#include "properties/ILiveDeviceInfo.h"
#include "properties/ParamValues.h"
#include "properties/PipeCatalogue.h"
#include "properties/PipeNameProvider.h"
#include "support/core/ShowTooltips.h"

namespace {

using namespace engine;

// Gives a zeroed record in which just the type id is set. It serves the cases where the type alone
// decides the result, and ids without a type of their own, such as 40.
pipe_t ofType(uint8_t id) {
    pipe_t p{};
    pipeSetTypeId(p, id);
    return p;
}

// Pins two application-wide settings that the expected texts depend on. With the MIDDLE_C4 style
// note 60 reads C4, and pipeSummary gives an empty text while tooltips are off. A test that
// changes either setting relies on TearDown to put it back.
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override {
        // The old style has to be read before the next line overwrites it, or TearDown would
        // restore MIDDLE_C4 instead of what was there.
        savedStyle_ = NoteValue::globalDisplayStyle();
        NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C4);
        setShowTooltips(true);
    }
    void TearDown() override {
        NoteValue::setGlobalDisplayStyle(savedStyle_);
        // Tooltips are turned on whatever they were before, because NoSummariesWhileToolTipsAreOff
        // leaves them off and later tests in the same process share the setting.
        setShowTooltips(true);
    }

private:
    int savedStyle_ = NoteValue::MIDDLE_C4;
};

// Both ends of each kind's range are tried: 0 to 3 is kind 0, 4 to 7 kind 1, 8 to 15 kind 2, and
// from 16 on everything tried is kind 3 with the invalid icon. An off-by-one at a border therefore
// fails on one of its two neighbours.
TEST_F(Catalogue, PortKindsAndIcons) {
    struct Case {
        int port;
        int kind;
        const char* icon;
    } cases[] = {{0, 0, "midi_x.svg"}, {3, 0, "midi_x.svg"},  {4, 1, "pc_x.svg"},     {7, 1, "pc_x.svg"},
                 {8, 2, "virt_x.svg"}, {15, 2, "virt_x.svg"}, {16, 3, "invalid.svg"}, {255, 3, "invalid.svg"}};
    for (const Case& c : cases) {
        EXPECT_EQ(portKind(port_t(c.port)), c.kind) << c.port;
        EXPECT_EQ(portIconPath(port_t(c.port)), QStringLiteral(":/velmora_editor/Resources/") + c.icon) << c.port;
    }
}

// The hybrid flag matters just for types with a hybrid icon: a modulated clock goes from
// clock_mod.svg to clock_hybrid.svg, while the virtual input and type 63 keep their icon with the
// flag set. Several icons may share one slug, as the three clock icons do. Type 0 has no icon at
// all, whereas the ids 38 and 63 get invalid.svg, and all three have an empty slug.
TEST_F(Catalogue, IconsAndSlugsByTypeId) {
    struct Case {
        pipe_t pipe;
        bool hybrid;
        const char* icon;  // null: no icon
        const char* slug;
    } cases[] = {
        {ofType(0), false, nullptr, ""},
        {makeInputPipe(2), false, "midi_x.svg", "midi-input"},
        {makeInputPipe(6), false, "pc_x.svg", "usb-input"},
        {makeInputPipe(9), true, "virt_x.svg", "virtual-input"},
        {makeOutputPipe(1), false, "midi_x.svg", "midi-output"},
        {makeOutputPipe(5), false, "pc_x.svg", "usb-output"},
        {makeOutputPipe(12), false, "virt_x.svg", "virtual-output"},
        {ofType(3), false, "note_remap.svg", "note-remap"},
        {ofType(4), false, "filter.svg", "filter"},
        {ofType(5), false, "transpose.svg", "transpose"},
        {ofType(6), false, "vel_amp.svg", "velocity-amp"},
        {ofType(7), false, "ch_remap.svg", "channel-remap"},
        {ofType(8), false, "tempo_div.svg", "tempo-divider"},
        {ofType(9), false, "sync_delay.svg", "sync-delay"},
        {ofType(10), false, "harmon.svg", "harmonizer"},
        {ofType(11), false, "sc_remap.svg", "scale-remap"},
        {ofType(12), false, "mcr_scale.svg", "micro-scale"},
        {makeBPMPipe(false), false, "clock.svg", "clock"},
        {makeBPMPipe(true), false, "clock_mod.svg", "clock"},
        {makeBPMPipe(true), true, "clock_hybrid.svg", "clock"},
        {ofType(14), false, "cc_lfo.svg", "cc-lfo"},
        {ofType(15), false, "cc_lfo_mod.svg", "cc-lfo"},
        {ofType(15), true, "cc_lfo_hybrid.svg", "cc-lfo"},
        {ofType(16), false, "sustain.svg", "sustain"},
        {ofType(17), false, "ch_filter.svg", "channel-filter"},
        {ofType(18), false, "cc_remap.svg", "cc-remap"},
        {ofType(19), false, "limiter.svg", "limiter"},
        {ofType(20), false, "transform.svg", "transform"},
        {ofType(21), false, "dispatcher.svg", "dispatcher"},
        {ofType(22), false, "chance.svg", "chance"},
        {ofType(23), false, "random.svg", "randomizer"},
        {ofType(24), false, "equalizer.svg", "equalizer"},
        {ofType(25), false, "rescale.svg", "rescale"},
        {ofType(26), false, "note_r_filter.svg", "note-range-filter"},
        {ofType(27), false, "cc_r_filter.svg", "cc-range-filter"},
        {ofType(28), false, "ch_r_filter.svg", "channel-range-filter"},
        {ofType(29), false, "repeater.svg", "note-repeater"},
        {ofType(30), false, "arp.svg", "arpeggiator"},
        {ofType(31), false, "delay.svg", "delay"},
        {ofType(32), false, "n_length.svg", "note-length"},
        {ofType(33), false, "ms_delay.svg", "sync-delay-ms"},
        {makeCCBankPipe(false), false, "cc_table.svg", "cc-table"},
        {makeCCBankPipe(true), false, "cc_table_mod.svg", "cc-table"},
        {makeCCBankPipe(true), true, "cc_table_hybrid.svg", "cc-table"},
        {makeCCPipe(), false, "nrpn_mod.svg", "cc-rpn-nrpn"},
        {makeNRPNPipe(false), false, "nrpn.svg", "cc-rpn-nrpn"},
        {makeNRPNPipe(false), true, "nrpn_hybrid.svg", "cc-rpn-nrpn"},
        {ofType(36), false, "nrpn.svg", "cc-rpn-nrpn"},
        {ofType(38), false, "invalid.svg", ""},
        {ofType(63), true, "invalid.svg", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(pipeTypeId(c.pipe)));
        // A null icon in the table becomes a null QString, so type 0 must give no path at all and
        // not the bare resource folder.
        const QString icon = c.icon ? QStringLiteral(":/velmora_editor/Resources/") + c.icon : QString();
        EXPECT_EQ(pipeIconPath(c.pipe, c.hybrid), icon);
        EXPECT_EQ(pipeDocSlug(c.pipe), QString::fromLatin1(c.slug));
        // An empty slug still leads to a page, quick-links.html. The table never holds a null
        // slug, so reading its first character is enough to tell an empty one.
        EXPECT_EQ(pipeHelpUrl(c.pipe).fileName(), QString::fromLatin1(*c.slug ? c.slug : "quick-links") + ".html");
    }
}

// Without a name provider the label is the kind followed by a letter counted from the kind's first
// port: 9 - 8 = 1 gives Virtual B, 5 - 4 = 1 gives USB B, and 2 - 0 = 2 gives MIDI C.
TEST_F(Catalogue, PortLabelsUseTheLetterOnlyForFactoryNames) {
    EXPECT_EQ(portLabel(nullptr, 9, true), QStringLiteral("Virtual B"));
    EXPECT_EQ(portLabel(nullptr, 2, false), QStringLiteral("MIDI C"));
    EXPECT_EQ(portLabel(nullptr, 5, true), QStringLiteral("USB B"));
    // The model and the name provider below receive pointers to the objects declared before them.
    // Locals are destroyed in reverse order, so this order keeps those objects alive until their
    // users are gone.
    EditHistory stack;
    DummySync dummy;
    QString presetNames[32];
    // A single slot is named, which lets the checks below tell the two sides of port 1 apart: with
    // true the label is MIDI KEYS, with false it falls back to MIDI B.
    presetNames[pnid(0, 1)] = QStringLiteral("KEYS");
    PipelineModel doc(nullptr, &stack, 256, 512, presetNames, nullptr, &dummy, nullptr);
    const SyncedPipeNameProvider names(&dummy, &doc);
    EXPECT_EQ(portLabel(&names, 1, true), QStringLiteral("MIDI KEYS"));
    EXPECT_EQ(portLabel(&names, 1, false), QStringLiteral("MIDI B"));
    // The summary of an input pipe has to take its label from the same provider, so the preset's
    // name shows up there as well.
    EXPECT_EQ(pipeSummary(makeInputPipe(1), nullptr, &names, false), QStringLiteral("Input MIDI KEYS."));
}

// Live-device answers for the micro scale's tuning names.
class Tunings : public ILiveDeviceInfo {
public:
    // Slot 1 is within the count but has an empty name. The last element lies beyond the count of
    // 3 and is not handed out.
    QString names[4] = {QStringLiteral("Just"), QString(), QStringLiteral("Pythagorean"), QString()};
    uint8_t tuningSlotCount() const override { return 3; }
    // Null stands for a slot the device does not have, which differs from a pointer to an empty
    // name. The summary has to cope with both.
    const QString* tuningName(uint8_t slot) const override { return slot < 3 ? &names[slot] : nullptr; }
    int liveParamValue(pipe_id_t, int) override { return 0; }
};

// Varies just the slot, so that differences between the micro scale summaries come from the tuning
// name.
pipe_t microScale(uint8_t slot) { return makeMicroScalePipe(slot, 2, 0xFFFF); }

// Most records start from their type's default and change the few fields that switch a part of the
// sentence. The default stands in the table as well in most cases, so both wordings are checked.
TEST_F(Catalogue, OneSummaryPerType) {
    // The text expected for these four intervals is "+4 +7": the second 4 and the 0 must not
    // appear in it.
    const int8_t fifth[] = {4, 7, 4, 0};
    const int8_t octaveDown[] = {-12};
    pipe_t lfoMod = makeLFOSourcePipe();
    // Turns a source record into a modifier by its type id alone, so the fields set through the
    // same lfo setters keep their meaning.
    pipeSetTypeId(lfoMod, PT_LFO_MODIFIER);
    lfoSetSyncToBpm(lfoMod, true);
    // With sync on, 24 is read as the note length 1/4 and not as a frequency. The default record,
    // without sync, shows 1 Hz.
    lfoSetRate(lfoMod, 24);
    // A turn has 256 steps, so 64 gives 64 * 360 / 256 = 90.0 degrees.
    lfoSetPhase(lfoMod, 64);
    lfoSet14Bit(lfoMod, true);
    pipe_t limiter = makeLimiterPipe();
    // The minimum is deliberately above the maximum. The summary must print the lower bound first,
    // as [20;100].
    limiterSetMinimum(limiter, 100);
    limiterSetMaximum(limiter, 20);
    limiterSetKind(limiter, 1);
    // The id is named in the text just when "any" is off; with it on, the default limiter says
    // "any Note".
    limiterSetAnyId(limiter, false);
    limiterSetId(limiter, 7);
    pipe_t channelLimiter = makeLimiterPipe();
    limiterSetKind(channelLimiter, 3);
    limiterSetAnyId(channelLimiter, false);
    // Channels are stored from 0 and shown from 1, so id 9 reads Ch. 10. The CC id 7 above is
    // shown unchanged.
    limiterSetId(channelLimiter, 9);
    pipe_t noteLimiter = makeLimiterPipe();
    limiterSetAnyId(noteLimiter, false);
    // The kind stays at its default, so the id is a note: 61 is one semitone above 60 and reads
    // C#4 in the pinned style.
    limiterSetId(noteLimiter, 61);
    pipe_t drop = makeTransformPipe();
    // Mode 3 discards, and then the sentence leaves out the target message and its arguments
    // altogether.
    transformSetMode(drop, 3);
    pipe_t program = makeTransformPipe();
    transformSetInto(program, 4);
    transformSetArg1Source(program, 2);
    // The argument 4 is expected as Program Number=5, since the text counts programs from 1. A CC
    // number in the default transform gets no such shift in its label.
    transformSetChannelArgument(program, 4);
    pipe_t clock = makeTransformPipe();
    // A Clock message carries no arguments, so the expected text has no square brackets after it.
    transformSetInto(clock, 14);
    transformSetMode(clock, 0);
    pipe_t randomCC = makeRandomizerPipe();
    // Parameter 4 makes the summary speak of CC Value and add "on CC 7". For the default,
    // Velocity, the controller is not mentioned.
    randomizerSetParameter(randomCC, 4);
    randomizerSetPositive(randomCC, 10);
    randomizerSetNegative(randomCC, 5);
    randomizerSetCC(randomCC, 7);
    pipe_t eq = makeEqualizerPipe();
    equalizerSetKind(eq, 2);
    // A band of 64 stands for 100%, so 32 gives 50%, 0 gives 0% and 127 gives 127 * 100 / 64 =
    // 198.4, printed as 198%.
    equalizerSetBand(eq, 0, 32);
    equalizerSetBand(eq, 1, 0);
    equalizerSetBand(eq, 2, 127);
    // Both ranges are passed with the high end first, and both must be printed lowest first:
    // [10;100] -> [1;5].
    pipe_t rescale = makeRescalePipeWith(100, 10, 5, 1, nullptr, 1);
    pipe_t notes = makeFilterRangeNotesPipe();
    // The top bit marks a byte as the start of a range whose end is the next byte: 0x80 | 60
    // followed by 64 is 60 to 64, or C4-E4.
    const uint8_t oneRange[9] = {0x80 | 60, 64};
    filterRangeSetRanges(notes, oneRange);
    // The count is in bytes used and not in ranges: this one range takes 2.
    filterRangeSetRangeCount(notes, 2);
    pipe_t ccs = makeFilterRangeCCPipe();
    // 0x81 and 5 make the range 1-5, and 7 without the top bit is a single value. That is 3 bytes
    // for two entries, which also turns "range" into "ranges" in the text.
    const uint8_t twoRanges[9] = {0x81, 5, 7};
    filterRangeSetRanges(ccs, twoRanges);
    filterRangeSetRangeCount(ccs, 3);
    filterRangeSetDropInRange(ccs, false);
    pipe_t arpDown = makeArpeggiatorPipe();
    // Minus two needs the plural "octaves", while +0 and the +1 of arpUp keep "octave".
    arpeggiatorSetOctaveRange(arpDown, -2);
    arpeggiatorSetType(arpDown, 13);
    pipe_t arpUp = makeArpeggiatorPipe();
    arpeggiatorSetOctaveRange(arpUp, 1);
    pipe_t freeDelay = makeDelayPipe();
    delaySetSync(freeDelay, false);
    // Free times are held in ticks of 0.32 ms, so 3125 * 0.32 = 1000 ms. With sync on, the same
    // field is a note length.
    delaySetDelayTime(freeDelay, 3125);
    delaySetFixedLength(freeDelay, true);
    delaySetInfinite(freeDelay, true);
    // The two closing sentences are independent: without overdub "Overdubbing." goes away, and a
    // pitch shift other than 0 brings in "Shifting pitch by +12."
    delaySetOverdub(freeDelay, false);
    delaySetPitchShift(freeDelay, 12);
    pipe_t freeRepeater = makeNoteRepeaterPipe();
    noteRepeaterSetQuantizeNoteEnds(freeRepeater, false);
    noteRepeaterSetNoteLength(freeRepeater, 3125);
    // The largest byte gives the upper end of the swing scale, shown as 90 %, where the default
    // shows 50 %.
    noteRepeaterSetSwing(freeRepeater, 255);
    pipe_t offLength = makeNoteLengthPipe();
    noteLengthSetSync(offLength, false);
    // Triggering on Note Off adds the clause about decaying velocity, which the Note On wording
    // does not have.
    noteLengthSetTrigger(offLength, 1);
    pipe_t freeChance = makeChancePipe();
    chanceSetSync(freeChance, 0);
    chanceSetPeriod(freeChance, 3125);
    // Using velocity replaces the fixed percentage at the start of the sentence, so "50%" becomes
    // "Velocity". Granularity 1 changes "per Note" to "per Chord".
    chanceSetUseVelocity(freeChance, 1);
    chanceSetGranularity(freeChance, 1);
    pipe_t shift = makeSyncShiftMsPipe();
    // One tick is the smallest step, 0.32 ms. The three decimals of the text are what keep it
    // exact.
    syncShiftMsSetDelay(shift, 1);
    pipe_t stopped = makeBPMPipe(false);
    bpmSetStarted(stopped, false);
    // The tempo is in 32nds of a BPM: 3841 / 32 = 120.03, which must be rounded to 120.0 in the
    // text.
    bpmSetTempo(stopped, 3841);

    // Masks are printed from the lowest bit up. 0x9 | 0x20000 has bits 0, 3 and 17 and gives Note
    // On, Control Change, Reset; 0x8001 has bits 0 and 15 and gives Ch. 1 and Ch. 16. In the range
    // filter, neighbouring bits join up, so 0x8003 reads 1-2, 16. An empty mask reads "Nothing" or
    // "None".
    struct Case {
        pipe_t pipe;
        const char* summary;
    } cases[] = {
        {ofType(0), ""},
        {makeInputPipe(9), "Input Virtual B."},
        {makeOutputPipe(0), "Output MIDI A."},
        {makeNoteRemapPipe(0, 127, 60, 72), "Note Remap [C-1;G9] -> [C4;C5]."},
        {makeFilterTypePipe(0), "Filter: Nothing."},
        {makeFilterTypePipe(0x9 | 0x20000), "Filter: Note On, Control Change, Reset."},
        {makeTransposePipe(0), "Transpose 0."},
        {makeTransposePipe(5), "Transpose +5."},
        {makeTransposePipe(-3), "Transpose -3."},
        {makeVelocityAmpPipe(256), "Velocity Amp, amplifying by 100%."},
        {makeVelocityAmpPipe(128), "Velocity Amp, attenuating by 50%."},
        {makeChannelRemapPipe(0, 15, 3, 3), "Channel Remap [1;16] -> [4;4]."},
        {makeTempoDividerPipe(2), "Tempo Divider, dividing by 2."},
        {makeTempoDelayPipe(3), "Sync Delay, delaying by 3 steps."},
        {makeHarmonizerPipe(fifth, 4), "Harmonizer: +4 +7."},
        {makeHarmonizerPipe(octaveDown, 1), "Harmonizer: -12."},
        {makeHarmonizerPipe(nullptr, 0), "Harmonizer."},
        {makeScaleRemapPipe(0, nullptr), "Chromatic Scale Remap."},
        {microScale(0), "None Micro Scale."},
        {makeBPMPipe(false), "120.0 BPM Clock. Started."},
        {stopped, "120.0 BPM Clock. Stopped."},
        {makeLFOSourcePipe(), "1 Hz Sine with phase 0.0\u00b0 LFO."},
        {lfoMod, "1/4 Sine with phase 90.0\u00b0 14-bit LFO."},
        {makeSustainPipe(), "Sustain Off (All)."},
        {makeFilterChannelPipe(0x8001), "Filter: Ch. 1, Ch. 16."},
        {makeFilterChannelPipe(0), "Filter: Nothing."},
        {makeCCRemapPipe(1, 2, 3, 4), "CC Remap [1;2] -> [3;4]."},
        {makeLimiterPipe(), "Limiter: Clip Note Velocity any Note to range [0;127]."},
        {limiter, "Limiter: Clip Control Change of CC 7 to range [20;100]."},
        {channelLimiter, "Limiter: Clip Channel Pressure on Ch. 10 to range [0;127]."},
        {noteLimiter, "Limiter: Clip Note Velocity of Note C#4 to range [0;127]."},
        {makeTransformPipe(),
         "Transform: Note On into Control Change [CC Number=3, Value=Velocity] by inserting after."},
        {drop, "Transform: Discard matching Note On events."},
        {program, "Transform: Note On into Program Change [Program Number=5] by inserting after."},
        {clock, "Transform: Note On into Clock by replacing."},
        {makeDispatcherPipe(),
         "Round Robin Dispatcher, sending to Ch. 1, Ch. 2, Ch. 3, Ch. 4, Ch. 5, Ch. 6, Ch. 7, Ch. 8, Ch. 9, "
         "Ch. 10, Ch. 11, Ch. 12, Ch. 13, Ch. 14, Ch. 15, Ch. 16."},
        {makeChancePipe(), "50% per Note Chance (100% timed chance, period 1/4, sync: On)."},
        {freeChance, "Velocity per Chord Chance (100% timed chance, period 1000 ms, sync: Off)."},
        {makeRandomizerPipe(), "Randomizer, randomizing Velocity between +0 -0."},
        {randomCC, "Randomizer, randomizing CC Value between +10 -5 on CC 7."},
        {makeEqualizerPipe(),
         "Equalizer, low 100%, medium 100%, high 100%, working with Note Velocity, based on Note Number."},
        {eq, "Equalizer, low 50%, medium 0%, high 198%, working with CC Value."},
        {makeRescalePipe(), "Rescale Note Velocity any Note to range [0;127] -> [0;127]."},
        {rescale, "Rescale Control Change any CC to range [10;100] -> [1;5]."},
        {makeFilterRangeNotesPipe(), "Note Range Filter, dropping Note messages with value in range: None."},
        {notes, "Note Range Filter, dropping Note messages with value in range: C4-E4."},
        {ccs, "CC Range Filter, keeping CC messages with value in ranges: 1-5, 7."},
        {makeFilterRangeChannelsPipe(0x000F), "Channel Range Filter, dropping messages with channel in range: 1-4."},
        {makeFilterRangeChannelsPipe(0x8003),
         "Channel Range Filter, dropping messages with channel in ranges: 1-2, 16."},
        {makeNoteRepeaterPipe(),
         "Note Repeater, repeating at 1/8 with length 1/8, swing 50 % and 2nd note velocity multiplied by 100 %."},
        {freeRepeater,
         "Note Repeater, repeating at 1/8 with length 1000, swing 90 % and 2nd note velocity multiplied by 100 %."},
        {makeArpeggiatorPipe(),
         "+0 octave Up Arpeggiator, sequencing at 1/8 with length 1/8, swing 50 % and 2nd note velocity "
         "multiplied by 100 %."},
        {arpDown,
         "-2 octaves Entirely Down then Up Arpeggiator, sequencing at 1/8 with length 1/8, swing 50 % and 2nd "
         "note velocity multiplied by 100 %."},
        {arpUp,
         "+1 octave Up Arpeggiator, sequencing at 1/8 with length 1/8, swing 50 % and 2nd note velocity "
         "multiplied by 100 %."},
        {makeDelayPipe(),
         "Synced Delay, delaying for 1/4T ms, using variable note lengths, 4 repetitions, feedback 90 % and "
         "dry/wet at 50 %. Overdubbing."},
        {freeDelay,
         "Delay, delaying for 1000 ms, using fixed 1/8 note length, infinite repetitions, feedback 90 % and "
         "dry/wet at 50 %. Shifting pitch by +12."},
        {makeNoteLengthPipe(), "Note Length, fixing length to 1/4, with gate 100 %, triggering on Note On."},
        {offLength,
         "Note Length, fixing length to 24 ms, with gate 100 %, triggering on Note Off and decaying velocity in "
         "60000 ms."},
        {makeSyncShiftMsPipe(), "0.000 ms Sync Shift."},
        {shift, "0.320 ms Sync Shift."},
        {makeCCBankPipe(false), "CC Mapping Table."},
        {makeCCPipe(), "CC"},
        {ofType(36), "CC N RPN"},
        {makeNRPNPipe(true), "CC N RPN"},
        {ofType(40), "Unrecognized pipe type 40. Please check for updates."},
    };
    for (const Case& c : cases) {
        // The degree sign takes two bytes in UTF-8, so the expected text must be decoded with
        // fromUtf8; Latin-1 would make two characters of it. The null arguments mean no device and
        // no names, which is why ports show letters and the micro scale says "None".
        EXPECT_EQ(pipeSummary(c.pipe, nullptr, nullptr, false), QString::fromUtf8(c.summary))
            << "type " << int(pipeTypeId(c.pipe));
    }
}

// Three situations must stay distinct: a named slot starts with its name, a slot with an empty or
// no name leaves just "Micro Scale." without a leading space, and no device at all gives "None
// Micro Scale."
TEST_F(Catalogue, MicroScaleNamesItsTuning) {
    Tunings live;
    EXPECT_EQ(pipeSummary(microScale(0), &live, nullptr, false), QStringLiteral("Just Micro Scale."));
    EXPECT_EQ(pipeSummary(microScale(1), &live, nullptr, false), QStringLiteral("Micro Scale."));
    // A slot the device lacks has no name: read as empty, never dereferenced.
    EXPECT_EQ(pipeSummary(microScale(7), &live, nullptr, false), QStringLiteral("Micro Scale."));
    // The same slot 7 as above, but without a device: the word "None" depends on the missing
    // device and not on the slot.
    EXPECT_EQ(pipeSummary(microScale(7), nullptr, nullptr, false), QStringLiteral("None Micro Scale."));
}

TEST_F(Catalogue, SuffixesComeInOrder) {
    pipe_t p = makeTransposePipe(1);
    // Bypass is set before the invalid flag, yet the loop sentence must come first, so the order
    // belongs to the summary and not to the calls.
    pipeSetBypass(p, true);
    pipeSetInvalid(p, true);
    EXPECT_EQ(
        pipeSummary(p, nullptr, nullptr, true),
        QStringLiteral("Transpose +1. Causes a loop. Bypassed. This Virtual bus appears in the main preset too."));
    // An unrecognized type takes the suffixes too. The last argument is false here, so the
    // sentence about the Virtual bus is absent.
    pipe_t unknown = ofType(40);
    pipeSetBypass(unknown, true);
    EXPECT_EQ(pipeSummary(unknown, nullptr, nullptr, false),
              QStringLiteral("Unrecognized pipe type 40. Please check for updates. Bypassed."));
}

TEST_F(Catalogue, NoSummariesWhileToolTipsAreOff) {
    setShowTooltips(false);
    // The ids run past the known types and the last argument asks for the Virtual bus sentence, so
    // neither the unrecognized text nor a suffix may slip through.
    for (uint8_t id = 0; id < 64; ++id)
        EXPECT_TRUE(pipeSummary(ofType(id), nullptr, nullptr, true).isEmpty()) << int(id);
}

// Starts at 1 because the summary of type 0 is empty even with tooltips on.
TEST_F(Catalogue, AnyRecordHasASummaryWithinItsLists) {
    // Fields that index lists may hold anything: a record of every type with
    // every byte 0xFF still gives a summary.
    for (uint8_t id = 1; id < engine::PIPE_TYPE_COUNT; ++id) {
        pipe_t p{};
        for (uint8_t& b : p.bytes) b = 0xFF;
        // Set after the fill, so that the 0xFF bytes can't decide which type is being tried.
        pipeSetTypeId(p, id);
        EXPECT_FALSE(pipeSummary(p, nullptr, nullptr, false).isEmpty()) << int(id);
    }
}

}  // namespace
