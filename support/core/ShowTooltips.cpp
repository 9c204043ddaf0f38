/*
 * Keeps the flag in one plain variable; setting it notifies nobody, so a change shows only when
 * the flag is next read.
 */
#include "support/core/ShowTooltips.h"

namespace {
bool tooltipsOn = true;
}  // namespace

bool showTooltips() { return tooltipsOn; }
void setShowTooltips(bool on) { tooltipsOn = on; }
