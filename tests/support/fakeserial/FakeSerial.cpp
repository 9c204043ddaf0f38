/*
 * Keeps the list of simulated serial ports that the fake port library shows. Ports registered in
 * this process sit in a vector behind one mutex, which also guards the chosen scan directory.
 * Ports of other processes are read from small key=value files in that directory, written by
 * publishPort() and removed by unpublishPort(). listPorts() joins both sources and leaves out
 * files whose process or terminal is gone.
 */
#include "tests/support/fakeserial/FakeSerial.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace fakeserial {

namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::vector<PortInfo>& registry() {
    static std::vector<PortInfo> ports;
    return ports;
}

// Unset and empty differ here: unset falls back to defaultDirectory(), while an empty string makes
// listPorts() return only registered ports.
std::optional<std::string>& scanDir() {
    static std::optional<std::string> dir;
    return dir;
}

// Signal 0 delivers nothing and only checks that the process exists; EPERM means it exists but
// belongs to another user. Zero and negative numbers are refused first, as kill() would take them
// for process groups.
bool processAlive(long pid) {
    if (pid <= 0) return false;
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool readPublished(const std::string& file, PortInfo* port) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    long pid = 0;
    PortInfo p;
    while (std::getline(in, line)) {
        // Splits at the first '=' only, so a value may hold more of them. Lines without one and
        // unknown keys are skipped.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "serial")
            p.usbSerial = value;
        else if (key == "path")
            p.name = value;
        else if (key == "pid")
            pid = std::strtol(value.c_str(), nullptr, 10);
        else if (key == "usb")
            p.usb = value != "0";
    }
    struct stat st;
    // A file left behind by a crashed simulator stays on disk but fails here, and *port is then
    // left untouched.
    if (p.name.empty() || !processAlive(pid) || stat(p.name.c_str(), &st) != 0) return false;
    *port = p;
    return true;
}

}  // namespace

void registerPort(const PortInfo& port) {
    std::lock_guard<std::mutex> lock(registryMutex());
    for (auto& p : registry())
        if (p.name == port.name) {
            p = port;
            return;
        }
    registry().push_back(port);
}

void unregisterPort(const std::string& name) {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& r = registry();
    for (auto it = r.begin(); it != r.end(); ++it)
        if (it->name == name) {
            r.erase(it);
            return;
        }
}

void clearRegisteredPorts() {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().clear();
}

std::string defaultDirectory() {
    if (const char* dir = std::getenv("VELMORA_SIM_DIR"); dir && *dir) return dir;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string(run) + "/velmora-sim";
    return "/tmp/velmora-sim-" + std::to_string(getuid());
}

void setScanDirectory(const std::string& dir) {
    std::lock_guard<std::mutex> lock(registryMutex());
    scanDir() = dir;
}

std::string scanDirectory() {
    std::lock_guard<std::mutex> lock(registryMutex());
    return scanDir() ? *scanDir() : defaultDirectory();
}

std::string publishPort(const std::string& dir, const PortInfo& port) {
    if (dir.empty()) return {};
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    static std::atomic<unsigned> counter{0};
    std::ostringstream name;
    // The process id and the counter keep names apart between and within processes: process 4242
    // writes 4242-0.port, then 4242-1.port. The temporary name ends in .tmp, so listPorts() passes
    // over it.
    name << dir << "/" << getpid() << "-" << counter++ << ".port";
    const std::string file = name.str(), temp = file + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out) return {};
        out << "serial=" << port.usbSerial << "\npath=" << port.name << "\npid=" << getpid()
            << "\nusb=" << (port.usb ? 1 : 0) << "\n";
        if (!out) return {};
    }
    // Readers never see half a file.
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        std::remove(temp.c_str());
        return {};
    }
    return file;
}

void unpublishPort(const std::string& file) {
    if (!file.empty()) std::remove(file.c_str());
}

std::vector<PortInfo> listPorts() {
    std::vector<PortInfo> out;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        out = registry();
    }
    // scanDirectory() takes the same non-recursive mutex, so the lock above must be released
    // before this call.
    const std::string dir = scanDirectory();
    if (dir.empty()) return out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    std::vector<std::string> files;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".port") == 0) files.push_back(dir + "/" + n);
    }
    closedir(d);
    // readdir() promises no order; sorting keeps listings stable. It compares text, so 10-0.port
    // comes before 9-0.port.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        PortInfo p;
        if (readPublished(f, &p)) out.push_back(p);
    }
    return out;
}

}  // namespace fakeserial
