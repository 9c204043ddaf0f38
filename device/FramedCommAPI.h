#pragma once
// What every ICommAPI over a byte stream shares: the port table with its
// accessors, and the frames written and read around the port's bytes. A
// subclass moves the bytes (a serial port, a simulated line) and decides
// which ports exist.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/CommAPI.h"
#include "device/Frame.h"

class FramedCommAPI : public ICommAPI {
public:
    // A read takes at most this many bytes from the port and never waits for
    // more than is already there.
    static constexpr size_t READ_CHUNK = 256;

    std::vector<PortRef> ports() const override;
    int portKind(uint32_t id) const override;
    bool isOpen(uint32_t id) const override;
    std::optional<std::string> portName(uint32_t id) const override;
    std::optional<std::string> errorText(uint32_t id) const override;
    int writeFrame(uint32_t id, const uint8_t* bytes, size_t length) override;
    int readFrame(uint32_t id, uint8_t* buffer, size_t capacity) override;
    bool waitForInput(uint32_t id, int timeoutMs) override;

protected:
    struct FramedPort {
        virtual ~FramedPort() = default;
        uint32_t id = 0;
        std::string name;
        std::string error;
        FrameDecoder receive{FrameDecoder::Mode::Strict};
        bool open = false;
        // Where the frame left half-received by the last resync began (none: max).
        uint64_t partialAtResync = UINT64_MAX;
    };

    // The entry of id, null for an id not in the table. Entries are never removed.
    FramedPort* port(uint32_t id) const;
    FramedPort& addPort(std::unique_ptr<FramedPort> entry);
    const std::map<uint32_t, std::unique_ptr<FramedPort>>& portTable() const { return table_; }
    // Marks the port closed and forgets its error text and buffered bytes.
    static void markClosed(FramedPort& p);
    // The input side of a resync: what has come in so far is read and its
    // complete frames dropped (answers nobody awaits now), but a frame still
    // arriving is kept whole, so that its rest does not start a misread
    // stream. False on a port error.
    bool dropReceivedFrames(FramedPort& p);

    // Called on every lookup of an entry, before it is used.
    virtual void look(FramedPort& /*p*/) const {}
    // Whether bytes can move on the port now (it is there and open).
    virtual bool canTransfer(const FramedPort& p) const = 0;
    // Writes all n bytes; false when they did not all go out in time.
    virtual bool sendBytes(FramedPort& p, const uint8_t* bytes, size_t n) = 0;
    // Bytes readable now, at most capacity, without waiting for more; -1 on a port error.
    virtual int receiveBytes(FramedPort& p, uint8_t* out, size_t capacity) = 0;
    // Sleeps until bytes are readable or ms (> 0) have passed; it may move
    // bytes into p.receive. False when the port cannot be waited on.
    virtual bool awaitBytes(FramedPort& p, int ms) = 0;

private:
    std::map<uint32_t, std::unique_ptr<FramedPort>> table_;
};
