/*
 * Turns a pipe record into what the user sees of it: an icon path, a help page and a one-sentence
 * summary. The core is typeRecords, a constant table indexed by the pipe's type id, whose rows
 * hold either a fixed string or a function that reads the record. The public functions at the end
 * fetch the row through typeRecord(), which gives null for an unknown id, and each has its own
 * fallback for that case. Port pipes go one step further, through portKind() into the portKinds
 * table. Records are only read here, and the stored numbers are converted to display units while
 * the text is built.
 */
#include "properties/PipeCatalogue.h"

#include <QStringList>

#include <cmath>
#include <iterator>

#include "engine/PipeFields.h"
#include "properties/Enumerations.h"
#include "properties/ILiveDeviceInfo.h"
#include "properties/ParamValues.h"
#include "properties/PipeNameProvider.h"
#include "properties/RangeText.h"
#include "properties/ScalePresets.h"
#include "support/core/ShowTooltips.h"
#include "support/widgets/Help.h"

using namespace engine;

// The leading ":/" makes Qt look the file up among the resources built into the program, not on
// disk.
const char* const pipeResourcePrefix = ":/velmora_editor/Resources/";

namespace {

QString resource(const char* file) { return QString::fromLatin1(pipeResourcePrefix) + QLatin1String(file); }

// By portKind: DIN MIDI, USB, virtual, invalid. A label of null is the name
// alone; a slug of null, no help page.
struct PortKind {
    const char* icon;
    const char* label;
    const char* inputSlug;
    const char* outputSlug;
};

// The order is that of portKind()'s results, 0 to 3; the last row is for ports outside the three
// real groups.
const PortKind portKinds[] = {
    {"midi_x.svg", "MIDI %1", "midi-input", "midi-output"},
    {"pc_x.svg", "USB %1", "usb-input", "usb-output"},
    {"virt_x.svg", "Virtual %1", "virtual-input", "virtual-output"},
    {"invalid.svg", nullptr, nullptr, nullptr},
};

// The fallback is a function-local static, so it is built on first need and the returned reference
// stays valid afterwards. A given provider is passed through and stays the caller's.
const IPipeNameProvider& providerOr(const IPipeNameProvider* names) {
    static const BasePipeNameProvider factory;
    return names ? *names : factory;
}

// A stored note; a value with bit 7 set counts as 127.
QString noteText(int stored) {
    return NoteValue{stored >= 128 ? 127 : stored, 0, 127, NoteValue::NOTE_NUMBER_KIND, NoteValue::DEFAULT_STYLE}
        .toString();
}

// Keeps trailing zeros: 120 with one decimal is "120.0".
QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }
// Up to six significant digits without trailing zeros: 0.5 is "0.5" and 0.123456789 is "0.123457".
QString shortest(double v) { return QString::number(v, 'g', 6); }
QString num(long long v) { return QString::number(v); }
// Zero gets no sign, and a negative number brings its own minus.
QString plusWhenPositive(int v) { return v > 0 ? QStringLiteral("+") + num(v) : num(v); }
// Halves move away from zero: 2.5 becomes 3 and -2.5 becomes -3.
long long roundHalfAway(double v) { return std::llround(v); }

// Bit n stands for channel n + 1, so a mask of 0x0005 reads "Ch. 1, Ch. 3".
QString channelList(uint16_t mask) {
    QStringList items;
    for (int n = 0; n < 16; ++n)
        if (mask & (1u << n)) items << QStringLiteral("Ch. %1").arg(n + 1);
    return items.isEmpty() ? QStringLiteral("Nothing") : items.join(QStringLiteral(", "));
}

// What the limiter and the rescaler match, by their kind: any id, or the one
// id as a note, a controller or a channel.
struct MatchKind {
    const char* any;
    const char* one;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    QString (*id)(uint8_t stored);
};

// Indexed by limiterGetKind(). Channel ids are stored from zero, so id 9 reads "on Ch. 10", while
// a controller id is printed as stored.
const MatchKind matchKinds[] = {
    {"any Note", "of Note ", [](uint8_t id) { return noteText(id); }},
    {"any CC", "of CC ", [](uint8_t id) { return num(id); }},
    {"any Note", "of Note ", [](uint8_t id) { return noteText(id); }},
    {"any Ch.", "on Ch. ", [](uint8_t id) { return num(id + 1); }},
};

// Serves both the limiter and the rescaler, whose match is read through the same limiter getters.
// Kind 1 with id 7 gives "of CC 7", or "any CC" when any id matches.
QString matchText(const pipe_t& p) {
    const uint8_t kind = limiterGetKind(p);
    // The kind comes from the record and indexes the table below, so values past its end must
    // leave here.
    if (kind >= std::size(matchKinds)) return QStringLiteral("Unknown");
    const MatchKind& m = matchKinds[kind];
    if (limiterGetAnyId(p)) return QString::fromLatin1(m.any);
    return QString::fromLatin1(m.one) + m.id(limiterGetId(p));
}

// Sorts the two ends for display, so 100 and 20 read "[20;100]"; the order they were stored in
// does not show.
QString bounds(int a, int b) { return QStringLiteral("[%1;%2]").arg(std::min(a, b)).arg(std::max(a, b)); }

QString dropping(bool drop) { return drop ? QStringLiteral("dropping") : QStringLiteral("keeping"); }

// The position is the bit number in the type filter's mask, so entries must not be reordered;
// filterTypeSummary() walks the same 18 positions.
const char* const filterTypeNames[18] = {
    "Note On",     "Note Off",        "Ch. Pressure", "Control Change", "Program Change",
    "Pitch Bend",  "Poly Aftertouch", "Sysex",        "MIDI Timecode",  "Song Position Pointer",
    "Song Select", "Tune Request",    "Clock",        "Start",          "Continue",
    "Stop",        "Active Sensing",  "Reset"};

// Describes the message a Transform pipe produces: its name, then in brackets the arguments it
// carries and where each comes from. k is the produced type and m the matched one; field names to
// the left of an equals sign belong to k, the copied ones to the right belong to m.
QString transformProduced(const pipe_t& p) {
    const int k = transformGetInto(p);
    const int m = transformGetWhat(p);
    // The value a produced byte takes from each source.
    auto sourceText = [&](int source) -> QString {
        using Text = QString (*)(const pipe_t&, int matched);
        // Indexed by the stored source number. The first three print constants from the record,
        // the channel counted from 1; the next two name a field of the matched message, and the
        // last is a fixed text. The record and matched type are passed in because a captureless
        // lambda is needed for the function pointer.
        static const Text sources[] = {
            [](const pipe_t& q, int) { return num(transformGetArg1(q)); },
            [](const pipe_t& q, int) { return num(transformGetArg2(q)); },
            [](const pipe_t& q, int) { return num(transformGetChannelArgument(q) + 1); },
            [](const pipe_t&, int matched) { return transformFieldName(3, matched); },
            [](const pipe_t&, int matched) { return transformFieldName(4, matched); },
            [](const pipe_t&, int) { return QStringLiteral("Incoming Ch."); },
        };
        // A source number outside the table leaves the place after the equals sign empty.
        return source >= 0 && source < int(std::size(sources)) ? sources[source](p, m) : QString();
    };
    // Types above 16 have no name to show, so the description is empty.
    if (k > 16) return QString();
    const QString name = enumerationName(NameList::MessageTypes, k);
    // Types 4, 6 and 12 show just their first argument. The next test picks those shown without
    // arguments, and whatever remains up to 16 gets both.
    if (k == 4 || k == 6 || k == 12)
        return QStringLiteral("%1 [%2=%3]").arg(name, transformFieldName(3, k), sourceText(transformGetArg1Source(p)));
    if (k == 8 || k == 9 || k == 10 || (k >= 13 && k <= 16)) return name;
    return QStringLiteral("%1 [%2=%3, %4=%5]")
        .arg(name, transformFieldName(3, k), sourceText(transformGetArg1Source(p)), transformFieldName(4, k),
             sourceText(transformGetArg2Source(p)));
}

// Common to the note and the CC range filter; notes chooses the word used twice in the sentence
// and is handed on to rangesText().
QString rangeFilterSummary(const pipe_t& p, bool notes) {
    uint8_t bytes[9];
    filterRangeGetRanges(p, bytes);
    const RangeValue::Ranges ranges = rangeBytesToRanges(bytes, filterRangeGetRangeCount(p));
    const QString what = notes ? QStringLiteral("Note") : QStringLiteral("CC");
    // The plural starts at two ranges, so an empty list still reads "in range".
    return QStringLiteral("%1 Range Filter, %2 %1 messages with value in range%3: %4.")
        .arg(what, dropping(filterRangeGetDropInRange(p)), ranges.size() >= 2 ? QStringLiteral("s") : QString(),
             rangesText(ranges, notes));
}

// The stored length has two meanings: with quantized note ends it is a time division, otherwise a
// count that is divided by 3.125, so 625 reads "200".
QString repeaterLength(const pipe_t& p) {
    if (noteRepeaterGetQuantizeNoteEnds(p)) return timeDivisionName(noteRepeaterGetNoteLength(p));
    return fixed(noteRepeaterGetNoteLength(p) / 3.125, 0);
}
// Maps a stored 0 to 50 and 255 to 90, linearly: 128 gives 70.08, shown as 70.
QString swingText(const pipe_t& p) { return fixed(noteRepeaterGetSwing(p) / 255.0 * 40 + 50, 0); }
// A stored 255 reads 200 and 51 reads 40; the midpoint of 127.5 would be exactly 100.
QString accentText(const pipe_t& p) { return fixed(noteRepeaterGetAccent(p) / 127.5 * 100, 0); }

// What a summary is written from.
struct SummaryContext {
    // Held by reference, so a context must not outlive the record; pipeSummary() builds one just
    // for the call.
    const pipe_t& p;
    // May be null when there is no device to ask; microScaleSummary() tests it.
    ILiveDeviceInfo* liveInfo;
    // May be null; portLabel() then uses the factory provider.
    const IPipeNameProvider* names;
};

QString noteRemapSummary(const SummaryContext& c) {
    // The ends are printed in stored order, unlike in bounds(), so a reversed mapping stays
    // visible.
    const RemapRange r = noteRemapGetRange(c.p);
    return QStringLiteral("Note Remap [%1;%2] -> [%3;%4].")
        .arg(noteText(r.inLow), noteText(r.inHigh), noteText(r.outLow), noteText(r.outHigh));
}

QString filterTypeSummary(const SummaryContext& c) {
    const uint32_t mask = filterTypeGetMask(c.p);
    QStringList items;
    // Mask bits from 18 up have no name and are skipped.
    for (int n = 0; n < 18; ++n)
        if (mask & (1u << n)) items << QString::fromLatin1(filterTypeNames[n]);
    return QStringLiteral("Filter: %1.")
        .arg(items.isEmpty() ? QStringLiteral("Nothing") : items.join(QStringLiteral(", ")));
}

QString velocityAmpSummary(const SummaryContext& c) {
    const int raw = velocityAmpGetAmplification(c.p);
    // 256 is the neutral factor. A raw 128 gives a = 50 and reads "attenuating by 50%", the part
    // taken away; a raw 384 gives a = 150 and reads "amplifying by 150%", the whole factor. The
    // division truncates, so 255 gives 99 and reads as 1% attenuation.
    const int a = raw * 100 / 256;
    return raw < 256 ? QStringLiteral("Velocity Amp, attenuating by %1%.").arg(100 - a)
                     : QStringLiteral("Velocity Amp, amplifying by %1%.").arg(a);
}

QString channelRemapSummary(const SummaryContext& c) {
    // Channels are stored from zero and shown from one, hence the + 1 on all four ends.
    const RemapRange r = channelRemapGetRange(c.p);
    return QStringLiteral("Channel Remap [%1;%2] -> [%3;%4].")
        .arg(r.inLow + 1)
        .arg(r.inHigh + 1)
        .arg(r.outLow + 1)
        .arg(r.outHigh + 1);
}

QString harmonizerSummary(const SummaryContext& c) {
    int8_t intervals[8];
    harmonizerGetIntervals(c.p, intervals);
    // Only the first n entries are printed. The extra i < 8 below keeps the loop inside the array
    // whatever count comes back.
    const unsigned n = harmonizerUniqueIntervals(intervals);
    QString out = QStringLiteral("Harmonizer");
    if (n > 0) {
        out += QStringLiteral(":");
        // Intervals 4, 7 and -12 read "Harmonizer: +4 +7 -12."; with none the colon is left out
        // too.
        for (unsigned i = 0; i < n && i < 8; ++i) out += QStringLiteral(" ") + plusWhenPositive(intervals[i]);
    }
    return out + QStringLiteral(".");
}

// Three outcomes: without a device the text is "None Micro Scale.", with a named slot the name
// comes first, and with a missing or empty name just "Micro Scale." remains.
QString microScaleSummary(const SummaryContext& c) {
    QString name = QStringLiteral("None");
    if (c.liveInfo) {
        // A slot the device lacks has no name at all.
        const QString* slot = c.liveInfo->tuningName(microScaleGetScale(c.p));
        // The name is copied at once, so the device's pointer is not kept.
        name = slot ? *slot : QString();
    }
    return QStringLiteral("%1Micro Scale.").arg(name.isEmpty() ? QString() : name + QStringLiteral(" "));
}

// Both LFO types use this. A synced rate is a time division; a free one is stored in 1/1024 Hz, so
// 512 reads "0.5 Hz". The phase is in 1/256 of a turn, so 64 reads 90.0 degrees.
QString lfoSummary(const SummaryContext& c) {
    const pipe_t& p = c.p;
    const QString rate =
        lfoGetSyncToBpm(p) ? timeDivisionName(lfoGetRate(p)) : shortest(lfoGetRate(p) / 1024.0) + QStringLiteral(" Hz");
    // The markers are numbered by argument, not by place in the sentence: %4, the rate, is printed
    // first.
    return QStringLiteral("%4 %1 with phase %2%3%5 LFO.")
        .arg(enumerationName(NameList::LfoWaveforms, lfoGetWaveform(p)), fixed(lfoGetPhase(p) * 360.0 / 256.0, 1),
             QString(QChar(0x00B0)), rate, lfoGet14Bit(p) ? QStringLiteral(" 14-bit") : QString());
}

QString transformSummary(const SummaryContext& c) {
    const QString matched = enumerationName(NameList::MessageTypes, transformGetWhat(c.p));
    const uint8_t mode = transformGetMode(c.p);
    // Discarding produces no message, so this mode needs its own sentence and must return before
    // the produced type is described.
    if (mode == 3) return QStringLiteral("Transform: Discard matching %1 events.").arg(matched);
    static const char* const how[] = {"by replacing", "by inserting before", "by inserting after"};
    return QStringLiteral("Transform: %1 into %2 %3.")
        .arg(matched, transformProduced(c.p), QString::fromLatin1(how[mode]));
}

QString chanceSummary(const SummaryContext& c) {
    const pipe_t& p = c.p;
    // The free period counts 3125 units to the second, the same scale as the 3.125 per millisecond
    // used for other times here: 625 reads "200 ms".
    const QString period = chanceGetSync(p) ? timeDivisionName(chanceGetPeriod(p))
                                            : shortest(chanceGetPeriod(p) / 3125.0 * 1000.0) + QStringLiteral(" ms");
    // Passing the texts in one arg() call replaces the markers in a single pass, so the percent
    // sign inside the first text cannot be mistaken for one.
    return QStringLiteral("%1 per %2 Chance (%3% timed chance, period %4, sync: %5).")
        .arg(chanceGetUseVelocity(p) ? QStringLiteral("Velocity") : num(chanceGetChance(p)) + QStringLiteral("%"),
             chanceGetGranularity(p) ? QStringLiteral("Chord") : QStringLiteral("Note"), num(chanceGetTimedChance(p)),
             period, chanceGetSync(p) ? QStringLiteral("On") : QStringLiteral("Off"));
}

// The controller number matters just for target 4 and is left out of the sentence for other
// targets.
QString randomizerSummary(const SummaryContext& c) {
    const uint8_t target = randomizerGetParameter(c.p);
    return QStringLiteral("Randomizer, randomizing %1 between +%2 -%3%4.")
        .arg(enumerationName(NameList::RandomizerTargets, target), num(randomizerGetPositive(c.p)),
             num(randomizerGetNegative(c.p)),
             target == 4 ? QStringLiteral(" on CC %1").arg(randomizerGetCC(c.p)) : QString());
}

QString equalizerSummary(const SummaryContext& c) {
    static const char* const kinds[] = {"Note Velocity, based on Note Number",
                                        "Note Velocity",
                                        "CC Value",
                                        "Poly Aftertouch",
                                        "Channel Pressure",
                                        "Pitch Bend"};
    // A kind above 5 is described with the first text, which keeps the index inside the table.
    const uint8_t kind = equalizerGetKind(c.p);
    // A stored 64 is 100%, so 96 reads 150%.
    auto band = [&](unsigned b) { return num(roundHalfAway(equalizerGetBand(c.p, b) * 100.0 / 64.0)); };
    return QStringLiteral("Equalizer, low %1%, medium %2%, high %3%, working with %4.")
        .arg(band(0), band(1), band(2), QString::fromLatin1(kinds[kind <= 5 ? kind : 0]));
}

// The match is described as for the limiter, and both value ranges go through bounds(), so a
// reversed range is shown in ascending order.
QString rescaleSummary(const SummaryContext& c) {
    const RemapRange r = rescaleGetRange(c.p);
    return QStringLiteral("Rescale %1 %2 to range %3.")
        .arg(enumerationName(NameList::LimiterSources, limiterGetKind(c.p)), matchText(c.p),
             bounds(r.inLow, r.inHigh) + QStringLiteral(" -> ") + bounds(r.outLow, r.outHigh));
}

QString channelRangeSummary(const SummaryContext& c) {
    // The mask is turned into ranges so that neighbouring channels can be written together and the
    // wording matches the note and CC range filters.
    const RangeValue::Ranges ranges = channelMaskToRanges(filterRangeChannelsGetMask(c.p));
    return QStringLiteral("Channel Range Filter, %1 messages with channel in range%2: %3.")
        .arg(dropping(filterRangeChannelsGetDropInRange(c.p)), ranges.size() >= 2 ? QStringLiteral("s") : QString(),
             rangesText(ranges, false));
}

QString repeaterSummary(const SummaryContext& c) {
    // A percent sign followed by a space is no marker for arg(), so it stays in the text as the
    // unit.
    return QStringLiteral(
               "Note Repeater, repeating at %1 with length %2, swing %3 % and 2nd note velocity multiplied by %4 %.")
        .arg(timeDivisionName(noteRepeaterGetTimeDivision(c.p)), repeaterLength(c.p), swingText(c.p), accentText(c.p));
}

// Timing, length, swing and accent are read with the note repeater's getters; an arpeggiator adds
// the octave range and the pattern.
QString arpeggiatorSummary(const SummaryContext& c) {
    const pipe_t& p = c.p;
    const int range = arpeggiatorGetOctaveRange(p);
    // The plus is added for zero as well, and -1 to 1 take the singular: 0 reads "+0 octave", -1
    // "-1 octave" and 2 "+2 octaves".
    const QString octaves = QStringLiteral("%1%2 octave%3")
                                .arg(range >= 0 ? QStringLiteral("+") : QString(), num(range),
                                     range >= -1 && range <= 1 ? QString() : QStringLiteral("s"));
    return QStringLiteral(
               "%1 %2 Arpeggiator, sequencing at %3 with length %4, swing %5 % and 2nd note velocity multiplied by %6 "
               "%.")
        .arg(octaves, enumerationName(NameList::ArpeggiatorPatterns, arpeggiatorGetType(p)),
             timeDivisionName(noteRepeaterGetTimeDivision(p)), repeaterLength(p), swingText(p), accentText(p));
}

// Feedback and dry/wet are bytes on different scales: 255 is 200 % feedback but 100 % wet, so 128
// reads 100 and 50. A free delay time of 1250 divided by 3.125 reads 400. The overdub and pitch
// shift sentences bring their own leading space and vanish when they do not apply.
QString delaySummary(const SummaryContext& c) {
    const pipe_t& p = c.p;
    const bool synced = delayGetSync(p);
    const int shift = delayGetPitchShift(p);
    return QStringLiteral(
               "%1Delay, delaying for %2 ms, using %3, %4 repetitions, feedback %5 % and dry/wet at %6 %.%7%8")
        .arg(synced ? QStringLiteral("Synced ") : QString(),
             synced ? timeDivisionName(delayGetDelayTime(p)) : fixed(delayGetDelayTime(p) / 3.125, 0),
             delayGetFixedLength(p)
                 ? QStringLiteral("fixed %1 note length").arg(timeDivisionName(delayGetNoteLength(p)))
                 : QStringLiteral("variable note lengths"),
             delayGetInfinite(p) ? QStringLiteral("infinite") : num(delayGetRepetitions(p)),
             num(roundHalfAway(delayGetFeedback(p) * 200.0 / 255.0)),
             num(roundHalfAway(delayGetDryWet(p) * 100.0 / 255.0)),
             delayGetOverdub(p) ? QStringLiteral(" Overdubbing.") : QString(),
             shift != 0 ? QStringLiteral(" Shifting pitch by %1.").arg(plusWhenPositive(shift)) : QString());
}

QString noteLengthSummary(const SummaryContext& c) {
    const pipe_t& p = c.p;
    // Trigger 1 means Note Off, and only then is the decay time mentioned.
    const bool onOff = noteLengthGetTrigger(p) == 1;
    // A free length is already in milliseconds and is printed unscaled, unlike the delay's. The
    // gate uses the feedback scale, so a stored 255 reads 200 %.
    return QStringLiteral("Note Length, fixing length to %1, with gate %2 %, triggering on Note %3%4.")
        .arg(noteLengthGetSync(p) ? timeDivisionName(noteLengthGetLength(p))
                                  : QStringLiteral("%1 ms").arg(noteLengthGetLength(p)),
             num(roundHalfAway(noteLengthGetGate(p) * 200.0 / 255.0)),
             onOff ? QStringLiteral("Off") : QStringLiteral("On"),
             onOff ? QStringLiteral(" and decaying velocity in %1 ms").arg(noteLengthGetDecay(p)) : QString());
}

// Icons of the types that have more than one drawing.
QString clockIcon(const pipe_t& p, bool hybrid) {
    // The hybrid drawing wins over the record's own state, here and in the three icon functions
    // below.
    return resource(hybrid ? "clock_hybrid.svg" : bpmGetModifier(p) ? "clock_mod.svg" : "clock.svg");
}
QString lfoIcon(const pipe_t& p, bool hybrid) {
    // An LFO's role lies in its type id, not in a flag, so both types share this function.
    return resource(hybrid ? "cc_lfo_hybrid.svg" : pipeTypeId(p) == PT_LFO_SOURCE ? "cc_lfo.svg" : "cc_lfo_mod.svg");
}
QString ccTableIcon(const pipe_t& p, bool hybrid) {
    return resource(hybrid ? "cc_table_hybrid.svg" : ccBankGetModifier(p) ? "cc_table_mod.svg" : "cc_table.svg");
}
QString controllerIcon(const pipe_t& p, bool hybrid) {
    return resource(hybrid ? "nrpn_hybrid.svg" : isModifierPipe(p) ? "nrpn_mod.svg" : "nrpn.svg");
}

// The help pages of the port pipes by the kind of port.
QString portSlug(bool input, port_t port) {
    // portKind() answers 0 to 3 for any port, so the index always fits the table.
    const PortKind& kind = portKinds[portKind(port)];
    const char* slug = input ? kind.inputSlug : kind.outputSlug;
    return slug ? QString::fromLatin1(slug) : QString();
}

// What the catalogue knows of one pipe type, in a table by type id.
struct TypeRecord {
    // The row's own type id, which the table's order must match.
    uint8_t type;
    // The drawing under the resource folder; null: iconOf draws it (none at all
    // without either).
    const char* icon;
    // Takes precedence over icon when set, because pipeIconPath() tests it first.
    QString (*iconOf)(const pipe_t& p, bool hybrid);
    // The help page; null: slugOf names it.
    const char* slug;
    // Takes precedence over slug when set; a row needs one of the two.
    QString (*slugOf)(const pipe_t& p);
    // Must be set in each row: pipeSummary() calls it without a test.
    QString (*summary)(const SummaryContext& c);
};

// To add a pipe type, put its row at the index equal to its id. The table is constexpr so that the
// check below can read it while compiling; a row left out at the end is zero-filled and fails that
// check, as its type would be 0.
constexpr TypeRecord typeRecords[PIPE_TYPE_COUNT] = {
    {PT_NULL, nullptr, nullptr, "", nullptr, [](const SummaryContext&) { return QString(); }},
    {PT_INPUT, nullptr, [](const pipe_t& p, bool) { return portIconPath(inputGetPort(p)); }, nullptr,
     [](const pipe_t& p) { return portSlug(true, inputGetPort(p)); },
     [](const SummaryContext& c) {
         return QStringLiteral("Input ") + portLabel(c.names, inputGetPort(c.p), true) + QStringLiteral(".");
     }},
    {PT_OUTPUT, nullptr, [](const pipe_t& p, bool) { return portIconPath(outputGetPort(p)); }, nullptr,
     [](const pipe_t& p) { return portSlug(false, outputGetPort(p)); },
     [](const SummaryContext& c) {
         return QStringLiteral("Output ") + portLabel(c.names, outputGetPort(c.p), false) + QStringLiteral(".");
     }},
    {PT_NOTE_REMAP, "note_remap.svg", nullptr, "note-remap", nullptr, noteRemapSummary},
    {PT_FILTER_TYPE, "filter.svg", nullptr, "filter", nullptr, filterTypeSummary},
    {PT_TRANSPOSE, "transpose.svg", nullptr, "transpose", nullptr,
     [](const SummaryContext& c) {
         // An upward shift carries a plus: 5 reads "Transpose +5."
         return QStringLiteral("Transpose %1.").arg(plusWhenPositive(transposeGetSemitones(c.p)));
     }},
    {PT_VELOCITY_AMP, "vel_amp.svg", nullptr, "velocity-amp", nullptr, velocityAmpSummary},
    {PT_CHANNEL_REMAP, "ch_remap.svg", nullptr, "channel-remap", nullptr, channelRemapSummary},
    {PT_TEMPO_DIVIDER, "tempo_div.svg", nullptr, "tempo-divider", nullptr,
     [](const SummaryContext& c) {
         return QStringLiteral("Tempo Divider, dividing by %1.").arg(tempoDividerGetDivisor(c.p));
     }},
    {PT_TEMPO_DELAY, "sync_delay.svg", nullptr, "sync-delay", nullptr,
     [](const SummaryContext& c) {
         return QStringLiteral("Sync Delay, delaying by %1 steps.").arg(tempoDelayGetDelay(c.p));
     }},
    {PT_HARMONIZER, "harmon.svg", nullptr, "harmonizer", nullptr, harmonizerSummary},
    {PT_SCALE_REMAP, "sc_remap.svg", nullptr, "scale-remap", nullptr,
     [](const SummaryContext& c) { return QStringLiteral("%1 Scale Remap.").arg(scaleRemapScaleName(c.p)); }},
    {PT_MICRO_SCALE, "mcr_scale.svg", nullptr, "micro-scale", nullptr, microScaleSummary},
    {PT_BPM, nullptr, clockIcon, "clock", nullptr,
     [](const SummaryContext& c) {
         // The tempo is stored in 1/32 BPM, so 3840 reads "120.0 BPM" and 3856 "120.5 BPM".
         return QStringLiteral("%1 BPM Clock. %2.")
             .arg(fixed(bpmGetTempo(c.p) / 32.0, 1),
                  bpmGetStarted(c.p) ? QStringLiteral("Started") : QStringLiteral("Stopped"));
     }},
    {PT_LFO_SOURCE, nullptr, lfoIcon, "cc-lfo", nullptr, lfoSummary},
    {PT_LFO_MODIFIER, nullptr, lfoIcon, "cc-lfo", nullptr, lfoSummary},
    {PT_SUSTAIN, "sustain.svg", nullptr, "sustain", nullptr,
     [](const SummaryContext& c) {
         return QStringLiteral("Sustain %1 (%2).")
             .arg(sustainGetPedalOn(c.p) ? QStringLiteral("On") : QStringLiteral("Off"),
                  enumerationName(NameList::SustainModes, sustainGetMode(c.p)));
     }},
    {PT_FILTER_CHANNEL, "ch_filter.svg", nullptr, "channel-filter", nullptr,
     [](const SummaryContext& c) { return QStringLiteral("Filter: %1.").arg(channelList(filterChannelGetMask(c.p))); }},
    {PT_CC_REMAP, "cc_remap.svg", nullptr, "cc-remap", nullptr,
     [](const SummaryContext& c) {
         // Controller numbers are printed as stored, with neither note names nor the + 1 of
         // channels.
         const RemapRange r = ccRemapGetRange(c.p);
         return QStringLiteral("CC Remap [%1;%2] -> [%3;%4].").arg(r.inLow).arg(r.inHigh).arg(r.outLow).arg(r.outHigh);
     }},
    {PT_LIMITER, "limiter.svg", nullptr, "limiter", nullptr,
     [](const SummaryContext& c) {
         return QStringLiteral("Limiter: Clip %1 %2 to range %3.")
             .arg(enumerationName(NameList::LimiterSources, limiterGetKind(c.p)), matchText(c.p),
                  bounds(limiterGetMinimum(c.p), limiterGetMaximum(c.p)));
     }},
    {PT_TRANSFORM, "transform.svg", nullptr, "transform", nullptr, transformSummary},
    {PT_DISPATCHER, "dispatcher.svg", nullptr, "dispatcher", nullptr,
     [](const SummaryContext& c) {
         return QStringLiteral("%1 Dispatcher, sending to %2.")
             .arg(enumerationName(NameList::DispatcherAlgorithms, dispatcherGetAlgorithm(c.p)),
                  channelList(dispatcherGetChannelMask(c.p)));
     }},
    {PT_CHANCE, "chance.svg", nullptr, "chance", nullptr, chanceSummary},
    {PT_RANDOMIZER, "random.svg", nullptr, "randomizer", nullptr, randomizerSummary},
    {PT_EQUALIZER, "equalizer.svg", nullptr, "equalizer", nullptr, equalizerSummary},
    {PT_RESCALE, "rescale.svg", nullptr, "rescale", nullptr, rescaleSummary},
    {PT_FILTER_RANGE_NOTES, "note_r_filter.svg", nullptr, "note-range-filter", nullptr,
     [](const SummaryContext& c) { return rangeFilterSummary(c.p, true); }},
    {PT_FILTER_RANGE_CC, "cc_r_filter.svg", nullptr, "cc-range-filter", nullptr,
     [](const SummaryContext& c) { return rangeFilterSummary(c.p, false); }},
    {PT_FILTER_RANGE_CHANNELS, "ch_r_filter.svg", nullptr, "channel-range-filter", nullptr, channelRangeSummary},
    {PT_NOTE_REPEATER, "repeater.svg", nullptr, "note-repeater", nullptr, repeaterSummary},
    {PT_ARPEGGIATOR, "arp.svg", nullptr, "arpeggiator", nullptr, arpeggiatorSummary},
    {PT_DELAY, "delay.svg", nullptr, "delay", nullptr, delaySummary},
    {PT_NOTE_LENGTH, "n_length.svg", nullptr, "note-length", nullptr, noteLengthSummary},
    {PT_SYNC_SHIFT_MS, "ms_delay.svg", nullptr, "sync-delay-ms", nullptr,
     [](const SummaryContext& c) {
         // One stored unit is 0.32 ms, hence three decimals: 1 reads "0.320" and 25 reads "8.000".
         return QStringLiteral("%1 ms Sync Shift.").arg(fixed(syncShiftMsGetDelay(c.p) / 3.125, 3));
     }},
    {PT_CC_BANK, nullptr, ccTableIcon, "cc-table", nullptr,
     [](const SummaryContext&) { return QStringLiteral("CC Mapping Table."); }},
    {PT_CC, nullptr, controllerIcon, "cc-rpn-nrpn", nullptr,
     [](const SummaryContext&) { return QStringLiteral("CC"); }},
    {PT_RPN, nullptr, controllerIcon, "cc-rpn-nrpn", nullptr,
     [](const SummaryContext&) { return QStringLiteral("CC N RPN"); }},
    {PT_NRPN, nullptr, controllerIcon, "cc-rpn-nrpn", nullptr,
     [](const SummaryContext&) { return QStringLiteral("CC N RPN"); }},
};

// Has to be constexpr for the static_assert below, which makes a misplaced row a build error
// instead of a wrong icon or summary at run time.
constexpr bool rowsStandAtTheirTypeIds() {
    for (unsigned id = 0; id < PIPE_TYPE_COUNT; ++id)
        if (typeRecords[id].type != id) return false;
    return true;
}
static_assert(rowsStandAtTheirTypeIds(), "a row of the catalogue stands at another type's id");

// The record of a type id; null for ids that name no type.
const TypeRecord* typeRecord(const pipe_t& p) {
    // The id is read from the record and may lie past the table, so it is tested before it is used
    // as an index.
    const uint8_t type = pipeTypeId(p);
    return type < PIPE_TYPE_COUNT ? &typeRecords[type] : nullptr;
}

}  // namespace

// Ports 0 to 3 are DIN MIDI, 4 to 7 USB and 8 to 15 virtual; anything above is invalid. The result
// indexes portKinds, so a new kind needs a row there as well.
int portKind(port_t port) {
    if (port <= 3) return 0;
    if (port <= 7) return 1;
    if (port <= 15) return 2;
    return 3;
}

QString portIconPath(port_t port) { return resource(portKinds[portKind(port)].icon); }

// Builds the shown port name, such as "USB" followed by the port's own name. The provider reports
// through source where the name came from; a factory name is replaced by the port's letter, so the
// kind prefix stands before a letter instead of the full default name.
QString portLabel(const IPipeNameProvider* names, port_t port, bool input) {
    int source = -1;
    // The second argument is the direction: 0 for inputs, 1 for outputs.
    QString name = providerOr(names).portName(&source, input ? 0 : 1, port, PNS_EFFECTIVE);
    if (source == PNS_FACTORY) name = portLetter(port);
    const char* label = portKinds[portKind(port)].label;
    // An invalid port has no label pattern, so its name stands alone.
    return label ? QString::fromLatin1(label).arg(name) : name;
}

// An unknown type gets the invalid drawing. An empty path is returned just for a row with neither
// iconOf nor icon, as PT_NULL has.
QString pipeIconPath(const pipe_t& p, bool hybridVariant) {
    const TypeRecord* r = typeRecord(p);
    if (!r) return resource("invalid.svg");
    if (r->iconOf) return r->iconOf(p, hybridVariant);
    return r->icon ? resource(r->icon) : QString();
}

// Empty for an unknown type, for PT_NULL and for a port pipe whose port is invalid.
QString pipeDocSlug(const pipe_t& p) {
    const TypeRecord* r = typeRecord(p);
    if (!r) return QString();
    return r->slugOf ? r->slugOf(p) : QString::fromLatin1(r->slug);
}

// Calls the overload that takes a page name, so this is no recursion; an empty slug is passed on
// as it is.
QUrl pipeHelpUrl(const pipe_t& p) { return pipeHelpUrl(pipeDocSlug(p)); }

// Yields an empty text when tooltips are switched off, whatever the record holds. Otherwise the
// type's sentence comes first and the remarks follow in a fixed order: loop, bypass, shared bus.
// Each starts with a space because the sentence before it ends in a full stop.
QString pipeSummary(const pipe_t& p, ILiveDeviceInfo* liveInfo, const IPipeNameProvider* names, bool used) {
    if (!showTooltips()) return QString();
    const TypeRecord* r = typeRecord(p);
    // An unknown type is named by its number and still gets the remarks below.
    QString out = r ? r->summary(SummaryContext{p, liveInfo, names})
                    : QStringLiteral("Unrecognized pipe type %1. Please check for updates.").arg(pipeTypeId(p));
    if (pipeGetInvalid(p)) out += QStringLiteral(" Causes a loop.");
    if (pipeGetBypass(p)) out += QStringLiteral(" Bypassed.");
    // The caller decides whether the bus is in use; the type of the pipe is not checked here.
    if (used) out += QStringLiteral(" This Virtual bus appears in the main preset too.");
    return out;
}
