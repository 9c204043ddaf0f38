#pragma once
// The request/reply protocol between the editor and the device. A message is
// a command byte (bit 7 set in replies), a sequence number 1..255 and
// big-endian arguments, carried as the payload of one frame. Responder is the
// endpoint of either side: it encodes requests, decodes every message, hands
// replies to an IListener and requests to an IRequestHandler, which answers
// through the endpoint's IResponder operations.

#include <cstddef>
#include <cstdint>

#include "engine/ParamMapping.h"
#include "engine/Pipe.h"

namespace DevCom {

enum Command : uint8_t {
    CMD_ERROR = 0,
    CMD_PING = 1,
    CMD_ACK = 2,
    CMD_GET_VALUE = 3,
    CMD_SET_VALUE = 4,
    CMD_GET_PIPE = 5,
    CMD_SET_PIPE = 6,
    CMD_GET_CHAIN_HEAD = 7,
    CMD_SET_CHAIN_HEAD = 8,
    CMD_SET_PIPE_ORDER = 9,
    CMD_RESET_TABLE = 10,
    CMD_GET_STRING = 11,
    CMD_SET_STRING = 12,
    CMD_RUN_ACTION = 13,
    CMD_FLASH_BEGIN = 14,
    CMD_ERASE_FIRMWARE = 15,
    CMD_FLASH_CONFIRM = 16,
    CMD_FLASH_END = 17,
    CMD_REBOOT = 18,
    CMD_GET_MAPPING_NODE = 19,
    CMD_SET_MAPPING_NODE = 20,
    CMD_GET_MAPPING_HEAD = 21,
    CMD_SET_MAPPING_HEAD = 22,
    CMD_SET_PIPE_PARAM = 23,
    CMD_SET_TUNING = 24,
    CMD_GET_TUNING = 25,
    CMD_READ_LONG = 26,
    CMD_WRITE_LONG = 27,
    CMD_WRITE_BULK = 28,
    CMD_GET_VALUE_ARG = 29,
};
constexpr uint8_t COMMAND_COUNT = 30;
constexpr uint8_t REPLY_BIT = 0x80;

// The command byte of the reply to a request: its typed reply (the value reply
// for CMD_GET_VALUE_ARG), else the plain acknowledgement; 0 for a command the
// protocol does not know.
uint8_t replyCommandFor(uint8_t requestCommand);

// Error code of a message whose sequence number was out of step; other codes
// are the command number of the request that failed.
constexpr uint8_t ERROR_SEQUENCE = 1;

// Size limits: 8-bit-length messages stay within 128 bytes packed as SysEx,
// the bulk write within 1033.
constexpr size_t MAX_MESSAGE = 128;
constexpr size_t MAX_PACKED_MESSAGE = 128;
constexpr size_t MAX_PACKED_BULK = 1033;
constexpr size_t MAX_STRING = 103;  // CMD_SET_STRING and string replies
constexpr size_t MAX_LONG = 101;    // CMD_WRITE_LONG and long-read replies
constexpr size_t MAX_BULK = 894;    // CMD_WRITE_BULK
constexpr size_t MAX_BULK_MESSAGE = 6 + MAX_BULK;

enum SendError : uint8_t { SEND_OK = 0, SEND_NO_TRANSPORT = 3 };

// Carries one message as one frame.
class ITransport {
public:
    virtual ~ITransport() = default;
    virtual bool send(const uint8_t* bytes, uint8_t length) = 0;
    virtual bool sendLong(const uint8_t* bytes, uint16_t length) = 0;  // CMD_WRITE_BULK only
};

// Replies, each with the reply's sequence number first. Bytes handed to
// onString and onLongRead are valid only during the call.
class IListener {
public:
    virtual ~IListener() = default;
    virtual void onError(uint8_t /*seq*/, uint8_t /*code*/) {}
    virtual void onAck(uint8_t /*seq*/) {}
    virtual void onValue(uint8_t /*seq*/, uint16_t /*id*/, uint32_t /*value*/) {}
    virtual void onPipe(uint8_t /*seq*/, uint8_t /*index*/, const engine::pipe_t& /*record*/) {}
    virtual void onChainHead(uint8_t /*seq*/, uint8_t /*chain*/, uint8_t /*first*/) {}
    virtual void onString(uint8_t /*seq*/, uint16_t /*id*/, const uint8_t* /*bytes*/, uint8_t /*n*/) {}
    virtual void onLongRead(uint8_t /*seq*/, uint16_t /*id*/, uint16_t /*offset*/, const uint8_t* /*bytes*/,
                            uint8_t /*n*/) {}
    virtual void onMappingHead(uint8_t /*seq*/, uint8_t /*bucket*/, uint16_t /*first*/) {}
    virtual void onMappingNode(uint8_t /*seq*/, uint16_t /*index*/, const engine::ParamMapping& /*node*/) {}
    virtual void onTuning(uint8_t /*seq*/, uint8_t /*a*/, uint8_t /*b*/, uint64_t /*v0*/, uint64_t /*v1*/) {}
};

// Replies of the serving side, each sent with the endpoint's replySeq.
class IResponder {
public:
    virtual ~IResponder() = default;
    virtual void sendError(uint8_t code) = 0;
    virtual void sendAck() = 0;
    virtual void sendValue(uint16_t id, uint32_t value) = 0;
    virtual void sendPipe(uint8_t index, const engine::pipe_t& record) = 0;
    virtual void sendChainHead(uint8_t chain, uint8_t first) = 0;
    // More than MAX_STRING bytes sends error 11 instead.
    virtual void sendString(uint16_t id, const uint8_t* bytes, size_t n) = 0;
    // More than MAX_LONG bytes sends error 26 instead.
    virtual void sendLongRead(uint16_t id, uint16_t offset, const uint8_t* bytes, size_t n) = 0;
    virtual void sendMappingHead(uint8_t bucket, uint16_t first) = 0;
    virtual void sendMappingNode(uint16_t index, const engine::ParamMapping& node) = 0;
    virtual void sendTuning(uint8_t a, uint8_t b, uint64_t v0, uint64_t v1) = 0;
};

// Requests, served on the device's side. Each answers through the responder
// it is given and returns false to refuse: the endpoint then sends an error
// reply whose code is the command number. Refusing is the default.
class IRequestHandler {
public:
    virtual ~IRequestHandler() = default;
    virtual bool onGetValueArg(IResponder&, uint16_t /*id*/, uint32_t /*arg*/) { return false; }
    virtual bool onGetValue(IResponder&, uint16_t /*id*/) { return false; }
    virtual bool onSetValue(IResponder&, uint16_t /*id*/, uint32_t /*value*/) { return false; }
    virtual bool onGetPipe(IResponder&, uint8_t /*index*/) { return false; }
    virtual bool onSetPipe(IResponder&, uint8_t /*index*/, const engine::pipe_t& /*record*/) { return false; }
    virtual bool onSetPipeParam(IResponder&, uint8_t /*index*/, uint8_t /*param*/, uint32_t /*value*/) { return false; }
    virtual bool onGetChainHead(IResponder&, uint8_t /*chain*/) { return false; }
    virtual bool onSetChainHead(IResponder&, uint8_t /*chain*/, uint8_t /*first*/) { return false; }
    virtual bool onSetPipeOrder(IResponder&, uint8_t /*pipe*/, uint8_t /*order*/) { return false; }
    virtual bool onGetMappingHead(IResponder&, uint8_t /*bucket*/) { return false; }
    virtual bool onSetMappingHead(IResponder&, uint8_t /*bucket*/, uint16_t /*first*/) { return false; }
    virtual bool onGetMappingNode(IResponder&, uint16_t /*index*/) { return false; }
    virtual bool onSetMappingNode(IResponder&, uint16_t /*index*/, const engine::ParamMapping& /*node*/) {
        return false;
    }
    virtual bool onResetTable(IResponder&, uint8_t /*selector*/) { return false; }
    virtual bool onGetString(IResponder&, uint16_t /*id*/) { return false; }
    virtual bool onSetString(IResponder&, uint16_t /*id*/, const uint8_t* /*bytes*/, uint8_t /*n*/) { return false; }
    virtual bool onWriteBulk(IResponder&, uint16_t /*id*/, const uint8_t* /*bytes*/, uint16_t /*n*/) { return false; }
    virtual bool onReadLong(IResponder&, uint16_t /*id*/, uint16_t /*offset*/) { return false; }
    virtual bool onWriteLong(IResponder&, uint16_t /*id*/, uint16_t /*offset*/, const uint8_t* /*bytes*/,
                             uint8_t /*n*/) {
        return false;
    }
    virtual bool onRunAction(IResponder&, uint16_t /*action*/, uint32_t /*arg*/) { return false; }
    virtual bool onEraseFirmware(IResponder&) { return false; }
    virtual bool onFlashBegin(IResponder&, uint32_t /*length*/) { return false; }
    virtual bool onFlashConfirm(IResponder&, uint16_t /*page*/) { return false; }
    virtual bool onFlashEnd(IResponder&, uint16_t /*length*/) { return false; }
    virtual bool onReboot(IResponder&, uint8_t /*mode*/) { return false; }
    virtual bool onSetTuning(IResponder&, uint8_t /*slot*/, uint64_t /*v0*/, uint64_t /*v1*/) { return false; }
    virtual bool onGetTuning(IResponder&, uint8_t /*a*/, uint8_t /*b*/) { return false; }
};

// Wire form of a 12-byte record: byte 10, byte 11, bytes 0-3 and 4-7 each as a
// little-endian word sent big-endian, bytes 8-9 likewise as a 16-bit value.
void putRecord(uint8_t out[12], const engine::pipe_t& record);
engine::pipe_t getRecord(const uint8_t in[12]);

class Responder : public IResponder {
public:
    Responder() = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    void setTransport(ITransport* transport) { transport_ = transport; }
    void setRequestHandler(IRequestHandler* handler) { handler_ = handler; }
    void setListener(IListener* listener) { listener_ = listener; }
    ITransport* transport() const { return transport_; }
    IRequestHandler* requestHandler() const { return handler_; }
    IListener* listener() const { return listener_; }

    void reset() {
        synced_ = 0;
        counter_ = 0;
        awaitSeq_ = 0;
        awaitReply_ = 0;
    }
    // 1 after the awaited reply or an in-sequence request, 0 after an error or a mismatch.
    uint8_t synced() const { return synced_; }
    // The last request sent or accepted, as the peer counts them: a ping takes
    // no number of its own (the device's counter does not move for it either),
    // so a ping whose answer is lost leaves both counts alike.
    uint8_t sequence() const { return counter_; }
    // The sequence number of the request whose reply is awaited, 0 when none is.
    uint8_t awaited() const { return awaitSeq_; }
    uint8_t replySeq() const { return replySeq_; }
    void setReplySeq(uint8_t seq) { replySeq_ = seq; }
    uint8_t lastError() const { return lastError_; }
    // Advances the counter; 255 is followed by 1, 0 is never used.
    uint8_t nextSequence();

    // Request encoders: the sequence number used, 0 when nothing was sent.
    uint8_t requestPing();
    uint8_t requestGetValue(uint16_t id);
    uint8_t requestSetValue(uint16_t id, uint32_t value);
    uint8_t requestGetPipe(uint8_t index);
    uint8_t requestSetPipe(uint8_t index, const engine::pipe_t& record);
    uint8_t requestGetChainHead(uint8_t chain);
    uint8_t requestSetChainHead(uint8_t chain, uint8_t first);
    uint8_t requestSetPipeOrder(uint8_t pipe, uint8_t order);
    uint8_t requestResetTable(uint8_t selector);
    uint8_t requestGetString(uint16_t id);
    uint8_t requestSetString(uint16_t id, const uint8_t* bytes, uint8_t n);  // n <= MAX_STRING
    uint8_t requestRunAction(uint16_t action, uint32_t arg);
    uint8_t requestFlashBegin(uint32_t length);
    uint8_t requestEraseFirmware();
    uint8_t requestFlashConfirm(uint16_t page);
    uint8_t requestFlashEnd(uint16_t length);
    uint8_t requestReboot(uint8_t mode);
    uint8_t requestGetMappingNode(uint16_t index);
    uint8_t requestSetMappingNode(uint16_t index, const engine::ParamMapping& node);
    uint8_t requestGetMappingHead(uint8_t bucket);
    uint8_t requestSetMappingHead(uint8_t bucket, uint16_t first);
    uint8_t requestSetPipeParam(uint8_t index, uint8_t param, uint32_t value);
    uint8_t requestSetTuning(uint8_t slot, uint64_t v0, uint64_t v1);
    uint8_t requestGetTuning(uint8_t a, uint8_t b);
    uint8_t requestReadLong(uint16_t id, uint16_t offset);
    uint8_t requestWriteLong(uint16_t id, uint16_t offset, const uint8_t* bytes, uint8_t n);  // n <= MAX_LONG
    uint8_t requestWriteBulk(uint16_t id, const uint8_t* bytes, uint16_t n);                  // n <= MAX_BULK
    uint8_t requestGetValueArg(uint16_t id, uint32_t arg);

    // Raw bytes to the transport; false without one.
    bool sendMessage(const uint8_t* bytes, uint8_t length);
    bool sendLongMessage(const uint8_t* bytes, uint16_t length);

    // Replies (IResponder) and the ping reply.
    void sendError(uint8_t code) override;
    void sendAck() override;
    void sendValue(uint16_t id, uint32_t value) override;
    void sendPipe(uint8_t index, const engine::pipe_t& record) override;
    void sendChainHead(uint8_t chain, uint8_t first) override;
    void sendString(uint16_t id, const uint8_t* bytes, size_t n) override;
    void sendLongRead(uint16_t id, uint16_t offset, const uint8_t* bytes, size_t n) override;
    void sendMappingHead(uint8_t bucket, uint16_t first) override;
    void sendMappingNode(uint16_t index, const engine::ParamMapping& node) override;
    void sendTuning(uint8_t a, uint8_t b, uint64_t v0, uint64_t v1) override;
    void sendPingReply(uint8_t counter);

    // Decodes one received message. Non-zero (its sequence number) exactly
    // when the reply to the awaited request was handed on, or a request was
    // served. A reply counts only as the answer to the request sent last, of
    // the kind that request is answered with (or an error reply carrying its
    // number): anything else is a late answer to an earlier request, ping or
    // attempt, and is skipped without a word to the peer. A ping reply sets
    // the counter to the peer's only when it answers the ping sent last.
    uint8_t decode(const uint8_t* message, size_t length);

private:
    class Writer;
    // takesNumber false: the message carries the next number but leaves the counter.
    uint8_t sendRequest(const Writer& w, bool takesNumber = true);
    uint8_t decodeAnswer(uint8_t cmd, uint8_t seq, const uint8_t* m, size_t length);
    void sendReply(const Writer& w);
    uint8_t decodeReply(uint8_t cmd, uint8_t seq, const uint8_t* m, size_t length);
    uint8_t decodeRequest(uint8_t cmd, uint8_t seq, const uint8_t* m, size_t length);

    ITransport* transport_ = nullptr;
    IRequestHandler* handler_ = nullptr;
    IListener* listener_ = nullptr;
    uint8_t synced_ = 0;
    uint8_t counter_ = 0;
    uint8_t awaitSeq_ = 0;    // the request whose reply is awaited
    uint8_t awaitReply_ = 0;  // the command byte of that reply
    uint8_t replySeq_ = 0;
    uint8_t lastError_ = SEND_OK;
};

}  // namespace DevCom
