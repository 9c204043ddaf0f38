#include "engine/InOutPipes.h"

#include "engine/PipeFields.h"

namespace engine {

namespace {

int getPort(const pipe_t& p) { return p.bytes[0] & 0x0F; }
int mapPort(const pipe_t&, uint8_t v) { return (v >> 3) & 0x0F; }

// An Input keeps its byte as it is when the port does not change.
const ParamRule kInputParams[] = {
    {IO_PARAM_PORT, getPort,
     [](pipe_t& p, int v) {
         if (v >= 0 && v < 16 && v != inputGetPort(p)) p.bytes[0] = uint8_t(v);
     },
     mapPort},
};

const ParamRule kOutputParams[] = {
    {IO_PARAM_PORT, getPort,
     [](pipe_t& p, int v) {
         if (v >= 0 && v < 16) p.bytes[0] = uint8_t(v);
     },
     mapPort},
};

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

InputPipe::InputPipe() : BasePipe(kInputParams) {}

// Bypass silences what entered before.
void InputPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (index == IO_PARAM_BYPASS && ctx.pipe && value != 0 && !pipeGetBypass(*ctx.pipe)) releaseInput(ctx);
    BasePipe::setParam(ctx, index, value);
}

void InputPipe::paramWritten(const PipeContext& ctx, int, int, const pipe_t& before) const {
    if (inputGetPort(*ctx.pipe) != inputGetPort(before)) releaseInput(ctx);
}

bool InputPipe::process(const PipeContext& ctx, midi_event_t event) const {
    return ctx.pipe && emitPassed(ctx, InputPipe::pass(*ctx.pipe, ctx.state, event));
}

pass_t InputPipe::pass(const pipe_t& pipe, PipeState* state, midi_event_t event) {
    if (!pipeIsActive(pipe) || eventCable(event) != inputGetPort(pipe)) return PASS_NONE;
    return passTracking(state, event, [&] { return passOne(event); });
}

// ---- Output ---------------------------------------------------------------

const OutputPipe& OutputPipe::instance() {
    static const OutputPipe pipe;
    return pipe;
}

OutputPipe::OutputPipe() : BasePipe(kOutputParams) {}

// Bypass ends the notes let out; the table is kept, so a later notes-reset
// still silences the port.
void OutputPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (index == IO_PARAM_BYPASS && ctx.pipe && value != 0 && !pipeGetBypass(*ctx.pipe)) {
        if (const HeldNoteTable* table = heldNotes(ctx))
            sendHeldNoteOffs(ctx.transport, outputGetPort(*ctx.pipe), 0xFF, *table);
    }
    BasePipe::setParam(ctx, index, value);
}

// Another port ends the notes let out on the old one.
void OutputPipe::paramWritten(const PipeContext& ctx, int, int value, const pipe_t& before) const {
    const HeldNoteTable* table = heldNotes(ctx);
    if (value >= 0 && value < 16 && value != outputGetPort(before) && table)
        sendHeldNoteOffs(ctx.transport, outputGetPort(before), 0xFF, *table);
}

// A notes reset, which may send a note-off for each held note, goes through process.
pass_t OutputPipe::pass(const pipe_t& pipe, PipeState* state, midi_event_t event) {
    if (isNotesResetEvent(event)) return passToProcess(event);
    return passTracking(state, event, [&] { return passOne(eventWithCable(event, outputGetPort(pipe))); });
}

bool OutputPipe::process(const PipeContext& ctx, midi_event_t event) const {
    if (!ctx.pipe) return false;
    const pass_t r = OutputPipe::pass(*ctx.pipe, ctx.state, event);
    if (passHold(r) != PASS_HOLD_PROCESS) return emitPassed(ctx, r);
    uint8_t channel = 0;
    isNotesResetEvent(event, &channel);
    if (HeldNoteTable* table = heldNotes(ctx)) {
        if (pipeIsActive(*ctx.pipe)) sendHeldNoteOffs(ctx.transport, outputGetPort(*ctx.pipe), channel, *table);
        trackHeldNote(*table, event);
    }
    return false;
}

}  // namespace engine
