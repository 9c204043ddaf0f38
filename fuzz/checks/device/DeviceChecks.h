#pragma once
// Checks of the device link's parsers: everything read from the device or a
// firmware file. Each takes any bytes; see the .cpp files for what the input
// means to a structured check.

#include "fuzz/checks/FuzzCheck.h"

namespace fuzzcheck {

// Identity texts as the USB serial and string 2 bring them; canonical texts
// format and parse back to the same code.
Result checkSerialNumber(const uint8_t* data, size_t size);
// A firmware file's start: accepted exactly when the header is sound, and the
// caller's buffer is never written past its size.
Result checkFirmwareHeader(const uint8_t* data, size_t size);
// A received byte stream cut into frames, in both decoder modes; frames do not
// depend on how the stream was cut into reads, and accepted payloads frame
// and read back unchanged.
Result checkFrameStream(const uint8_t* data, size_t size);
// Messages from the device decoded by the editor's endpoint; every reply handed
// on re-encodes to the bytes it came from.
Result checkDevComHost(const uint8_t* data, size_t size);
// Requests decoded by a serving endpoint; every request served re-encodes to
// its bytes, every answer stays within the size limit and reads back.
Result checkDevComDevice(const uint8_t* data, size_t size);
// MIDI byte streams to event words and back.
Result checkUsbMidi(const uint8_t* data, size_t size);
// SysEx packing and unpacking of any frame.
Result checkSysex(const uint8_t* data, size_t size);
// The probe stream, whole and cut into reads.
Result checkProbeStream(const uint8_t* data, size_t size);
// The comments blob; what it decodes to encodes and decodes again unchanged.
Result checkCommentsBlob(const uint8_t* data, size_t size);

// Every device target, in the order the fuzz script runs them.
const std::vector<Target>& deviceTargets();

}  // namespace fuzzcheck
