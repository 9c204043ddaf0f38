// Loading a data file: the fullest memory a device holds (eight presets of 255
// pipes and 511 mappings with every text at its limit, eight microtunings),
// read back from a buffer. Beside the time it counts every byte the load asks
// the heap for, and the most it holds at once: a load should cost about what
// the file and its content hold, not a buffer sized for the largest file there
// could be (goal: ratio_load_bytes_allocated_to_file_size at most 2).

#include <benchmark/benchmark.h>

#include <QBuffer>

#include <malloc.h>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "app/core/DataFile.h"
#include "device/CommentsBlob.h"
#include "engine/MidiMappings.h"
#include "engine/PipeRegistry.h"
#include "engine/PipesBuilder.h"
#include "tests/device/PresetContent.h"

// Every allocation of the process passes here; only those made while counting
// add up. glibc's own entry points do the work.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> countedBytes{0};
// Bytes held now and at most since counting began (blocks as the heap sizes them).
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

void count(void* p, size_t bytes) {
    if (!counting.load(std::memory_order_relaxed)) return;
    countedBytes.fetch_add(bytes, std::memory_order_relaxed);
    if (!p) return;
    const int64_t size = int64_t(malloc_usable_size(p));
    const int64_t live = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    int64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void uncount(void* p) {
    if (p && counting.load(std::memory_order_relaxed))
        liveBytes.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    count(p, size);
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    count(p, n * size);
    return p;
}
void* realloc(void* old, size_t size) {
    uncount(old);
    void* p = __libc_realloc(old, size);
    count(p, size);
    return p;
}
void free(void* p) {
    uncount(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    count(p, size);
    return p;
}
void* aligned_alloc(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    count(p, size);
    return p;
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    count(p, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {

QString filled(int bytes, char c) { return QString(bytes, QChar(c)); }

std::shared_ptr<engine::HeapPipes> fullPipes(int seed) {
    auto pipes = std::make_shared<engine::HeapPipes>(datafile::PRESET_PIPES, datafile::PRESET_MAPPING_NODES);
    engine::PipesBuilder b;
    b.open(&pipes->image());
    preset_content::fullPipelines(b, seed);
    preset_content::fullMappings(pipes->mappings());
    return pipes;
}

device_memory_t fullMemory() {
    device_memory_t m;
    m.valid = 1;
    m.memoryVersion = 276;
    m.name = filled(32, 'n');
    for (auto& side : m.defaultPortNames)
        for (QString& name : side) name = filled(32, 'd');
    for (int p = 0; p < 8; ++p) {
        preset_memory_t preset;
        preset.pipes = fullPipes(p);
        preset.description = filled(1024, char('a' + p));
        for (auto& side : preset.portNames)
            for (QString& name : side) name = filled(32, char('A' + p));
        // 20 comments of 48 bytes: just inside the device's 1024-byte budget.
        for (uint16_t k = 0; k < 20; ++k) preset.comments[uint16_t(k * 257 + p)] = filled(48, char('A' + k));
        m.presets.push_back(std::move(preset));
    }
    for (int t = 0; t < 8; ++t) {
        microtuning_t tuning;
        tuning.name = QStringLiteral("Tuning number %1").arg(t);
        for (int k = 0; k < 127; ++k) tuning.values.push_back(float(k * 100 + t) - 50.0f);
        m.tunings.push_back(tuning);
    }
    return m;
}

QByteArray fullFile() {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    VelmoraMemoryHandler().saveMemory(&out, fullMemory());
    return bytes;
}

void BM_DataFileLoad(benchmark::State& state) {
    engine::registerPipeTypes();
    const QByteArray file = fullFile();
    VelmoraMemoryHandler handler;
    bool good = true;
    uint64_t bytes = 0, peak = 0;
    for (auto _ : state) {
        QBuffer in;
        in.setData(file);
        in.open(QIODevice::ReadOnly);
        countedBytes = 0;
        liveBytes = 0;
        peakBytes = 0;
        counting = true;
        const device_memory_t memory = handler.loadMemory(&in);
        counting = false;
        bytes = countedBytes;
        peak = uint64_t(peakBytes.load());
        good = good && memory.valid && memory.presets.size() == 8;
        benchmark::DoNotOptimize(memory.presets.data());
    }
    if (!good) state.SkipWithError("the file did not load back");
    state.counters["file_bytes"] = double(file.size());
    state.counters["load_bytes_allocated"] = double(bytes);
    state.SetLabel("goal: ratio_load_bytes_allocated_to_file_size <= 2");
    state.counters["ratio_load_bytes_allocated_to_file_size"] = file.isEmpty() ? 0 : double(bytes) / file.size();
    // The most the load held at once, its result included.
    state.counters["load_peak_bytes"] = double(peak);
    state.counters["ratio_load_peak_bytes_to_file_size"] = file.isEmpty() ? 0 : double(peak) / file.size();
    state.SetBytesProcessed(int64_t(state.iterations()) * file.size());
}
BENCHMARK(BM_DataFileLoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
