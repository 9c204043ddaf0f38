#include "device/ReplyWait.h"

#include <algorithm>

using namespace DevCom;

bool isReplyTo(const uint8_t* message, size_t length, uint8_t seq, uint8_t reply) {
    return message != nullptr && length >= 2 && seq != 0 && reply != 0 && message[0] == reply && message[1] == seq;
}

bool isAnyReplyTo(const uint8_t* message, size_t length, uint8_t seq) {
    if (message == nullptr || length < 2 || seq == 0 || message[1] != seq || !(message[0] & REPLY_BIT)) return false;
    const uint8_t cmd = message[0] & 0x7F;
    return cmd != CMD_ERROR && cmd != CMD_PING && cmd < COMMAND_COUNT;
}

HCListener::HCListener(Responder& endpoint) : endpoint_(endpoint) { endpoint_.setListener(this); }

HCListener::~HCListener() {
    if (endpoint_.listener() == this) endpoint_.setListener(nullptr);
}

bool waitForFrameReply(IFrameSource& source, Responder& endpoint, uint8_t seq, int timeoutMs, uint8_t reply,
                       DeviceClock& clock, const std::function<bool()>& rejected,
                       const std::function<void()>& betweenPolls) {
    if (seq == 0) return false;
    const int64_t start = clock.nowMs();
    uint8_t frame[MAX_MESSAGE];
    int pastTime = 0;
    for (;;) {
        const int n = source.read(frame, sizeof frame);
        if (n > 0) {
            const bool decoded = endpoint.decode(frame, size_t(n)) != 0;
            const bool answered =
                reply != 0 ? isReplyTo(frame, size_t(n), seq, reply) : isAnyReplyTo(frame, size_t(n), seq);
            if (decoded && answered) return true;
            if (rejected && rejected()) return false;
        }
        if (betweenPolls) betweenPolls();
        const int64_t left = timeoutMs - (clock.nowMs() - start);
        if (left <= 0) {
            // A reader that was held up past the time (a busy host) first reads
            // what has come meanwhile: the answer may stand behind late ones.
            if (n > 0 && ++pastTime <= FRAMES_PAST_TIMEOUT) continue;
            return false;
        }
        if (n <= 0) clock.idle(source.readPort(), int(betweenPolls ? std::min<int64_t>(left, EVENT_SLICE_MS) : left));
    }
}

bool readValueOnce(uint16_t id, PortReader& reader, Responder& endpoint, uint32_t* out, DeviceClock& clock) {
    HCListener replies(endpoint);
    const uint8_t seq = endpoint.requestGetValue(id);
    if (!waitForFrameReply(reader, endpoint, seq, DISCOVERY_TIMEOUT_MS, replyCommandFor(CMD_GET_VALUE), clock))
        return false;
    if (out) *out = replies.value.value;
    return true;
}
