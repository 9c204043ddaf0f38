#pragma once
// Checks of the application helpers that read untrusted text.

#include "fuzz/checks/FuzzCheck.h"

namespace fuzzcheck {

// Markdown from a file, the device or a shared patch: the page template always
// holds, and a successful conversion gives the same HTML every time.
Result checkMarkdown(const uint8_t* data, size_t size);

const std::vector<Target>& appSupportTargets();

}  // namespace fuzzcheck
