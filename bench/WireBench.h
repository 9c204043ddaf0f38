#pragma once
// Shared by the benchmarks that run the synchroniser against the simulated
// device: the serial line's byte rate, the counters that compare a measured
// time with the wire floor (bytes on the wire / byte rate), and a main() that
// gives the synchroniser its QCoreApplication.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdint>

namespace wirebench {

constexpr uint32_t SERIAL_BYTES_PER_SECOND = 11520;  // 115200 baud, 8N1

// seconds and bytes are totals over `operations`; a byteRate of 0 (unthrottled)
// reports no floor.
inline void reportAgainstWire(benchmark::State& state, double seconds, double bytes, double operations,
                              uint32_t byteRate) {
    const double msPerOp = seconds * 1000.0 / operations;
    const double bytesPerOp = bytes / operations;
    state.counters["ms_per_op"] = msPerOp;
    state.counters["wire_bytes_per_op"] = bytesPerOp;
    if (byteRate != 0) {
        const double floorMs = bytesPerOp * 1000.0 / byteRate;
        state.counters["wire_floor_ms"] = floorMs;
        state.counters["ratio_to_floor"] = msPerOp / floorMs;
    }
}

}  // namespace wirebench

#define VELMORA_BENCHMARK_MAIN_WITH_QT()                                       \
    int main(int argc, char** argv) {                                          \
        QCoreApplication app(argc, argv);                                      \
        benchmark::Initialize(&argc, argv);                                    \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;      \
        benchmark::RunSpecifiedBenchmarks();                                   \
        benchmark::Shutdown();                                                 \
        return 0;                                                              \
    }
