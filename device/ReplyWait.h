#pragma once
// Waiting for the reply to one request. A reply counts only when it is of the
// kind the request is answered with and carries the request's sequence number:
// a ping reply, a stale reply that happens to carry the current number, or a
// message of an unknown command ends no wait.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "device/DevCom.h"
#include "device/DeviceClock.h"
#include "device/Transports.h"

// Whether a received message is a reply of command byte `reply` carrying seq.
bool isReplyTo(const uint8_t* message, size_t length, uint8_t seq, uint8_t reply);

// Keeps the last reply of each kind the discovery and session requests read.
// Installs itself as the endpoint's listener for its lifetime.
class HCListener : public DevCom::IListener {
public:
    explicit HCListener(DevCom::Responder& endpoint);
    ~HCListener() override;
    HCListener(const HCListener&) = delete;
    HCListener& operator=(const HCListener&) = delete;

    void onValue(uint8_t seq, uint16_t id, uint32_t value) override;
    void onPipe(uint8_t seq, uint8_t index, const engine::pipe_t& record) override;
    void onChainHead(uint8_t seq, uint8_t chain, uint8_t first) override;
    void onString(uint8_t seq, uint16_t id, const uint8_t* bytes, uint8_t n) override;
    void onMappingHead(uint8_t seq, uint8_t bucket, uint16_t first) override;
    void onMappingNode(uint8_t seq, uint16_t index, const engine::ParamMapping& node) override;

    uint16_t valueId = 0;
    uint32_t value = 0;
    uint8_t pipeIndex = 0;
    engine::pipe_t pipe{};
    uint8_t chain = 0;
    uint8_t chainFirst = 0;
    uint16_t stringId = 0;
    std::vector<uint8_t> string;
    uint8_t mappingBucket = 0;
    uint16_t mappingFirst = 0;
    uint16_t mappingIndex = 0;
    engine::ParamMapping mappingNode;

private:
    DevCom::Responder& endpoint_;
};

// Polls the reader, decoding every frame, until the reply of kind `reply` to
// seq arrives (true), `rejected` answers true after a frame, or timeoutMs pass.
// seq 0 fails at once. No sleeping and no event processing between polls.
bool waitForFrameReply(PortReader& reader, DevCom::Responder& endpoint, uint8_t seq, int timeoutMs, uint8_t reply,
                       DeviceClock& clock = DeviceClock::steady(), const std::function<bool()>& rejected = {});

// One CMD_GET_VALUE with a 500 ms wait; the reply's id is not compared.
bool readValueOnce(uint16_t id, PortReader& reader, DevCom::Responder& endpoint, uint32_t* out,
                   DeviceClock& clock = DeviceClock::steady());

constexpr int DISCOVERY_TIMEOUT_MS = 500;
