// Flashing a 128 KiB firmware image into a simulated bootloader: the payload
// block, then every page chunk by chunk with its index and confirmation.
// Paced at 115200 baud the time is set against the wire floor of the same
// traffic (every byte both ways at 11520 bytes a second); unpaced it is the
// editor's and the simulator's own cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/WireBench.h"
#include "device/VelmoraSync.h"
#include "tests/support/sim/SimCommAPI.h"
#include "tests/support/sim/SimDevice.h"

namespace {

using wirebench::SERIAL_BYTES_PER_SECOND;
constexpr uint32_t IMAGE_BYTES = 128 * 1024;
constexpr uint32_t PAYLOAD_BYTES = 256;

// Builds 20 bytes of header, five 32-bit words, then 256 payload bytes and 131072 image bytes:
// 131348 in all. The image stands last, and imageMatches() relies on that.
std::vector<uint8_t> firmwareFile() {
    std::vector<uint8_t> file;
    // Least significant byte first whatever the host's byte order: 256 becomes 00 01 00 00.
    auto put32 = [&file](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
    };
    put32(0x00574644);
    put32(2);
    put32(1);
    put32(PAYLOAD_BYTES);
    put32(EDITOR_FIRMWARE_VERSION);
    for (uint32_t i = 0; i < PAYLOAD_BYTES + IMAGE_BYTES; ++i) file.push_back(uint8_t(i * 13 + 5));
    return file;
}

// Members are destroyed in reverse order, so sync goes before the api whose pointer connectPorts()
// gave it.
struct Bench {
    explicit Bench(uint32_t byteRate) : api(SteadyClock::instance()), file(firmwareFile()) {
        device.setRebootDelayMs(0);
        port = api.addDevice(device);
        api.link(port)->setByteRate(byteRate);
    }

    // Runs before every flash, as one Bench serves all iterations: it puts the device back into
    // bootloader mode. A connection alone is not enough; the status must be BOOTLOADER too.
    bool connectBootloader() {
        device.setRunMode(SimDevice::RUN_BOOTLOADER);
        device.setFirmwareVersion(1, 2, 0);
        return sync.connectPorts(nullptr, nullptr, nullptr, 1, &api, port, &api, port) == CONNECT_OK &&
               sync.status() == VelmoraSync::BOOTLOADER;
    }
    bool flash() { return sync.flashFirmware(file.data(), uint32_t(file.size())); }
    // The size test comes first because std::equal reads IMAGE_BYTES from the device's image
    // unchecked. Counting back from the file's end skips the 276 bytes of header and payload
    // block.
    bool imageMatches() const {
        const std::vector<uint8_t>& image = device.flashedImage();
        return image.size() >= IMAGE_BYTES &&
               std::equal(image.begin(), image.begin() + IMAGE_BYTES, file.end() - IMAGE_BYTES);
    }
    uint64_t wireBytes() { return api.link(port)->bytesIn() + api.link(port)->bytesOut(); }

    SimDevice device;
    SimCommAPI api;
    uint32_t port = 0;
    VelmoraSync sync;
    std::vector<uint8_t> file;
};

void runFlash(benchmark::State& state, uint32_t byteRate) {
    Bench bench(byteRate);
    double seconds = 0;
    double cpuSeconds = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool connected = bench.connectBootloader();
        state.ResumeTiming();
        // Tested only after ResumeTiming(), so that the timer is running again on the early return
        // as well.
        if (!connected) {
            state.SkipWithError("the simulated bootloader did not connect");
            return;
        }
        // The link's counters run on across iterations; a start value taken after connecting keeps
        // the connection's traffic out of the sum.
        const uint64_t before = bench.wireBytes();
        const wirebench::Stopwatch watch;
        const bool ok = bench.flash();
        seconds += watch.wallSeconds();
        cpuSeconds += watch.cpuSeconds();
        bytes += bench.wireBytes() - before;
        if (!ok || !bench.imageMatches()) {
            state.SkipWithError("the flash failed");
            return;
        }
    }
    const double flashes = double(state.iterations());
    // Counts image bytes only: five flashes in 2 s give 5 * 128 / 2 = 320.
    state.counters["image_kib_per_s"] = IMAGE_BYTES / 1024.0 * flashes / seconds;
    wirebench::reportAgainstWire(state, seconds, double(bytes), flashes, byteRate, cpuSeconds);
}

void BM_Flash128KiBAt115200Baud(benchmark::State& state) { runFlash(state, SERIAL_BYTES_PER_SECOND); }
void BM_Flash128KiBUnthrottled(benchmark::State& state) { runFlash(state, 0); }

// The image alone needs 131072 / 11520, about 11.4 s, on the paced line, so a single iteration is
// already long.
BENCHMARK(BM_Flash128KiBAt115200Baud)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Flash128KiBUnthrottled)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

VELMORA_BENCHMARK_MAIN_WITH_QT()
