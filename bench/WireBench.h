#pragma once
// Shared by the benchmarks that run the synchroniser against the simulated
// device: the serial line's byte rate, the counters that compare a measured
// time with the wire floor (bytes on the wire / byte rate), and a main() that
// gives the synchroniser its QCoreApplication.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <ctime>

namespace wirebench {

// Wall time and the process's CPU time since start (or the last restart);
// their ratio shows whether the link's waits sleep or spin.
class Stopwatch {
public:
    Stopwatch() { restart(); }
    void restart() {
        wall_ = std::chrono::steady_clock::now();
        cpu_ = cpuNow();
    }
    double wallSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
    }
    double cpuSeconds() const { return cpuNow() - cpu_; }

private:
    static double cpuNow() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
    std::chrono::steady_clock::time_point wall_;
    double cpu_ = 0;
};

constexpr uint32_t SERIAL_BYTES_PER_SECOND = 11520;  // 115200 baud, 8N1

// seconds and bytes are totals over `operations`; a byteRate of 0 (unthrottled)
// reports no floor. cpuSeconds, when not negative, is the CPU time over the
// same span: cpu_share is it over the wall time (near 0 when waits sleep).
inline void reportAgainstWire(benchmark::State& state, double seconds, double bytes, double operations,
                              uint32_t byteRate, double cpuSeconds = -1) {
    const double msPerOp = seconds * 1000.0 / operations;
    const double bytesPerOp = bytes / operations;
    state.counters["ms_per_op"] = msPerOp;
    state.counters["wire_bytes_per_op"] = bytesPerOp;
    if (byteRate != 0) {
        const double floorMs = bytesPerOp * 1000.0 / byteRate;
        state.counters["wire_floor_ms"] = floorMs;
        state.counters["ratio_to_floor"] = msPerOp / floorMs;
    }
    if (cpuSeconds >= 0 && seconds > 0) state.counters["cpu_share"] = cpuSeconds / seconds;
}

}  // namespace wirebench

#define VELMORA_BENCHMARK_MAIN_WITH_QT()                                  \
    int main(int argc, char** argv) {                                     \
        QCoreApplication app(argc, argv);                                 \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                              \
        benchmark::Shutdown();                                            \
        return 0;                                                         \
    }
