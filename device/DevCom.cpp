/*
 * Builds, sends and decodes the messages of both ends of the device link; one Responder can ask,
 * answer or do both. A message is a command byte, a sequence number and big-endian fields. A
 * request takes the next number from counter_ and is remembered as the awaited one, while the
 * receiving end advances its own counter_ and refuses a request whose number differs. Replies
 * carry the request's number, held in replySeq_, and are accepted only for the awaited request. A
 * ping takes no number, and its answer sets the asker's counter_ to the peer's.
 */
#include "device/DevCom.h"

#include <cstring>

#include "device/UsbMidi.h"

namespace DevCom {

namespace {

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

// Commands whose requests get a typed reply; the others are answered with an ack.
bool hasTypedReply(uint8_t cmd) { return cmd != CMD_ACK && replyCommandFor(cmd) == uint8_t(REPLY_BIT | cmd); }

}  // namespace

// Gives the first byte a valid answer must have, or 0 where no answer is defined. A command below
// COMMAND_COUNT that is not listed here is answered with an ack, so a new command with a typed
// reply must be added to the list.
uint8_t replyCommandFor(uint8_t requestCommand) {
    switch (requestCommand) {
    case CMD_PING:
    case CMD_GET_VALUE:
    case CMD_GET_PIPE:
    case CMD_GET_CHAIN_HEAD:
    case CMD_GET_STRING:
    case CMD_GET_MAPPING_NODE:
    case CMD_GET_MAPPING_HEAD:
    case CMD_GET_TUNING:
    case CMD_READ_LONG:
        return uint8_t(REPLY_BIT | requestCommand);
    // Shares the reply of CMD_GET_VALUE, so sendValue() serves both requests.
    case CMD_GET_VALUE_ARG:
        return uint8_t(REPLY_BIT | CMD_GET_VALUE);
    case CMD_ERROR:
    case CMD_ACK:
        return 0;
    default:
        return requestCommand < COMMAND_COUNT ? uint8_t(REPLY_BIT | CMD_ACK) : 0;
    }
}

// Reverses bytes 0 to 3, bytes 4 to 7 and bytes 8 to 9, each as a group. On a little-endian host
// this sends them as big-endian words: 78 56 34 12 in memory leaves as 12 34 56 78.
void putRecord(uint8_t out[12], const engine::pipe_t& r) {
    out[0] = r.type;
    out[1] = r.next;
    for (int i = 0; i < 4; ++i) {
        out[2 + i] = r.bytes[3 - i];
        out[6 + i] = r.bytes[7 - i];
    }
    out[10] = r.bytes[9];
    out[11] = r.bytes[8];
}

// The exact inverse of putRecord(); a change to one order needs the same change in the other.
engine::pipe_t getRecord(const uint8_t in[12]) {
    engine::pipe_t r{};
    r.type = in[0];
    r.next = in[1];
    for (int i = 0; i < 4; ++i) {
        r.bytes[3 - i] = in[2 + i];
        r.bytes[7 - i] = in[6 + i];
    }
    r.bytes[9] = in[10];
    r.bytes[8] = in[11];
    return r;
}

// Builds one message; byte 1 (the sequence number) is filled in when it is sent.
class Responder::Writer {
public:
    explicit Writer(uint8_t command) { put8(command).put8(0); }
    Writer& put8(uint8_t v) {
        // A byte beyond the array is dropped without notice, so n never passes its size. Functions
        // taking variable lengths therefore check them before they build the message.
        if (n < sizeof bytes) bytes[n++] = v;
        return *this;
    }
    Writer& put16(uint16_t v) { return put8(uint8_t(v >> 8)).put8(uint8_t(v)); }
    Writer& put32(uint32_t v) { return put16(uint16_t(v >> 16)).put16(uint16_t(v)); }
    Writer& put64(uint64_t v) { return put32(uint32_t(v >> 32)).put32(uint32_t(v)); }
    Writer& putBytes(const uint8_t* p, size_t count) {
        // A null pointer writes zeros, so the payload still has the length announced in the byte
        // count before it.
        for (size_t i = 0; i < count; ++i) put8(p ? p[i] : 0);
        return *this;
    }
    Writer& putRecord(const engine::pipe_t& r) {
        uint8_t wire[12];
        DevCom::putRecord(wire, r);
        return putBytes(wire, sizeof wire);
    }
    Writer& putNode(const engine::ParamMapping& m) { return put64(m.value64()); }

    uint8_t bytes[MAX_BULK_MESSAGE];
    size_t n = 0;
};

// Runs from 1 to 255 and then back to 1. Zero is left out because the request functions return it
// for failure and decode() drops messages that carry it.
uint8_t Responder::nextSequence() {
    counter_ = counter_ == 255 ? 1 : uint8_t(counter_ + 1);
    return counter_;
}

// Sends the bytes as they are, without giving them a number or awaiting an answer. lastError_
// tells only whether a transport was set; a refusal by the transport shows in the return value.
bool Responder::sendMessage(const uint8_t* bytes, uint8_t length) {
    if (!transport_) {
        lastError_ = SEND_NO_TRANSPORT;
        return false;
    }
    lastError_ = SEND_OK;
    return transport_->send(bytes, length);
}

bool Responder::sendLongMessage(const uint8_t* bytes, uint16_t length) {
    if (!transport_) {
        lastError_ = SEND_NO_TRANSPORT;
        return false;
    }
    lastError_ = SEND_OK;
    return transport_->sendLong(bytes, length);
}

// Returns the number the request went out under, or 0 if it was not sent. The caller can match
// that number with the one passed to the listener.
uint8_t Responder::sendRequest(const Writer& w, bool takesNumber) {
    if (!transport_) {
        lastError_ = SEND_NO_TRANSPORT;
        return 0;
    }
    Writer m = w;
    // A ping borrows the next number without taking it. With counter_ at 41 the ping goes out as
    // 42, counter_ stays 41, and the next request is 42 as well.
    const uint8_t seq = takesNumber ? nextSequence() : (counter_ == 255 ? 1 : uint8_t(counter_ + 1));
    m.bytes[1] = seq;
    lastError_ = SEND_OK;
    // Awaited before it leaves: a transport may hand the answer back at once.
    awaitSeq_ = seq;
    awaitReply_ = replyCommandFor(m.bytes[0]);
    // Only the bulk write goes through sendLong(), which takes a 16-bit length; send() takes 8
    // bits.
    bool sent = m.bytes[0] == CMD_WRITE_BULK ? transport_->sendLong(m.bytes, uint16_t(m.n))
                                             : transport_->send(m.bytes, uint8_t(m.n));
    // A request that could not be sent has still used up its number unless it was a ping. The
    // answer to a later ping brings counter_ back to what the peer has taken.
    return sent ? seq : 0;
}

// Answers under the number of the request being handled and leaves counter_ alone, so replies do
// not disturb the numbering of requests.
void Responder::sendReply(const Writer& w) {
    if (!transport_) {
        lastError_ = SEND_NO_TRANSPORT;
        return;
    }
    Writer m = w;
    m.bytes[1] = replySeq_;
    lastError_ = SEND_OK;
    transport_->send(m.bytes, uint8_t(m.n));
}

uint8_t Responder::requestPing() { return sendRequest(Writer(CMD_PING), false); }
uint8_t Responder::requestGetValue(uint16_t id) { return sendRequest(Writer(CMD_GET_VALUE).put16(id)); }
uint8_t Responder::requestSetValue(uint16_t id, uint32_t value) {
    return sendRequest(Writer(CMD_SET_VALUE).put16(id).put32(value));
}
uint8_t Responder::requestGetPipe(uint8_t index) { return sendRequest(Writer(CMD_GET_PIPE).put8(index)); }
uint8_t Responder::requestSetPipe(uint8_t index, const engine::pipe_t& record) {
    return sendRequest(Writer(CMD_SET_PIPE).put8(index).putRecord(record));
}
uint8_t Responder::requestGetChainHead(uint8_t chain) { return sendRequest(Writer(CMD_GET_CHAIN_HEAD).put8(chain)); }
uint8_t Responder::requestSetChainHead(uint8_t chain, uint8_t first) {
    return sendRequest(Writer(CMD_SET_CHAIN_HEAD).put8(chain).put8(first));
}
uint8_t Responder::requestSetPipeOrder(uint8_t pipe, uint8_t order) {
    return sendRequest(Writer(CMD_SET_PIPE_ORDER).put8(pipe).put8(order));
}
uint8_t Responder::requestResetTable(uint8_t selector) { return sendRequest(Writer(CMD_RESET_TABLE).put8(selector)); }
uint8_t Responder::requestGetString(uint16_t id) { return sendRequest(Writer(CMD_GET_STRING).put16(id)); }

// The missing transport is tested first, so it is reported in lastError_ even when the string is
// also too long. A string that is too long returns 0, takes no number and leaves lastError_ as it
// was.
uint8_t Responder::requestSetString(uint16_t id, const uint8_t* bytes, uint8_t n) {
    if (!transport_) {
        lastError_ = SEND_NO_TRANSPORT;
        return 0;
    }
    // The limit applies to the packed size, which is computed from the whole message: 5 bytes of
    // command, number, id and length, then the text.
    if (sysexPackedSize(uint16_t(5 + n)) > MAX_PACKED_MESSAGE) return 0;
    return sendRequest(Writer(CMD_SET_STRING).put16(id).put8(n).putBytes(bytes, n));
}

uint8_t Responder::requestRunAction(uint16_t action, uint32_t arg) {
    return sendRequest(Writer(CMD_RUN_ACTION).put16(action).put32(arg));
}
uint8_t Responder::requestFlashBegin(uint32_t length) { return sendRequest(Writer(CMD_FLASH_BEGIN).put32(length)); }
uint8_t Responder::requestEraseFirmware() { return sendRequest(Writer(CMD_ERASE_FIRMWARE)); }
uint8_t Responder::requestFlashConfirm(uint16_t page) { return sendRequest(Writer(CMD_FLASH_CONFIRM).put16(page)); }
uint8_t Responder::requestFlashEnd(uint16_t length) { return sendRequest(Writer(CMD_FLASH_END).put16(length)); }
uint8_t Responder::requestReboot(uint8_t mode) { return sendRequest(Writer(CMD_REBOOT).put8(mode)); }
uint8_t Responder::requestGetMappingNode(uint16_t index) {
    return sendRequest(Writer(CMD_GET_MAPPING_NODE).put16(index));
}
uint8_t Responder::requestSetMappingNode(uint16_t index, const engine::ParamMapping& node) {
    return sendRequest(Writer(CMD_SET_MAPPING_NODE).put16(index).putNode(node));
}
uint8_t Responder::requestGetMappingHead(uint8_t bucket) {
    return sendRequest(Writer(CMD_GET_MAPPING_HEAD).put8(bucket));
}
uint8_t Responder::requestSetMappingHead(uint8_t bucket, uint16_t first) {
    return sendRequest(Writer(CMD_SET_MAPPING_HEAD).put8(bucket).put16(first));
}
uint8_t Responder::requestSetPipeParam(uint8_t index, uint8_t param, uint32_t value) {
    return sendRequest(Writer(CMD_SET_PIPE_PARAM).put8(index).put8(param).put32(value));
}
uint8_t Responder::requestSetTuning(uint8_t slot, uint64_t v0, uint64_t v1) {
    return sendRequest(Writer(CMD_SET_TUNING).put8(slot).put64(v0).put64(v1));
}
uint8_t Responder::requestGetTuning(uint8_t a, uint8_t b) {
    return sendRequest(Writer(CMD_GET_TUNING).put8(a).put8(b));
}
// Asks for no particular length: the answering end decides how much it returns from the offset, up
// to MAX_LONG, and states the amount in its reply.
uint8_t Responder::requestReadLong(uint16_t id, uint16_t offset) {
    return sendRequest(Writer(CMD_READ_LONG).put16(id).put16(offset));
}

uint8_t Responder::requestWriteLong(uint16_t id, uint16_t offset, const uint8_t* bytes, uint8_t n) {
    if (!transport_) {
        lastError_ = SEND_NO_TRANSPORT;
        return 0;
    }
    // The 7 bytes are command, number, id, offset and one length byte.
    if (sysexPackedSize(uint16_t(7 + n)) > MAX_PACKED_MESSAGE) return 0;
    return sendRequest(Writer(CMD_WRITE_LONG).put16(id).put16(offset).put8(n).putBytes(bytes, n));
}

uint8_t Responder::requestWriteBulk(uint16_t id, const uint8_t* bytes, uint16_t n) {
    if (!transport_) {
        lastError_ = SEND_NO_TRANSPORT;
        return 0;
    }
    // The header is 6 bytes, as the length takes two. n is held to MAX_BULK before the sum is cut
    // to 16 bits.
    if (n > MAX_BULK || sysexPackedSize(uint16_t(6 + n)) > MAX_PACKED_BULK) return 0;
    return sendRequest(Writer(CMD_WRITE_BULK).put16(id).put16(n).putBytes(bytes, n));
}

uint8_t Responder::requestGetValueArg(uint16_t id, uint32_t arg) {
    return sendRequest(Writer(CMD_GET_VALUE_ARG).put16(id).put32(arg));
}

// The code is ERROR_SEQUENCE for a wrong number, otherwise the command that failed. The receiver
// reads it from byte 2.
void Responder::sendError(uint8_t code) { sendReply(Writer(REPLY_BIT | CMD_ERROR).put8(code).put8(0)); }
void Responder::sendAck() { sendReply(Writer(REPLY_BIT | CMD_ACK)); }
void Responder::sendPingReply(uint8_t counter) { sendReply(Writer(REPLY_BIT | CMD_PING).put8(counter)); }
void Responder::sendValue(uint16_t id, uint32_t value) {
    sendReply(Writer(REPLY_BIT | CMD_GET_VALUE).put16(id).put32(value));
}
void Responder::sendPipe(uint8_t index, const engine::pipe_t& record) {
    sendReply(Writer(REPLY_BIT | CMD_GET_PIPE).put8(index).putRecord(record));
}
void Responder::sendChainHead(uint8_t chain, uint8_t first) {
    sendReply(Writer(REPLY_BIT | CMD_GET_CHAIN_HEAD).put8(chain).put8(first));
}
// A string too long for the reply is answered with an error instead, so the asker gets an answer
// to its request rather than silence.
void Responder::sendString(uint16_t id, const uint8_t* bytes, size_t n) {
    if (n > MAX_STRING) {
        sendError(CMD_GET_STRING);
        return;
    }
    sendReply(Writer(REPLY_BIT | CMD_GET_STRING).put16(id).put8(uint8_t(n)).putBytes(bytes, n));
}
// Repeats the id and offset of the request, so the receiver can place the piece without
// remembering what it asked for.
void Responder::sendLongRead(uint16_t id, uint16_t offset, const uint8_t* bytes, size_t n) {
    if (n > MAX_LONG) {
        sendError(CMD_READ_LONG);
        return;
    }
    sendReply(Writer(REPLY_BIT | CMD_READ_LONG).put16(id).put16(offset).put8(uint8_t(n)).putBytes(bytes, n));
}
void Responder::sendMappingHead(uint8_t bucket, uint16_t first) {
    sendReply(Writer(REPLY_BIT | CMD_GET_MAPPING_HEAD).put8(bucket).put16(first));
}
void Responder::sendMappingNode(uint16_t index, const engine::ParamMapping& node) {
    sendReply(Writer(REPLY_BIT | CMD_GET_MAPPING_NODE).put16(index).putNode(node));
}
void Responder::sendTuning(uint8_t a, uint8_t b, uint64_t v0, uint64_t v1) {
    sendReply(Writer(REPLY_BIT | CMD_GET_TUNING).put8(a).put8(b).put64(v0).put64(v1));
}

// Returns the sequence number of an accepted message, or 0 for one that was dropped, out of step
// or an error report. Number 0 is refused at the start because it is never given out.
uint8_t Responder::decode(const uint8_t* m, size_t length) {
    if (m == nullptr || length < 2 || m[1] == 0) return 0;
    const uint8_t seq = m[1];
    const uint8_t cmd = m[0] & 0x7F;
    const bool reply = (m[0] & REPLY_BIT) != 0;

    // A ping request is answered before the sequence rule: it carries no number of its own.
    if (cmd == CMD_PING && !reply) {
        if (length != 2 || !handler_) return 0;
        replySeq_ = seq;
        // Reports the last number taken from the asker, without advancing it, so a ping can be
        // repeated freely.
        sendPingReply(counter_);
        return seq;
    }

    // Commands answered with an ack are requests whatever bit 7 says, for the
    // sequence rule as for dispatch.
    const bool ackOnly = cmd < COMMAND_COUNT && cmd != CMD_ERROR && cmd != CMD_ACK && cmd != CMD_PING &&
                         cmd != CMD_GET_VALUE_ARG && !hasTypedReply(cmd);
    // An ack-only command with bit 7 set, such as CMD_SET_VALUE, passes on to the request path
    // below. Other messages with the bit set can only match an awaited request or be dropped.
    if (reply && !ackOnly) return decodeAnswer(cmd, seq, m, length);

    // The counter moves even when the number turns out wrong. With counter_ at 9, a request
    // numbered 12 is refused with an error under number 10, and the next request is expected to be
    // 11.
    const uint8_t expected = nextSequence();
    if (seq != expected) {
        replySeq_ = expected;
        synced_ = 0;
        sendError(ERROR_SEQUENCE);
        return 0;
    }
    synced_ = 1;
    // An unknown command has used its number, so both ends stay in step, but it gets no answer.
    if (cmd >= COMMAND_COUNT) return seq;
    if (cmd == CMD_ERROR || cmd == CMD_ACK) return 0;  // an error or ack sent as a request
    return decodeRequest(cmd, seq, m, length);
}

uint8_t Responder::decodeAnswer(uint8_t cmd, uint8_t seq, const uint8_t* m, size_t length) {
    // Anything but the awaited request's answer is late: an earlier attempt's,
    // ping's or request's, read while this one is awaited. Answering it with
    // "out of step" would tell the peer nothing it can use.
    if (awaitSeq_ == 0 || seq != awaitSeq_) return 0;
    if (cmd == CMD_ERROR) {
        if (length < 3) return 0;
        // Cleared before the listener is called, so a request sent from within onError() stays
        // awaited.
        awaitSeq_ = 0;
        synced_ = 0;
        if (listener_) listener_->onError(seq, m[2]);
        return 0;
    }
    // A reply of another kind, though under the right number, leaves the request awaited so that
    // the proper answer can still arrive.
    if (m[0] != awaitReply_) return 0;
    if (cmd == CMD_PING) {
        // The peer's counter: it has taken everything sent before the ping
        // and nothing after it, since nothing was sent after it.
        if (length != 3) return 0;
        // If this side had counted to 43 but the peer had taken only 41, counter_ becomes 41 and
        // the next request goes out as 42, the number the peer expects.
        counter_ = m[2];
    } else if (decodeReply(cmd, seq, m, length) == 0) {
        return 0;
    }
    awaitSeq_ = 0;
    synced_ = 1;
    return seq;
}

// Checks the length before reading any field, then passes the fields to the listener. Returning 0
// marks the reply as malformed, and decodeAnswer() then keeps waiting; without a listener a
// well-formed reply still counts as received.
uint8_t Responder::decodeReply(uint8_t cmd, uint8_t seq, const uint8_t* m, size_t len) {
    switch (cmd) {
    case CMD_ACK:
        if (len != 2) return 0;
        if (listener_) listener_->onAck(seq);
        return seq;
    case CMD_GET_VALUE:
        if (len != 8) return 0;
        if (listener_) listener_->onValue(seq, be16(m + 2), be32(m + 4));
        return seq;
    case CMD_GET_PIPE:
        if (len != 15) return 0;
        if (listener_) listener_->onPipe(seq, m[2], getRecord(m + 3));
        return seq;
    case CMD_GET_CHAIN_HEAD:
        if (len != 4) return 0;
        if (listener_) listener_->onChainHead(seq, m[2], m[3]);
        return seq;
    case CMD_GET_STRING: {
        if (len < 5) return 0;
        // Byte 4 is the text length, so at least 5 bytes must be present before it is read. A
        // length of 10 needs 15 bytes; bytes beyond the announced text are tolerated.
        size_t end = 5 + size_t(m[4]);
        if (end > len || end > MAX_MESSAGE) return 0;
        if (listener_) listener_->onString(seq, be16(m + 2), m + 5, m[4]);
        return seq;
    }
    case CMD_READ_LONG: {
        if (len < 7) return 0;
        // As for strings, but the length is at byte 6, after the id and the offset.
        size_t end = 7 + size_t(m[6]);
        if (end > len || end > MAX_MESSAGE) return 0;
        if (listener_) listener_->onLongRead(seq, be16(m + 2), be16(m + 4), m + 7, m[6]);
        return seq;
    }
    case CMD_GET_MAPPING_NODE:
        if (len != 12) return 0;
        if (listener_) listener_->onMappingNode(seq, be16(m + 2), engine::ParamMapping::fromValue64(be64(m + 4)));
        return seq;
    case CMD_GET_MAPPING_HEAD:
        if (len != 5) return 0;
        if (listener_) listener_->onMappingHead(seq, m[2], be16(m + 3));
        return seq;
    case CMD_GET_TUNING:
        // Two header bytes, two slot bytes and two 8-byte values make 20.
        if (len != 20) return 0;
        if (listener_) listener_->onTuning(seq, m[2], m[3], be64(m + 4), be64(m + 12));
        return seq;
    default:
        return 0;
    }
}

// Reached only for a request whose number was right. It checks the length, hands the fields to the
// handler and sends an error if the handler declines.
uint8_t Responder::decodeRequest(uint8_t cmd, uint8_t seq, const uint8_t* m, size_t len) {
    // Lengths first: a malformed request is dropped without an answer.
    switch (cmd) {
    case CMD_ERASE_FIRMWARE:
        if (len != 2) return 0;
        break;
    case CMD_GET_PIPE:
    case CMD_GET_CHAIN_HEAD:
    case CMD_RESET_TABLE:
    case CMD_REBOOT:
    case CMD_GET_MAPPING_HEAD:
        if (len != 3) return 0;
        break;
    case CMD_GET_VALUE:
    case CMD_SET_CHAIN_HEAD:
    case CMD_SET_PIPE_ORDER:
    case CMD_FLASH_CONFIRM:
    case CMD_FLASH_END:
    case CMD_GET_MAPPING_NODE:
    case CMD_GET_TUNING:
        if (len != 4) return 0;
        break;
    case CMD_SET_MAPPING_HEAD:
        if (len != 5) return 0;
        break;
    case CMD_FLASH_BEGIN:
        if (len != 6) return 0;
        break;
    case CMD_SET_VALUE:
    case CMD_RUN_ACTION:
    case CMD_SET_PIPE_PARAM:
    case CMD_GET_VALUE_ARG:
        if (len != 8) return 0;
        break;
    case CMD_SET_MAPPING_NODE:
        if (len != 12) return 0;
        break;
    case CMD_SET_PIPE:
        if (len != 15) return 0;
        break;
    case CMD_SET_TUNING:
        // Requests carry one slot and two 8-byte values, hence 19; the reply to CMD_GET_TUNING has
        // two slots and 20.
        if (len != 19) return 0;
        break;
    case CMD_GET_STRING:
        if (len < 4) return 0;
        break;
    case CMD_SET_STRING:
        // The first test makes sure byte 4 exists before the second reads the text length from it.
        // The handler may then read that many bytes from m + 5.
        if (len <= 4 || len < 5 + size_t(m[4])) return 0;
        break;
    case CMD_READ_LONG:
        if (len < 6) return 0;
        break;
    case CMD_WRITE_LONG:
        if (len <= 6 || len < 7 + size_t(m[6])) return 0;
        break;
    case CMD_WRITE_BULK:
        // The length is 16 bits at bytes 4 and 5, so more than 5 bytes are needed before it is
        // read.
        if (len <= 5 || len < 6 + size_t(be16(m + 4))) return 0;
        break;
    default:
        return 0;
    }
    if (!handler_) return 0;
    // Set before the handler runs, because the handler answers through this object and its reply
    // must carry this number.
    replySeq_ = seq;
    IRequestHandler& h = *handler_;
    bool ok = false;
    switch (cmd) {
    case CMD_GET_VALUE_ARG:
        ok = h.onGetValueArg(*this, be16(m + 2), be32(m + 4));
        break;
    case CMD_GET_VALUE:
        ok = h.onGetValue(*this, be16(m + 2));
        break;
    case CMD_SET_VALUE:
        ok = h.onSetValue(*this, be16(m + 2), be32(m + 4));
        break;
    case CMD_GET_PIPE:
        ok = h.onGetPipe(*this, m[2]);
        break;
    case CMD_SET_PIPE:
        // The record starts at byte 3, after the index, and is turned back into host order before
        // the handler sees it.
        ok = h.onSetPipe(*this, m[2], getRecord(m + 3));
        break;
    case CMD_SET_PIPE_PARAM:
        ok = h.onSetPipeParam(*this, m[2], m[3], be32(m + 4));
        break;
    case CMD_GET_CHAIN_HEAD:
        ok = h.onGetChainHead(*this, m[2]);
        break;
    case CMD_SET_CHAIN_HEAD:
        ok = h.onSetChainHead(*this, m[2], m[3]);
        break;
    case CMD_SET_PIPE_ORDER:
        ok = h.onSetPipeOrder(*this, m[2], m[3]);
        break;
    case CMD_GET_MAPPING_HEAD:
        ok = h.onGetMappingHead(*this, m[2]);
        break;
    case CMD_SET_MAPPING_HEAD:
        ok = h.onSetMappingHead(*this, m[2], be16(m + 3));
        break;
    case CMD_GET_MAPPING_NODE:
        ok = h.onGetMappingNode(*this, be16(m + 2));
        break;
    case CMD_SET_MAPPING_NODE:
        ok = h.onSetMappingNode(*this, be16(m + 2), engine::ParamMapping::fromValue64(be64(m + 4)));
        break;
    case CMD_RESET_TABLE:
        ok = h.onResetTable(*this, m[2]);
        break;
    case CMD_GET_STRING:
        ok = h.onGetString(*this, be16(m + 2));
        break;
    case CMD_SET_STRING:
        ok = h.onSetString(*this, be16(m + 2), m + 5, m[4]);
        break;
    case CMD_WRITE_BULK:
        ok = h.onWriteBulk(*this, be16(m + 2), m + 6, be16(m + 4));
        break;
    case CMD_READ_LONG:
        ok = h.onReadLong(*this, be16(m + 2), be16(m + 4));
        break;
    case CMD_WRITE_LONG:
        ok = h.onWriteLong(*this, be16(m + 2), be16(m + 4), m + 7, m[6]);
        break;
    case CMD_RUN_ACTION:
        ok = h.onRunAction(*this, be16(m + 2), be32(m + 4));
        break;
    case CMD_ERASE_FIRMWARE:
        ok = h.onEraseFirmware(*this);
        break;
    case CMD_FLASH_BEGIN:
        ok = h.onFlashBegin(*this, be32(m + 2));
        break;
    case CMD_FLASH_CONFIRM:
        ok = h.onFlashConfirm(*this, be16(m + 2));
        break;
    case CMD_FLASH_END:
        ok = h.onFlashEnd(*this, be16(m + 2));
        break;
    case CMD_REBOOT:
        ok = h.onReboot(*this, m[2]);
        break;
    case CMD_SET_TUNING:
        ok = h.onSetTuning(*this, m[2], be64(m + 3), be64(m + 11));
        break;
    case CMD_GET_TUNING:
        ok = h.onGetTuning(*this, m[2], m[3]);
        break;
    default:
        break;
    }
    // A handler that returns true has to have sent its own reply, since nothing is sent for it
    // here. One that returns false should not have replied, or the asker would get two answers.
    if (!ok) sendError(cmd);
    // Returned even after an error went out: the request was in sequence and was answered.
    return seq;
}

}  // namespace DevCom
