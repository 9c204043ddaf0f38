/*
 * Runs the fuzz replay over the targets that fuzzcheck::pipelineTargets() supplies.
 */
#include "tests/FuzzReplay.h"

#include "fuzz/checks/pipeline/PipelineChecks.h"

namespace {
VELMORA_FUZZ_REPLAY(PipelineFuzzInputs, fuzzcheck::pipelineTargets());
}  // namespace
