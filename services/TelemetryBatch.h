#pragma once
// The telemetry upload body: records of a 4-byte big-endian length word (bit 31
// set for a wrapped session key, clear for an encrypted event) and their bytes.
// Plain C++ so the sample server and the fuzz checks read it the same way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kBatchMaxEvents = 50;
constexpr size_t kBatchBufferSize = 65536;  // a batch stays below this
constexpr uint32_t kBatchKeyFlag = 0x80000000u;

// Appends records to a fixed buffer of kBatchBufferSize bytes.
class TelemetryBatchWriter {
public:
    enum class Add {
        Taken,
        Later,       // does not fit behind what the batch holds; would fit an empty one
        Unsendable,  // no key or event bytes, or too big for any batch
    };
    explicit TelemetryBatchWriter(unsigned char* buffer) : buffer_(buffer) {}
    Add add(const void* key, size_t keyLength, const void* event, size_t eventLength);
    size_t size() const { return total_; }
    int events() const { return events_; }

private:
    void putRecord(uint32_t word, const void* data, size_t length);

    unsigned char* buffer_;
    size_t total_ = 0;
    int events_ = 0;
    std::string previousKey_;
};

struct TelemetryBatchGroup {
    std::string key;
    std::vector<std::string> events;
};

// Splits a body into its key groups. False, with a reason, for anything else than
// one or more key records each followed by at least one event record, within the
// limits of one batch.
bool parseTelemetryBatch(const unsigned char* data, size_t length, std::vector<TelemetryBatchGroup>& groups,
                         std::string* error = nullptr);
