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
#include "engine/WalkStep.h"

namespace engine {

namespace {

template <class T, class = void>
struct HasPass : std::false_type {};
template <class T>
struct HasPass<T, std::void_t<decltype(&T::pass)>> : std::true_type {};

struct TypeTable {
    const IPipe* slots[PIPE_TYPE_COUNT];
    // By the whole type byte, so that the bypass and invalid marks need not be
    // masked off: unchecked [0] and checked [1].
    WalkStepFunction walkSteps[2][256] = {};

    // A class with its own pass has it compiled into its walk step; the
    // others hand the event back for process.
    template <class T>
    void put(unsigned id) {
        slots[id] = &T::instance();
        if (id == PT_NULL) return;  // the empty record ends a walk
        for (unsigned marks = 0; marks < 256; marks += 64) {
            if constexpr (HasPass<T>::value) {
                walkSteps[0][marks | id] = &walkStep<T, false>;
                walkSteps[1][marks | id] = &walkStep<T, true>;
            } else {
                walkSteps[0][marks | id] = &walkStepByProcess;
                walkSteps[1][marks | id] = &walkStepByProcess;
            }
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
    static const TypeTable table;
    return table;
}

}  // namespace

void registerPipeTypes() { (void)typeTable(); }

const IPipe* pipeProcessor(unsigned typeId) { return typeId < PIPE_TYPE_COUNT ? typeTable().slots[typeId] : nullptr; }

const IPipe* pipeProcessorOf(const pipe_t& record) { return pipeProcessor(pipeTypeId(record)); }

const IPipe* pipeProcessorOf(const pipe_t* record) { return record ? pipeProcessorOf(*record) : nullptr; }

uint8_t walkStepByProcess(WalkRegs& w, pipe_t* rec, midi_event_t event, unsigned left, unsigned) {
    w.rec = rec;
    w.answer = passToProcess(event);
    w.left = left;
    return WALK_UNUSUAL;
}

const WalkStepFunction* walkStepTable(bool checked) { return typeTable().walkSteps[checked ? 1 : 0]; }

}  // namespace engine
