/*
 * Runs fuzz input as a program of up to 64 steps against one protocol endpoint, once as the asking
 * side and once as the serving side. A message goes into decode, Replies or Requests record the
 * callbacks as Call values, and Wire catches what is sent. These records are weighed against the
 * message, the returned number and the endpoint's counter. A call handed on is then encoded by a
 * fresh endpoint and read by another, which must give the same call again. Helper endpoints are
 * first brought to the counter just before the wanted number.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "device/DevCom.h"
#include "device/UsbMidi.h"
#include "fuzz/checks/device/DeviceChecks.h"

namespace fuzzcheck {

namespace {

using namespace DevCom;
using Bytes = std::vector<uint8_t>;

// One operation of a listener or a request handler with its arguments.
struct Call {
    // Not explicit, so that a brace list such as {R_ACK, seq} becomes a Call. Arguments left out
    // stay 0, which lets two calls be compared whole without knowing which fields their operation
    // uses.
    Call(int op_ = 0, uint8_t seq_ = 0, uint64_t a_ = 0, uint64_t b_ = 0, uint64_t c_ = 0, uint64_t d_ = 0,
         Bytes bytes_ = {})
        : op(op_), seq(seq_), a(a_), b(b_), c(c_), d(d_), bytes(std::move(bytes_)) {}
    int op;
    uint8_t seq;
    // Callback arguments in their order, at the width of the widest ones, the tuning values and
    // mapping nodes. A byte run goes to bytes, with its length in the next free number.
    uint64_t a, b, c, d;
    Bytes bytes;
    // The sequence number counts too, so calls recorded by Requests, which hold 0 there, must be
    // given theirs before they are compared.
    friend bool operator==(const Call& x, const Call& y) {
        return x.op == y.op && x.seq == y.seq && x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d &&
               x.bytes == y.bytes;
    }
};

std::string describe(const std::vector<Call>& calls) {
    std::string s;
    for (const Call& c : calls)
        s += "[op " + std::to_string(c.op) + " seq " + std::to_string(c.seq) + " " + std::to_string(c.a) + " " +
             std::to_string(c.b) + " " + std::to_string(c.c) + " " + std::to_string(c.d) + " <" + hex(c.bytes) + ">] ";
    return s;
}

// Turns a record into plain bytes, so that Call can compare and print it without knowing its
// fields.
Bytes recordBytes(const engine::pipe_t& r) {
    Bytes b(12);
    for (size_t i = 0; i < 12; ++i) b[i] = r.at(i);
    return b;
}
// Takes at most 12 bytes. A shorter run, as the end of the input gives, fills the front and leaves
// the other bytes as r{} set them.
engine::pipe_t recordOf(const Bytes& b) {
    engine::pipe_t r{};
    for (size_t i = 0; i < 12 && i < b.size(); ++i) r.setAt(i, b[i]);
    return r;
}

// Stands in for the connection and keeps a copy of each message, short and long ones in one list
// in the order sent. Sending succeeds every time, so the checks can tie a missing message to the
// encoder.
class Wire : public ITransport {
public:
    bool send(const uint8_t* bytes, uint8_t length) override {
        sent.emplace_back(bytes, bytes + length);
        return true;
    }
    bool sendLong(const uint8_t* bytes, uint16_t length) override {
        sent.emplace_back(bytes, bytes + length);
        return true;
    }
    std::vector<Bytes> sent;
};

// Listener operations, numbered in slot order.
enum ReplyOp {
    // encodeReply and requestAnsweredBy switch over these values, so a new listener operation
    // needs a case in both.
    R_ERROR,
    R_ACK,
    R_VALUE,
    R_PIPE,
    R_CHAIN_HEAD,
    R_STRING,
    R_LONG_READ,
    R_MAPPING_HEAD,
    R_MAPPING_NODE,
    R_TUNING
};

// Turns each callback into one Call and changes nothing else. The list grows until its user clears
// it, which the step loops do before each message.
class Replies : public IListener {
public:
    void onError(uint8_t seq, uint8_t code) override { add({R_ERROR, seq, code}); }
    void onAck(uint8_t seq) override { add({R_ACK, seq}); }
    void onValue(uint8_t seq, uint16_t id, uint32_t value) override { add({R_VALUE, seq, id, value}); }
    void onPipe(uint8_t seq, uint8_t index, const engine::pipe_t& record) override {
        add({R_PIPE, seq, index, 0, 0, 0, recordBytes(record)});
    }
    void onChainHead(uint8_t seq, uint8_t chain, uint8_t first) override { add({R_CHAIN_HEAD, seq, chain, first}); }
    // The length is kept in b as well as in bytes; encodeReply uses the size of bytes.
    void onString(uint8_t seq, uint16_t id, const uint8_t* bytes, uint8_t n) override {
        add({R_STRING, seq, id, n, 0, 0, Bytes(bytes, bytes + n)});
    }
    void onLongRead(uint8_t seq, uint16_t id, uint16_t offset, const uint8_t* bytes, uint8_t n) override {
        add({R_LONG_READ, seq, id, offset, n, 0, Bytes(bytes, bytes + n)});
    }
    void onMappingHead(uint8_t seq, uint8_t bucket, uint16_t first) override {
        add({R_MAPPING_HEAD, seq, bucket, first});
    }
    // The node is stored as its 64-bit value, from which encodeReply builds it again with
    // fromValue64.
    void onMappingNode(uint8_t seq, uint16_t index, const engine::ParamMapping& node) override {
        add({R_MAPPING_NODE, seq, index, node.value64()});
    }
    void onTuning(uint8_t seq, uint8_t a, uint8_t b, uint64_t v0, uint64_t v1) override {
        add({R_TUNING, seq, a, b, v0, v1});
    }
    std::vector<Call> calls;

private:
    void add(Call c) { calls.push_back(std::move(c)); }
};

// Handler operations, numbered in slot order.
enum RequestOp {
    // These values index REQUEST_COMMAND and are picked by a byte modulo Q_COUNT in sendRequest.
    // Reordering or inserting one therefore needs the same change in the table, and it also alters
    // which request a stored input stands for.
    Q_GET_VALUE_ARG,
    Q_GET_VALUE,
    Q_SET_VALUE,
    Q_GET_PIPE,
    Q_SET_PIPE,
    Q_SET_PIPE_PARAM,
    Q_GET_CHAIN_HEAD,
    Q_SET_CHAIN_HEAD,
    Q_SET_PIPE_ORDER,
    Q_GET_MAPPING_HEAD,
    Q_SET_MAPPING_HEAD,
    Q_GET_MAPPING_NODE,
    Q_SET_MAPPING_NODE,
    Q_RESET_TABLE,
    Q_GET_STRING,
    Q_SET_STRING,
    Q_WRITE_BULK,
    Q_READ_LONG,
    Q_WRITE_LONG,
    Q_RUN_ACTION,
    Q_ERASE_FIRMWARE,
    Q_FLASH_BEGIN,
    Q_FLASH_CONFIRM,
    Q_FLASH_END,
    Q_REBOOT,
    Q_SET_TUNING,
    Q_GET_TUNING,
    Q_COUNT
};

// Entry i is the command byte of operation i. An entry left out at the end would silently become
// 0, as the array size is fixed by Q_COUNT.
const uint8_t REQUEST_COMMAND[Q_COUNT] = {
    CMD_GET_VALUE_ARG,    CMD_GET_VALUE,        CMD_SET_VALUE,        CMD_GET_PIPE,       CMD_SET_PIPE,
    CMD_SET_PIPE_PARAM,   CMD_GET_CHAIN_HEAD,   CMD_SET_CHAIN_HEAD,   CMD_SET_PIPE_ORDER, CMD_GET_MAPPING_HEAD,
    CMD_SET_MAPPING_HEAD, CMD_GET_MAPPING_NODE, CMD_SET_MAPPING_NODE, CMD_RESET_TABLE,    CMD_GET_STRING,
    CMD_SET_STRING,       CMD_WRITE_BULK,       CMD_READ_LONG,        CMD_WRITE_LONG,     CMD_RUN_ACTION,
    CMD_ERASE_FIRMWARE,   CMD_FLASH_BEGIN,      CMD_FLASH_CONFIRM,    CMD_FLASH_END,      CMD_REBOOT,
    CMD_SET_TUNING,       CMD_GET_TUNING,
};

// Records every request; accepts or refuses and answers as the input says.
class Requests : public IRequestHandler {
public:
    // With an input, the handler reads from the same position as the step loop, so its decisions
    // and answers use the bytes after the message. Without one it accepts every request and
    // answers none, which is what requestRoundTrip needs.
    explicit Requests(Input* in = nullptr) : in_(in) {}

    // The 0 after the operation holds the place of the sequence number, here and in the handlers
    // below; the checks fill it in later.
    bool onGetValueArg(IResponder& r, uint16_t id, uint32_t arg) override {
        return take({Q_GET_VALUE_ARG, 0, id, arg}, r);
    }
    bool onGetValue(IResponder& r, uint16_t id) override { return take({Q_GET_VALUE, 0, id}, r); }
    bool onSetValue(IResponder& r, uint16_t id, uint32_t value) override {
        return take({Q_SET_VALUE, 0, id, value}, r);
    }
    bool onGetPipe(IResponder& r, uint8_t index) override { return take({Q_GET_PIPE, 0, index}, r); }
    bool onSetPipe(IResponder& r, uint8_t index, const engine::pipe_t& record) override {
        return take({Q_SET_PIPE, 0, index, 0, 0, 0, recordBytes(record)}, r);
    }
    bool onSetPipeParam(IResponder& r, uint8_t index, uint8_t param, uint32_t value) override {
        return take({Q_SET_PIPE_PARAM, 0, index, param, value}, r);
    }
    bool onGetChainHead(IResponder& r, uint8_t chain) override { return take({Q_GET_CHAIN_HEAD, 0, chain}, r); }
    bool onSetChainHead(IResponder& r, uint8_t chain, uint8_t first) override {
        return take({Q_SET_CHAIN_HEAD, 0, chain, first}, r);
    }
    bool onSetPipeOrder(IResponder& r, uint8_t pipe, uint8_t order) override {
        return take({Q_SET_PIPE_ORDER, 0, pipe, order}, r);
    }
    bool onGetMappingHead(IResponder& r, uint8_t bucket) override { return take({Q_GET_MAPPING_HEAD, 0, bucket}, r); }
    bool onSetMappingHead(IResponder& r, uint8_t bucket, uint16_t first) override {
        return take({Q_SET_MAPPING_HEAD, 0, bucket, first}, r);
    }
    bool onGetMappingNode(IResponder& r, uint16_t index) override { return take({Q_GET_MAPPING_NODE, 0, index}, r); }
    bool onSetMappingNode(IResponder& r, uint16_t index, const engine::ParamMapping& node) override {
        return take({Q_SET_MAPPING_NODE, 0, index, node.value64()}, r);
    }
    bool onResetTable(IResponder& r, uint8_t selector) override { return take({Q_RESET_TABLE, 0, selector}, r); }
    bool onGetString(IResponder& r, uint16_t id) override { return take({Q_GET_STRING, 0, id}, r); }
    bool onSetString(IResponder& r, uint16_t id, const uint8_t* bytes, uint8_t n) override {
        return take({Q_SET_STRING, 0, id, n, 0, 0, Bytes(bytes, bytes + n)}, r);
    }
    bool onWriteBulk(IResponder& r, uint16_t id, const uint8_t* bytes, uint16_t n) override {
        return take({Q_WRITE_BULK, 0, id, n, 0, 0, Bytes(bytes, bytes + n)}, r);
    }
    bool onReadLong(IResponder& r, uint16_t id, uint16_t offset) override {
        return take({Q_READ_LONG, 0, id, offset}, r);
    }
    bool onWriteLong(IResponder& r, uint16_t id, uint16_t offset, const uint8_t* bytes, uint8_t n) override {
        return take({Q_WRITE_LONG, 0, id, offset, n, 0, Bytes(bytes, bytes + n)}, r);
    }
    bool onRunAction(IResponder& r, uint16_t action, uint32_t arg) override {
        return take({Q_RUN_ACTION, 0, action, arg}, r);
    }
    bool onEraseFirmware(IResponder& r) override { return take({Q_ERASE_FIRMWARE}, r); }
    bool onFlashBegin(IResponder& r, uint32_t length) override { return take({Q_FLASH_BEGIN, 0, length}, r); }
    bool onFlashConfirm(IResponder& r, uint16_t page) override { return take({Q_FLASH_CONFIRM, 0, page}, r); }
    bool onFlashEnd(IResponder& r, uint16_t length) override { return take({Q_FLASH_END, 0, length}, r); }
    bool onReboot(IResponder& r, uint8_t mode) override { return take({Q_REBOOT, 0, mode}, r); }
    bool onSetTuning(IResponder& r, uint8_t slot, uint64_t v0, uint64_t v1) override {
        return take({Q_SET_TUNING, 0, slot, v0, v1}, r);
    }
    bool onGetTuning(IResponder& r, uint8_t a, uint8_t b) override { return take({Q_GET_TUNING, 0, a, b}, r); }

    std::vector<Call> calls;
    // Tells about the latest request only: take sets it anew each time, and the device loop clears
    // it for messages that reach no handler.
    bool refused = false;

private:
    // Records the call before deciding, so that refused requests can be checked as well. Bit 0
    // wins over bit 1: 1 and 3 both refuse without an answer, 2 accepts and answers, 0 accepts in
    // silence. At the end of the input the byte reads as 0, so the request is accepted unanswered.
    bool take(Call c, IResponder& r) {
        calls.push_back(c);
        refused = false;
        if (!in_) return true;
        const uint8_t how = in_->u8();
        if (how & 1) {
            refused = true;
            return false;
        }
        if (how & 2) answer(c, r);
        return true;
    }

    // A typed answer where the request has one, an ack otherwise; strings and
    // long reads of any length up to a little over the limit.
    void answer(const Call& c, IResponder& r) {
        // Identifiers are echoed from the request, while the values come from the input. The
        // narrowing casts lose nothing, since the handlers recorded these arguments from types of
        // the same width.
        Input& in = *in_;
        switch (c.op) {
        case Q_GET_VALUE_ARG:
        case Q_GET_VALUE:
            r.sendValue(uint16_t(c.a), in.u32());
            break;
        case Q_GET_PIPE:
            r.sendPipe(uint8_t(c.a), recordOf(in.bytes(12)));
            break;
        case Q_GET_CHAIN_HEAD:
            r.sendChainHead(uint8_t(c.a), in.u8());
            break;
        case Q_GET_MAPPING_HEAD:
            r.sendMappingHead(uint8_t(c.a), in.u16());
            break;
        case Q_GET_MAPPING_NODE:
            r.sendMappingNode(uint16_t(c.a), engine::ParamMapping::fromValue64(in.u64()));
            break;
        case Q_GET_STRING: {
            // The length byte gives 0 to 111, so 200 asks for 88 bytes; fewer arrive when the
            // input ends first. Lengths over the limit are meant to reach the encoder, and
            // checkSent judges what it makes of them.
            const Bytes text = in.bytes(in.u8() % 112);
            r.sendString(uint16_t(c.a), text.data(), text.size());
            break;
        }
        case Q_READ_LONG: {
            const Bytes chunk = in.bytes(in.u8() % 112);
            r.sendLongRead(uint16_t(c.a), uint16_t(c.b), chunk.data(), chunk.size());
            break;
        }
        case Q_GET_TUNING:
            r.sendTuning(uint8_t(c.a), uint8_t(c.b), in.u64(), in.u64());
            break;
        // Requests without a typed reply end here, the setters and the flash commands among them.
        default:
            r.sendAck();
            break;
        }
    }

    // Not owned and possibly null; it has to outlive the handler.
    Input* in_;
};

// Brings an endpoint's sequence counter to the given value: a ping it sends
// is answered with the peer's counter.
void alignCounter(Responder& r, uint8_t counter) {
    // The ping goes to a wire of its own, so the caller's wire shows no trace of it and can still
    // be tested for being empty or holding one message. The old transport is put back before the
    // return, because this wire ends with the function. After a counter of 41 the next request
    // carries 42.
    Wire wire;
    ITransport* previous = r.transport();
    r.setTransport(&wire);
    const uint8_t ping[3] = {REPLY_BIT | CMD_PING, r.requestPing(), counter};
    r.setTransport(previous);
    r.decode(ping, sizeof ping);
}

// Gives the counter from which the next number is seq: 41 for 42. For 1 it gives 0 and not 255, as
// both lead to 1; 0 itself is no valid number and stays 0.
uint8_t previousSequence(uint8_t seq) { return seq <= 1 ? 0 : uint8_t(seq - 1); }

// Sends the request a handler call stands for; the sequence number used, 0 when
// the encoder refused it.
uint8_t encodeRequest(Responder& r, const Call& c) {
    // Arguments are cut to the width their command carries. A caller that compares the result with
    // its own call must therefore have masked the values before, as sendRequest does.
    const uint16_t a16 = uint16_t(c.a), b16 = uint16_t(c.b);
    const uint8_t a8 = uint8_t(c.a), b8 = uint8_t(c.b);
    switch (c.op) {
    case Q_GET_VALUE_ARG:
        return r.requestGetValueArg(a16, uint32_t(c.b));
    case Q_GET_VALUE:
        return r.requestGetValue(a16);
    case Q_SET_VALUE:
        return r.requestSetValue(a16, uint32_t(c.b));
    case Q_GET_PIPE:
        return r.requestGetPipe(a8);
    case Q_SET_PIPE:
        return r.requestSetPipe(a8, recordOf(c.bytes));
    case Q_SET_PIPE_PARAM:
        return r.requestSetPipeParam(a8, b8, uint32_t(c.c));
    case Q_GET_CHAIN_HEAD:
        return r.requestGetChainHead(a8);
    case Q_SET_CHAIN_HEAD:
        return r.requestSetChainHead(a8, b8);
    case Q_SET_PIPE_ORDER:
        return r.requestSetPipeOrder(a8, b8);
    case Q_GET_MAPPING_HEAD:
        return r.requestGetMappingHead(a8);
    case Q_SET_MAPPING_HEAD:
        return r.requestSetMappingHead(a8, b16);
    case Q_GET_MAPPING_NODE:
        return r.requestGetMappingNode(a16);
    case Q_SET_MAPPING_NODE:
        return r.requestSetMappingNode(a16, engine::ParamMapping::fromValue64(c.b));
    case Q_RESET_TABLE:
        return r.requestResetTable(a8);
    case Q_GET_STRING:
        return r.requestGetString(a16);
    case Q_SET_STRING:
        // The cast keeps the length whole because the runs that get here are under 256 bytes:
        // sendRequest builds at most 109, and a handler reports its length in one byte.
        return r.requestSetString(a16, c.bytes.data(), uint8_t(c.bytes.size()));
    case Q_WRITE_BULK:
        return r.requestWriteBulk(a16, c.bytes.data(), uint16_t(c.bytes.size()));
    case Q_READ_LONG:
        return r.requestReadLong(a16, b16);
    case Q_WRITE_LONG:
        return r.requestWriteLong(a16, b16, c.bytes.data(), uint8_t(c.bytes.size()));
    case Q_RUN_ACTION:
        return r.requestRunAction(a16, uint32_t(c.b));
    case Q_ERASE_FIRMWARE:
        return r.requestEraseFirmware();
    case Q_FLASH_BEGIN:
        return r.requestFlashBegin(uint32_t(c.a));
    case Q_FLASH_CONFIRM:
        return r.requestFlashConfirm(a16);
    case Q_FLASH_END:
        return r.requestFlashEnd(a16);
    case Q_REBOOT:
        return r.requestReboot(a8);
    case Q_SET_TUNING:
        return r.requestSetTuning(a8, c.b, c.c);
    case Q_GET_TUNING:
        return r.requestGetTuning(a8, b8);
    // An unknown operation looks like a refusal, since 0 is never the number of a sent request.
    default:
        return 0;
    }
}

// The largest payload the encoders take for the commands with a byte run.
size_t byteRunLimit(int op) {
    switch (op) {
    case Q_SET_STRING:
        return MAX_STRING;
    case Q_WRITE_LONG:
        return MAX_LONG;
    case Q_WRITE_BULK:
        return MAX_BULK;
    // 0 means that the operation carries no byte run; callers test for it before they compare
    // lengths.
    default:
        return 0;
    }
}

// Sends the reply a listener call stands for with the call's sequence number.
void encodeReply(Responder& r, const Call& c) {
    // The number has to be set before the reply is sent, because the send methods do not take it
    // as an argument.
    r.setReplySeq(c.seq);
    switch (c.op) {
    case R_ERROR:
        r.sendError(uint8_t(c.a));
        break;
    case R_ACK:
        r.sendAck();
        break;
    case R_VALUE:
        r.sendValue(uint16_t(c.a), uint32_t(c.b));
        break;
    case R_PIPE:
        r.sendPipe(uint8_t(c.a), recordOf(c.bytes));
        break;
    case R_CHAIN_HEAD:
        r.sendChainHead(uint8_t(c.a), uint8_t(c.b));
        break;
    case R_STRING:
        r.sendString(uint16_t(c.a), c.bytes.data(), c.bytes.size());
        break;
    case R_LONG_READ:
        r.sendLongRead(uint16_t(c.a), uint16_t(c.b), c.bytes.data(), c.bytes.size());
        break;
    case R_MAPPING_HEAD:
        r.sendMappingHead(uint8_t(c.a), uint16_t(c.b));
        break;
    case R_MAPPING_NODE:
        r.sendMappingNode(uint16_t(c.a), engine::ParamMapping::fromValue64(c.b));
        break;
    case R_TUNING:
        r.sendTuning(uint8_t(c.a), uint8_t(c.b), c.c, c.d);
        break;
    // Nothing is sent for an unknown operation, which replyRoundTrip reports as a reply that was
    // not re-encoded.
    default:
        break;
    }
}

// A request of the kind a listener call answers, its arguments left 0.
Call requestAnsweredBy(int replyOp) {
    // One request per kind of reply is enough, even where two share it, as with the value replies.
    // The arguments may stay 0 because the reader is expected to match a reply by number and kind,
    // not by the identifier inside.
    switch (replyOp) {
    case R_VALUE:
        return {Q_GET_VALUE};
    case R_PIPE:
        return {Q_GET_PIPE};
    case R_CHAIN_HEAD:
        return {Q_GET_CHAIN_HEAD};
    case R_STRING:
        return {Q_GET_STRING};
    case R_LONG_READ:
        return {Q_READ_LONG};
    case R_MAPPING_HEAD:
        return {Q_GET_MAPPING_HEAD};
    case R_MAPPING_NODE:
        return {Q_GET_MAPPING_NODE};
    case R_TUNING:
        return {Q_GET_TUNING};
    default:
        return {Q_SET_VALUE};  // answered with an ack (or an error)
    }
}

// Makes r await the answer to the request a handler call stands for, sent
// with number seq; false when it cannot be sent so.
bool awaitAnswerTo(Responder& r, Wire& wire, const Call& request, uint8_t seq) {
    // The wire stays attached after the return, so it must live as long as r is used. For seq 7
    // the counter becomes 6 and the request leaves with 7. An encoder that refuses the request
    // returns 0, which does not match and gives false.
    r.setTransport(&wire);
    alignCounter(r, previousSequence(seq));
    return encodeRequest(r, request) == seq;
}

// For these commands requestRoundTrip lets the message read be longer than the one written, as
// long as it starts with the same bytes. For the others the lengths must agree.
bool variableRequest(uint8_t cmd) {
    return cmd == CMD_GET_STRING || cmd == CMD_SET_STRING || cmd == CMD_READ_LONG || cmd == CMD_WRITE_LONG ||
           cmd == CMD_WRITE_BULK;
}

// A message written by an endpoint stays within what its length field and the
// SysEx packing allow.
Result checkSent(const Bytes& m) {
    // Comes first because the lines below read m[0], and callers read m[1] once this check has
    // passed.
    FUZZ_EXPECT(m.size() >= 2, "message shorter than two bytes");
    // The larger limit holds for the bulk request alone; the same command number with the reply
    // bit set gets the ordinary one.
    const bool bulk = (m[0] & 0x7F) == CMD_WRITE_BULK && (m[0] & REPLY_BIT) == 0;
    // The limit applies to the size after packing, which is why m.size() is not compared directly.
    FUZZ_EXPECT(sysexPackedSize(uint16_t(m.size())) <= (bulk ? MAX_PACKED_BULK : MAX_PACKED_MESSAGE),
                "message over the size limit: " + hex(m));
    return {};
}

// A reply handed on re-encodes to the bytes it came from and reads back as the same call.
Result replyRoundTrip(const Call& call, const Bytes& msg) {
    // The reader takes strings and long reads up to the message limit, longer
    // than the writer sends them.
    if ((call.op == R_STRING && call.bytes.size() > MAX_STRING) ||
        (call.op == R_LONG_READ && call.bytes.size() > MAX_LONG)) {
        // The writer cannot produce such a reply, so only its total is checked: the run plus the 5
        // or 7 bytes a string or a long read adds to it.
        FUZZ_EXPECT(call.bytes.size() + (call.op == R_STRING ? 5 : 7) <= MAX_MESSAGE, "over-long reply taken");
        return {};
    }
    // A new writer and, further down, a new reader keep the endpoint under test out of the
    // comparison, so its counter and its wait are not disturbed.
    Responder writer;
    Wire wire;
    writer.setTransport(&wire);
    encodeReply(writer, call);
    FUZZ_EXPECT(wire.sent.size() == 1, "reply not re-encoded: " + describe({call}));
    const Bytes& m = wire.sent[0];
    FUZZ_TRY(checkSent(m));
    // These two may be read from a message with bytes after the run; the written form is then
    // shorter and must match its beginning. The size is tested before std::equal, which would
    // otherwise run past the end of msg.
    const bool variable = call.op == R_STRING || call.op == R_LONG_READ;
    FUZZ_EXPECT(
        m.size() <= msg.size() && std::equal(m.begin(), m.end(), msg.begin()) && (variable || m.size() == msg.size()),
        "reply re-encodes differently:\n read    " + hex(msg) + "\n written " + hex(m));
    Responder reader;
    Replies replies;
    Wire asked;
    reader.setListener(&replies);
    // A reader takes a reply only while it waits for one, so it first sends a fitting request with
    // the same number. The ping used for that must not reach the listener, or the count of one
    // call below would fail.
    FUZZ_EXPECT(awaitAnswerTo(reader, asked, requestAnsweredBy(call.op), call.seq), "no request awaits the reply");
    FUZZ_EXPECT(reader.decode(m.data(), m.size()) == call.seq && replies.calls.size() == 1 && replies.calls[0] == call,
                "re-encoded reply reads differently: " + describe(replies.calls) + " for " + describe({call}));
    return {};
}

// A request re-encodes to the bytes it came from (bit 7 aside, which requests
// without a typed reply may carry) and reads back as the same call.
Result requestRoundTrip(const Call& call, const Bytes& msg) {
    // call.seq must already hold the number from the message. The writer is set one before it, so
    // that the request it numbers by itself comes out with the same one.
    Responder writer;
    Wire wire;
    writer.setTransport(&wire);
    alignCounter(writer, previousSequence(call.seq));
    const uint8_t seq = encodeRequest(writer, call);
    const size_t limit = byteRunLimit(call.op);
    // The reader may accept a longer run than the encoder sends. In that case the encoder has to
    // refuse with 0 and leave the wire empty, and there is nothing further to compare.
    if (limit && call.bytes.size() > limit) {
        FUZZ_EXPECT(seq == 0 && wire.sent.empty(), "an over-long request was sent");
        return {};
    }
    FUZZ_EXPECT(seq == call.seq && wire.sent.size() == 1, "request not re-encoded: " + describe({call}));
    const Bytes& m = wire.sent[0];
    FUZZ_TRY(checkSent(m));
    const uint8_t cmd = REQUEST_COMMAND[call.op];
    // The first byte is compared apart from the others because msg may carry bit 7 where the
    // encoder leaves it clear. From the second byte on, the written message must be the beginning
    // of msg, or all of it for commands of fixed length.
    FUZZ_EXPECT(m[0] == cmd && (msg[0] & 0x7F) == cmd && m.size() <= msg.size() &&
                    std::equal(m.begin() + 1, m.end(), msg.begin() + 1) &&
                    (variableRequest(cmd) || m.size() == msg.size()),
                "request re-encodes differently:\n read    " + hex(msg) + "\n written " + hex(m));
    // This reader serves the request with a handler that has no input: it accepts and sends no
    // answer, so the recorded call is the whole outcome. Its counter must stand just before
    // call.seq, or the request would be out of step.
    Responder reader;
    Requests handler;
    reader.setRequestHandler(&handler);
    alignCounter(reader, previousSequence(call.seq));
    const uint8_t served = reader.decode(m.data(), m.size());
    // The handler is not told the sequence number; the endpoint's result is it.
    for (Call& c : handler.calls) c.seq = served;
    // The size is tested before calls[0] is read, and the returned number is part of the
    // comparison through c.seq.
    FUZZ_EXPECT(served == call.seq && handler.calls.size() == 1 && handler.calls[0] == call,
                "re-encoded request reads differently: " + describe(handler.calls) + " for " + describe({call}));
    return {};
}

// A request the editor's side builds from input: it must leave as one message
// within the limits and be read by a serving endpoint as the same call.
Result sendRequest(Responder& host, Wire& wire, Input& in) {
    // Operation and arguments take a fixed 21 bytes when the input has them, whatever the request
    // needs. An operation byte of 30 gives 30 % 27 = 3, which is Q_GET_PIPE.
    Call c;
    c.op = in.u8() % Q_COUNT;
    c.a = in.u32();
    c.b = in.u64();
    c.c = in.u64();
    // Brings the call to the form in which the serving side will record it: arguments cut to their
    // width on the wire, unused ones 0. Without this, a value request with a = 0x12345 would be
    // read back as 0x2345 and the comparison at the end would fail.
    switch (c.op) {
    case Q_GET_VALUE_ARG:
    case Q_SET_VALUE:
    case Q_RUN_ACTION:
        c.a &= 0xFFFF;
        c.b &= 0xFFFFFFFF;
        c.c = 0;
        break;
    case Q_GET_VALUE:
    case Q_GET_MAPPING_NODE:
    case Q_GET_STRING:
    case Q_FLASH_CONFIRM:
    case Q_FLASH_END:
        c.a &= 0xFFFF;
        c.b = c.c = 0;
        break;
    case Q_GET_PIPE:
    case Q_GET_CHAIN_HEAD:
    case Q_GET_MAPPING_HEAD:
    case Q_RESET_TABLE:
    case Q_REBOOT:
        c.a &= 0xFF;
        c.b = c.c = 0;
        break;
    case Q_SET_PIPE:
        c.a &= 0xFF;
        c.b = c.c = 0;
        c.bytes = in.bytes(12);
        // Pads with zeros when the input ends early, since the record read back has 12 bytes in
        // any case.
        c.bytes.resize(12);
        break;
    case Q_SET_PIPE_PARAM:
        c.a &= 0xFF;
        c.b &= 0xFF;
        c.c &= 0xFFFFFFFF;
        break;
    case Q_SET_CHAIN_HEAD:
    case Q_SET_PIPE_ORDER:
    case Q_GET_TUNING:
        c.a &= 0xFF;
        c.b &= 0xFF;
        c.c = 0;
        break;
    case Q_SET_MAPPING_HEAD:
        c.a &= 0xFF;
        c.b &= 0xFFFF;
        c.c = 0;
        break;
    case Q_SET_MAPPING_NODE:
        // b keeps its 64 bits, as it holds the whole node.
        c.a &= 0xFFFF;
        c.c = 0;
        break;
    case Q_SET_STRING:
        c.a &= 0xFFFF;
        // Lengths run from 0 to 109; those above the encoder's limit take the refusal branch
        // below.
        c.bytes = in.bytes(in.u8() % 110);
        // The handler reports the length as the argument after the identifier, so it has to stand
        // in b here; for Q_WRITE_LONG the offset comes between and the length goes to c.
        c.b = c.bytes.size();
        c.c = 0;
        break;
    case Q_WRITE_LONG:
        c.a &= 0xFFFF;
        c.b &= 0xFFFF;
        c.bytes = in.bytes(in.u8() % 110);
        c.c = c.bytes.size();
        break;
    case Q_WRITE_BULK:
        c.a &= 0xFFFF;
        // Two bytes are needed for the length here, as bulk runs go up to 899 bytes.
        c.bytes = in.bytes(in.u16() % 900);
        c.b = c.bytes.size();
        c.c = 0;
        break;
    case Q_READ_LONG:
        c.a &= 0xFFFF;
        c.b &= 0xFFFF;
        c.c = 0;
        break;
    case Q_ERASE_FIRMWARE:
        c.a = c.b = c.c = 0;
        break;
    case Q_FLASH_BEGIN:
        c.a &= 0xFFFFFFFF;
        c.b = c.c = 0;
        break;
    case Q_SET_TUNING:
        // Both tuning values use 64 bits, so only the slot is cut.
        c.a &= 0xFF;
        break;
    default:
        break;
    }
    // Counter and message count are noted before the attempt, so that a refusal can be shown to
    // have changed neither.
    const uint8_t counter = host.sequence();
    const size_t before = wire.sent.size();
    const uint8_t seq = encodeRequest(host, c);
    const size_t limit = byteRunLimit(c.op);
    if (limit && c.bytes.size() > limit) {
        FUZZ_EXPECT(seq == 0 && wire.sent.size() == before && host.sequence() == counter,
                    "an over-long request was sent or used a number");
        return {};
    }
    FUZZ_EXPECT(seq != 0 && seq == host.sequence() && wire.sent.size() == before + 1, "request not sent");
    // Numbers run from 1 to 255 and start again at 1: 41 is followed by 42, 255 by 1. 0 is left
    // out because it means that nothing was sent.
    FUZZ_EXPECT(seq == (counter == 255 ? 1 : counter + 1), "sequence number out of step");
    const Bytes& m = wire.sent.back();
    FUZZ_TRY(checkSent(m));
    FUZZ_EXPECT(m[0] == REQUEST_COMMAND[c.op] && m[1] == seq, "request header: " + hex(m));
    // The serving side returns the number it read, so the call needs it for the comparison to
    // hold.
    c.seq = seq;
    return requestRoundTrip(c, m);
}

size_t countOf(const std::vector<Call>& calls, int op) {
    size_t n = 0;
    for (const Call& c : calls) n += c.op == op;
    return n;
}

// The next message read from the input: a length byte, then that many bytes;
// optionally with the sequence number the endpoint expects put in.
Bytes nextMessage(Input& in, uint8_t op, uint8_t inStep) {
    // Bit 7 of the step keeps messages short, from 0 to 23 bytes: a length byte of 100 then means
    // 4. Without it a message can have up to 255 bytes.
    size_t length = in.u8();
    if (op & 0x80) length %= 24;
    Bytes m = in.bytes(length);
    // Random bytes seldom hit the expected number, so this lets messages get past the sequence
    // test. A message under two bytes has no place for it.
    if ((op & 0x40) && m.size() >= 2) m[1] = inStep;
    return m;
}

}  // namespace

// Input: a program of steps. A step byte of 4 mod 8 sends a ping, another
// divisible by 4 a request built from the bytes that follow; any other step
// reads a message (a length byte and the bytes), bit 6 putting in the sequence
// number of the request awaited (else of the last one sent).
Result checkDevComHost(const uint8_t* data, size_t size) {
    Input in(data, size);
    Responder host;
    Wire wire;
    Replies replies;
    host.setTransport(&wire);
    host.setListener(&replies);
    // The step limit bounds the work for one long input. Endpoint, counter and sent messages live
    // on from step to step, so later steps meet the state that earlier ones left.
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const uint8_t op = in.u8();
        // Steps 4, 12 and 20 ping, while 0, 8 and 16 send a request.
        if (op % 8 == 4) {
            // A ping carries the next number and leaves the counter.
            const uint8_t counter = host.sequence();
            const uint8_t seq = host.requestPing();
            FUZZ_EXPECT(seq == (counter == 255 ? 1 : counter + 1) && host.sequence() == counter &&
                            host.awaited() == seq && wire.sent.back() == (Bytes{CMD_PING, seq}),
                        "ping numbering");
            continue;
        }
        if (op % 4 == 0) {
            FUZZ_TRY(sendRequest(host, wire, in));
            continue;
        }
        // Must be read before decode, which may end the wait; the checks below need the state from
        // before the message.
        const uint8_t awaited = host.awaited();
        // The answer of the request awaited: the last message sent that was not
        // an "out of step" sent back for a request read since.
        uint8_t answer = 0;
        // Goes back from the newest message and stops at the first one without the reply bit. When
        // nothing is awaited the loop does not run and answer stays 0.
        for (auto m = wire.sent.rbegin(); awaited != 0 && m != wire.sent.rend(); ++m) {
            if (((*m)[0] & REPLY_BIT) == 0) {
                answer = replyCommandFor((*m)[0]);
                break;
            }
        }
        const uint8_t counter = host.sequence();
        const Bytes msg = nextMessage(in, op, awaited != 0 ? awaited : counter);
        // Cleared for each message so that the counts below belong to it alone. wire.sent is kept
        // instead, because the search above needs the earlier requests, and sentBefore marks where
        // the new messages start.
        replies.calls.clear();
        const size_t sentBefore = wire.sent.size();
        const uint8_t ret = host.decode(msg.data(), msg.size());
        const std::string shown = hex(msg);

        // Errors are counted apart since they follow other rules: they end the wait, yet decode
        // returns 0 for them.
        const size_t errors = countOf(replies.calls, R_ERROR);
        const size_t handed = replies.calls.size() - errors;
        const uint8_t cmd = msg.size() >= 1 ? msg[0] & 0x7F : 0;
        // Replies by their form; a command answered with an ack is a request whatever bit 7 says.
        const bool ackOnly = cmd < COMMAND_COUNT && cmd != CMD_ERROR && cmd != CMD_ACK && cmd != CMD_PING &&
                             cmd != CMD_GET_VALUE_ARG && replyCommandFor(cmd) == (REPLY_BIT | CMD_ACK);
        const bool replyShaped = msg.size() >= 1 && (msg[0] & REPLY_BIT) && !ackOnly;
        // A ping reply reaches no listener method, so it has to be recognised by its bytes; handed
        // stays 0 for it.
        const bool pingReply = msg.size() == 3 && msg[0] == (REPLY_BIT | CMD_PING) && msg[1] != 0;
        FUZZ_EXPECT(handed <= 1 && errors <= 1, "several calls for one message: " + shown);
        if (errors) {
            FUZZ_EXPECT(msg.size() >= 3 && msg[0] == (REPLY_BIT | CMD_ERROR) && msg[1] == awaited && awaited != 0 &&
                            ret == 0 && host.awaited() == 0,
                        "error reported for " + shown);
            // The error code is the third byte of the message and arrives as the first argument.
            FUZZ_EXPECT(replies.calls[0].seq == msg[1] && replies.calls[0].a == msg[2], "error fields: " + shown);
        }
        if (ret != 0) {
            FUZZ_EXPECT(ret == msg[1], "returned another sequence number: " + shown);
            if (replyShaped) {
                // Only the awaited request's answer, of its kind, counts.
                FUZZ_EXPECT(ret == awaited && msg[0] == answer && (handed == 1 || pingReply) && host.awaited() == 0,
                            "a reply taken that answers nothing awaited: " + shown);
            } else {
                // Outside replies, decode may return a number only for commands it does not know,
                // since this side has no handler to serve a request.
                FUZZ_EXPECT(cmd >= COMMAND_COUNT, "non-zero without a reply: " + shown);
            }
        } else {
            FUZZ_EXPECT(handed == 0, "a reply handed on but 0 returned: " + shown);
        }
        // Only an accepted ping reply may set the counter, to its third byte: with 41 there,
        // sequence() is 41 afterwards. Any other reply, a ping reply turned down included, must
        // leave it alone.
        if (pingReply && ret != 0) {
            FUZZ_EXPECT(host.sequence() == msg[2] && host.synced() == 1, "ping reply: " + shown);
        } else if (replyShaped) {
            FUZZ_EXPECT(host.sequence() == counter, "a reply moved the counter: " + shown);
        }
        // A reply with a wrong number or kind must not use up the wait, or the true answer could
        // no longer be taken. Errors are excepted because they end it although ret is 0.
        if (replyShaped && ret == 0 && errors == 0) {
            FUZZ_EXPECT(host.awaited() == awaited, "a reply that answered nothing ended the wait: " + shown);
        }
        FUZZ_EXPECT(host.synced() <= 1, "synced flag");

        // A reply is never answered; a request (none is served here) only with "out of step".
        for (size_t i = sentBefore; i < wire.sent.size(); ++i) {
            const Bytes& m = wire.sent[i];
            FUZZ_EXPECT(
                !replyShaped && m.size() == 4 && m[0] == (REPLY_BIT | CMD_ERROR) && m[2] == ERROR_SEQUENCE && m[3] == 0,
                "the editor's side sent " + hex(m) + " for " + shown);
        }
        // back() is the handed reply and not an error: an error requires ret to be 0, and with ret
        // 0 nothing may be handed on.
        if (handed == 1) FUZZ_TRY(replyRoundTrip(replies.calls.back(), msg));
        // No Call exists for a ping reply, so it is written again directly from its number and
        // counter. Its length is fixed, so the bytes must agree completely.
        if (pingReply && ret != 0) {
            Responder writer;
            Wire w;
            writer.setTransport(&w);
            writer.setReplySeq(msg[1]);
            writer.sendPingReply(msg[2]);
            FUZZ_EXPECT(w.sent.size() == 1 && w.sent[0] == msg, "ping reply re-encodes differently: " + shown);
        }
    }
    return {};
}

// Input: a program of steps: a step byte, then a message (a length byte and the
// bytes), bit 6 of the step putting in the sequence number a request must
// carry. The handler takes one byte per request it is given: bit 0 refuses,
// bit 1 answers with a typed reply built from the bytes that follow.
Result checkDevComDevice(const uint8_t* data, size_t size) {
    Input in(data, size);
    Responder device;
    Wire wire;
    // Shares in with the loop. The message is read first, then the handler takes its bytes during
    // decode, and the next step begins where the handler stopped.
    Requests handler(&in);
    Replies replies;
    device.setTransport(&wire);
    device.setRequestHandler(&handler);
    // The device side may be given replies as well, so they are recorded and tested like those of
    // the asking side.
    device.setListener(&replies);
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const uint8_t op = in.u8();
        // A request must carry the number after the device's counter, again with 1 following 255.
        // It is worked out before decode, which may move the counter.
        const uint8_t inStep = device.sequence() == 255 ? 1 : uint8_t(device.sequence() + 1);
        const Bytes msg = nextMessage(in, op, inStep);
        handler.calls.clear();
        handler.refused = false;
        replies.calls.clear();
        const size_t sentBefore = wire.sent.size();
        const uint8_t ret = device.decode(msg.data(), msg.size());
        const size_t handed = replies.calls.size() - countOf(replies.calls, R_ERROR);
        const std::string shown = hex(msg);

        const uint8_t cmd = msg.size() >= 1 ? msg[0] & 0x7F : 0;
        const bool pingRequest = msg.size() == 2 && msg[0] == CMD_PING && msg[1] != 0;
        const bool pingReply = msg.size() == 3 && msg[0] == (REPLY_BIT | CMD_PING) && msg[1] != 0;
        // Requests and replies are counted together, as one message may be one or the other but
        // not both.
        FUZZ_EXPECT(handler.calls.size() + handed <= 1, "several calls for one message: " + shown);
        if (ret != 0) {
            FUZZ_EXPECT(ret == msg[1], "returned another sequence number: " + shown);
            // A number may be returned for a served request, a reply handed on, a ping in either
            // direction or an unknown command. Pings are named separately because they cause no
            // callback.
            FUZZ_EXPECT(handler.calls.size() == 1 || handed == 1 || pingRequest || pingReply || cmd >= COMMAND_COUNT,
                        "non-zero without serving: " + shown);
        } else {
            FUZZ_EXPECT(handler.calls.empty() && handed == 0, "a message served but 0 returned: " + shown);
        }
        if (handed == 1) FUZZ_TRY(replyRoundTrip(replies.calls.back(), msg));
        FUZZ_EXPECT(device.synced() <= 1, "synced flag");

        // Everything the device side sends is a reply within the limits that the
        // editor's side reads: an error, an ack or the typed reply.
        for (size_t i = sentBefore; i < wire.sent.size(); ++i) {
            const Bytes& m = wire.sent[i];
            // Has to pass before m[1] is read below, since it guarantees two bytes.
            FUZZ_TRY(checkSent(m));
            FUZZ_EXPECT((m[0] & REPLY_BIT) != 0, "a request sent as an answer: " + hex(m));
            if (m[1] == 0) continue;  // out of step before any request: nobody reads it
            // An editor that awaits the answer with that number: to the ping,
            // the request given to the handler, or (out of step) any request.
            Responder reader;
            // A new reader and a new list for each sent message, so that one answer cannot end the
            // wait meant for another. This list hides the device's own replies of the same name.
            Replies replies;
            Wire asked;
            reader.setListener(&replies);
            // A ping answer needs a waiting ping. The counter is set one before m[1] so that the
            // ping takes exactly that number.
            if (m[0] == (REPLY_BIT | CMD_PING)) {
                reader.setTransport(&asked);
                alignCounter(reader, previousSequence(m[1]));
                FUZZ_EXPECT(reader.requestPing() == m[1], "no ping awaits " + hex(m));
            } else if (!awaitAnswerTo(reader, asked, handler.calls.empty() ? Call{Q_GET_VALUE} : handler.calls[0],
                                      m[1])) {
                continue;  // a request its encoder would not send
            }
            const uint8_t got = reader.decode(m.data(), m.size());
            if (m[0] == (REPLY_BIT | CMD_ERROR)) {
                // An error reaches the listener while decode returns 0, unlike the other answers,
                // which return their number.
                FUZZ_EXPECT(got == 0 && replies.calls.size() == 1 && replies.calls[0].op == R_ERROR,
                            "error answer not read: " + hex(m));
            } else if (m[0] == (REPLY_BIT | CMD_PING)) {
                // The returned number is the only sign here, as no listener method is called for a
                // ping.
                FUZZ_EXPECT(got == m[1], "ping answer not read: " + hex(m));
            } else {
                FUZZ_EXPECT(got == m[1] && replies.calls.size() == 1, "answer not read: " + hex(m) + " for " + shown);
            }
        }
        if (handler.calls.size() == 1) {
            // A copy, completed with the number from the message, which the handler did not
            // receive.
            Call call = handler.calls[0];
            call.seq = msg[1];
            FUZZ_EXPECT(REQUEST_COMMAND[call.op] == cmd, "request given to the wrong handler: " + shown);
            // The error for a refusal must be the last message sent, with the number of the
            // request and its command in the third byte.
            if (handler.refused) {
                FUZZ_EXPECT(wire.sent.size() > sentBefore && wire.sent.back().size() == 4 &&
                                wire.sent.back()[0] == (REPLY_BIT | CMD_ERROR) && wire.sent.back()[1] == msg[1] &&
                                wire.sent.back()[2] == cmd,
                            "a refused request got no error answer: " + shown);
            }
            // Done for refused requests too: a refusal says nothing about whether the message was
            // read correctly.
            FUZZ_TRY(requestRoundTrip(call, msg));
        }
    }
    return {};
}

}  // namespace fuzzcheck
