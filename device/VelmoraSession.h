#pragma once
// Synchronous requests to one device outside the synchroniser (the firmware
// flasher's bootloader steps): its own endpoint, transport and reader, and a
// 500 ms wait per request.

#include <cstdint>
#include <memory>
#include <vector>

#include "device/CommAPI.h"
#include "device/DevCom.h"
#include "device/DeviceClock.h"
#include "device/ReplyCapture.h"
#include "device/Transports.h"

class VelmoraSession {
public:
    explicit VelmoraSession(DeviceClock* clock = nullptr);
    // As open(); isOpen tells the outcome.
    VelmoraSession(ICommAPI* inApi, uint32_t inPort, ICommAPI* outApi, uint32_t outPort, DeviceClock* clock = nullptr);
    ~VelmoraSession();
    VelmoraSession(const VelmoraSession&) = delete;
    VelmoraSession& operator=(const VelmoraSession&) = delete;

    // Opens both ports (the input first; it is closed again when the output
    // fails), pings and returns whether the ping was answered.
    bool open(ICommAPI* inApi, uint32_t inPort, ICommAPI* outApi, uint32_t outPort);
    void close();
    bool isOpen() const { return open_; }

    bool getValue(uint16_t id, uint32_t* out);
    bool getString(uint16_t id, std::vector<uint8_t>* out);
    bool setValue(uint16_t id, uint32_t value);
    bool setString(uint16_t id, const uint8_t* bytes, uint8_t n);
    bool writeBulk(uint16_t id, const uint8_t* bytes, uint16_t n);
    // A device that reboots may answer with an error; any answer counts.
    bool reboot(uint8_t mode);

    using ErrorReply = ReplyCapture::Error;
    ErrorReply lastError() const { return replies_.error; }
    DevCom::Responder& endpoint() { return endpoint_; }

private:
    // Waits for the reply to seq; an error reply for it ends the wait (false),
    // unless it counts as the answer.
    bool await(uint8_t seq, uint8_t command, bool errorAnswers = false);

    DeviceClock& clock_;
    DevCom::Responder endpoint_;
    std::unique_ptr<OutTransport> transport_;
    std::unique_ptr<PortReader> reader_;
    PortRef in_, out_;
    bool open_ = false;
    ReplyCapture replies_;
};
