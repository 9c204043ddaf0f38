/*
 * Puts a simulated device behind a pseudo-terminal that a host opens by path like a serial port.
 * start opens both ends and launches a thread on run, which feeds what the host writes into the
 * link and writes the link's timed replies back. mutex_ guards the link between that thread and
 * others, and stop joins the thread before the descriptors close.
 */
#include "tests/support/sim/SimPtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tests/support/sim/SimClock.h"
#include "tests/support/sim/SimDevice.h"

SimPtyServer::SimPtyServer(SimDevice& device)
    : device_(device), link_(std::make_unique<SimLink>(device, SteadyClock::instance())) {}

SimPtyServer::~SimPtyServer() {
    // The thread uses link_, so it must have ended before the link goes.
    stop();
    std::lock_guard<std::mutex> lock(mutex_);
    link_.reset();
}

void SimPtyServer::closeFds() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
}

bool SimPtyServer::start(std::string* error) {
    if (running()) return true;
    auto failed = [&](const char* what) {
        // errno is read before closeFds, whose close calls may change it.
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        closeFds();
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return failed("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) return failed("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return failed("ptsname_r");
    path_ = name;
    // The server keeps the slave end open itself, so the master sees no hangup while no host has
    // the terminal open.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return failed("open slave");
    // Raw both ways: no echo (the device would read its own replies), no line editing.
    termios t;
    if (tcgetattr(slave_, &t) != 0) return failed("tcgetattr");
    cfmakeraw(&t);
    if (tcsetattr(slave_, TCSANOW, &t) != 0) return failed("tcsetattr");
    // Non-blocking, so the read and write loops in run end when nothing is left or the terminal is
    // full, instead of stalling the thread.
    int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return failed("fcntl");
    stopping_ = false;
    thread_ = std::thread(&SimPtyServer::run, this);
    return true;
}

void SimPtyServer::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    closeFds();
}

int SimPtyServer::inputWaiting() const {
    int n = 0;
    return slave_ >= 0 && ioctl(slave_, FIONREAD, &n) == 0 ? n : -1;
}

void SimPtyServer::run() {
    const SimClock& clock = SteadyClock::instance();
    std::vector<uint8_t> out;  // bytes taken from the link, not yet written
    uint8_t buf[4096];
    // A look that comes much later than the last (the process was stopped or
    // starved) finds what the line carried meanwhile.
    constexpr int64_t HELD_UP_US = 20000;
    int64_t lastLookUs = clock.nowUs();
    while (!stopping_) {
        int timeout = 5;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            int64_t next = link_->nextChunkTime();
            // A chunk due in 2 ms gives 2, an overdue one 0; the cap of 5 also bounds how long
            // stop waits for poll.
            if (next >= 0) timeout = int(std::clamp<int64_t>(next - clock.nowMs(), 0, 5));
        }
        pollfd p{master_, POLLIN, 0};
        // Asked for only with bytes to write; an idle writable terminal would otherwise wake poll
        // at once each time.
        if (!out.empty()) p.events |= POLLOUT;
        int r = poll(&p, 1, timeout);
        if (r < 0 && errno != EINTR) break;
        if (r > 0 && (p.revents & POLLIN)) {
            const int64_t now = clock.nowUs();
            const int64_t since = now - lastLookUs > HELD_UP_US ? lastLookUs : now;
            for (;;) {
                ssize_t n = ::read(master_, buf, sizeof buf);
                if (n <= 0) break;
                std::lock_guard<std::mutex> lock(mutex_);
                link_->hostWrite(buf, size_t(n), since);
            }
        }
        lastLookUs = clock.nowUs();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (;;) {
                size_t n = link_->hostRead(buf, sizeof buf);
                if (n == 0) break;
                out.insert(out.end(), buf, buf + n);
            }
        }
        while (!out.empty()) {
            ssize_t n = ::write(master_, out.data(), out.size());
            // What a full terminal did not take stays in out for the next round.
            if (n <= 0) break;
            out.erase(out.begin(), out.begin() + n);
        }
    }
}
