#pragma once
// Spreads the notes of its input over a set of output channels, one sounding
// note per channel; the chord algorithms hold notes back and send them sorted.

#include "engine/BasePipe.h"
#include "engine/ChannelAllocator.h"

namespace engine {

enum DispatcherParam : int {
    DP_CHANNEL_FIRST = 1,
    DP_CHANNEL_LAST = 16,
    DP_ALGORITHM = 17,
    DP_SURPLUS = 18,
    DP_GRACE = 19,
};

class DispatcherPipe : public BasePipe {
public:
    DispatcherPipe();
    static const DispatcherPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    void tick(const PipeContext& ctx, uint32_t time) const override;

    // The held chord, sorted, onto the used channels lowest first.
    static void sendChord(const PipeContext& ctx, ChannelAllocator& a, bool ascending);

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

}  // namespace engine
