/*
 * Builds the table of named engine checks on first use and returns the same one on later calls.
 */
#include "fuzz/checks/engine/EngineChecks.h"

namespace fuzzcheck {

const std::vector<Target>& engineTargets() {
    static const std::vector<Target> targets = {
        {"image_validation", checkImageValidation},
        {"pipes_builder", checkPipesBuilder},
        {"runner", checkRunner},
    };
    return targets;
}

}  // namespace fuzzcheck
