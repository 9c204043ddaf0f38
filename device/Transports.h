#pragma once
// What carries DevCom messages over ports of an ICommAPI: a frame reader, the
// one-port transport discovery probes with, and the synchroniser's transport
// with its separate read and write ports. Both transports remember the command
// and sequence number of the last message they sent, so that a wait can tell
// the reply to that request from any other.

#include <cstddef>
#include <cstdint>

#include "device/CommAPI.h"
#include "device/DevCom.h"

// Where a reply wait reads frames from, and the port it sleeps on.
class IFrameSource {
public:
    // One frame's payload length; 0 when none is complete, on errors and without a port.
    virtual int read(uint8_t* buffer, size_t capacity) = 0;
    virtual PortRef readPort() const = 0;

protected:
    ~IFrameSource() = default;
};

class PortReader final : public IFrameSource {
public:
    PortReader() = default;
    PortReader(ICommAPI* api, uint32_t id) : port_{api, id} {}

    int read(uint8_t* buffer, size_t capacity) override;
    PortRef readPort() const override { return port_; }
    PortRef port() const { return port_; }
    void setPort(PortRef port) { port_ = port; }

private:
    PortRef port_;
};

// The header of the last message a transport was given, accepted or not.
struct SentMessage {
    uint8_t command = 0;
    uint8_t seq = 0;
};

class OutTransport : public DevCom::ITransport {
public:
    OutTransport() = default;
    OutTransport(ICommAPI* api, uint32_t id) : port_{api, id} {}

    bool send(const uint8_t* bytes, uint8_t length) override;
    bool sendLong(const uint8_t* bytes, uint16_t length) override;
    PortRef port() const { return port_; }
    void setPort(PortRef port) { port_ = port; }
    SentMessage lastSent() const { return last_; }

private:
    PortRef port_;
    SentMessage last_;
};

class CommTransport : public DevCom::ITransport, public IFrameSource {
public:
    CommTransport() = default;
    CommTransport(PortRef readPort, PortRef writePort) : reader_(readPort.api, readPort.id), writer_(writePort) {}

    void setReadPort(PortRef port) { reader_.setPort(port); }
    void setWritePort(PortRef port) { writer_ = port; }
    PortRef readPort() const override { return reader_.port(); }
    PortRef writePort() const { return writer_; }

    bool send(const uint8_t* bytes, uint8_t length) override;
    bool sendLong(const uint8_t* bytes, uint16_t length) override;
    int read(uint8_t* buffer, size_t capacity) override;
    SentMessage lastSent() const { return last_; }

    // Counts of frames written and read, and their bytes with the frame overhead.
    struct Traffic {
        uint64_t framesOut = 0;
        uint64_t bytesOut = 0;
        uint64_t framesIn = 0;
        uint64_t bytesIn = 0;
    };
    const Traffic& traffic() const { return traffic_; }
    void clearTraffic() { traffic_ = Traffic(); }

private:
    bool write(const uint8_t* bytes, size_t length);

    PortReader reader_;
    PortRef writer_;
    SentMessage last_;
    Traffic traffic_;
};
