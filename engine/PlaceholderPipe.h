#pragma once
// Temporary stand-in for the types whose processor has not landed yet: only
// the behaviour every type shares (bypass at index 0, events passed on
// unchanged). Remove it, and its use in the registry, once every type has its
// own processor.

#include "engine/BasePipe.h"

namespace engine {

class PlaceholderPipe : public BasePipe {
public:
    static const PlaceholderPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    int getParam(const PipeContext& ctx, int index) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
};

}  // namespace engine
