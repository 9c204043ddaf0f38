#pragma once
// Serves a SimDevice on a pseudo-terminal, so that the real serial layer
// (SerialAPI over the libserialport substitute) can open it by its path. A
// thread moves bytes between the terminal and the device's SimLink on the
// steady clock; chunks are written as the link makes them ready.
//
// Everything the thread touches is guarded by one lock: reach the device and
// its link only through with().
//
//   SimDevice device;
//   SimPtyServer server(device);
//   server.start();
//   fakeserial::registerPort({server.path(), device.usbSerial()});
//   SerialAPI api;  // lists the device; open() resyncs it
//   server.with([](SimDevice& d, SimLink& link) { link.queueFault(FrameFault::corruptCheck()); });

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/sim/SimLink.h"

class SimDevice;

class SimPtyServer {
public:
    explicit SimPtyServer(SimDevice& device);
    ~SimPtyServer();
    SimPtyServer(const SimPtyServer&) = delete;
    SimPtyServer& operator=(const SimPtyServer&) = delete;

    // Opens the terminal pair and starts the thread; false with error set on failure.
    bool start(std::string* error = nullptr);
    void stop();
    bool running() const { return thread_.joinable(); }
    // The terminal's path (e.g. /dev/pts/7), empty before start.
    const std::string& path() const { return path_; }
    // Bytes that reached the terminal and wait for its reader; -1 on error.
    int inputWaiting() const;

    // Runs f(device, link) under the server's lock.
    template <class F>
    auto with(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(device_, *link_);
    }

private:
    void run();
    void closeFds();

    SimDevice& device_;
    std::unique_ptr<SimLink> link_;
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::string path_;
    int master_ = -1;
    int slave_ = -1;  // kept open so the terminal never hangs up between clients
};
