#pragma once
// Checks of what the properties pane and the grid make of bytes they do not
// control: pipe records from files and devices, and texts the user types.

#include "fuzz/checks/FuzzCheck.h"

namespace fuzzcheck {

// Twelve record bytes, a note style byte, a tuning slot count and a mask of
// slots without a name, then a note value: the record through every catalogue
// function, its name, its UI pipe and every question of every parameter (and
// setValue with the parameter's own value) in every note style; any note value
// through its text. No crash, no read past a list, texts where the type has
// one, every written ParamIndex within 0..68, note texts that parse back.
Result checkPipeRecords(const uint8_t* data, size_t size);
// Capacity, min, max, a note-names flag, a note style, a note kind, then the
// text (UTF-8) through both validators: what the range validator accepts is in
// bounds, sorted, merged, within capacity, and its text parses back to it; what
// the note validator accepts lies in its bounds; validate agrees with parse.
Result checkRangeText(const uint8_t* data, size_t size);

const std::vector<Target>& propertiesTargets();

}  // namespace fuzzcheck
