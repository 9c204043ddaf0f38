/*
 * Runs one request at a time against a device and blocks until its reply, an error or the timeout.
 * open connects reader, transport and endpoint and pings; each request then sends through the
 * endpoint and passes the sequence number to await. Replies land in replies_, from which the
 * getters copy their result. close undoes the wiring and must run before the transport goes away.
 */
#include "device/VelmoraSession.h"

#include "device/ReplyWait.h"

using namespace DevCom;

VelmoraSession::VelmoraSession(DeviceClock* clock) : clock_(clock ? *clock : DeviceClock::steady()) {}

VelmoraSession::VelmoraSession(ICommAPI* inApi, uint32_t inPort, ICommAPI* outApi, uint32_t outPort, DeviceClock* clock)
    : VelmoraSession(clock) {
    open(inApi, inPort, outApi, outPort);
}

VelmoraSession::~VelmoraSession() { close(); }

bool VelmoraSession::open(ICommAPI* inApi, uint32_t inPort, ICommAPI* outApi, uint32_t outPort) {
    // Reopening first releases the old ports, so even a failed open ends the earlier connection.
    close();
    const PortRef in{inApi, inPort}, out{outApi, outPort};
    if (!in.isSet() || !out.isSet()) return false;
    if (!inApi->open(inPort)) return false;
    // When both directions share a port it is opened once here, and close likewise closes it once.
    if (out != in && !outApi->open(outPort)) {
        inApi->close(inPort);
        return false;
    }
    in_ = in;
    out_ = out;
    open_ = true;
    reader_ = std::make_unique<PortReader>(inApi, inPort);
    transport_ = std::make_unique<OutTransport>(outApi, outPort);
    endpoint_.reset();
    endpoint_.setTransport(transport_.get());
    endpoint_.setListener(&replies_);
    return await(endpoint_.requestPing(), CMD_PING);
}

void VelmoraSession::close() {
    // Detached before the transport is destroyed, so the endpoint never holds a dangling pointer.
    endpoint_.setListener(nullptr);
    endpoint_.setTransport(nullptr);
    transport_.reset();
    reader_.reset();
    if (open_) {
        if (in_.isSet()) in_.api->close(in_.id);
        if (out_.isSet() && out_ != in_) out_.api->close(out_.id);
    }
    in_ = out_ = PortRef();
    open_ = false;
}

bool VelmoraSession::await(uint8_t seq, uint8_t command, bool errorAnswers) {
    if (!reader_ || seq == 0) return false;
    // Sequence numbers are one byte and recur, so an old error with the same number must not
    // reject this request.
    replies_.error = ErrorReply();
    bool rejected = false;
    const bool replied =
        waitForFrameReply(*reader_, endpoint_, seq, DISCOVERY_TIMEOUT_MS, replyCommandFor(command), clock_, [&] {
            rejected = replies_.error.seq == seq;
            return rejected;
        });
    return replied || (rejected && errorAnswers);
}

bool VelmoraSession::getValue(uint16_t id, uint32_t* out) {
    // Clears the earlier capture, so a value kept from a previous request for the same id is not
    // taken for the new reply.
    replies_.value.id = 0;
    if (!await(endpoint_.requestGetValue(id), CMD_GET_VALUE) || replies_.value.id != id) return false;
    if (out) *out = replies_.value.value;
    return true;
}

bool VelmoraSession::getString(uint16_t id, std::vector<uint8_t>* out) {
    replies_.string.id = 0;
    if (!await(endpoint_.requestGetString(id), CMD_GET_STRING) || replies_.string.id != id) return false;
    if (out) *out = replies_.string.bytes;
    return true;
}

bool VelmoraSession::setValue(uint16_t id, uint32_t value) {
    return await(endpoint_.requestSetValue(id, value), CMD_SET_VALUE);
}

bool VelmoraSession::setString(uint16_t id, const uint8_t* bytes, uint8_t n) {
    return await(endpoint_.requestSetString(id, bytes, n), CMD_SET_STRING);
}

bool VelmoraSession::writeBulk(uint16_t id, const uint8_t* bytes, uint16_t n) {
    return await(endpoint_.requestWriteBulk(id, bytes, n), CMD_WRITE_BULK);
}

// True also for an error reply; only silence or a failed send gives false.
bool VelmoraSession::reboot(uint8_t mode) { return await(endpoint_.requestReboot(mode), CMD_REBOOT, true); }
