/*
 * Carries messages between callers and ports, one frame per call. Each send notes the message's
 * header, then goes through a shared write helper. Reads turn a port's error code into an empty
 * result, so a wait loop handles just one kind of nothing. The transport with separate ports also
 * counts traffic.
 */
#include "device/Transports.h"

#include "device/Frame.h"

namespace {

bool writeTo(PortRef port, const uint8_t* bytes, size_t length) {
    if (!port.isSet() || bytes == nullptr) return false;
    // A short write is a failure: 9 bytes taken of 10 gives false.
    return port.api->writeFrame(port.id, bytes, length) == int(length);
}

SentMessage headerOf(const uint8_t* bytes, size_t length) {
    SentMessage m;
    // A message under 2 bytes leaves both fields 0, replacing the header noted before.
    if (bytes != nullptr && length >= 2) {
        m.command = bytes[0];
        m.seq = bytes[1];
    }
    return m;
}

}  // namespace

int PortReader::read(uint8_t* buffer, size_t capacity) {
    if (!port_.isSet()) return 0;
    const int n = port_.api->readFrame(port_.id, buffer, capacity);
    return n < 0 ? 0 : n;
}

bool OutTransport::send(const uint8_t* bytes, uint8_t length) {
    last_ = headerOf(bytes, length);
    return writeTo(port_, bytes, length);
}

bool OutTransport::sendLong(const uint8_t* bytes, uint16_t length) {
    last_ = headerOf(bytes, length);
    return writeTo(port_, bytes, length);
}

bool CommTransport::write(const uint8_t* bytes, size_t length) {
    last_ = headerOf(bytes, length);
    if (!writeTo(writer_, bytes, length)) return false;
    // Reached after a full write, so a refused frame leaves the totals unchanged.
    ++traffic_.framesOut;
    traffic_.bytesOut += length + FRAME_OVERHEAD;
    return true;
}

bool CommTransport::send(const uint8_t* bytes, uint8_t length) { return write(bytes, length); }

bool CommTransport::sendLong(const uint8_t* bytes, uint16_t length) { return write(bytes, length); }

int CommTransport::read(uint8_t* buffer, size_t capacity) {
    const int n = reader_.read(buffer, capacity);
    if (n > 0) {
        ++traffic_.framesIn;
        traffic_.bytesIn += size_t(n) + FRAME_OVERHEAD;
    }
    return n;
}
