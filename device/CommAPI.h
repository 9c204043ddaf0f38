#pragma once
// A set of ports that can be listed, opened and used for frames. A port is the
// pair (api, id); ids are handed out by the api and never reused while it lives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ICommAPI;

struct PortRef {
    ICommAPI* api = nullptr;
    uint32_t id = 0;

    bool isSet() const { return api != nullptr && id != 0; }
    friend bool operator==(const PortRef& a, const PortRef& b) { return a.api == b.api && a.id == b.id; }
    friend bool operator!=(const PortRef& a, const PortRef& b) { return !(a == b); }
};

enum PortDirection : int { PORT_INPUT = 1, PORT_OUTPUT = 2, PORT_BOTH = 3 };

class ICommAPI {
public:
    class IListener {
    public:
        virtual ~IListener() = default;
        virtual void portsChanged(const std::vector<PortRef>& appeared, const std::vector<PortRef>& vanished) = 0;
    };

    virtual ~ICommAPI() = default;
    virtual IListener* listener() const = 0;
    virtual void setListener(IListener* listener) = 0;
    virtual void refresh() = 0;
    // Every port ever seen, present or not, in ascending id order.
    virtual std::vector<PortRef> ports() const = 0;
    virtual bool open(uint32_t id) = 0;
    virtual void close(uint32_t id) = 0;
    virtual int portKind(uint32_t id) const = 0;  // PortDirection bits
    virtual bool isOpen(uint32_t id) const = 0;
    virtual bool isPresent(uint32_t id) const = 0;
    // None for an id that is not in the port table.
    virtual std::optional<std::string> portName(uint32_t id) const = 0;
    virtual std::optional<std::string> errorText(uint32_t id) const = 0;
    // Writes one frame; the payload length, or -1.
    virtual int writeFrame(uint32_t id, const uint8_t* bytes, size_t length) = 0;
    // Payload length of the next frame, 0 when none is complete (or it was
    // empty), -1 on a port error or a frame that was bad or did not fit.
    virtual int readFrame(uint32_t id, uint8_t* buffer, size_t capacity) = 0;
    // Drops output not yet sent and the frames received so far (a frame still
    // arriving is kept whole, so its rest is not misread) and realigns the
    // peer's framing.
    virtual bool resync(uint32_t id) = 0;
    // Sleeps until the port has bytes to read (or a complete frame buffered)
    // or timeoutMs have passed. False at once when the port cannot be waited
    // on; an api that cannot wait at all keeps this default.
    virtual bool waitForInput(uint32_t /*id*/, int /*timeoutMs*/) { return false; }
};
