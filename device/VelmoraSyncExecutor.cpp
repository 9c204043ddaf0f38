#include <QCoreApplication>

#include "device/ReplyWait.h"
#include "device/VelmoraSync.h"

using namespace DevCom;

namespace {

// A reply to seq when the request's kind is not known: any typed reply or
// acknowledgement, never a ping reply or an unknown command.
bool isAnyReplyTo(const uint8_t* message, size_t length, uint8_t seq) {
    if (length < 2 || message[1] != seq || !(message[0] & REPLY_BIT)) return false;
    const uint8_t cmd = message[0] & 0x7F;
    return cmd != CMD_ERROR && cmd != CMD_PING && cmd < COMMAND_COUNT;
}

}  // namespace

uint8_t VelmoraSync::execute(const Request& request, int timeoutMs, bool processEvents, int retries) {
    int code = 0;
    for (;;) {
        // Also checked before every retry: an operation that lost the link
        // (possibly inside processed events) unwinds without traffic.
        if (status_ == DISCONNECTED && !connecting_) return 0;
        lastError_ = LastError();
        const uint8_t seq = request(endpoint_);
        if (waitForReply(seq, timeoutMs, processEvents)) return seq;
        code = lastError_.code;

        const PortRef out = transport_.writePort();
        if (out.isSet()) out.api->resync(out.id);
        waitForReply(endpoint_.requestPing(), timeoutMs, processEvents);

        if (retries <= 0) break;
        --retries;
    }
    disconnectPorts();
    reportFailure(code != 0 ? code : SYNC_TIMEOUT);
    return 0;
}

bool VelmoraSync::waitForReply(uint8_t seq, int timeoutMs, bool processEvents) {
    if (seq == 0) return false;
    lastError_ = LastError();
    const SentMessage sent = transport_.lastSent();
    const uint8_t reply = sent.seq == seq ? replyCommandFor(sent.command) : 0;
    const int64_t start = clock_->nowMs();
    uint8_t frame[MAX_MESSAGE];
    for (;;) {
        const int n = transport_.read(frame, sizeof frame);
        if (n > 0) {
            const bool decoded = endpoint_.decode(frame, size_t(n)) != 0;
            if (decoded && (reply != 0 ? isReplyTo(frame, size_t(n), seq, reply) : isAnyReplyTo(frame, size_t(n), seq)))
                return true;
            if (lastError_.seq == seq) return false;
        }
        if (processEvents) QCoreApplication::processEvents();
        if (clock_->nowMs() - start >= timeoutMs) return false;
        if (n <= 0) clock_->idle();
    }
}

void VelmoraSync::reportFailure(int code) {
    if (upgrading_ && reconnectsLeft_ != 0) return;
    abort_ = true;
    if (upgrading_) recordedCode_ = code;
    else emit errorOccured(code, false, stage_);
}

void VelmoraSync::mirrorFailed(int code) {
    // Disconnected first, so that slots of errorOccured see the link closed, as
    // after an executor failure.
    disconnectPorts();
    reportFailure(code);
}
