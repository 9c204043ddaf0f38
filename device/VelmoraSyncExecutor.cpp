#include "device/VelmoraSync.h"

#include <algorithm>

#include "device/ReplyWait.h"

using namespace DevCom;

uint8_t VelmoraSync::execute(const Request& request, int timeoutMs, bool processEvents, int retries) {
    // Ends after the turn: a switch its reply told is reported once no wait runs.
    const OperationScope scope(*this);
    // Nothing is sent from inside another request's wait: a slot run by its
    // event processing gets the same answer as one that finds no link.
    DeviceWait::Turn turn = waits_.enter(processEvents ? DeviceWait::EVENTS : DeviceWait::PLAIN);
    if (!turn) return 0;
    int code = 0;
    for (;;) {
        // Also checked before every retry: an operation that lost the link
        // (possibly inside processed events) unwinds without traffic.
        if (status_ == DISCONNECTED && !connecting_) return 0;
        last_.error = ReplyCapture::Error();
        const uint8_t seq = request(endpoint_);
        if (awaitReply(turn, seq, timeoutMs)) return seq;
        // Only a refusal of this very request names the failure; the endpoint
        // hands on no other error.
        code = seq != 0 && last_.error.seq == seq ? last_.error.code : 0;

        const PortRef out = transport_.writePort();
        if (out.isSet()) out.api->resync(out.id);
        // The ping follows the resync's burst down the line: a short request's
        // own time could not cover it, and a ping left unanswered only costs
        // this wait, as a ping takes no sequence number.
        awaitReply(turn, endpoint_.requestPing(), std::max(timeoutMs, PING_AFTER_RESYNC_MS));

        if (retries <= 0) break;
        --retries;
    }
    // Slots of statusChanged and errorOccured may talk to the device again.
    turn.release();
    disconnectPorts();
    reportFailure(code != 0 ? code : SYNC_TIMEOUT);
    return 0;
}

bool VelmoraSync::waitForReply(uint8_t seq, int timeoutMs, bool processEvents) {
    const DeviceWait::Turn turn = waits_.enter(processEvents ? DeviceWait::EVENTS : DeviceWait::PLAIN);
    return awaitReply(turn, seq, timeoutMs);
}

bool VelmoraSync::awaitReply(const DeviceWait::Turn& turn, uint8_t seq, int timeoutMs) {
    if (seq == 0) return false;
    last_.error = ReplyCapture::Error();
    const SentMessage sent = transport_.lastSent();
    const uint8_t reply = sent.seq == seq ? replyCommandFor(sent.command) : 0;
    return turn.forReply(transport_, endpoint_, seq, timeoutMs, reply, [this, seq] { return last_.error.seq == seq; });
}

void VelmoraSync::reportFailure(int code) {
    if (upgrading_ && reconnectsLeft_ != 0) return;
    abort_ = true;
    if (upgrading_)
        recordedCode_ = code;
    else
        emit errorOccured(code, false, stage_);
}

void VelmoraSync::mirrorFailed(int code) {
    // Disconnected first, so that slots of errorOccured see the link closed, as
    // after an executor failure.
    disconnectPorts();
    reportFailure(code);
}
