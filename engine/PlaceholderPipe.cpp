/*
 * Passes each event on unchanged and answers only parameter 0, the bypass; other indexes read as 0
 * and ignore writes, as does a context without a pipe.
 */
#include "engine/PlaceholderPipe.h"

namespace engine {

const PlaceholderPipe& PlaceholderPipe::instance() {
    static const PlaceholderPipe pipe;
    return pipe;
}

void PlaceholderPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (index == 0 && ctx.pipe) setBypass(ctx, value);
}

int PlaceholderPipe::getParam(const PipeContext& ctx, int index) const {
    return index == 0 && ctx.pipe ? getBypass(ctx) : 0;
}

bool PlaceholderPipe::process(const PipeContext& ctx, midi_event_t event) const {
    emit(ctx, event);
    return false;
}

}  // namespace engine
