/*
 * Points the device's probe at one pipe and asks for single values or parameters on demand, each
 * as one executor request whose reply lands in the shared capture.
 */
#include "device/VelmoraSync.h"

using namespace DevCom;

bool VelmoraSync::setProbe(uint8_t pipeId) {
    if (!isConnected()) {
        resetProbe();
        return false;
    }
    if (executeStandard([pipeId](Responder& e) { return e.requestSetValue(VALUE_PROBE_PIPE, pipeId); }) == 0)
        return false;
    // Event times restart from this moment; without a time base yet, drainProbe sets the offset at
    // the first stamp instead.
    if (probeTimeBase_ >= 0) probeTickOffset_ = probeTicksNow();
    resetProbe();
    probedPipe_ = pipeId;
    return true;
}

void VelmoraSync::refreshValue(uint16_t id) {
    executeStandard([id](Responder& e) { return e.requestGetValue(id); });
}

uint32_t VelmoraSync::paramValue(uint8_t pipeId, uint8_t param) {
    constexpr uint32_t NOT_QUERYABLE = 0x0C0FEEFEu;
    if (param > engine::MAX_PARAM_INDEX) return NOT_QUERYABLE;
    last_.value = ReplyCapture::Value();
    // Parameter 32 shifted by 27 is 0x100000000 and is refused below; shifted by 24 it is
    // 0x20000000 and passes.
    const unsigned shift = hasFeature(FEATURE_NEW_PARAM_QUERY) ? 24 : 27;
    // The older layout leaves the parameter 5 bits: from 32 on it would ask
    // for another parameter.
    const uint64_t wide = uint64_t(param) << shift | pipeId;
    if (wide > 0xFFFFFFFFu) return NOT_QUERYABLE;
    const uint32_t query = uint32_t(wide);
    if (executeStandard([query](Responder& e) { return e.requestGetValueArg(VALUE_PARAM_QUERY, query); }) == 0)
        return 0xFFFFFFFFu;
    return last_.value.id == VALUE_PARAM_QUERY ? last_.value.value : 0xCCCCCCCCu;
}
