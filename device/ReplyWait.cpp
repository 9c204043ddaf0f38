#include "device/ReplyWait.h"

using namespace DevCom;

bool isReplyTo(const uint8_t* message, size_t length, uint8_t seq, uint8_t reply) {
    return message != nullptr && length >= 2 && seq != 0 && reply != 0 && message[0] == reply && message[1] == seq;
}

HCListener::HCListener(Responder& endpoint) : endpoint_(endpoint) { endpoint_.setListener(this); }

HCListener::~HCListener() {
    if (endpoint_.listener() == this) endpoint_.setListener(nullptr);
}

void HCListener::onValue(uint8_t, uint16_t id, uint32_t v) {
    valueId = id;
    value = v;
}

void HCListener::onPipe(uint8_t, uint8_t index, const engine::pipe_t& record) {
    pipeIndex = index;
    pipe = record;
}

void HCListener::onChainHead(uint8_t, uint8_t c, uint8_t first) {
    chain = c;
    chainFirst = first;
}

void HCListener::onString(uint8_t, uint16_t id, const uint8_t* bytes, uint8_t n) {
    stringId = id;
    string.assign(bytes, bytes + n);
}

void HCListener::onMappingHead(uint8_t, uint8_t bucket, uint16_t first) {
    mappingBucket = bucket;
    mappingFirst = first;
}

void HCListener::onMappingNode(uint8_t, uint16_t index, const engine::ParamMapping& node) {
    mappingIndex = index;
    mappingNode = node;
}

bool waitForFrameReply(PortReader& reader, Responder& endpoint, uint8_t seq, int timeoutMs, uint8_t reply,
                       DeviceClock& clock, const std::function<bool()>& rejected) {
    if (seq == 0) return false;
    const int64_t start = clock.nowMs();
    uint8_t frame[MAX_MESSAGE];
    for (;;) {
        const int n = reader.read(frame, sizeof frame);
        if (n > 0) {
            const bool decoded = endpoint.decode(frame, size_t(n)) != 0;
            if (decoded && isReplyTo(frame, size_t(n), seq, reply)) return true;
            if (rejected && rejected()) return false;
        }
        if (clock.nowMs() - start >= timeoutMs) return false;
        if (n <= 0) clock.idle();
    }
}

bool readValueOnce(uint16_t id, PortReader& reader, Responder& endpoint, uint32_t* out, DeviceClock& clock) {
    HCListener replies(endpoint);
    const uint8_t seq = endpoint.requestGetValue(id);
    if (!waitForFrameReply(reader, endpoint, seq, DISCOVERY_TIMEOUT_MS, replyCommandFor(CMD_GET_VALUE), clock))
        return false;
    if (out) *out = replies.value;
    return true;
}
