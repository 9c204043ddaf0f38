#pragma once
// The type table: one stateless processor per type id 0-37. Ids 38-63 have
// none, and every caller then does nothing and reports no change.

#include "engine/IPipe.h"
#include "engine/Pipe.h"

namespace engine {

// Fills the table with each class's static instance. Safe to call more than
// once and from any thread; the lookups below fill it on first use as well.
void registerPipeTypes();
// Null for ids above 37.
const IPipe* pipeProcessor(unsigned typeId);
// The processor of a record's type id (byte 10 bits 0-5); null for ids above 37.
const IPipe* pipeProcessorOf(const pipe_t& record);
const IPipe* pipeProcessorOf(const pipe_t* record);

// One event through a pipe in a runner's walk, as a plain function of the
// type: the call's target is found without going through the processor's
// virtual table. A type with its own pass answers from the record and state
// alone; the others get the context filled with them (ctx.sink set) and go
// through process. Null for ids above 37.
// The arguments come in the order of a type's own pass, so that the call goes
// straight on to it.
using PassFunction = pass_t (*)(const IPipe& processor, pipe_t& pipe, PipeState* state, midi_event_t event,
                                PipeContext& ctx, unsigned id);
PassFunction pipePassFunction(unsigned typeId);

}  // namespace engine
