/*
 * Turns stored choice indexes and MIDI clock counts into display text. The names sit in constant
 * string arrays, and one table, indexed by the NameList value, pairs each array with its length,
 * so every list query goes through the same lookup. The per-list builders only pick a list and
 * pass their count on. Clock counts take a separate path: a search in a table of names, with a
 * computed text when none matches. The sync time list is made by sending its clock counts through
 * that search.
 */
#include "properties/Enumerations.h"

#include <iterator>

namespace {

struct ListDef {
    const char* const* names;
    int size;
};

// Position is the index, so a name inserted in the middle renames every index after it. The same
// holds for the arrays that follow, up to mappingModeNames.
const char* const arpPatterns[] = {"Up",
                                   "Down",
                                   "Up and Down",
                                   "Down and Up",
                                   "Up and Down Incl.",
                                   "Down and Up Incl.",
                                   "Low Up",
                                   "Low Up and Down",
                                   "High Up",
                                   "High Up and Down",
                                   "Chords",
                                   "Random",
                                   "Entirely Up then Down",
                                   "Entirely Down then Up"};
// Index i stands for 2 to the power i: index 3 gives "8".
const char* const powers[] = {"1", "2", "4", "8", "16"};
const char* const bankModes[] = {"Takeover", "Immediate"};
const char* const resolutions[] = {"7-bit MSB", "7-bit LSB", "14-bit"};
const char* const numberParts[] = {"MSB and LSB", "MSB", "LSB"};
const char* const chance[] = {"Per Note", "Per Chord"};
const char* const dispatcher[] = {"Round Robin", "Random", "Ping Pong", "Chord", "Chord Asc.", "Chord Desc."};
const char* const equalizer[] = {"Velocity (Note #)", "Velocity (itself)", "Control Change",
                                 "Poly Aftertouch",   "Channel Pressure",  "Pitch Bend"};
const char* const lfoModes[] = {"Free Running", "Active Mod.", "Passive Mod."};
const char* const lfoRetrigger[] = {"None", "On Note", "On Chord"};
const char* const lfoRates[] = {"8 Hz", "16 Hz", "64 Hz", "128 Hz"};
const char* const lfoWaves[] = {"Saw Up", "Saw Down", "Sine", "Square", "PWM", "Triangle", "Noise", "Sample & Hold"};
const char* const noteEventNames[] = {"Note On", "Note Off"};
const char* const randomizer[] = {"Velocity", "Pitch (cents)", "Pitch (semitones)", "Pitch (octaves)", "CC Value"};
const char* const limiter[] = {"Note Velocity", "Control Change", "Poly Aftertouch", "Channel Pressure"};
const char* const sustain[] = {"All", "Chord", "Semi Sostenuto", "Sostenuto"};
const char* const messages[] = {
    "Note On",          "Note Off",     "Note On & Off", "Control Change", "Program Change", "Poly Aftertouch",
    "Channel Pressure", "Pitch Bend",   "Start",         "Continue",       "Stop",           "Song Pos. Pointer",
    "Song Select",      "Tune Request", "Clock",         "Active Sense",   "Reset"};
const char* const transformActionNames[] = {"Replace", "Insert Before", "Insert After", "Drop"};
const char* const valueSources[] = {"Arg 1", "Arg 2", "Ch. Arg", "Data 1", "Data 2", "Incoming Ch."};
const char* const mappingMessages[] = {"CC", "Note On", "Note On & Off"};
const char* const mappingModeNames[] = {"Scale", "Toggle", "Clip", "Slice"};

// Takes the array by reference so that the compiler deduces N; a pointer parameter would lose the
// length. For lfoRates the size becomes 4.
template <size_t N>
constexpr ListDef def(const char* const (&names)[N]) {
    return {names, int(N)};
}

// In the order of NameList.
const ListDef lists[] = {def(arpPatterns),    def(powers),          def(bankModes),
                         def(resolutions),    def(numberParts),     def(chance),
                         def(dispatcher),     def(equalizer),       def(lfoModes),
                         def(lfoRetrigger),   def(lfoRates),        def(lfoWaves),
                         def(noteEventNames), def(randomizer),      def(limiter),
                         def(sustain),        def(messages),        def(transformActionNames),
                         def(valueSources),   def(mappingMessages), def(mappingModeNames)};
// Checks only the number of rows: MappingModes is 20, so 21 are needed. Two swapped rows would
// still compile and show the wrong names, and an enumerator added after MappingModes needs this
// line changed too.
static_assert(std::size(lists) == size_t(NameList::MappingModes) + 1, "one definition per list");

// There is no range check, so the argument must be a declared enumerator.
const ListDef& listOf(NameList list) { return lists[size_t(list)]; }

struct TimeName {
    int clocks;
    const char* name;
};
// With 24 clocks to a quarter, a dotted value is one and a half times the plain one (24 to 36) and
// a triplet two thirds of it (24 to 16). 576 has a name although neither choice table offers it.
const TimeName timeNames[] = {
    {1, "1/64"},       {2, "1/32T"},      {3, "1/32"},     {4, "1/16T"},      {6, "1/16"},     {8, "1/8T"},
    {9, "1/16\u2022"}, {12, "1/8"},       {16, "1/4T"},    {18, "1/8\u2022"}, {24, "1/4"},     {32, "1/2T"},
    {36, "1/4\u2022"}, {48, "1/2"},       {64, "1T"},      {72, "1/2\u2022"}, {96, "1 bar"},   {144, "1.5 bars"},
    {192, "2 bars"},   {288, "3 bars"},   {384, "4 bars"}, {576, "6 bars"},   {768, "8 bars"}, {1536, "16 bars"},
    {3072, "32 bars"}, {6144, "64 bars"},
};

}  // namespace

// Const arrays would be local to this file; the extern declarations in the header make them
// visible elsewhere, so that include must stay. Too many values fail to compile, but too few leave
// zeros at the end.
const int syncTimeChoices[SYNC_TIME_CHOICE_COUNT] = {2,  3,  4,  6,  8,  9,   12,  16,  18,  24,  32,
                                                     36, 48, 64, 72, 96, 144, 192, 288, 384, 768, 1536};
const int periodChoices[PERIOD_CHOICE_COUNT] = {1,  2,  3,  4,   6,   8,   12,   16,   24,  32,
                                                48, 64, 96, 192, 384, 768, 1536, 3072, 6144};

int nameListSize(NameList list) { return listOf(list).size; }

// The result has exactly n entries, or none when n is zero or less. For BankSwitchModes, n = 4
// gives "Takeover", "Immediate" and two null strings.
QStringList nameList(NameList list, int n) {
    const ListDef& d = listOf(list);
    QStringList out;
    for (int i = 0; i < n; ++i) out << (i < d.size ? QString::fromUtf8(d.names[i]) : QString());
    return out;
}

QString enumerationName(NameList list, int index) {
    const ListDef& d = listOf(list);
    // For a list of two names, index 2 is the first one rejected at the upper end.
    if (index < 0 || index >= d.size) return QString();
    return QString::fromUtf8(d.names[index]);
}

QStringList arpeggiatorPatterns(int n) { return nameList(NameList::ArpeggiatorPatterns, n); }
QStringList powersOfTwo(int n) { return nameList(NameList::PowersOfTwo, n); }
QStringList bankSwitchModes(int n) { return nameList(NameList::BankSwitchModes, n); }
QStringList controllerResolutions(int n) { return nameList(NameList::ControllerResolutions, n); }
QStringList parameterNumberParts(int n) { return nameList(NameList::ParameterNumberParts, n); }
QStringList chanceModes(int n) { return nameList(NameList::ChanceModes, n); }
QStringList dispatcherAlgorithms(int n) { return nameList(NameList::DispatcherAlgorithms, n); }
QStringList equalizerSources(int n) { return nameList(NameList::EqualizerSources, n); }
QStringList lfoModifierModes(int n) { return nameList(NameList::LfoModifierModes, n); }
QStringList lfoRetriggerModes(int n) { return nameList(NameList::LfoRetriggerModes, n); }
QStringList lfoOutputRates(int n) { return nameList(NameList::LfoOutputRates, n); }
QStringList lfoWaveforms(int n) { return nameList(NameList::LfoWaveforms, n); }
QStringList noteEvents(int n) { return nameList(NameList::NoteEvents, n); }
QStringList randomizerTargets(int n) { return nameList(NameList::RandomizerTargets, n); }
QStringList limiterSources(int n) { return nameList(NameList::LimiterSources, n); }
QStringList sustainModes(int n) { return nameList(NameList::SustainModes, n); }
QStringList messageTypes(int n) { return nameList(NameList::MessageTypes, n); }
QStringList transformActions(int n) { return nameList(NameList::TransformActions, n); }
QStringList transformValueSources(int n) { return nameList(NameList::TransformValueSources, n); }
QStringList mappingMessageTypes(int n) { return nameList(NameList::MappingMessageTypes, n); }
QStringList mappingModes(int n) { return nameList(NameList::MappingModes, n); }

QString timeDivisionName(int clocks) {
    for (const TimeName& t : timeNames)
        if (t.clocks == clocks) return QString::fromUtf8(t.name);
    // Reached by every count without a table entry, zero and negative ones included: 5 gives "1 /
    // 5 clocks".
    return QStringLiteral("1 / %1 clocks").arg(clocks);
}

QStringList timeDivisionList() {
    QStringList out;
    // Keeps the array's order, so entry i names syncTimeChoices[i]: entry 9 is 24 clocks, "1/4".
    for (int c : syncTimeChoices) out << timeDivisionName(c);
    return out;
}
