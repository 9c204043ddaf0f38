#pragma once
// Waiting for the reply to one request. A reply counts only when it is of the
// kind the request is answered with and carries the request's sequence number:
// a ping reply, a stale reply that happens to carry the current number, or a
// message of an unknown command ends no wait.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "device/DevCom.h"
#include "device/DeviceClock.h"
#include "device/ReplyCapture.h"
#include "device/Transports.h"

// Whether a received message is a reply of command byte `reply` carrying seq.
bool isReplyTo(const uint8_t* message, size_t length, uint8_t seq, uint8_t reply);
// A reply to seq when the request's kind is not known: any typed reply or
// acknowledgement, never an error, a ping reply or an unknown command.
bool isAnyReplyTo(const uint8_t* message, size_t length, uint8_t seq);

// A ReplyCapture that is the endpoint's listener for its lifetime.
class HCListener : public ReplyCapture {
public:
    explicit HCListener(DevCom::Responder& endpoint);
    ~HCListener() override;
    HCListener(const HCListener&) = delete;
    HCListener& operator=(const HCListener&) = delete;

private:
    DevCom::Responder& endpoint_;
};

// The one reply wait. Reads the source, decoding every frame, until the reply
// of kind `reply` (0: any reply) to seq arrives (true), `rejected` answers true
// after a frame, or timeoutMs pass with nothing more to read (up to
// FRAMES_PAST_TIMEOUT frames received by then are still read); seq 0 fails at
// once. Between polls it runs betweenPolls when given (event processing), and
// when a poll found nothing it idles the clock on the source's port: the
// steady clock sleeps there for the time left, in slices of EVENT_SLICE_MS
// while events are processed.
bool waitForFrameReply(IFrameSource& source, DevCom::Responder& endpoint, uint8_t seq, int timeoutMs, uint8_t reply,
                       DeviceClock& clock = DeviceClock::steady(), const std::function<bool()>& rejected = {},
                       const std::function<void()>& betweenPolls = {});

// One CMD_GET_VALUE with a 500 ms wait; the reply's id is not compared.
bool readValueOnce(uint16_t id, PortReader& reader, DevCom::Responder& endpoint, uint32_t* out,
                   DeviceClock& clock = DeviceClock::steady());

constexpr int DISCOVERY_TIMEOUT_MS = 500;
// Frames a wait still reads once its time is up, so that a late answer ahead
// of the awaited one does not hide it; bounded against a peer that never stops.
constexpr int FRAMES_PAST_TIMEOUT = 64;
// How long the answer to a ping sent after a resync may take: the 1024-byte
// burst goes ahead of it, 89 ms on a 115200-baud line.
constexpr int PING_AFTER_RESYNC_MS = 150;
// The longest sleep of a wait that processes events between its polls.
constexpr int EVENT_SLICE_MS = 10;
