#pragma once
// The name lists of choice parameters, in index order, and the names of musical
// times counted in MIDI clocks (24 per quarter note). Summaries and mapping
// texts name stored indexes through the same lists.

#include <QString>
#include <QStringList>

#include <cstddef>

enum class NameList {
    ArpeggiatorPatterns,    // 14
    PowersOfTwo,            // 5
    BankSwitchModes,        // 2
    ControllerResolutions,  // 3
    ParameterNumberParts,   // 3
    ChanceModes,            // 2
    DispatcherAlgorithms,   // 6
    EqualizerSources,       // 6
    LfoModifierModes,       // 3
    LfoRetriggerModes,      // 3
    LfoOutputRates,         // 4
    LfoWaveforms,           // 8
    NoteEvents,             // 2
    RandomizerTargets,      // 5
    LimiterSources,         // 4
    SustainModes,           // 4
    MessageTypes,           // 17
    TransformActions,       // 4
    TransformValueSources,  // 6
    MappingMessageTypes,    // 3
    MappingModes,           // 4
};

// Number of names of a list.
int nameListSize(NameList list);
// The first n names of a list; an n beyond the list adds empty entries.
QStringList nameList(NameList list, int n);
// All names of a list.
inline QStringList nameList(NameList list) { return nameList(list, nameListSize(list)); }
// The name of one index; a null text when the index is outside the list.
QString enumerationName(NameList list, int index);

// One builder per list, for the handlers: the first n names.
QStringList arpeggiatorPatterns(int n);
QStringList powersOfTwo(int n);
QStringList bankSwitchModes(int n);
QStringList controllerResolutions(int n);
QStringList parameterNumberParts(int n);
QStringList chanceModes(int n);
QStringList dispatcherAlgorithms(int n);
QStringList equalizerSources(int n);
QStringList lfoModifierModes(int n);
QStringList lfoRetriggerModes(int n);
QStringList lfoOutputRates(int n);
QStringList lfoWaveforms(int n);
QStringList noteEvents(int n);
QStringList randomizerTargets(int n);
QStringList limiterSources(int n);
QStringList sustainModes(int n);
QStringList messageTypes(int n);
QStringList transformActions(int n);
QStringList transformValueSources(int n);
QStringList mappingMessageTypes(int n);
QStringList mappingModes(int n);

// The name of a clock count: "1/4" for 24, "1 bar" for 96, a dotted value
// marked with U+2022, and "1 / %1 clocks" for a count without a name.
QString timeDivisionName(int clocks);

// The clock counts a synchronised time parameter chooses from (2 to 1536), and
// the chance pipe's periods (1 to 6144); both ascending.
constexpr int SYNC_TIME_CHOICE_COUNT = 22;
extern const int syncTimeChoices[SYNC_TIME_CHOICE_COUNT];
constexpr int PERIOD_CHOICE_COUNT = 19;
extern const int periodChoices[PERIOD_CHOICE_COUNT];

// The names of the 22 sync time choices in order.
QStringList timeDivisionList();
