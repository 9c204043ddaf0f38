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
// Each type's pass by the whole type byte, so that the bypass and invalid
// marks need no masking. A type without a pass of its own hands every event
// back for process; the empty record and ids 38-63 have none (null).
const PassFunction* pipePassTable();

}  // namespace engine
