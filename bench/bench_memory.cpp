// Pipelines and the whole device memory moved between the editor and a
// simulated device. Paced at 115200 baud each transfer is set against its
// wire floor (every byte both ways at 11520 bytes a second); unpaced, a full
// download is the editor's and the simulator's own cost.
//
// The preset is the fullest a device holds: 255 pipes, 511 mappings, every
// port name at 32 bytes, a 1024-byte description and comments at their budget.
// The memory is eight such presets and eight microtunings.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

#include "bench/WireBench.h"
#include "device/VelmoraSync.h"
#include "engine/MidiMappings.h"
#include "engine/PipeRegistry.h"
#include "tests/device/PresetContent.h"
#include "tests/support/sim/SimCommAPI.h"
#include "tests/support/sim/SimDevice.h"

namespace {

using wirebench::SERIAL_BYTES_PER_SECOND;

void fillMemory(SimDevice& device) {
    for (uint8_t slot = 0; slot < SimDevice::PRESET_COUNT; ++slot) {
        device.switchPreset(slot);
        fillFullPreset(device, slot);
        device.storePreset(slot);
    }
    for (int t = 0; t < SimDevice::TUNING_SLOTS; ++t) {
        SimDevice::Tuning tuning{"Tuning number " + std::to_string(t), {}};
        for (int k = 0; k < 127; ++k) tuning.cents.push_back(float(k * 100 + t) - 50.0f);
        device.setTuning(t, tuning);
    }
}

struct Bench {
    explicit Bench(const std::function<void(SimDevice&)>& fill) : api(SteadyClock::instance()) {
        engine::registerPipeTypes();
        fill(device);
        port = api.addDevice(device);
        ok = sync.connectPorts(nullptr, nullptr, nullptr, 0, &api, port, &api, port) == CONNECT_OK;
    }
    SimLink& link() { return *api.link(port); }
    uint64_t wireBytes() { return link().bytesIn() + link().bytesOut(); }

    SimDevice device;
    SimCommAPI api;
    uint32_t port = 0;
    VelmoraSync sync;
    bool ok = false;
};

// Runs one transfer per iteration and reports its time against the wire floor.
void measure(benchmark::State& state, Bench& bench, uint32_t byteRate, const std::function<bool()>& transfer) {
    if (!bench.ok) {
        state.SkipWithError("the simulated device did not connect");
        return;
    }
    bench.link().setByteRate(byteRate);
    const uint64_t bytesBefore = bench.wireBytes();
    bool good = true;
    wirebench::Stopwatch watch;
    for (auto _ : state) good = transfer() && good;
    const double seconds = watch.wallSeconds();
    wirebench::reportAgainstWire(state, seconds, double(bench.wireBytes() - bytesBefore), double(state.iterations()),
                                 byteRate, watch.cpuSeconds());
    if (!good || !bench.sync.isConnected()) state.SkipWithError("a transfer failed");
}

bool downloadLive(VelmoraSync& sync) {
    int result = 0;
    auto image = sync.downloadPipeline(&result, ISync::LIVE_PRESET);
    const QString description = sync.readLongText(ISync::LIVE_PRESET);
    return image != nullptr && result == 0 && description.size() == int(SimDevice::TEXT_BYTES_MAX);
}

void runDownload(benchmark::State& state, uint32_t byteRate) {
    Bench bench([](SimDevice& d) { fillFullPreset(d); });
    measure(state, bench, byteRate, [&] { return downloadLive(bench.sync); });
}

// What the editor sends to make a full preset the live one: the image, the
// port names, the comments, and the description with the other settings texts.
void BM_LiveUploadAt115200Baud(benchmark::State& state) {
    Bench source([](SimDevice& d) { fillFullPreset(d); });
    int result = 0;
    auto image = source.sync.downloadPipeline(&result, ISync::LIVE_PRESET);
    PortNameTable names;
    source.sync.readPortNames(names, ISync::LIVE_PRESET);
    const CommentsMap comments = source.sync.readComments(ISync::LIVE_PRESET);
    const QString description = source.sync.readLongText(ISync::LIVE_PRESET);
    PortNameTable defaults;
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p) defaults[d][p] = QString::fromStdString(preset_content::portName(d * 16 + p, 9));
    if (!image) {
        state.SkipWithError("the source preset could not be read");
        return;
    }

    Bench bench([](SimDevice&) {});
    measure(state, bench, SERIAL_BYTES_PER_SECOND, [&] {
        int r = 0;
        bool ok = bench.sync.uploadPipeline(*image, *image, &r);
        for (int d = 0; d < 2; ++d)
            for (int p = 0; p < 16; ++p) ok = bench.sync.setPortName(d, p, names[d][p]) && ok;
        ok = bench.sync.writeComments(comments) && ok;
        return bench.sync.writeSettings(description, "Velmora", bench.sync.usbIds(), defaults) && ok;
    });
}

void BM_MemoryReadAt115200Baud(benchmark::State& state) {
    Bench bench(fillMemory);
    measure(state, bench, SERIAL_BYTES_PER_SECOND, [&] { return bench.sync.readMemory().valid == 1; });
}

void BM_MemoryWriteAt115200Baud(benchmark::State& state) {
    Bench source(fillMemory);
    const device_memory_t memory = source.sync.readMemory();
    Bench bench([](SimDevice&) {});
    measure(state, bench, SERIAL_BYTES_PER_SECOND, [&] {
        std::set<uint8_t> failedPresets, failedTunings;
        return memory.valid == 1 && bench.sync.writeMemory(failedPresets, failedTunings, memory) == 0;
    });
}

void BM_LiveDownloadAt115200Baud(benchmark::State& state) { runDownload(state, SERIAL_BYTES_PER_SECOND); }
void BM_LiveDownloadUnthrottled(benchmark::State& state) { runDownload(state, 0); }

BENCHMARK(BM_LiveDownloadAt115200Baud)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveUploadAt115200Baud)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryReadAt115200Baud)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryWriteAt115200Baud)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveDownloadUnthrottled)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

VELMORA_BENCHMARK_MAIN_WITH_QT()
