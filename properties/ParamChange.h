#pragma once
// What an edit of a pipe parameter becomes: the raw values to write, in the
// order the engine applies them, with how to apply them.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/ParamMapping.h"
#include "engine/Pipe.h"
#include "properties/IPipeModelActions.h"

// The number of an engine parameter of a pipe (0 bypass, 1.. the type's, at
// most the engine's largest); -1 is no engine parameter.
using ParamIndex = int;
constexpr ParamIndex NO_PARAM_INDEX = -1;
constexpr ParamIndex MAX_PARAM_INDEX = ParamIndex(engine::MAX_PARAM_INDEX);

// Bits of a parameter's flags.
enum ParamFlag : int {
    PARAM_UNMAPPABLE = 0x1,    // shown, but never mapped
    PARAM_NEEDS_DEVICE = 0x2,  // set only while a device is synchronised
    PARAM_LIVE = 0x4,          // shows a value read from the device
    PARAM_NO_PREVIEW = 0x8,    // editors commit only when editing ends
    PARAM_REBUILDS = 0x10,     // a change rebuilds the pane's rows
};

struct ParamChange {
    using Values = std::vector<std::pair<int, int>>;

    Values values;
    bool preview = false;                            // apply to the engine only, no undo step
    bool rebuild = false;                            // rebuild the pane after applying
    engine::pipe_t pipe{};                           // the record the change was computed against
    std::function<void(IPipeModelActions&)> action;  // run on the pane first; may be empty

    // A change that changes nothing: [(-1, 0)].
    ParamChange() : values{{NO_PARAM_INDEX, 0}} {}
    ParamChange(int index, uint8_t value) : values{{index, int(value)}} {}
    ParamChange(int index, bool value) : values{{index, value ? 1 : 0}} {}
    ParamChange(int index, uint16_t value) : values{{index, int(value)}} {}
    ParamChange(int index, int32_t value) : values{{index, value}} {}
    // Stored with the bits of the unsigned value.
    ParamChange(int index, uint32_t value) : values{{index, int(value)}} {}
    // Truncated toward zero into 0..4294967295; negative and NaN give 0.
    ParamChange(int index, double value);
    explicit ParamChange(Values pairs) : values(std::move(pairs)) {}

    // Nothing to write: no pairs, or the first index is -1.
    bool changesNothing() const { return values.empty() || values.front().first == NO_PARAM_INDEX; }
};

// Every result that changes nothing is a copy of this.
extern const ParamChange emptyParamChange;

// The raw value a double converts to: truncated toward zero, clamped into the
// unsigned 32-bit range, NaN as 0.
uint32_t truncateToUint32(double value);
