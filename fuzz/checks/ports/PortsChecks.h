#pragma once
// Checks of the microtuning texts the editor reads: Scala files chosen by the
// user and the compact form data files hold.

#include "fuzz/checks/FuzzCheck.h"

namespace fuzzcheck {

// The bytes as a Scala file (UTF-8) through readScala: a refused file leaves
// the tuning as it was; an accepted one holds no more values than its lines,
// only finite ones, a name of at most 500 characters, and its written text
// reads again to the same text (names that the writer cannot carry aside: an
// empty one with values and one beginning with "!").
Result checkScalaFile(const uint8_t* data, size_t size);

// The bytes as the compact text form (UTF-8) through microtuningFromString:
// no more values than lines, only finite ones; accepted values written and read again give the
// same values, and the same text once more.
Result checkMicrotuningText(const uint8_t* data, size_t size);

const std::vector<Target>& portsTargets();

}  // namespace fuzzcheck
