#pragma once
// Checks of the patch-sharing client's readers of the service's answers and of
// search texts.

#include "fuzz/checks/FuzzCheck.h"

namespace fuzzcheck {

// A taxonomy list answer: a clear result, and the list keeps exactly the
// records before its first bad element.
Result checkTaxonomyList(const uint8_t* data, size_t size);
// A page of a patch search: the same prefix rule for patches.
Result checkPatchPage(const uint8_t* data, size_t size);
// A patch's details: read only into the detail fields, all or nothing.
Result checkPatchDetails(const uint8_t* data, size_t size);
// First byte a parameter index, the rest its text: an accepted value reads
// back from its valueText, and no value text holds a byte a request line
// cannot carry.
Result checkQueryText(const uint8_t* data, size_t size);

const std::vector<Target>& sharingTargets();

}  // namespace fuzzcheck
