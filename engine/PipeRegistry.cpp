#include "engine/PipeRegistry.h"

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

struct TypeTable {
    const IPipe* slots[PIPE_TYPE_COUNT];

    TypeTable() {
        slots[PT_NULL] = &NullPipe::instance();
        slots[PT_INPUT] = &InputPipe::instance();
        slots[PT_OUTPUT] = &OutputPipe::instance();
        slots[PT_NOTE_REMAP] = &NoteRemapPipe::instance();
        slots[PT_FILTER_TYPE] = &FilterTypePipe::instance();
        slots[PT_TRANSPOSE] = &TransposePipe::instance();
        slots[PT_VELOCITY_AMP] = &VelocityAmpPipe::instance();
        slots[PT_CHANNEL_REMAP] = &ChannelRemapPipe::instance();
        slots[PT_HARMONIZER] = &HarmonizerPipe::instance();
        slots[PT_SCALE_REMAP] = &ScaleRemapPipe::instance();
        slots[PT_SUSTAIN] = &SustainPipe::instance();
        slots[PT_FILTER_CHANNEL] = &FilterChannelPipe::instance();
        slots[PT_CC_REMAP] = &CCRemapPipe::instance();
        slots[PT_LIMITER] = &LimiterPipe::instance();
        slots[PT_TRANSFORM] = &TransformPipe::instance();
        slots[PT_EQUALIZER] = &EqualizerPipe::instance();
        slots[PT_RESCALE] = &RescalePipe::instance();
        slots[PT_FILTER_RANGE_NOTES] = &FilterRangeNotes::instance();
        slots[PT_FILTER_RANGE_CC] = &FilterRangeCC::instance();
        slots[PT_FILTER_RANGE_CHANNELS] = &FilterRangeChannels::instance();
        slots[PT_CC_BANK] = &CCBank::instance();
        slots[PT_CC] = &CCPipe::instance();
        slots[PT_RPN] = &RPNPipe::instance();
        slots[PT_NRPN] = &NRPNPipe::instance();
        slots[PT_TEMPO_DIVIDER] = &TempoDividerPipe::instance();
        slots[PT_TEMPO_DELAY] = &TempoDelayPipe::instance();
        slots[PT_MICRO_SCALE] = &MicroScalePipe::instance();
        slots[PT_BPM] = &BPMPipe::instance();
        slots[PT_LFO_SOURCE] = &LFOSourcePipe::instance();
        slots[PT_LFO_MODIFIER] = &LFOModifierPipe::instance();
        slots[PT_DISPATCHER] = &DispatcherPipe::instance();
        slots[PT_CHANCE] = &ChancePipe::instance();
        slots[PT_RANDOMIZER] = &RandomizerPipe::instance();
        slots[PT_NOTE_REPEATER] = &NoteRepeaterPipe::instance();
        slots[PT_ARPEGGIATOR] = &ArpeggiatorPipe::instance();
        slots[PT_DELAY] = &DelayPipe::instance();
        slots[PT_NOTE_LENGTH] = &NoteLengthPipe::instance();
        slots[PT_SYNC_SHIFT_MS] = &SyncShiftMs::instance();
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

}  // namespace engine
