/*
 * Checks the message protocol between editor and device at the level of single bytes, for both
 * directions of encoding and decoding. A message is a command byte, a sequence byte and a payload
 * whose numbers go high byte first; a reply's command has bit 7 set. A capturing transport stands
 * in for the wire, while a recorder, as listener or as request handler, turns each decoded call
 * into a line of text. The Editor and Device helpers set up one end each, and the last test joins
 * two endpoints directly. Many expectations depend on the sequence number, so most cases start
 * from a new endpoint.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/DevCom.h"

using namespace DevCom;
using engine::ParamMapping;
using engine::pipe_t;

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps a copy of each message and, at the same index, which of the two send functions carried it.
// A message is recorded even when the transport is told to fail.
struct CaptureTransport : ITransport {
    std::vector<Bytes> sent;
    std::vector<bool> viaLong;
    // Set to false, it makes both send functions report failure, although the message is still
    // kept.
    bool accept = true;
    bool send(const uint8_t* b, uint8_t n) override {
        sent.emplace_back(b, b + n);
        viaLong.push_back(false);
        return accept;
    }
    // The length has 16 bits here because a bulk message, up to 900 bytes in these tests, does not
    // fit the 8-bit length of send().
    bool sendLong(const uint8_t* b, uint16_t n) override {
        sent.emplace_back(b, b + n);
        viaLong.push_back(true);
        return accept;
    }
};

// Bytes 0..9 = 01..0A, type 05, next 07; on the wire 05 07, 04 03 02 01, 08 07 06 05, 0A 09.
pipe_t testRecord() {
    // The braces zero the fields that are not set below, so that comparing whole records is
    // meaningful.
    pipe_t r{};
    for (int i = 0; i < 10; ++i) r.bytes[i] = uint8_t(i + 1);
    r.type = 0x05;
    r.next = 0x07;
    return r;
}
// Type and next go first, then the ten bytes in groups of four, four and two, each group reversed:
// bytes 0 to 3, which are 01 02 03 04, leave as 04 03 02 01.
const Bytes RECORD_WIRE = {0x05, 0x07, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x0A, 0x09};

// Bytes 11 22 33 84 55 66 77 08: little-endian 0x0877665584332211, bit 31 set.
ParamMapping testNode() {
    ParamMapping m;
    const uint8_t b[8] = {0x11, 0x22, 0x33, 0x84, 0x55, 0x66, 0x77, 0x08};
    for (int i = 0; i < 8; ++i) m.bytes[i] = b[i];
    return m;
}
// The node goes out as one 64-bit number with its high byte first, so the eight bytes are simply
// reversed.
const Bytes NODE_WIRE = {0x08, 0x77, 0x66, 0x55, 0x84, 0x33, 0x22, 0x11};

// Joins a message's own head with a shared record or node, so those bytes are spelled out in one
// place only.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(DevComEncoders, WriteEveryRequestAsWorkedOutByHand) {
    // The lambdas in the table capture these by reference, which holds because they are called
    // before the function ends.
    const uint8_t ab[] = {0x41, 0x42}, xyz[] = {0x78, 0x79, 0x7A}, bulk[] = {0xAA, 0xBB};
    struct Case {
        const char* what;
        // Gives the sequence number the request was sent with, or 0 if nothing was sent.
        std::function<uint8_t(Responder&)> encode;
        Bytes message;
    };
    // The second byte is 0x01 in each row, the first number of a new endpoint. Widths can be read
    // off the rows: a value's id takes two bytes and its value four, so setting 0x22 to 0xDEADBEEF
    // gives 00 22 DE AD BE EF, while a pipe's index takes one. Texts and long writes carry a
    // one-byte count before their data, the bulk write a two-byte one.
    const Case cases[] = {
        {"ping", [](Responder& r) { return r.requestPing(); }, {0x01, 0x01}},
        {"get value", [](Responder& r) { return r.requestGetValue(0x1234); }, {0x03, 0x01, 0x12, 0x34}},
        {"set value",
         [](Responder& r) { return r.requestSetValue(0x22, 0xDEADBEEF); },
         {0x04, 0x01, 0x00, 0x22, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"get pipe", [](Responder& r) { return r.requestGetPipe(7); }, {0x05, 0x01, 0x07}},
        {"set pipe", [](Responder& r) { return r.requestSetPipe(9, testRecord()); },
         cat({{0x06, 0x01, 0x09}, RECORD_WIRE})},
        {"get chain head", [](Responder& r) { return r.requestGetChainHead(16); }, {0x07, 0x01, 0x10}},
        {"set chain head", [](Responder& r) { return r.requestSetChainHead(3, 0x2A); }, {0x08, 0x01, 0x03, 0x2A}},
        {"set pipe order", [](Responder& r) { return r.requestSetPipeOrder(5, 2); }, {0x09, 0x01, 0x05, 0x02}},
        {"reset table", [](Responder& r) { return r.requestResetTable(1); }, {0x0A, 0x01, 0x01}},
        {"get string", [](Responder& r) { return r.requestGetString(51); }, {0x0B, 0x01, 0x00, 0x33}},
        {"set string",
         [&](Responder& r) { return r.requestSetString(25, ab, 2); },
         {0x0C, 0x01, 0x00, 0x19, 0x02, 0x41, 0x42}},
        {"run action",
         [](Responder& r) { return r.requestRunAction(1, 3); },
         {0x0D, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03}},
        {"flash begin",
         [](Responder& r) { return r.requestFlashBegin(0x12345); },
         {0x0E, 0x01, 0x00, 0x01, 0x23, 0x45}},
        {"erase firmware", [](Responder& r) { return r.requestEraseFirmware(); }, {0x0F, 0x01}},
        {"flash confirm", [](Responder& r) { return r.requestFlashConfirm(0x0102); }, {0x10, 0x01, 0x01, 0x02}},
        {"flash end", [](Responder& r) { return r.requestFlashEnd(0x0200); }, {0x11, 0x01, 0x02, 0x00}},
        {"reboot", [](Responder& r) { return r.requestReboot(1); }, {0x12, 0x01, 0x01}},
        {"get mapping node", [](Responder& r) { return r.requestGetMappingNode(0x0123); }, {0x13, 0x01, 0x01, 0x23}},
        {"set mapping node", [](Responder& r) { return r.requestSetMappingNode(0x01FF, testNode()); },
         cat({{0x14, 0x01, 0x01, 0xFF}, NODE_WIRE})},
        {"get mapping head", [](Responder& r) { return r.requestGetMappingHead(0x7F); }, {0x15, 0x01, 0x7F}},
        {"set mapping head",
         [](Responder& r) { return r.requestSetMappingHead(4, 0x0102); },
         {0x16, 0x01, 0x04, 0x01, 0x02}},
        {"set pipe param",
         [](Responder& r) { return r.requestSetPipeParam(12, 3, 0x01020304); },
         {0x17, 0x01, 0x0C, 0x03, 0x01, 0x02, 0x03, 0x04}},
        {"set tuning",
         [](Responder& r) { return r.requestSetTuning(2, 0x0102030405060708, 0x1112131415161718); },
         {0x18, 0x01, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}},
        {"get tuning", [](Responder& r) { return r.requestGetTuning(1, 2); }, {0x19, 0x01, 0x01, 0x02}},
        {"read long", [](Responder& r) { return r.requestReadLong(52, 0x10); }, {0x1A, 0x01, 0x00, 0x34, 0x00, 0x10}},
        {"write long",
         [&](Responder& r) { return r.requestWriteLong(56, 0x40, xyz, 3); },
         {0x1B, 0x01, 0x00, 0x38, 0x00, 0x40, 0x03, 0x78, 0x79, 0x7A}},
        {"write bulk",
         [&](Responder& r) { return r.requestWriteBulk(17, bulk, 2); },
         {0x1C, 0x01, 0x00, 0x11, 0x00, 0x02, 0xAA, 0xBB}},
        {"get value with argument",
         [](Responder& r) { return r.requestGetValueArg(43, 5); },
         {0x1D, 0x01, 0x00, 0x2B, 0x00, 0x00, 0x00, 0x05}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureTransport t;
        // A new endpoint per row keeps the expected number at 1; a shared one would count on from
        // row to row.
        Responder r;
        r.setTransport(&t);
        EXPECT_EQ(c.encode(r), 1);
        ASSERT_EQ(t.sent.size(), 1u);
        EXPECT_EQ(t.sent[0], c.message);
        // Only the bulk write may take the long path; every other request has to go through
        // send().
        EXPECT_EQ(t.viaLong[0], c.message[0] == CMD_WRITE_BULK);
        EXPECT_EQ(r.lastError(), SEND_OK);
    }
}

TEST(DevComEncoders, WriteEveryReplyAsWorkedOutByHand) {
    const uint8_t vl[] = {0x56, 0x4C}, in[] = {0x49, 0x6E};
    // One byte more than a string reply can hold; the same buffer serves the largest sizes that
    // still pass, with a shorter length.
    const Bytes longText(104, 0x61);
    struct Case {
        const char* what;
        std::function<void(Responder&)> send;
        Bytes message;
    };
    // A reply's command is the request's plus 0x80, as 0x83 answers 0x03. The two rows that are
    // too long show what goes out instead of the data: an error whose code is the command that
    // could not be answered, 0x0B for the string and 0x1A for the long read, followed by a zero
    // byte.
    const Case cases[] = {
        {"error", [](Responder& r) { r.sendError(7); }, {0x80, 0x42, 0x07, 0x00}},
        {"ack", [](Responder& r) { r.sendAck(); }, {0x82, 0x42}},
        {"ping", [](Responder& r) { r.sendPingReply(0x40); }, {0x81, 0x42, 0x40}},
        {"value", [](Responder& r) { r.sendValue(1, 0x00011004); }, {0x83, 0x42, 0x00, 0x01, 0x00, 0x01, 0x10, 0x04}},
        {"pipe", [](Responder& r) { r.sendPipe(9, testRecord()); }, cat({{0x85, 0x42, 0x09}, RECORD_WIRE})},
        {"chain head", [](Responder& r) { r.sendChainHead(2, 0x11); }, {0x87, 0x42, 0x02, 0x11}},
        {"string", [&](Responder& r) { r.sendString(2, vl, 2); }, {0x8B, 0x42, 0x00, 0x02, 0x02, 0x56, 0x4C}},
        {"string too long", [&](Responder& r) { r.sendString(2, longText.data(), 104); }, {0x80, 0x42, 0x0B, 0x00}},
        {"long read",
         [&](Responder& r) { r.sendLongRead(53, 17, in, 2); },
         {0x9A, 0x42, 0x00, 0x35, 0x00, 0x11, 0x02, 0x49, 0x6E}},
        {"long read too long",
         [&](Responder& r) { r.sendLongRead(53, 0, longText.data(), 102); },
         {0x80, 0x42, 0x1A, 0x00}},
        {"mapping head", [](Responder& r) { r.sendMappingHead(5, 0x0203); }, {0x95, 0x42, 0x05, 0x02, 0x03}},
        {"mapping node", [](Responder& r) { r.sendMappingNode(0x10, testNode()); },
         cat({{0x93, 0x42, 0x00, 0x10}, NODE_WIRE})},
        {"tuning",
         [](Responder& r) { r.sendTuning(1, 2, 0x0102030405060708, 0xF1F2F3F4F5F6F7F8); },
         {0x99, 0x42, 0x01, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureTransport t;
        Responder r;
        r.setTransport(&t);
        // A reply takes the number of the request it answers, not one from the endpoint's own
        // counter, so it is set by hand here. In normal use, decoding a request sets it.
        r.setReplySeq(0x42);
        c.send(r);
        ASSERT_EQ(t.sent.size(), 1u);
        EXPECT_EQ(t.sent[0], c.message);
    }
    // 103 and 101 bytes are the largest that still go out.
    CaptureTransport t;
    Responder r;
    r.setTransport(&t);
    // A string reply has 5 bytes before its data: command, sequence, two for the id and the count.
    // A long read has two more for the offset. So 5 + 103 and 7 + 101 both come to 108.
    r.sendString(2, longText.data(), 103);
    r.sendLongRead(2, 0, longText.data(), 101);
    ASSERT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(t.sent[0].size(), 108u);
    EXPECT_EQ(t.sent[1].size(), 108u);
}

TEST(DevComEncoders, SequenceRunsOneTo255AndWraps) {
    CaptureTransport t;
    Responder r;
    r.setTransport(&t);
    // The endpoint starts at 0 and counts up before sending, so the first number is 1.
    for (int i = 1; i <= 255; ++i) ASSERT_EQ(r.requestGetValue(1), i);
    // After 255 comes 1, not 0: the request functions return 0 for "not sent", and the decoder
    // refuses a reply numbered 0.
    EXPECT_EQ(r.requestGetValue(1), 1);
    for (const auto& m : t.sent) EXPECT_NE(m[1], 0);
}

// The device's counter does not move for a ping, so neither does ours: a ping
// carries the number the next request will carry.
TEST(DevComEncoders, APingTakesNoNumberOfItsOwn) {
    CaptureTransport t;
    Responder r;
    r.setTransport(&t);
    // 254 requests leave the counter at 254, one short of the wrap, so the pings below are tried
    // on both sides of it.
    for (int i = 1; i < 255; ++i) r.requestGetValue(1);
    // Two pings in a row carry the same 255, and the counter stays at 254 until the value request
    // takes that number.
    EXPECT_EQ(r.requestPing(), 255);
    EXPECT_EQ(r.requestPing(), 255);
    EXPECT_EQ(r.sequence(), 254);
    EXPECT_EQ(r.requestGetValue(1), 255);
    // The number a ping borrows wraps as well: with the counter at 255 the next request would get
    // 1.
    EXPECT_EQ(r.requestPing(), 1);
    EXPECT_EQ(t.sent.back(), (Bytes{0x01, 0x01}));
}

TEST(DevComEncoders, SizeLimitsAndMissingTransport) {
    CaptureTransport t;
    Responder r;
    // Longer than any size tried below, so the limits are tested by the length argument alone.
    const Bytes data(1000, 0x33);
    EXPECT_EQ(r.requestPing(), 0);
    EXPECT_EQ(r.lastError(), SEND_NO_TRANSPORT);
    EXPECT_EQ(r.sequence(), 0);  // a request without transport uses no number
    // 103 bytes is an allowed length, so the missing transport is the only reason for the refusal.
    EXPECT_EQ(r.requestSetString(1, data.data(), 103), 0);
    EXPECT_EQ(r.lastError(), SEND_NO_TRANSPORT);

    r.setTransport(&t);
    EXPECT_EQ(r.requestSetString(1, data.data(), 103), 1);
    EXPECT_EQ(t.sent.back().size(), 108u);
    EXPECT_EQ(r.requestSetString(1, data.data(), 104), 0);
    EXPECT_EQ(r.sequence(), 1);  // refused before a number was taken
    // A refusal for size is told by the returned 0 alone; lastError() still reads SEND_OK, so a
    // caller must look at the return value.
    EXPECT_EQ(r.lastError(), SEND_OK);
    // The head of a long write has 7 bytes, two more than a text's, so its limit is two lower for
    // the same 108 in all.
    EXPECT_EQ(r.requestWriteLong(1, 0, data.data(), 101), 2);
    EXPECT_EQ(t.sent.back().size(), 108u);
    EXPECT_EQ(r.requestWriteLong(1, 0, data.data(), 102), 0);
    // The bulk write has its own limit: 6 bytes of head and 894 of data make 900.
    EXPECT_EQ(r.requestWriteBulk(17, data.data(), 894), 3);
    EXPECT_EQ(t.sent.back().size(), 900u);
    EXPECT_EQ(r.requestWriteBulk(17, data.data(), 895), 0);
    EXPECT_EQ(r.sequence(), 3);
    // The three accepted requests only; none of the refused ones reached the transport.
    EXPECT_EQ(t.sent.size(), 3u);

    t.accept = false;  // a transport that fails: the number stays used
    // Unlike a refusal for size, this failure comes after the number was taken, so 0 is returned
    // but the counter moves from 3 to 4.
    EXPECT_EQ(r.requestGetValue(1), 0);
    EXPECT_EQ(r.sequence(), 4);
}

TEST(DevComRecords, RecordAndNodeSurviveTheWire) {
    uint8_t wire[12];
    // Writes twelve bytes: type, next and the ten data bytes in their wire order. Reading them
    // back must undo the regrouping exactly.
    putRecord(wire, testRecord());
    EXPECT_EQ(Bytes(wire, wire + 12), RECORD_WIRE);
    EXPECT_EQ(getRecord(wire), testRecord());
}

// Replies and requests as seen by an endpoint, one line per call.
struct Recorder : IListener, IRequestHandler {
    std::vector<std::string> log;
    // Makes each request handler return false, which tells the endpoint that the request was not
    // served. The call is logged all the same.
    bool refuse = false;
    // A copy of the last payload of variable length, so that a test can compare it after decoding
    // has returned. The log line holds only its length.
    Bytes lastBytes;
    pipe_t lastRecord{};
    ParamMapping lastNode;

    void add(std::string s) { log.push_back(std::move(s)); }
    // Taking 64 bits lets one helper print every field width, from single bytes to the tuning
    // values, as a decimal number.
    static std::string n(uint64_t v) { return std::to_string(v); }

    // Reply lines are in lower case and request lines in upper case, so the log shows by which
    // interface a call came in.
    void onError(uint8_t s, uint8_t c) override { add("error " + n(s) + " " + n(c)); }
    void onAck(uint8_t s) override { add("ack " + n(s)); }
    void onValue(uint8_t s, uint16_t id, uint32_t v) override { add("value " + n(s) + " " + n(id) + " " + n(v)); }
    void onPipe(uint8_t s, uint8_t i, const pipe_t& r) override {
        lastRecord = r;
        add("pipe " + n(s) + " " + n(i));
    }
    void onChainHead(uint8_t s, uint8_t c, uint8_t f) override { add("head " + n(s) + " " + n(c) + " " + n(f)); }
    void onString(uint8_t s, uint16_t id, const uint8_t* b, uint8_t len) override {
        lastBytes.assign(b, b + len);
        add("string " + n(s) + " " + n(id) + " " + n(len));
    }
    void onLongRead(uint8_t s, uint16_t id, uint16_t o, const uint8_t* b, uint8_t len) override {
        lastBytes.assign(b, b + len);
        add("long " + n(s) + " " + n(id) + " " + n(o) + " " + n(len));
    }
    void onMappingHead(uint8_t s, uint8_t b, uint16_t f) override { add("mhead " + n(s) + " " + n(b) + " " + n(f)); }
    void onMappingNode(uint8_t s, uint16_t i, const ParamMapping& m) override {
        lastNode = m;
        add("node " + n(s) + " " + n(i));
    }
    void onTuning(uint8_t s, uint8_t a, uint8_t b, uint64_t v0, uint64_t v1) override {
        add("tuning " + n(s) + " " + n(a) + " " + n(b) + " " + n(v0) + " " + n(v1));
    }

    // The common end of the request handlers. They leave the responder argument unused and send no
    // reply, so whatever a test finds on the transport was sent by the endpoint itself.
    bool req(std::string s) {
        add(std::move(s));
        return !refuse;
    }
    bool onGetValueArg(IResponder&, uint16_t id, uint32_t a) override { return req("GETARG " + n(id) + " " + n(a)); }
    bool onGetValue(IResponder&, uint16_t id) override { return req("GET " + n(id)); }
    bool onSetValue(IResponder&, uint16_t id, uint32_t v) override { return req("SET " + n(id) + " " + n(v)); }
    bool onGetPipe(IResponder&, uint8_t i) override { return req("GETPIPE " + n(i)); }
    bool onSetPipe(IResponder&, uint8_t i, const pipe_t& r) override {
        lastRecord = r;
        return req("SETPIPE " + n(i));
    }
    bool onSetPipeParam(IResponder&, uint8_t i, uint8_t p, uint32_t v) override {
        return req("PARAM " + n(i) + " " + n(p) + " " + n(v));
    }
    bool onGetChainHead(IResponder&, uint8_t c) override { return req("GETHEAD " + n(c)); }
    bool onSetChainHead(IResponder&, uint8_t c, uint8_t f) override { return req("SETHEAD " + n(c) + " " + n(f)); }
    bool onSetPipeOrder(IResponder&, uint8_t p, uint8_t o) override { return req("ORDER " + n(p) + " " + n(o)); }
    bool onGetMappingHead(IResponder&, uint8_t b) override { return req("GETMHEAD " + n(b)); }
    bool onSetMappingHead(IResponder&, uint8_t b, uint16_t f) override { return req("SETMHEAD " + n(b) + " " + n(f)); }
    bool onGetMappingNode(IResponder&, uint16_t i) override { return req("GETNODE " + n(i)); }
    bool onSetMappingNode(IResponder&, uint16_t i, const ParamMapping& m) override {
        lastNode = m;
        return req("SETNODE " + n(i));
    }
    bool onResetTable(IResponder&, uint8_t s) override { return req("RESET " + n(s)); }
    bool onGetString(IResponder&, uint16_t id) override { return req("GETSTR " + n(id)); }
    bool onSetString(IResponder&, uint16_t id, const uint8_t* b, uint8_t len) override {
        lastBytes.assign(b, b + len);
        return req("SETSTR " + n(id) + " " + n(len));
    }
    bool onWriteBulk(IResponder&, uint16_t id, const uint8_t* b, uint16_t len) override {
        lastBytes.assign(b, b + len);
        return req("BULK " + n(id) + " " + n(len));
    }
    bool onReadLong(IResponder&, uint16_t id, uint16_t o) override { return req("READLONG " + n(id) + " " + n(o)); }
    bool onWriteLong(IResponder&, uint16_t id, uint16_t o, const uint8_t* b, uint8_t len) override {
        lastBytes.assign(b, b + len);
        return req("WRITELONG " + n(id) + " " + n(o) + " " + n(len));
    }
    bool onRunAction(IResponder&, uint16_t a, uint32_t v) override { return req("ACTION " + n(a) + " " + n(v)); }
    bool onEraseFirmware(IResponder&) override { return req("ERASE"); }
    bool onFlashBegin(IResponder&, uint32_t v) override { return req("FBEGIN " + n(v)); }
    bool onFlashConfirm(IResponder&, uint16_t v) override { return req("FCONFIRM " + n(v)); }
    bool onFlashEnd(IResponder&, uint16_t v) override { return req("FEND " + n(v)); }
    bool onReboot(IResponder&, uint8_t m) override { return req("REBOOT " + n(m)); }
    bool onSetTuning(IResponder&, uint8_t s, uint64_t a, uint64_t b) override {
        return req("SETTUNING " + n(s) + " " + n(a) + " " + n(b));
    }
    bool onGetTuning(IResponder&, uint8_t a, uint8_t b) override { return req("GETTUNING " + n(a) + " " + n(b)); }
};

// An editor-side endpoint whose counter stands at `counter`: a ping answered
// with the peer's counter aligned it. ask() sends a request, whose reply is
// then awaited.
struct Editor {
    CaptureTransport t;
    Recorder rec;
    Responder r;
    // With the default 0x0F the next request is numbered 0x10, the number written into the reply
    // tables below.
    explicit Editor(uint8_t counter = 0x0F) {
        r.setTransport(&t);
        r.setListener(&rec);
        // The ping is sent while this list is being built, and its returned number goes straight
        // into the reply, since the endpoint takes only a reply to a ping it awaits. The third
        // byte is the peer's counter, which the endpoint adopts.
        const Bytes ping = {0x81, r.requestPing(), counter};
        r.decode(ping.data(), ping.size());
        // Drops the ping, so that tests see only what comes after the set-up.
        t.sent.clear();
    }
    // The request itself is cleared from the transport too: what is found there later was caused
    // by decoding. Without a request asked first, a reply would not be awaited and would be
    // skipped.
    uint8_t ask(const std::function<uint8_t(Responder&)>& request) {
        const uint8_t seq = request(r);
        t.sent.clear();
        return seq;
    }
    // Gives the number of the accepted message, or 0 if it was refused or skipped.
    uint8_t decode(const Bytes& m) { return r.decode(m.data(), m.size()); }
};

TEST(DevComDecoder, HandsEveryReplyToTheListener) {
    // 5 + 123 bytes make 128, the longest message the decoder takes here. That is more than the
    // 108 bytes at which the encoders stop for text.
    Bytes longReply = {0x8B, 0x10, 0x00, 0x09, 123};
    longReply.resize(5 + 123, 0x61);
    using Ask = std::function<uint8_t(Responder&)>;
    const Ask setValue = [](Responder& r) { return r.requestSetValue(1, 2); };
    const Ask getValue = [](Responder& r) { return r.requestGetValue(0x2D); };
    // Asks for id 2 while some rows answer with id 9 or 33 and are still accepted: a reply is
    // matched by its kind and number, not by the id in it.
    const Ask getString = [](Responder& r) { return r.requestGetString(2); };
    struct Case {
        const char* what;
        Ask ask;
        Bytes message;
        std::string call;
    };
    // The log lines are decimal: number 0x10 shows as 16, the mapping head 02 03 as 515, and the
    // second tuning value, 0x80 followed by seven zero bytes, as 9223372036854775808, which proves
    // that the top bit survives. The last row shows that a value request with an argument is
    // answered by the plain value reply, 0x83.
    const Case cases[] = {
        {"ack", setValue, {0x82, 0x10}, "ack 16"},
        {"value", getValue, {0x83, 0x10, 0x00, 0x2D, 0x00, 0x00, 0x00, 0x05}, "value 16 45 5"},
        {"pipe", [](Responder& r) { return r.requestGetPipe(9); }, cat({{0x85, 0x10, 0x09}, RECORD_WIRE}), "pipe 16 9"},
        {"chain head",
         [](Responder& r) { return r.requestGetChainHead(16); },
         {0x87, 0x10, 0x10, 0x2A},
         "head 16 16 42"},
        {"string", getString, {0x8B, 0x10, 0x00, 0x02, 0x02, 0x56, 0x4C}, "string 16 2 2"},
        {"string of 123", getString, longReply, "string 16 9 123"},
        {"empty string", getString, {0x8B, 0x10, 0x00, 0x21, 0x00}, "string 16 33 0"},
        {"long read",
         [](Responder& r) { return r.requestReadLong(0x35, 0x11); },
         {0x9A, 0x10, 0x00, 0x35, 0x00, 0x11, 0x02, 0x49, 0x6E},
         "long 16 53 17 2"},
        {"mapping head",
         [](Responder& r) { return r.requestGetMappingHead(5); },
         {0x95, 0x10, 0x05, 0x02, 0x03},
         "mhead 16 5 515"},
        {"mapping node", [](Responder& r) { return r.requestGetMappingNode(0x10); },
         cat({{0x93, 0x10, 0x00, 0x10}, NODE_WIRE}), "node 16 16"},
        {"tuning",
         [](Responder& r) { return r.requestGetTuning(1, 2); },
         {0x99, 0x10, 1, 2, 0, 0, 0, 0, 0, 0, 0, 7, 0x80, 0, 0, 0, 0, 0, 0, 0},
         "tuning 16 1 2 7 9223372036854775808"},
        {"get-value-with-argument answer",
         [](Responder& r) { return r.requestGetValueArg(0x2B, 7); },
         {0x83, 0x10, 0x00, 0x2B, 0x00, 0x00, 0x01, 0x00},
         "value 16 43 256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e;
        ASSERT_EQ(e.ask(c.ask), 0x10);
        EXPECT_EQ(e.decode(c.message), 0x10);
        ASSERT_EQ(e.rec.log.size(), 1u);
        EXPECT_EQ(e.rec.log[0], c.call);
        // An accepted reply marks the two counters as agreeing.
        EXPECT_EQ(e.r.synced(), 1);
        EXPECT_TRUE(e.t.sent.empty());
        // The name is turned into a std::string because == on two character pointers would compare
        // addresses, not text.
        if (std::string(c.what) == "pipe") {
            EXPECT_EQ(e.rec.lastRecord, testRecord());
        }
        if (std::string(c.what) == "mapping node") {
            EXPECT_EQ(e.rec.lastNode.value64(), 0x0877665584332211u);
            // Bit 31 comes from 0x84, byte 3 of the node. It has to stay in the low word when the
            // 64-bit value is split.
            EXPECT_EQ(e.rec.lastNode.word0() & 0x80000000u, 0x80000000u);
        }
        if (std::string(c.what) == "long read") {
            EXPECT_EQ(e.rec.lastBytes, (Bytes{0x49, 0x6E}));
        }
    }
}

TEST(DevComDecoder, RefusesMalformedReplies) {
    Bytes tooLong = {0x8B, 0x10, 0x00, 0x09, 124};  // 129 bytes: over the message limit
    tooLong.resize(5 + 124, 0x61);
    // The head of a long read has 7 bytes, so 122 more make 129, again one over the limit. The
    // count byte agrees with the data, so the length is what is wrong.
    Bytes longReadTooLong = {0x9A, 0x10, 0x00, 0x01, 0x00, 0x00, 122};
    longReadTooLong.resize(7 + 122, 0x61);
    // Each with the request it would answer awaited, so that only its form refuses it.
    using Ask = std::function<uint8_t(Responder&)>;
    const Ask getValue = [](Responder& r) { return r.requestGetValue(1); };
    const Ask setValue = [](Responder& r) { return r.requestSetValue(1, 2); };
    const Ask getString = [](Responder& r) { return r.requestGetString(2); };
    const Ask readLong = [](Responder& r) { return r.requestReadLong(1, 0); };
    struct Case {
        const char* what;
        Ask ask;
        Bytes message;
    };
    // Apart from the first two rows, the number is the expected one: 0x10 for a reply, 0x11 for
    // the row sent as a request. Texts fail in either direction, by a count that promises more
    // than follows or by no count. 0x9D is refused although such a request is awaited, because its
    // answer has to come as 0x83; the last row is well formed but answers a chain head where a
    // value was asked for.
    const Case cases[] = {
        {"one byte", getValue, {0x83}},
        {"sequence 0", getValue, {0x83, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05}},
        {"value too short", getValue, {0x83, 0x10, 0x00, 0x01, 0x00, 0x00, 0x05}},
        {"value too long", getValue, {0x83, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00}},
        {"ack with a byte", setValue, {0x82, 0x10, 0x00}},
        {"pipe short", [](Responder& r) { return r.requestGetPipe(9); }, {0x85, 0x10, 0x09, 0x05}},
        {"string count past the end", getString, {0x8B, 0x10, 0x00, 0x02, 0x05, 0x41}},
        {"string without count", getString, {0x8B, 0x10, 0x00, 0x02}},
        {"string over 128", getString, tooLong},
        {"long read over 128", readLong, longReadTooLong},
        {"long read count past the end", readLong, {0x9A, 0x10, 0x00, 0x01, 0x00, 0x00, 0x03, 0x41}},
        {"node short", [](Responder& r) { return r.requestGetMappingNode(0x10); }, {0x93, 0x10, 0x00, 0x10, 0x01}},
        {"tuning short", [](Responder& r) { return r.requestGetTuning(1, 2); }, {0x99, 0x10, 1, 2}},
        {"ack sent as a request", setValue, {0x02, 0x11}},
        {"get-value-with-argument as a reply",
         [](Responder& r) { return r.requestGetValueArg(0x2B, 1); },
         {0x9D, 0x10, 0x00, 0x2B, 0x00, 0x00, 0x00, 0x01}},
        {"a reply of another kind", getValue, {0x87, 0x10, 0x10, 0x2A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e;
        ASSERT_EQ(e.ask(c.ask), 0x10);
        EXPECT_EQ(e.decode(c.message), 0);
        EXPECT_TRUE(e.rec.log.empty());
        // A refused message does not use up the wait, so the right reply can still arrive
        // afterwards.
        EXPECT_EQ(e.r.awaited(), 0x10) << "still awaited";
    }
}

TEST(DevComDecoder, PingReplyRealignsTheCounter) {
    CaptureTransport t;
    Responder r;
    r.setTransport(&t);
    EXPECT_EQ(r.requestPing(), 1);
    // The reply must have exactly three bytes: here the counter is missing, and the longer one has
    // a byte too many. Neither ends the wait for the ping.
    const Bytes shortPing = {0x81, 0x01};
    EXPECT_EQ(r.decode(shortPing.data(), shortPing.size()), 0);
    const Bytes longPing = {0x81, 0x01, 0x40, 0x00};
    EXPECT_EQ(r.decode(longPing.data(), longPing.size()), 0);
    const Bytes reply = {0x81, 0x01, 0x40};
    EXPECT_EQ(r.decode(reply.data(), reply.size()), 1);
    EXPECT_EQ(r.synced(), 1);
    // The counter was set to the 0x40 in the reply, so the next request takes the number after it.
    EXPECT_EQ(r.requestGetValue(3), 0x41);
    // Another copy of it, read later, is late: the counter stays.
    EXPECT_EQ(r.decode(reply.data(), reply.size()), 0);
    // Had the late copy been taken, the counter would have gone back to 0x40 and this request
    // would be 0x41 a second time.
    EXPECT_EQ(r.requestGetValue(3), 0x42);
}

TEST(DevComDecoder, AStaleReplyIsSkippedWithoutAWord) {
    // Stands one below 0x20, so the reply numbered 0x1F looks like one to the request before.
    Editor e(0x1F);
    ASSERT_EQ(e.ask([](Responder& r) { return r.requestGetValue(1); }), 0x20);
    EXPECT_EQ(e.decode({0x83, 0x1F, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05}), 0);
    // No error goes back for a late reply, and the check two lines on shows that it does not move
    // the counter either.
    EXPECT_TRUE(e.t.sent.empty());
    EXPECT_TRUE(e.rec.log.empty());
    EXPECT_EQ(e.r.sequence(), 0x20);
    // The right reply still goes through, once: a second copy is late too.
    EXPECT_EQ(e.decode({0x83, 0x20, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05}), 0x20);
    EXPECT_EQ(e.r.synced(), 1);
    // The first copy ended the wait, so this one counts as late, though it is the same byte for
    // byte.
    EXPECT_EQ(e.decode({0x83, 0x20, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05}), 0);
    EXPECT_EQ(e.rec.log, (std::vector<std::string>{"value 32 1 5"}));
}

TEST(DevComDecoder, AnErrorReplyCountsOnlyForTheAwaitedRequest) {
    Editor e(0x20);
    ASSERT_EQ(e.ask([](Responder& r) { return r.requestGetString(9); }), 0x21);
    EXPECT_EQ(e.decode({0x80, 0x07, 0x0B, 0x00}), 0);  // another request's
    EXPECT_EQ(e.decode({0x80, 0x21}), 0);              // too short
    EXPECT_EQ(e.decode({0x80, 0x21, 0x05}), 0);        // three bytes are enough
    EXPECT_EQ(e.decode({0x80, 0x21, 0x06, 0x00}), 0);  // answered already
    // One line from four messages: 33 is the awaited 0x21, and 5 is the code of the three-byte
    // message, the first that fitted.
    EXPECT_EQ(e.rec.log, (std::vector<std::string>{"error 33 5"}));
    // An error answers the request but marks the counters as no longer agreeing, where another
    // reply sets this to 1.
    EXPECT_EQ(e.r.synced(), 0);
    EXPECT_TRUE(e.t.sent.empty());
    // Error replies do not move the counter, neither the accepted one nor the others.
    EXPECT_EQ(e.r.sequence(), 0x21);
}

TEST(DevComDecoder, EditorWithoutHandlerServesNoRequest) {
    Editor e(0x20);
    EXPECT_EQ(e.decode({0x01, 0x05}), 0);  // ping request
    // Numbered 0x21, the next in line after 0x20, so the sequence rule is met and the missing
    // handler alone makes the result 0.
    EXPECT_EQ(e.decode({0x03, 0x21, 0x00, 0x01}), 0);
    EXPECT_TRUE(e.t.sent.empty());
    EXPECT_EQ(e.r.sequence(), 0x21);  // a request still advances the shared counter
}

TEST(DevComDecoder, UnknownCommandsPassTheSequenceRuleOnly) {
    Editor e(0x20);
    ASSERT_EQ(e.ask([](Responder& r) { return r.requestGetValue(1); }), 0x21);
    EXPECT_EQ(e.decode({0xBF, 0x21, 0x01}), 0) << "a reply of no known command answers nothing";
    // The request's number 0x22 follows the 0x21 used above. It is accepted by number alone;
    // nothing reaches the listener and nothing is sent.
    EXPECT_EQ(e.decode({0x3F, 0x22, 0x01}), 0x22) << "a request of one passes the sequence rule";
    EXPECT_TRUE(e.rec.log.empty());
    EXPECT_TRUE(e.t.sent.empty());
}

// The serving side: the device's endpoint with a handler.
struct Device {
    CaptureTransport t;
    Recorder rec;
    Responder r;
    // No ping is needed to align it: the counter starts at 0, so the first request a test feeds in
    // must be numbered 1.
    Device() {
        r.setTransport(&t);
        // Only a handler is set and no listener, the reverse of the Editor.
        r.setRequestHandler(&rec);
    }
    uint8_t decode(const Bytes& m) { return r.decode(m.data(), m.size()); }
};

TEST(DevComDecoder, HandsEveryRequestToTheHandler) {
    // The two length bytes 01 00 say 256. With its 6-byte head the message has 262 bytes, so bulk
    // writes are exempt from the 128-byte limit that text replies have.
    Bytes bulk = {0x1C, 0x01, 0x00, 0x11, 0x01, 0x00};
    bulk.resize(6 + 256, 0x5A);
    struct Case {
        Bytes message;
        std::string call;
    };
    // The messages mirror those of the encoder table, now read by the other end. The log gives
    // decimal values: 0x1234 becomes 4660 and 0xDEADBEEF becomes 3735928559.
    const Case cases[] = {
        {{0x1D, 0x01, 0x00, 0x2B, 0x00, 0x00, 0x00, 0x05}, "GETARG 43 5"},
        {{0x03, 0x01, 0x12, 0x34}, "GET 4660"},
        {{0x04, 0x01, 0x00, 0x22, 0xDE, 0xAD, 0xBE, 0xEF}, "SET 34 3735928559"},
        {{0x05, 0x01, 0x07}, "GETPIPE 7"},
        {cat({{0x06, 0x01, 0x09}, RECORD_WIRE}), "SETPIPE 9"},
        {{0x17, 0x01, 0x0C, 0x03, 0x01, 0x02, 0x03, 0x04}, "PARAM 12 3 16909060"},
        {{0x07, 0x01, 0x10}, "GETHEAD 16"},
        {{0x08, 0x01, 0x03, 0x2A}, "SETHEAD 3 42"},
        {{0x09, 0x01, 0x05, 0x02}, "ORDER 5 2"},
        {{0x15, 0x01, 0x7F}, "GETMHEAD 127"},
        {{0x16, 0x01, 0x04, 0x01, 0x02}, "SETMHEAD 4 258"},
        {{0x13, 0x01, 0x01, 0x23}, "GETNODE 291"},
        {cat({{0x14, 0x01, 0x01, 0xFF}, NODE_WIRE}), "SETNODE 511"},
        {{0x0A, 0x01, 0x01}, "RESET 1"},
        {{0x0B, 0x01, 0x00, 0x33}, "GETSTR 51"},
        {{0x0C, 0x01, 0x00, 0x19, 0x02, 0x41, 0x42}, "SETSTR 25 2"},
        {bulk, "BULK 17 256"},
        {{0x1A, 0x01, 0x00, 0x34, 0x00, 0x10}, "READLONG 52 16"},
        {{0x1B, 0x01, 0x00, 0x38, 0x00, 0x40, 0x03, 0x78, 0x79, 0x7A}, "WRITELONG 56 64 3"},
        {{0x0D, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03}, "ACTION 1 3"},
        {{0x0F, 0x01}, "ERASE"},
        {{0x0E, 0x01, 0x00, 0x01, 0x23, 0x45}, "FBEGIN 74565"},
        {{0x10, 0x01, 0x01, 0x02}, "FCONFIRM 258"},
        {{0x11, 0x01, 0x02, 0x00}, "FEND 512"},
        {{0x12, 0x01, 0x01}, "REBOOT 1"},
        {{0x18, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2}, "SETTUNING 2 1 2"},
        {{0x19, 0x01, 0x01, 0x02}, "GETTUNING 1 2"},
        {{0x84, 0x01, 0x00, 0x22, 0x00, 0x00, 0x00, 0x01}, "SET 34 1"},  // bit 7 ignored: no typed reply
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // A new device per row, so number 1 is the expected one each time.
        Device d;
        EXPECT_EQ(d.decode(c.message), 1);
        ASSERT_EQ(d.rec.log.size(), 1u);
        EXPECT_EQ(d.rec.log[0], c.call);
        // Remembered from the request, so that whatever reply the handler sends carries the number
        // the other end awaits.
        EXPECT_EQ(d.r.replySeq(), 1);
        EXPECT_TRUE(d.t.sent.empty());  // the handler answers, the endpoint adds nothing
        if (c.call == "SETPIPE 9") {
            EXPECT_EQ(d.rec.lastRecord, testRecord());
        }
        if (c.call == "SETNODE 511") {
            EXPECT_EQ(d.rec.lastNode.value64(), 0x0877665584332211u);
        }
        if (c.call == "BULK 17 256") {
            EXPECT_EQ(d.rec.lastBytes, Bytes(256, 0x5A));
        }
    }
}

TEST(DevComDecoder, RefusedRequestGetsItsCommandAsErrorCode) {
    Device d;
    d.rec.refuse = true;
    // The number is returned although the handler refuses: the message itself was valid and in
    // step, and the refusal travels back as an error reply.
    EXPECT_EQ(d.decode({0x0B, 0x01, 0x00, 0x33}), 1);
    ASSERT_EQ(d.t.sent.size(), 1u);
    // The error repeats the request's number 1 and gives 0x0B, the command refused, as its code.
    EXPECT_EQ(d.t.sent[0], (Bytes{0x80, 0x01, 0x0B, 0x00}));
}

TEST(DevComDecoder, DeviceAnswersPingWithItsCounterAndChecksRequests) {
    Device d;
    EXPECT_EQ(d.decode({0x03, 0x01, 0x00, 0x01}), 1);
    // Two requests in step bring the device's counter to 2, the value the ping must report.
    EXPECT_EQ(d.decode({0x03, 0x02, 0x00, 0x01}), 2);
    d.t.sent.clear();
    // A ping leaves the counter and answers with it.
    EXPECT_EQ(d.decode({0x01, 0x77}), 0x77);
    ASSERT_EQ(d.t.sent.size(), 1u);
    // The ping's own number 0x77 is returned untested in the second byte; the third is the
    // counter, to which the other end can set its own.
    EXPECT_EQ(d.t.sent[0], (Bytes{0x81, 0x77, 0x02}));
    // A request out of step: error 1 carrying the number the device expected.
    EXPECT_EQ(d.decode({0x03, 0x09, 0x00, 0x01}), 0);
    ASSERT_EQ(d.t.sent.size(), 2u);
    // 3 is the number after the counter's 2, not the 0x09 that was received.
    EXPECT_EQ(d.t.sent[1], (Bytes{0x80, 0x03, 0x01, 0x00}));
    EXPECT_EQ(d.r.synced(), 0);
    // Still the two requests from the start: neither the ping nor the request out of step reaches
    // the handler.
    EXPECT_EQ(d.rec.log.size(), 2u);
    EXPECT_EQ(d.decode({0x01, 0x05, 0x00}), 0);  // ping request of 3 bytes
}

TEST(DevComDecoder, RefusesRequestsOfTheWrongLength) {
    // Each message has the expected number 1, so its form alone refuses it. The rows cover fixed
    // sizes that are one byte short or long, records cut off, and counts that are missing or
    // promise more data than follows, such as a text of 3 with two bytes.
    const Bytes cases[] = {
        {0x03, 0x01, 0x00},
        {0x03, 0x01, 0x00, 0x01, 0x00},
        {0x04, 0x01, 0x00, 0x22, 0x00},
        {0x06, 0x01, 0x09, 0x05},
        {0x0C, 0x01, 0x00, 0x19},
        {0x0C, 0x01, 0x00, 0x19, 0x03, 0x41, 0x42},
        {0x1B, 0x01, 0x00, 0x38, 0x00, 0x40},
        {0x1B, 0x01, 0x00, 0x38, 0x00, 0x40, 0x02, 0x78},
        {0x1C, 0x01, 0x00, 0x11, 0x00},
        {0x1C, 0x01, 0x00, 0x11, 0x00, 0x03, 0xAA, 0xBB},
        {0x0F, 0x01, 0x00},
        {0x18, 0x01, 0x02, 0x00},
        {0x00, 0x01, 0x05, 0x00},  // an error sent as a request
    };
    for (const auto& m : cases) {
        Device d;
        EXPECT_EQ(d.decode(m), 0) << int(m[0]);
        EXPECT_TRUE(d.rec.log.empty());
        // A malformed request gets no answer at all, unlike one that is out of step or refused by
        // the handler.
        EXPECT_TRUE(d.t.sent.empty());
    }
}

TEST(DevComDecoder, EndpointsTalkToEachOther) {
    // Editor and device endpoints wired back to back: a request, its reply,
    // and the counters agree across the 255 wrap.
    struct Loop : ITransport {
        // Set after both endpoints exist, because each transport needs the endpoint at the far
        // side.
        Responder* peer = nullptr;
        // The comma drops what the peer's decode returns and reports the sending as successful.
        // Everything happens inside the call: the device decodes, its handler replies, and the
        // editor decodes that reply before its own send() has returned. An endpoint must therefore
        // count a request as awaited before it hands over the bytes.
        bool send(const uint8_t* b, uint8_t n) override { return peer->decode(b, n), true; }
        bool sendLong(const uint8_t* b, uint16_t n) override { return peer->decode(b, n), true; }
    };
    struct ValueDevice : IRequestHandler {
        bool onGetValue(IResponder& r, uint16_t id) override {
            // Answering from within the handler is enough, as the endpoint already holds the
            // request's number for the reply.
            r.sendValue(id, 1000u + id);
            return true;
        }
    } handler;
    Recorder rec;
    Responder editor, device;
    Loop toDevice, toEditor;
    toDevice.peer = &device;
    toEditor.peer = &editor;
    editor.setTransport(&toDevice);
    editor.setListener(&rec);
    device.setTransport(&toEditor);
    device.setRequestHandler(&handler);
    // 300 rounds pass the wrap once: round 254 uses number 255, round 255 uses 1, and the last one
    // uses 45.
    for (int i = 0; i < 300; ++i) {
        uint8_t seq = editor.requestGetValue(uint16_t(i));
        ASSERT_NE(seq, 0);
        // The reply is already in the log when the request function returns, so no waiting is
        // needed.
        ASSERT_EQ(rec.log.back(),
                  "value " + std::to_string(seq) + " " + std::to_string(i) + " " + std::to_string(1000 + i));
    }
    // Each side counts for itself, the editor when sending and the device when receiving, so both
    // standing at 45 shows that they wrap alike.
    EXPECT_EQ(editor.sequence(), device.sequence());
}

}  // namespace
