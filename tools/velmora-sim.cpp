// Starts simulated devices on pseudo-terminals and publishes them where the
// libserialport substitute finds them, so an editor or test linked against it
// can connect. Runs until interrupted.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/SerialNumber.h"
#include "engine/MidiEvent.h"
#include "tests/support/fakeserial/FakeSerial.h"
#include "tests/support/sim/SimDevice.h"
#include "tests/support/sim/SimMidiPlayer.h"
#include "tests/support/sim/SimPtyServer.h"

namespace {

// Parses the command line, starts one pseudo-terminal server per simulated device, publishes each
// server's path for clients to find, then loops until a signal or the time limit ends it. Signal
// handlers only set the two flags here, and the loop in main acts on them, so device work stays
// out of signal context. Once a server runs, main changes its device and link through the server's
// with(), whether to configure faults, feed MIDI or switch presets. Handlers must be in place
// before the first device is published, and on a normal end devices are unpublished before their
// servers stop.
volatile sig_atomic_t stopRequested = 0;
// Set by SIGUSR1 or by the switch file, and cleared by the main loop. It is a flag and not a
// count, so several requests arriving within one pass of the loop make a single preset change.
volatile sig_atomic_t presetChangeRequested = 0;

// Storing to a volatile sig_atomic_t is one of the few things a handler may do. Printing or
// touching a device here could interrupt the same code halfway through.
void onSignal(int) { stopRequested = 1; }
void onPresetChangeSignal(int) { presetChangeRequested = 1; }

// The stream is a parameter because --help is a successful run that prints to stdout, while an
// unknown option prints the same text to stderr and exits with 2.
void usage(FILE* f) {
    std::fprintf(f,
                 "Usage: velmora-sim [options]\n"
                 "Starts simulated Velmora devices on pseudo-terminals.\n\n"
                 "  -n, --count N        number of devices (default 1)\n"
                 "  -s, --serial TEXT    serial of the next device, e.g. VL-1A2B3C4 (repeatable)\n"
                 "      --bootloader     devices run their bootloader (USB serial \"fw_...\")\n"
                 "      --firmware X.Y.Z firmware version reported (default 1.16.4)\n"
                 "      --name TEXT      device name reported (default Velmora)\n"
                 "      --dir DIR        directory to publish the devices in\n"
                 "                       (default $VELMORA_SIM_DIR, $XDG_RUNTIME_DIR/velmora-sim\n"
                 "                       or /tmp/velmora-sim-<uid>)\n"
                 "      --drop P, --corrupt P, --split P, --noise P\n"
                 "                       rate (0..1) of reply frames dropped, with a bad check,\n"
                 "                       split in pieces, or after noise bytes\n"
                 "      --stall P        rate (0..1) of requests before which the device stops\n"
                 "                       for a while (a busy device): they and what follows wait\n"
                 "      --stall-ms A-B   how long such a stop lasts, A to B ms (default 20-400)\n"
                 "      --stall-gap MS   no stop starts within MS ms of the last one's end (default 700)\n"
                 "      --seed N         seed of the random faults and stops (default 1)\n"
                 "      --latency MS     every reply is readable MS milliseconds later\n"
                 "      --baud N         pace the link as a serial line of N baud (8N1)\n"
                 "      --play PORT      play MIDI into input port PORT (0-15; 0 is MIDI port A):\n"
                 "                       clock, a loop of notes and a sweep of CC 1; a device\n"
                 "                       with an empty pipeline starts with Input -> Output there\n"
                 "      --play-cc PORT   play the sweep of CC 1 alone (no clock, no notes) into\n"
                 "                       input port PORT, which MIDI learn then takes as CC 1;\n"
                 "                       an empty pipeline starts with Input -> Output there too\n"
                 "      --bpm N          tempo of what --play and --play-cc play (20-300, default 120)\n"
                 "      --seconds N      stop after N seconds (default: until interrupted)\n"
                 "      --switch-file F  whenever file F appears, take it away and do as SIGUSR1 does\n"
                 "  -v, --verbose        print every request received\n"
                 "  -h, --help           this text\n\n"
                 "SIGUSR1 (kill -USR1 <its process id>) plays every device a Program Change on\n"
                 "its program-change port, as a controller there would: it selects its next\n"
                 "preset, and an editor connected to it sees the device switch presets.\n");
}

// What a controller on the program-change port sends to step through the presets.
void selectNextPreset(SimDevice& d) {
    const uint32_t count = d.value(SimDevice::VALUE_PRESET_COUNT);
    // Wraps after the last preset: with 4 presets and preset 3 current, (3 + 1) % 4 gives 0. A
    // count of zero would make the modulo undefined, so 0 is used then.
    const uint8_t next = uint8_t(count ? (d.value(SimDevice::VALUE_CURRENT_PRESET) + 1) % count : 0);
    const engine::midi_event_t change = d.presetChangeEvent(next);
    // A zero event means there is nothing to send, so the function returns before midiIn and the
    // device keeps its preset.
    if (change == 0) {
        std::printf("%s: its program-change port is disabled\n", d.usbSerial().c_str());
        return;
    }
    d.midiIn(change);
    // Printed after midiIn, so the preset shown is read back from the device and not assumed from
    // what was sent. Program and port are zero-based as on the wire, while channel and preset are
    // shown from 1: status 0xC0 prints as channel 1, and current preset 0 as preset 1.
    std::printf("%s: Program Change %u on port %u channel %u, preset %u runs\n", d.usbSerial().c_str(), unsigned(next),
                unsigned(engine::eventCable(change)), unsigned((engine::eventStatus(change) & 0x0F) + 1),
                unsigned(d.value(SimDevice::VALUE_CURRENT_PRESET) + 1));
}

// All three numbers must be present and each below 256: 1.16.4 passes, 1.16 stops at two
// conversions and fails, 1.300.0 fails the range check. v may be partly overwritten on failure, so
// a caller should use it only when this returns true.
bool parseVersion(const char* text, unsigned v[3]) {
    return std::sscanf(text, "%u.%u.%u", &v[0], &v[1], &v[2]) == 3 && v[0] < 256 && v[1] < 256 && v[2] < 256;
}

}  // namespace

// Exit status is 0 for help or a normal stop, 2 for a bad command line or serial, and 1 when a
// device can't be started or published.
int main(int argc, char** argv) {
    int count = 1;
    std::vector<std::string> serials;
    bool bootloader = false, verbose = false;
    unsigned firmware[3] = {1, 16, 4};
    std::string name = "Velmora", dir = fakeserial::defaultDirectory(), switchFile;
    RandomFaults faults;
    faults.stallGapMs = 700;
    // Zero stands for off in all three: no added delay, no time limit, no pacing.
    long latency = 0, seconds = 0, baud = 0;
    // Port 0 is a real port, so -1 marks that nothing is to be played.
    long playPort = -1, bpm = 120;
    // A second stream of the controller alone: learn takes the first Note or
    // CC, and the full stream's notes come first as often as not.
    long ccPort = -1;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Fetches the argument after the current option and moves i past it, so the loop doesn't
        // read it as an option. It must be called just once per option. Whatever follows is taken,
        // even with a leading dash: --name -v names the device -v.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velmora-sim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "-n" || a == "--count") {
            count = std::atoi(value());
        } else if (a == "-s" || a == "--serial") {
            serials.push_back(value());
        } else if (a == "--bootloader") {
            bootloader = true;
        } else if (a == "--firmware") {
            if (!parseVersion(value(), firmware)) {
                std::fprintf(stderr, "velmora-sim: bad firmware version\n");
                return 2;
            }
        } else if (a == "--name") {
            name = value();
        } else if (a == "--dir") {
            dir = value();
        } else if (a == "--drop") {
            faults.drop = std::atof(value());
        } else if (a == "--corrupt") {
            faults.corruptCheck = std::atof(value());
        } else if (a == "--split") {
            faults.split = std::atof(value());
        } else if (a == "--noise") {
            faults.noise = std::atof(value());
        } else if (a == "--stall") {
            faults.stall = std::atof(value());
        } else if (a == "--stall-ms") {
            unsigned lo = 0, hi = 0;
            // Both ends are required and may be equal: 20-400 gives lo 20 and hi 400, while 100
            // alone yields one conversion and 400-20 has its ends reversed, so both are rejected.
            if (std::sscanf(value(), "%u-%u", &lo, &hi) != 2 || lo > hi || hi > 60000) {
                std::fprintf(stderr, "velmora-sim: --stall-ms takes A-B, 0 <= A <= B <= 60000\n");
                return 2;
            }
            faults.stallMinMs = lo;
            faults.stallMaxMs = hi;
        } else if (a == "--stall-gap") {
            faults.stallGapMs = uint32_t(std::strtoul(value(), nullptr, 10));
        } else if (a == "--seed") {
            faults.seed = uint32_t(std::strtoul(value(), nullptr, 10));
        } else if (a == "--latency") {
            latency = std::atol(value());
        } else if (a == "--baud") {
            baud = std::atol(value());
        } else if (a == "--play") {
            playPort = std::strtol(value(), nullptr, 10);
            if (playPort < 0 || playPort > 15) {
                std::fprintf(stderr, "velmora-sim: --play takes a port 0..15\n");
                return 2;
            }
        } else if (a == "--play-cc") {
            ccPort = std::strtol(value(), nullptr, 10);
            if (ccPort < 0 || ccPort > 15) {
                std::fprintf(stderr, "velmora-sim: --play-cc takes a port 0..15\n");
                return 2;
            }
        } else if (a == "--bpm") {
            bpm = std::strtol(value(), nullptr, 10);
            if (bpm < long(SimMidiPlayer::MIN_BPM) || bpm > long(SimMidiPlayer::MAX_BPM)) {
                std::fprintf(stderr, "velmora-sim: --bpm takes 20..300\n");
                return 2;
            }
        } else if (a == "--seconds") {
            seconds = std::atol(value());
        } else if (a == "--switch-file") {
            switchFile = value();
        } else if (a == "-v" || a == "--verbose") {
            verbose = true;
        } else {
            std::fprintf(stderr, "velmora-sim: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    // Each given serial gets a device, so three -s options with the default count start three.
    // With -n 5 and two serials, the remaining three devices get a default-constructed
    // SerialNumber. The range check comes after this so that it also limits the number of serials.
    if (count < int(serials.size())) count = int(serials.size());
    if (count < 1 || count > 64) {
        std::fprintf(stderr, "velmora-sim: count must be 1..64\n");
        return 2;
    }

    // Before anything is published: a client may stop us as soon as it sees a device.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    // With the structure zeroed, sa_flags is 0 and SA_RESTART is not set, so a blocking system
    // call that a signal interrupts may return early with EINTR.
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    struct sigaction next;
    std::memset(&next, 0, sizeof next);
    next.sa_handler = onPresetChangeSignal;
    // The default action of SIGUSR1 is to end the process, so a request sent before this line
    // would kill the simulator instead of switching presets.
    sigaction(SIGUSR1, &next, nullptr);
    // Output into a closed pipe (velmora-sim | head) is a failed write, not the end.
    signal(SIGPIPE, SIG_IGN);

    // Devices are declared before servers because locals are destroyed in reverse order: each
    // server goes away before the device it was built on, on early returns too.
    std::vector<std::unique_ptr<SimDevice>> devices;
    std::vector<std::unique_ptr<SimPtyServer>> servers;
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        SerialNumber serial;
        // Serials are matched to devices in the order given on the command line.
        if (i < int(serials.size())) {
            serial = SerialNumber::fromText(serials[size_t(i)].c_str());
            if (serial.kind() != SERIAL_KIND_VELMORA || !serial.isValid()) {
                std::fprintf(stderr, "velmora-sim: %s is not a device serial (VL- and 7 characters)\n",
                             serials[size_t(i)].c_str());
                return 2;
            }
        }
        // The device is set up directly from here until its server starts. From then on, changes
        // to it go through with().
        auto device = std::make_unique<SimDevice>(serial);
        device->setFirmwareVersion(firmware[0], firmware[1], firmware[2]);
        device->setName(name);
        if (bootloader) device->setRunMode(SimDevice::RUN_BOOTLOADER);
        // Something to watch what is played through: the played port straight
        // to its output, stored so that a backup and restore keep it.
        for (long port : {playPort, ccPort})
            if (port >= 0) SimMidiPlayer::seedPipeline(*device, uint8_t(port));
        if (verbose) {
            std::string text = device->serial().text();
            // text is captured by copy because the observer outlives this pass of the loop.
            // Requests go to stderr, which keeps the device list on stdout readable by a script.
            device->setRequestObserver([text](uint8_t, const uint8_t* m, size_t n) {
                std::fprintf(stderr, "%s <- %s\n", text.c_str(), SimDevice::describe(m, n).c_str());
            });
        }
        auto server = std::make_unique<SimPtyServer>(*device);
        std::string error;
        if (!server->start(&error)) {
            std::fprintf(stderr, "velmora-sim: %s\n", error.c_str());
            return 1;
        }
        server->with([&](SimDevice&, SimLink& link) {
            // Every link gets the same settings, seed included.
            link.setRandomFaults(faults);
            link.setReplyLatency(latency);
            // A byte takes 10 bits on an 8N1 line (start, 8 data, stop), so 115200 baud becomes
            // 11520 bytes per second. Without --baud the rate passed is 0.
            link.setByteRate(baud > 0 ? uint32_t(baud / 10) : 0);
        });
        // Publishing follows a successful start, so a client that finds the entry has a running
        // server to open. The returned name is kept for unpublishing at the end, and an empty one
        // means failure.
        std::string file = fakeserial::publishPort(dir, {server->path(), device->usbSerial(), true});
        if (file.empty()) {
            std::fprintf(stderr, "velmora-sim: cannot publish in %s: %s\n", dir.c_str(), std::strerror(errno));
            return 1;
        }
        std::printf("%s  %s\n", device->usbSerial().c_str(), server->path().c_str());
        files.push_back(file);
        // Moving the unique_ptr leaves the device at the same heap address, so the server built on
        // it still refers to the right object.
        devices.push_back(std::move(device));
        servers.push_back(std::move(server));
    }
    std::printf("Published in %s (set VELMORA_SIM_DIR=%s for the client). Ctrl+C stops.\n", dir.c_str(), dir.c_str());
    // Stdout is fully buffered when it is not a terminal, so a script waiting for these lines
    // would see nothing while the loop runs without this flush.
    std::fflush(stdout);

    std::vector<SimMidiPlayer> players;
    if (playPort >= 0) {
        SimMidiPlayer::Options play;
        play.port = uint8_t(playPort);
        play.bpm = unsigned(bpm);
        // One copy per server, so each device has its own playing state. The loop pairs players[i]
        // with servers[i], which needs both vectors to be the same length and in the same order.
        players.assign(servers.size(), SimMidiPlayer(play));
        std::printf("Playing into port %ld at %ld BPM.\n", playPort, bpm);
        std::fflush(stdout);
    }
    // Beside the full stream, one player per device plays the controller alone.
    std::vector<SimMidiPlayer> ccPlayers;
    if (ccPort >= 0) {
        SimMidiPlayer::Options cc;
        cc.port = uint8_t(ccPort);
        cc.bpm = unsigned(bpm);
        // With notes and clock off, only the CC sweep is left. --play may be active at the same
        // time, even on the same port, as the two streams have separate players.
        cc.notes = false;
        cc.clock = false;
        ccPlayers.assign(servers.size(), SimMidiPlayer(cc));
        std::printf("Playing CC %u alone into port %ld at %ld BPM.\n", unsigned(cc.cc), ccPort, bpm);
        std::fflush(stdout);
    }

    // The steady clock keeps a change of the system time from shortening or extending the run.
    // With seconds at 0 this deadline is already past, so the loop condition tests for 0 before
    // comparing.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto nextLook = std::chrono::steady_clock::now();
    while (!stopRequested && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
        // Clock pulses are 8 ms apart at 300 BPM: a few milliseconds keeps them even.
        std::this_thread::sleep_for(std::chrono::milliseconds(players.empty() && ccPlayers.empty() ? 50 : 2));
        for (size_t i = 0; i < players.size(); ++i) {
            servers[i]->with([&](SimDevice& d, SimLink&) { players[i].play(d, SteadyClock::instance().nowUs()); });
        }
        for (size_t i = 0; i < ccPlayers.size(); ++i) {
            servers[i]->with([&](SimDevice& d, SimLink&) { ccPlayers[i].play(d, SteadyClock::instance().nowUs()); });
        }
        // A file asks only the simulators told to watch it, where a signal
        // sent by name would reach every simulator the sender may signal.
        if (!switchFile.empty() && std::chrono::steady_clock::now() >= nextLook) {
            // Limits the file check to about once per 50 ms, even when playing makes the loop wake
            // every 2 ms.
            nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            // Removing the file both tests for it and consumes the request in one step, so each
            // appearance triggers one change. A failed unlink, as when the file isn't there, is
            // simply tried again at the next look.
            if (::unlink(switchFile.c_str()) == 0) presetChangeRequested = 1;
        }
        if (presetChangeRequested) {
            // Cleared before the devices are switched, so a signal arriving during the switch sets
            // it again and is handled on the next pass instead of being lost.
            presetChangeRequested = 0;
            // Each device steps on from its own current preset, so devices on different presets
            // stay different.
            for (auto& server : servers) server->with([](SimDevice& d, SimLink&) { selectNextPreset(d); });
            std::fflush(stdout);
        }
    }

    // Entries are withdrawn first, so that no client looking for a device finds one whose server
    // has already stopped.
    for (const auto& f : files) fakeserial::unpublishPort(f);
    for (auto& s : servers) s->stop();
    return 0;
}
