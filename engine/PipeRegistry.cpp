/*
 * Builds one constant table that turns a pipe's type byte into code in two ways: a processor
 * object by type id, and a pass function by the whole byte, marks included. The constructor enters
 * each class under its id, and put fills both halves from that class. Lookups share one accessor
 * that builds the table on first use, so calling registerPipeTypes early only moves that cost
 * forward.
 */
#include "engine/PipeRegistry.h"

#include <type_traits>

#include "engine/ArpPipes.h"
#include "engine/BPMPipe.h"
#include "engine/BasePipe.h"
#include "engine/CCPipes.h"
#include "engine/ChancePipes.h"
#include "engine/DelayPipes.h"
#include "engine/DispatcherPipe.h"
#include "engine/FilterPipes.h"
#include "engine/InOutPipes.h"
#include "engine/LFOPipes.h"
#include "engine/MicroScalePipe.h"
#include "engine/RemapPipes.h"
#include "engine/SustainPipe.h"
#include "engine/TempoPipes.h"
#include "engine/TransformPipe.h"
#include "engine/VelocityPipes.h"

namespace engine {

namespace {

// Detects a usable T::pass at compile time, inherited ones included. An overloaded or inaccessible
// pass makes &T::pass ill-formed, so such a class silently counts as having none.
template <class T, class = void>
struct HasPass : std::false_type {};
template <class T>
struct HasPass<T, std::void_t<decltype(&T::pass)>> : std::true_type {};

pass_t passByProcess(const pipe_t&, PipeState*, midi_event_t event) { return passToProcess(event); }

struct TypeTable {
    // Needs no initialiser: the one instance is a static, zeroed before its constructor runs, so
    // an id without a put reads as null.
    const IPipe* slots[PIPE_TYPE_COUNT];
    // By the whole type byte.
    PassFunction passes[256] = {};

    template <class T>
    void put(unsigned id) {
        slots[id] = &T::instance();
        if (id == PT_NULL) return;  // the empty record ends a walk
        // The same pass under every bypass and invalid mark (bits 6-7): each
        // pass reads the marks itself.
        for (unsigned marks = 0; marks < 256; marks += PIPE_INVALID_BIT) {
            // With id 5 the loop writes entries 5, 69, 133 and 197. The test must be if constexpr,
            // since &T::pass would not compile for a class that lacks it.
            if constexpr (HasPass<T>::value)
                passes[marks | id] = &T::pass;
            else
                passes[marks | id] = &passByProcess;
        }
    }

    TypeTable() {
        put<NullPipe>(PT_NULL);
        put<InputPipe>(PT_INPUT);
        put<OutputPipe>(PT_OUTPUT);
        put<NoteRemapPipe>(PT_NOTE_REMAP);
        put<FilterTypePipe>(PT_FILTER_TYPE);
        put<TransposePipe>(PT_TRANSPOSE);
        put<VelocityAmpPipe>(PT_VELOCITY_AMP);
        put<ChannelRemapPipe>(PT_CHANNEL_REMAP);
        put<HarmonizerPipe>(PT_HARMONIZER);
        put<ScaleRemapPipe>(PT_SCALE_REMAP);
        put<SustainPipe>(PT_SUSTAIN);
        put<FilterChannelPipe>(PT_FILTER_CHANNEL);
        put<CCRemapPipe>(PT_CC_REMAP);
        put<LimiterPipe>(PT_LIMITER);
        put<TransformPipe>(PT_TRANSFORM);
        put<EqualizerPipe>(PT_EQUALIZER);
        put<RescalePipe>(PT_RESCALE);
        put<FilterRangeNotes>(PT_FILTER_RANGE_NOTES);
        put<FilterRangeCC>(PT_FILTER_RANGE_CC);
        put<FilterRangeChannels>(PT_FILTER_RANGE_CHANNELS);
        put<CCBank>(PT_CC_BANK);
        put<CCPipe>(PT_CC);
        put<RPNPipe>(PT_RPN);
        put<NRPNPipe>(PT_NRPN);
        put<TempoDividerPipe>(PT_TEMPO_DIVIDER);
        put<TempoDelayPipe>(PT_TEMPO_DELAY);
        put<MicroScalePipe>(PT_MICRO_SCALE);
        put<BPMPipe>(PT_BPM);
        put<LFOSourcePipe>(PT_LFO_SOURCE);
        put<LFOModifierPipe>(PT_LFO_MODIFIER);
        put<DispatcherPipe>(PT_DISPATCHER);
        put<ChancePipe>(PT_CHANCE);
        put<RandomizerPipe>(PT_RANDOMIZER);
        put<NoteRepeaterPipe>(PT_NOTE_REPEATER);
        put<ArpeggiatorPipe>(PT_ARPEGGIATOR);
        put<DelayPipe>(PT_DELAY);
        put<NoteLengthPipe>(PT_NOTE_LENGTH);
        put<SyncShiftMs>(PT_SYNC_SHIFT_MS);
    }
};

const TypeTable& typeTable() {
    // Initialised once even when threads arrive together, and const afterwards, so readers need no
    // lock.
    static const TypeTable table;
    return table;
}

}  // namespace

void registerPipeTypes() { (void)typeTable(); }

// The bound check must come first, because a six-bit type id can reach 63.
const IPipe* pipeProcessor(unsigned typeId) { return typeId < PIPE_TYPE_COUNT ? typeTable().slots[typeId] : nullptr; }

const IPipe* pipeProcessorOf(const pipe_t& record) { return pipeProcessor(pipeTypeId(record)); }

const IPipe* pipeProcessorOf(const pipe_t* record) { return record ? pipeProcessorOf(*record) : nullptr; }

// Any byte value is a valid index, but the caller must test the entry for null before calling it.
const PassFunction* pipePassTable() { return typeTable().passes; }

}  // namespace engine
