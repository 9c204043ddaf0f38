#include "engine/InOutPipes.h"

#include "engine/PipeFields.h"

namespace engine {

namespace {

int portParam(const PipeContext& ctx, int index) {
    if (index == IO_PARAM_BYPASS) return pipeGetBypass(*ctx.pipe) ? 1 : 0;
    if (index == IO_PARAM_PORT) return ctx.pipe->bytes[0] & 0x0F;
    return 0;
}

// Silences everything that entered an Input before its port or bypass changes.
void releaseInput(const PipeContext& ctx) {
    sendNotesResetAll(ctx.transport);
    if (HeldNoteTable* table = heldNotes(ctx)) table->clear();
}

}  // namespace

// ---- Input ----------------------------------------------------------------

const InputPipe& InputPipe::instance() {
    static const InputPipe pipe;
    return pipe;
}

void InputPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    if (index == IO_PARAM_BYPASS) {
        if (value != 0 && !pipeGetBypass(*ctx.pipe)) releaseInput(ctx);
        setBypass(ctx, value);
    } else if (index == IO_PARAM_PORT) {
        if (value < 0 || value >= 16 || value == inputGetPort(*ctx.pipe)) return;
        releaseInput(ctx);
        ctx.pipe->bytes[0] = uint8_t(value);
    }
}

int InputPipe::getParam(const PipeContext& ctx, int index) const { return ctx.pipe ? portParam(ctx, index) : 0; }

bool InputPipe::process(const PipeContext& ctx, midi_event_t event) const {
    if (!ctx.pipe || !pipeIsActive(*ctx.pipe)) return false;
    if (eventCable(event) != inputGetPort(*ctx.pipe)) return false;
    if (HeldNoteTable* table = heldNotes(ctx)) trackHeldNote(*table, event);
    emitEvent(ctx, event);
    return false;
}

bool InputPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                             uint32_t word1, uint8_t value) const {
    if (mappingParamIndex(word1) != IO_PARAM_PORT) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    return commitParam(ctx, IO_PARAM_PORT, (value >> 3) & 0x0F);
}

// ---- Output ---------------------------------------------------------------

const OutputPipe& OutputPipe::instance() {
    static const OutputPipe pipe;
    return pipe;
}

void OutputPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    const HeldNoteTable* table = heldNotes(ctx);
    const uint8_t port = outputGetPort(*ctx.pipe);
    if (index == IO_PARAM_BYPASS) {
        // The table is kept: a later notes-reset still silences the port.
        if (value != 0 && !pipeGetBypass(*ctx.pipe) && table) sendHeldNoteOffs(ctx.transport, port, 0xFF, *table);
        setBypass(ctx, value);
    } else if (index == IO_PARAM_PORT) {
        if (value < 0 || value >= 16) return;
        if (value != port && table) sendHeldNoteOffs(ctx.transport, port, 0xFF, *table);
        ctx.pipe->bytes[0] = uint8_t(value);
    }
}

int OutputPipe::getParam(const PipeContext& ctx, int index) const { return ctx.pipe ? portParam(ctx, index) : 0; }

bool OutputPipe::process(const PipeContext& ctx, midi_event_t event) const {
    if (!ctx.pipe) return false;
    HeldNoteTable* table = heldNotes(ctx);
    const uint8_t port = outputGetPort(*ctx.pipe);
    uint8_t channel = 0;
    if (isNotesResetEvent(event, &channel)) {
        if (table) {
            if (pipeIsActive(*ctx.pipe)) sendHeldNoteOffs(ctx.transport, port, channel, *table);
            trackHeldNote(*table, event);
        }
        return false;
    }
    if (table) trackHeldNote(*table, event);
    emitEvent(ctx, eventWithCable(event, port));
    return false;
}

bool OutputPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                              uint32_t word1, uint8_t value) const {
    if (mappingParamIndex(word1) != IO_PARAM_PORT) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    return commitParam(ctx, IO_PARAM_PORT, (value >> 3) & 0x0F);
}

}  // namespace engine
