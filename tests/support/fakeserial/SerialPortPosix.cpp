// The libserialport functions the serial layer uses, over POSIX terminals.
#include <libserialport.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/fakeserial/FakeSerial.h"

// The library's opaque port handle, filled from a PortInfo. It owns fd, where -1 means closed; the
// functions that need an open port test for that first.
struct sp_port {
    std::string name;
    std::string usbSerial;
    bool hasUsbSerial = false;
    bool usb = true;
    int fd = -1;
};

namespace {

// Per thread, so one thread's failure does not replace the message another is about to read.
// Success does not reset it.
thread_local std::string lastError = "no error";

// Reads errno, so it has to run before any other call that may change it.
sp_return fail(const std::string& what) {
    lastError = what + ": " + std::strerror(errno);
    return SP_ERR_FAIL;
}

sp_return argError(const char* what) {
    lastError = what;
    return SP_ERR_ARG;
}

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and stops at 0: with 0.9 ms left it gives 0. A negative result
// would make poll() wait without limit.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// B0 marks an unsupported rate. sp_set_baudrate() must turn it away, because to termios B0 means
// hang up the line.
speed_t speedOf(int baud) {
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return B0;
    }
}

}  // namespace

extern "C" {

sp_return sp_list_ports(sp_port*** list_ptr) {
    if (list_ptr == nullptr) return argError("null list pointer");
    auto ports = fakeserial::listPorts();
    // One slot more than there are ports, zeroed by calloc: two ports take three slots, and the
    // null in the last one is where sp_free_port_list() stops.
    auto** list = static_cast<sp_port**>(std::calloc(ports.size() + 1, sizeof(sp_port*)));
    if (list == nullptr) return SP_ERR_MEM;
    for (size_t i = 0; i < ports.size(); ++i) {
        auto* p = new sp_port;
        p->name = ports[i].name;
        p->usbSerial = ports[i].usbSerial;
        p->hasUsbSerial = !ports[i].usbSerial.empty();
        p->usb = ports[i].usb;
        list[i] = p;
    }
    *list_ptr = list;
    return SP_OK;
}

void sp_free_port_list(sp_port** ports) {
    if (ports == nullptr) return;
    for (sp_port** p = ports; *p; ++p) sp_free_port(*p);
    std::free(ports);
}

// Gives the caller a port of its own that outlives the list it was found in. Release it with
// sp_free_port().
sp_return sp_copy_port(const sp_port* port, sp_port** copy_ptr) {
    if (copy_ptr == nullptr) return argError("null copy pointer");
    *copy_ptr = nullptr;
    if (port == nullptr) return argError("null port");
    auto* c = new sp_port(*port);
    // The copy starts closed even when the source is open; otherwise both would close the same
    // descriptor.
    c->fd = -1;
    *copy_ptr = c;
    return SP_OK;
}

void sp_free_port(sp_port* port) {
    if (port == nullptr) return;
    if (port->fd >= 0) ::close(port->fd);
    delete port;
}

// The text belongs to the port and is valid only until the port is freed; the caller must not free
// or change it. The same holds for the USB serial below.
char* sp_get_port_name(const sp_port* port) { return port ? const_cast<char*>(port->name.c_str()) : nullptr; }

sp_transport sp_get_port_transport(const sp_port* port) {
    return port && port->usb ? SP_TRANSPORT_USB : SP_TRANSPORT_NATIVE;
}

char* sp_get_port_usb_serial(const sp_port* port) {
    if (port == nullptr || !port->usb || !port->hasUsbSerial) return nullptr;
    return const_cast<char*>(port->usbSerial.c_str());
}

sp_return sp_open(sp_port* port, sp_mode flags) {
    if (port == nullptr) return argError("null port");
    if (port->fd >= 0) return argError("port already open");
    int mode = (flags & SP_MODE_READ) && (flags & SP_MODE_WRITE) ? O_RDWR
               : (flags & SP_MODE_WRITE)                         ? O_WRONLY
                                                                 : O_RDONLY;
    // O_NONBLOCK makes reads and writes return at once, which leaves all waiting to the poll()
    // loops below. O_NOCTTY keeps the terminal from becoming the process's controlling one, and
    // O_CLOEXEC keeps it from programs started later.
    int fd = ::open(port->name.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail("open " + port->name);
    termios t;
    if (tcgetattr(fd, &t) != 0) {
        // The message is built before close(), which could overwrite errno.
        sp_return r = fail("tcgetattr");
        ::close(fd);
        return r;
    }
    // Raw mode turns off echo, line editing and newline translation, so binary data passes
    // unchanged. CLOCAL ignores the modem lines, and CREAD lets input in.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // With both at 0 a read never waits for data. An empty queue may then show as 0 bytes or as
    // EAGAIN, and the read functions take either as nothing yet.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        sp_return r = fail("tcsetattr");
        ::close(fd);
        return r;
    }
    // Stored only once the terminal is set up, so a failed open leaves the port closed and it can
    // be tried again.
    port->fd = fd;
    return SP_OK;
}

sp_return sp_close(sp_port* port) {
    if (port == nullptr) return argError("null port");
    if (port->fd < 0) return argError("port not open");
    int r = ::close(port->fd);
    // Forgotten even when close() fails: the number may already be reused, and a second close
    // could hit another file.
    port->fd = -1;
    return r == 0 ? SP_OK : fail("close");
}

sp_return sp_set_baudrate(sp_port* port, int baudrate) {
    if (port == nullptr || port->fd < 0) return argError("port not open");
    speed_t speed = speedOf(baudrate);
    if (speed == B0) return argError("unsupported baud rate");
    termios t;
    if (tcgetattr(port->fd, &t) != 0) return fail("tcgetattr");
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return tcsetattr(port->fd, TCSANOW, &t) == 0 ? SP_OK : fail("tcsetattr");
}

sp_return sp_set_flowcontrol(sp_port* port, sp_flowcontrol flowcontrol) {
    if (port == nullptr || port->fd < 0) return argError("port not open");
    termios t;
    if (tcgetattr(port->fd, &t) != 0) return fail("tcgetattr");
    // Both kinds of flow control are cleared first, so a new choice replaces the old one. Values
    // other than the two tested below leave flow control off.
    t.c_cflag &= ~tcflag_t(CRTSCTS);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (flowcontrol == SP_FLOWCONTROL_XONXOFF)
        t.c_iflag |= IXON | IXOFF;
    else if (flowcontrol == SP_FLOWCONTROL_RTSCTS)
        t.c_cflag |= CRTSCTS;
    return tcsetattr(port->fd, TCSANOW, &t) == 0 ? SP_OK : fail("tcsetattr");
}

sp_return sp_input_waiting(sp_port* port) {
    if (port == nullptr || port->fd < 0) return argError("port not open");
    int n = 0;
    if (ioctl(port->fd, FIONREAD, &n) != 0) return fail("FIONREAD");
    // Counts and errors share the return type: zero or more is a number of bytes, and the error
    // codes are negative.
    return sp_return(n);
}

sp_return sp_nonblocking_read(sp_port* port, void* buf, size_t count) {
    if (port == nullptr || port->fd < 0 || (buf == nullptr && count)) return argError("bad read");
    ssize_t n = ::read(port->fd, buf, count);
    // SP_OK is 0, so a read that finds nothing reports zero bytes rather than an error.
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? SP_OK : fail("read");
    return sp_return(n);
}

// timeout_ms 0 waits without limit, as the real library does.
sp_return sp_blocking_read(sp_port* port, void* buf, size_t count, unsigned int timeout_ms) {
    if (port == nullptr || port->fd < 0 || (buf == nullptr && count)) return argError("bad read");
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t got = 0;
    auto* out = static_cast<uint8_t*>(buf);
    // Reading comes before the deadline check, so data already waiting is taken even when the time
    // is up. A timeout is not an error: asked for 10 bytes with 4 arrived, it returns 4.
    while (got < count) {
        ssize_t n = ::read(port->fd, out + got, count - got);
        if (n > 0) {
            got += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return fail("read");
        // -1 makes poll() wait without limit, for a timeout of 0.
        int wait = timeout_ms ? remainingMs(deadline) : -1;
        if (timeout_ms && wait == 0) break;
        pollfd p{port->fd, POLLIN, 0};
        if (poll(&p, 1, wait) < 0 && errno != EINTR) return fail("poll");
        if (p.revents & (POLLERR | POLLNVAL)) return fail("poll");
    }
    return sp_return(got);
}

sp_return sp_blocking_write(sp_port* port, const void* buf, size_t count, unsigned int timeout_ms) {
    if (port == nullptr || port->fd < 0 || (buf == nullptr && count)) return argError("bad write");
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t sent = 0;
    auto* in = static_cast<const uint8_t*>(buf);
    // A terminal may take only part of the data: if 60 of 100 bytes go out, the next pass starts
    // at byte 60 with 40 left. When its queue is full, poll() waits for room, and a timeout
    // returns the number sent so far.
    while (sent < count) {
        ssize_t n = ::write(port->fd, in + sent, count - sent);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return fail("write");
        int wait = timeout_ms ? remainingMs(deadline) : -1;
        if (timeout_ms && wait == 0) break;
        pollfd p{port->fd, POLLOUT, 0};
        if (poll(&p, 1, wait) < 0 && errno != EINTR) return fail("poll");
        if (p.revents & (POLLERR | POLLNVAL)) return fail("poll");
    }
    return sp_return(sent);
}

// Only what came in is dropped. A pseudo-terminal holds what was written in
// the device's side until the device reads it, where a USB port has already
// handed it over: flushing the output here would take back requests the
// device was sent, such as the restart a rescan reopens the port right after.
sp_return sp_flush(sp_port* port, sp_buffer buffers) {
    if (port == nullptr || port->fd < 0) return argError("port not open");
    // A request for both buffers has the input bit set and flushes the input; one for the output
    // alone succeeds without doing anything.
    if (!(buffers & SP_BUF_INPUT)) return SP_OK;
    return tcflush(port->fd, TCIFLUSH) == 0 ? SP_OK : fail("tcflush");
}

// Waits until the output queue is empty; bounded, as a terminal nobody reads
// would otherwise hold the caller.
sp_return sp_drain(sp_port* port) {
    if (port == nullptr || port->fd < 0) return argError("port not open");
    auto deadline = Clock::now() + std::chrono::milliseconds(5000);
    for (;;) {
        int queued = 0;
        if (ioctl(port->fd, TIOCOUTQ, &queued) != 0) return fail("TIOCOUTQ");
        // Running out of time also returns SP_OK, so success does not prove that the other side
        // has read everything.
        if (queued <= 0 || remainingMs(deadline) == 0) return SP_OK;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A copy from malloc that the caller owns and hands back to sp_free_error_message(); later
// failures do not change it.
char* sp_last_error_message(void) { return strdup(lastError.c_str()); }

void sp_free_error_message(char* message) { std::free(message); }

}  // extern "C"
