#pragma once
// A synchroniser connected to a simulated device in-process, on one clock that
// both sides read: every poll that finds nothing moves it on by a step, so a
// timeout costs polls instead of real time and delayed replies arrive exactly
// when the waits have polled long enough.
//
//   SyncRig rig;                       // device VL-1A2B3C4, firmware 1.16.4
//   ASSERT_EQ(rig.connect(), CONNECT_OK);
//   rig.synchronize();                 // the document mirrors the live image
//   rig.editParam(id, 1, 5);           // beginChange, one edit, endChange
//   rig.device.requestLog();           // what the device was asked

#include <QCoreApplication>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "device/DeviceClock.h"
#include "device/VelmoraSync.h"
#include "engine/MidiMappings.h"
#include "engine/PipeRegistry.h"
#include "engine/PipesBuilder.h"
#include "tests/support/sim/SimClock.h"
#include "tests/support/sim/SimCommAPI.h"
#include "tests/support/sim/SimDevice.h"

class DrivenClock : public SimClock, public DeviceClock {
public:
    int64_t nowMs() const override { return us_ / 1000; }
    int64_t nowUs() const override { return us_; }
    void idle(PortRef, int) override {
        ++idles;
        const int64_t before = nowUs();
        const uint64_t stallsBefore = stalls;
        pass();
        if (stalls != stallsBefore) stoodStillUs += nowUs() - before;
    }
    void sleepMs(int ms) override { us_ += int64_t(ms) * 1000; }
    void advanceMs(int64_t ms) { us_ += ms * 1000; }
    // A poll that found nothing is followed, at this rate, by a stop of
    // minMs..maxMs instead of a step; seeded, so a run repeats exactly.
    void setReadingStalls(double perIdle, int minMs, int maxMs, uint32_t seed) {
        stallRate_ = perIdle;
        stallMinMs_ = minMs;
        stallMaxMs_ = maxMs;
        rng_.seed(seed);
    }

    int64_t stepUs = 1000;
    uint64_t idles = 0;
    uint64_t stalls = 0;
    int64_t stalledMs = 0;  // planned
    // How long the clock moved on over the polls that stalled.
    int64_t stoodStillUs = 0;

private:
    void pass() {
        if (stallRate_ > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < stallRate_) {
            // The editor's reading stops, as on a GUI thread busy elsewhere.
            const int64_t ms = std::uniform_int_distribution<int64_t>(stallMinMs_, stallMaxMs_)(rng_);
            us_ += ms * 1000;
            ++stalls;
            stalledMs += ms;
            return;
        }
        us_ += stepUs;
    }

    int64_t us_ = 1000000;
    double stallRate_ = 0;
    int stallMinMs_ = 0, stallMaxMs_ = 0;
    std::mt19937 rng_;
};

// Timers need an application object; none of them fires unless a test runs
// the event loop.
inline void ensureCoreApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "device_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// The synchroniser with the status setter open, standing in for the pipeline
// transfers that move it to SYNCHRONIZED.
class TestableSync : public VelmoraSync {
public:
    using VelmoraSync::setStatus;
    using VelmoraSync::VelmoraSync;
};

struct SyncRig {
    explicit SyncRig(const char* serial = "VL-1A2B3C4")
        : device((ensureCoreApplication(), engine::registerPipeTypes(), SerialNumber::fromText(serial))),
          api(clock),
          sync(nullptr, &clock),
          document(SimDevice::PIPE_CAPACITY, SimDevice::MAPPING_CAPACITY) {
        port = api.addDevice(device);
        QObject::connect(&sync, &VelmoraSync::errorOccured, [this](int code, bool, int) { errors.push_back(code); });
        QObject::connect(&sync, &VelmoraSync::statusChanged, [this](VelmoraSync::Status s) { statuses.push_back(s); });
        QObject::connect(&sync, &VelmoraSync::pipeChanged, [this](engine::pipe_id_t id, engine::pipe_t p) {
            pipeChanges.push_back({id, p});
        });
        QObject::connect(&sync, &VelmoraSync::pipelineChanged, [this](engine::port_t port, engine::pipe_id_t id) {
            pipelineChanges.push_back({port, id});
        });
        QObject::connect(&sync, &VelmoraSync::currentPresetChanged,
                         [this](uint8_t preset) { presetChanges.push_back(preset); });
        QObject::connect(&sync, &VelmoraSync::probedEvents, [this](std::vector<ProbeDecoder::event_t> e) {
            probed.insert(probed.end(), e.begin(), e.end());
        });
        document.MidiPipes::setListener(sync.pipesListener());
        document.MidiMappings::setListener(sync.paramListener());
    }
    ~SyncRig() {
        // The records below go before the synchroniser, which still signals its disconnect.
        QObject::disconnect(&sync, nullptr, nullptr, nullptr);
        document.MidiPipes::setListener(nullptr);
        document.MidiMappings::setListener(nullptr);
    }

    ConnectResult connect(int mode = 0) {
        return sync.connectPorts(&hardware, &firmware, &runMode, mode, &api, port, &api, port);
    }
    SimLink& link() { return *api.link(port); }

    // Copies the device's live image into the document and marks the pair
    // synchronised, as a pipeline download does.
    void synchronize() {
        engine::MidiPipes& image = document;
        for (unsigned i = 0; i < SimDevice::PIPE_CAPACITY; ++i) image.pipes()[i] = device.pipe(engine::pipe_id_t(i));
        uint8_t heads[engine::CHAIN_COUNT];
        for (unsigned c = 0; c < engine::CHAIN_COUNT; ++c) heads[c] = device.head(c);
        image.attach(image.pipes(), image.size(), heads, nullptr);
        engine::MidiMappings& table = document;
        table.copyFrom(device.liveMappings());
        builder.open(&image);
        sync.setStatus(VelmoraSync::SYNCHRONIZED);
    }

    // A parameter change as the document makes it: bracketed by beginChange
    // and endChange, dropped when the device switched presets.
    int editParam(engine::pipe_id_t id, int param, int value) {
        const int changed = sync.beginChange();
        if (!(changed & ISync::CHANGE_PRESET_SWITCHED)) {
            document.MidiPipes::beginUpdate();
            builder.setParam(id, param, value);
            document.MidiPipes::endUpdate();
        }
        sync.endChange();
        return changed;
    }

    // Builds Input(port) -> Transpose -> Output(port) on the device and returns the transpose's id.
    engine::pipe_id_t buildTransposeOnDevice(uint8_t port = 0, int8_t semitones = 2) {
        auto input = device.builder().addInput(port);
        auto transpose = input.appendTranspose(semitones);
        transpose.appendOutput(port);
        device.live().clearDirtyMap();
        return transpose.id();
    }

    DrivenClock clock;
    SimDevice device;
    SimCommAPI api;
    uint32_t port = 0;
    TestableSync sync;
    engine::HeapPipes document;
    engine::PipesBuilder builder;

    version_info_t hardware, firmware;
    uint32_t runMode = 0;
    std::vector<int> errors;
    std::vector<VelmoraSync::Status> statuses;
    std::vector<std::pair<engine::pipe_id_t, engine::pipe_t>> pipeChanges;
    std::vector<std::pair<engine::port_t, engine::pipe_id_t>> pipelineChanges;
    std::vector<uint8_t> presetChanges;
    std::vector<ProbeDecoder::event_t> probed;
};
