// Drives the editor's side of the device link against a device that
// velmora-sim publishes, for minutes, as the editor does while a person edits
// with the MIDI Monitor open: the synchroniser's own monitor and ping timers,
// the probe on the device's first Input, a parameter edit every few hundred
// milliseconds and pipes inserted and removed now and then. Optionally it
// stops the simulator's process (SIGSTOP, SIGCONT) for a while, again and
// again. It reports every error the link reports, reconnects after one, and at
// the end compares the document with the device's live pipeline. Exit status 0
// when nothing was reported and both hold the same.
//
//   velmora-sim --baud 115200 --play 0 &
//   velmora-link-soak --seconds 300 --stop-pid $! --stop-ms 60-120 --stop-every 700

#include <libserialport.h>
#include <signal.h>
#include <sys/types.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/Frame.h"
#include "device/SerialAPI.h"
#include "device/VelmoraFinder.h"
#include "device/VelmoraSync.h"
#include "engine/PipeRegistry.h"
#include "engine/PipesBuilder.h"

namespace {

// A stopPid of 0 or less means no stops, and the three stop settings then have no effect.
struct Options {
    long seconds = 300;
    long editMs = 300;
    long stopPid = 0;
    unsigned stopMinMs = 60, stopMaxMs = 120;
    long stopEveryMs = 700;
    unsigned seed = 1;
};

void usage(FILE* f) {
    std::fprintf(f,
                 "Usage: velmora-link-soak [options]\n"
                 "Edits against the first device velmora-sim publishes, with the monitor probing.\n\n"
                 "  --seconds N        how long (default 300)\n"
                 "  --edit-ms N        a parameter edit every N ms (default 300)\n"
                 "  --stop-pid PID     stop this process (the simulator) now and then\n"
                 "  --stop-ms A-B      for A to B ms (default 60-120)\n"
                 "  --stop-every N     every N ms (default 700)\n"
                 "  --seed N           seed of the edits and the stops (default 1)\n");
}

// Each option but the help takes a value, so the arguments are read in pairs. Returns false for an
// unknown option, a missing value or a value out of range, and main then prints the usage; help
// prints it here and ends the program.
bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "-h" || a == "--help") {
            usage(stdout);
            std::exit(0);
        }
        if (!v) return false;
        ++i;
        if (a == "--seconds")
            o->seconds = std::atol(v);
        else if (a == "--edit-ms")
            o->editMs = std::atol(v);
        else if (a == "--stop-pid")
            o->stopPid = std::atol(v);
        else if (a == "--stop-ms") {
            // Both numbers are needed: "80" fills one and is refused, "80-80" gives stops of one
            // fixed length.
            if (std::sscanf(v, "%u-%u", &o->stopMinMs, &o->stopMaxMs) != 2 || o->stopMinMs > o->stopMaxMs) return false;
        } else if (a == "--stop-every")
            o->stopEveryMs = std::atol(v);
        else if (a == "--seed")
            o->seed = unsigned(std::strtoul(v, nullptr, 10));
        else
            return false;
    }
    // atol gives 0 for text that is no number, so "--seconds abc" is refused here as well.
    return o->seconds > 0 && o->editMs > 0 && o->stopEveryMs > 0;
}

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The last few hundred things that happened on the link, with their times,
// shown when the link reports an error.
class Trace {
public:
    // Called from the GUI thread and from the Stopper's thread, hence the lock. Times count from
    // the creation of the trace, a little before the start that main measures its reports from.
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%10.3f ", secondsSince(start_));
        lines_.push_back(stamp + line);
        // The 401st line pushes out the oldest, so a long run keeps its memory bounded.
        if (lines_.size() > 400) lines_.pop_front();
    }
    void dump(FILE* f) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& l : lines_) std::fprintf(f, "    %s\n", l.c_str());
        // Emptied so that the next error shows only what came after this one.
        lines_.clear();
    }

private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

Trace trace;

// The serial layer with every frame, fault and resync written to the trace.
class TracedSerialAPI : public SerialAPI {
public:
    int writeFrame(uint32_t id, const uint8_t* bytes, size_t length) override {
        const int r = SerialAPI::writeFrame(id, bytes, length);
        // The library's message is fetched straight after the failed call, before another call can
        // replace it. The text belongs to the library and is given back with its own function.
        std::string failure;
        if (r < 0) {
            char* text = sp_last_error_message();
            failure = std::string("  (failed: ") + (text ? text : "?") + ")";
            sp_free_error_message(text);
        }
        trace.add("> " + hexDump(bytes, length) + failure);
        return r;
    }
    int readFrame(uint32_t id, uint8_t* buffer, size_t capacity) override {
        const int r = SerialAPI::readFrame(id, buffer, capacity);
        // A result of 0 leaves no line, so reads that bring nothing don't push the real traffic
        // out of the trace.
        if (r > 0) trace.add("< " + hexDump(buffer, size_t(r)));
        if (r < 0) trace.add("< bad frame");
        return r;
    }
    bool resync(uint32_t id) override {
        trace.add("resync");
        return SerialAPI::resync(id);
    }
};

// Stops and continues a process on a thread of its own, so that the stops keep
// their lengths whatever the GUI thread is waiting for.
class Stopper {
public:
    // Without a positive pid no thread is started: kill() takes 0 and negative numbers as process
    // groups, not as one process. The thread starts in the body, not in the initialiser list,
    // because done_ and the counters are declared after thread_ and must be ready first. It takes
    // its own copy of the options.
    Stopper(pid_t pid, const Options& o) : pid_(pid) {
        if (pid_ <= 0) return;
        thread_ = std::thread([this, o] {
            std::mt19937 rng(o.seed);
            std::uniform_int_distribution<unsigned> length(o.stopMinMs, o.stopMaxMs);
            while (!done_) {
                // The pause runs from the end of one stop to the start of the next. With the
                // defaults that is 700 ms of running and on average 90 ms of standing still, so
                // the simulator is stopped about 11% of the time.
                std::this_thread::sleep_for(std::chrono::milliseconds(o.stopEveryMs));
                // Asked again after the sleep, so that a stop is not begun once the destructor has
                // set the flag.
                if (done_) break;
                const unsigned ms = length(rng);
                ::kill(pid_, SIGSTOP);
                trace.add("simulator stopped for " + std::to_string(ms) + " ms");
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                ::kill(pid_, SIGCONT);
                trace.add("simulator continues");
                // Counted once the process runs again; a stop still under way is missing from the
                // figures.
                ++stops_;
                stoppedMs_ += ms;
            }
        });
    }
    // Waits for the thread, which can take one pause and one stop. Joining first makes this
    // SIGCONT the last signal sent, so the simulator is not left standing.
    ~Stopper() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        if (pid_ > 0) ::kill(pid_, SIGCONT);
    }
    unsigned stops() const { return stops_; }
    unsigned long stoppedMs() const { return stoppedMs_; }

private:
    pid_t pid_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<unsigned> stops_{0};
    std::atomic<unsigned long> stoppedMs_{0};
};

}  // namespace

// Connects, takes the device's pipeline as the document, then lets timers edit it in the event
// loop until the time is up, and finally downloads the pipeline again to compare. Status 2 means
// wrong arguments; 1 means no device, no Input, a failed first connection, a reported error or a
// difference at the end.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(argc, argv, &o)) {
        usage(stderr);
        return 2;
    }
    engine::registerPipeTypes();
    TracedSerialAPI api;
    VelmoraFinder finder(&api);
    finder.refresh(true);
    if (finder.devices().empty()) {
        std::fprintf(stderr, "velmora-link-soak: no device found (is velmora-sim running, VELMORA_SIM_DIR set?)\n");
        return 1;
    }
    const VelmoraFinder::Velmora device = finder.devices().front();
    std::printf("device: %s\n", device.description.c_str());

    VelmoraSync sync;
    std::shared_ptr<engine::HeapPipes> document;
    engine::PipesBuilder builder;
    // An id of 0 stands for "none": the search for the Input relies on it, and delay switches
    // between 0 and the inserted pipe's id.
    engine::pipe_id_t input = 0, transpose = 0, delay = 0;
    std::vector<std::pair<double, int>> errors;
    uint64_t events = 0, edits = 0, structural = 0, reconnects = 0;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

    QObject::connect(&sync, &VelmoraSync::probedEvents,
                     [&](const std::vector<ProbeDecoder::event_t>& e) { events += e.size(); });
    QObject::connect(&sync, &VelmoraSync::errorOccured, [&](int code, bool, int) {
        errors.emplace_back(elapsed(), code);
        // Signal 0 delivers nothing and only tells whether the process can be reached, which
        // separates a link error from a simulator that has ended. Without a pid it is taken to be
        // there.
        const bool simulatorThere = o.stopPid <= 0 || ::kill(pid_t(o.stopPid), 0) == 0;
        std::printf("%8.1f s  error %d%s; the link before it:\n", elapsed(), code,
                    simulatorThere ? "" : " (the simulator's process is gone)");
        trace.dump(stdout);
        std::fflush(stdout);
    });

    // Serves the first connection and each reconnect. The first downloads the document and
    // attaches the listeners and the builder; later ones upload that same document, so the builder
    // and the pipe ids stay valid across a reconnect. The probe is set again each time, though on
    // the first call input is still 0.
    auto connectDevice = [&]() -> bool {
        if (sync.connectPorts(nullptr, nullptr, nullptr, 0, device.inApi, device.inPort, device.outApi,
                              device.outPort) != CONNECT_OK)
            return false;
        int result = 0;
        if (!document) {
            document = sync.downloadPipeline(&result, 255);
            if (!document) return false;
            document->MidiPipes::setListener(sync.pipesListener());
            document->MidiMappings::setListener(sync.paramListener());
            builder.open(document.get());
        } else if (!sync.uploadPipeline(*document, *document, &result)) {
            return false;
        }
        return sync.setProbe(input);
    };
    if (!connectDevice()) {
        std::fprintf(stderr, "velmora-link-soak: connecting failed\n");
        return 1;
    }
    // Takes the Input with the lowest id. Counting starts at 1 because 0 means none, and the loop
    // ends when the id type wraps round to 0.
    for (engine::pipe_id_t id = 1; id != 0 && input == 0; ++id)
        if (engine::pipeTypeId(*document->pipe(id)) == engine::PT_INPUT) input = id;
    if (input == 0) {
        std::fprintf(stderr, "velmora-link-soak: the device has no Input to probe (start velmora-sim with --play)\n");
        return 1;
    }
    // The connection above was made before the Input was known, so the probe gets its pipe here.
    sync.setProbe(input);
    // A pipe of our own to edit, after the Input.
    document->MidiPipes::beginUpdate();
    transpose = builder.insert(input, engine::builder_records::transpose(0));
    document->MidiPipes::endUpdate();

    // A generator of its own, apart from the Stopper's though seeded alike, so the two threads
    // share no state. The same seed draws the same numbers, but how they fall against the link's
    // timing still varies.
    std::mt19937 rng(o.seed);
    QTimer editTimer;
    QObject::connect(&editTimer, &QTimer::timeout, [&] {
        if (sync.status() == VelmoraSync::DISCONNECTED) {
            // Reported already; connect again and give the device the document.
            ++reconnects;
            if (!connectDevice()) std::printf("%8.1f s  reconnect failed\n", elapsed());
            return;
        }
        // One tick in eight on average, so about every 2.4 s at the default 300 ms. These ticks
        // insert the delay and remove it in turn.
        if (rng() % 8 == 0) {
            document->MidiPipes::beginUpdate();
            if (delay == 0)
                delay = builder.insert(transpose, engine::builder_records::tempoDelay(uint16_t(1 + rng() % 50)));
            else if (builder.remove(transpose, delay))
                delay = 0;
            document->MidiPipes::endUpdate();
            ++structural;
            return;
        }
        // As the properties pane edits a value.
        if (!(sync.beginChange() & ISync::CHANGE_PRESET_SWITCHED)) {
            document->MidiPipes::beginUpdate();
            // The remainder 0 to 24 becomes -12 to 12. It is made an int before the subtraction,
            // as 3 - 12 would wrap round in unsigned arithmetic instead of giving -9.
            builder.setParam(transpose, 1, int(rng() % 25) - 12);
            document->MidiPipes::endUpdate();
            ++edits;
        }
        // Called even when a preset switch kept the edit from being made, so each beginChange()
        // has its end.
        sync.endChange();
    });
    editTimer.start(int(o.editMs));

    // Started after the first connection and the first insert, so the stops fall on the editing
    // and not on the setup.
    Stopper stopper(pid_t(o.stopPid), o);
    QTimer::singleShot(int(o.seconds * 1000), &app, &QCoreApplication::quit);
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        std::printf("%8.1f s  edits %llu, pipes in/out %llu, monitor events %llu, stops %u (%lu ms), errors %zu\n",
                    elapsed(), (unsigned long long)edits, (unsigned long long)structural, (unsigned long long)events,
                    stopper.stops(), stopper.stoppedMs(), errors.size());
        std::fflush(stdout);
    });
    report.start(30000);
    app.exec();
    // No more edits from here on, so the document stays as it is while it is compared.
    editTimer.stop();
    report.stop();

    // The device's live pipeline against the document.
    const unsigned stops = stopper.stops();
    const unsigned long stoppedMs = stopper.stoppedMs();
    // Stays false when the link is down at the end, so a run that finishes disconnected fails even
    // without looking at the pipes.
    bool same = false;
    if (sync.status() != VelmoraSync::DISCONNECTED) {
        sync.stopMonitor();
        int result = 0;
        const std::shared_ptr<engine::HeapPipes> live = sync.downloadPipeline(&result, 255);
        same = live != nullptr;
        for (unsigned c = 0; same && c < engine::CHAIN_COUNT; ++c)
            same = live->MidiPipes::head(c) == document->MidiPipes::head(c);
        // Pipes are compared id by id and the first difference ends the loop, so the same pipes
        // under other ids count as different. Mappings are not part of the comparison.
        for (unsigned i = 0; same && i < live->size(); ++i)
            same = *live->pipe(engine::pipe_id_t(i)) == *document->pipe(engine::pipe_id_t(i));
    }
    // Read after the final download, so the frame counts include it.
    const CommTransport::Traffic& t = sync.transport().traffic();
    std::printf(
        "done after %.1f s: edits %llu, pipes in/out %llu, monitor events %llu, stops %u (%lu ms), "
        "reconnects %llu, errors %zu, frames out %llu in %llu; document and device %s\n",
        elapsed(), (unsigned long long)edits, (unsigned long long)structural, (unsigned long long)events, stops,
        stoppedMs, (unsigned long long)reconnects, errors.size(), (unsigned long long)t.framesOut,
        (unsigned long long)t.framesIn, same ? "equal" : "DIFFER");
    // Leaves the document without pointers to the listeners of sync before the two are destroyed.
    document->MidiPipes::setListener(nullptr);
    document->MidiMappings::setListener(nullptr);
    // An error the link recovered from still fails the run, even if both sides end up equal.
    return errors.empty() && same ? 0 : 1;
}
