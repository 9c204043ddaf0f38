#include <QCoreApplication>

#include "device/ReplyWait.h"
#include "device/VelmoraSync.h"

using namespace DevCom;

uint8_t VelmoraSync::execute(const Request& request, int timeoutMs, bool processEvents, int retries) {
    int code = 0;
    for (;;) {
        // Also checked before every retry: an operation that lost the link
        // (possibly inside processed events) unwinds without traffic.
        if (status_ == DISCONNECTED && !connecting_) return 0;
        last_.error = ReplyCapture::Error();
        const uint8_t seq = request(endpoint_);
        if (waitForReply(seq, timeoutMs, processEvents)) return seq;
        code = last_.error.code;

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
    last_.error = ReplyCapture::Error();
    const SentMessage sent = transport_.lastSent();
    const uint8_t reply = sent.seq == seq ? replyCommandFor(sent.command) : 0;
    std::function<void()> events;
    if (processEvents) events = [] { QCoreApplication::processEvents(); };
    return waitForFrameReply(
        transport_, endpoint_, seq, timeoutMs, reply, *clock_, [this, seq] { return last_.error.seq == seq; }, events);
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
