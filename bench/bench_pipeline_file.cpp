// Loading and saving a pipelines file, beside a plain QDataStream read and
// write of the same fields, for a full document (255 pipes, 511 mappings,
// comments, 64 port names) and for one a tenth of its size.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDataStream>

#include <memory>
#include <vector>

#include "device/DummySync.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"
#include "engine/PipesBuilder.h"
#include "pipeline/EditHistory.h"
#include "pipeline/PipelineModel.h"

using namespace engine;

namespace {

// One input plus the four members in makeDocument; pipelinesFor and the test for the full document
// rely on it.
constexpr int PIPES_PER_PIPELINE = 5;

// The model is given the addresses of stack and sync, so they are declared first and outlive it.
// makeDocument returns the whole on the heap, so those addresses stay put.
struct Document {
    EditHistory stack;
    DummySync sync;
    std::unique_ptr<PipelineModel> model;
};

// pipelines x 5 pipes, two mappings a pipe (511 at most), 20 comments, 64 names.
std::unique_ptr<Document> makeDocument(int pipelines) {
    auto d = std::make_unique<Document>();
    d->model = std::make_unique<PipelineModel>(nullptr, &d->stack, 256, 512, nullptr, nullptr, &d->sync, nullptr);
    PipesBuilder& b = d->model->pipesBuilder();
    std::vector<pipe_id_t> ids;
    for (int k = 0; k < pipelines; ++k) {
        // Inserting after 0 starts a new pipeline. The inner loop then inserts each member after
        // the one before, so a chain keeps the order of the array.
        pipe_id_t last = b.insert(0, makeInputPipe(uint8_t(k % 8)));
        ids.push_back(last);
        const pipe_t members[] = {makeTransposePipe(int8_t(k % 12)), makeFilterTypePipe(0xFF), makeVelocityAmpPipe(384),
                                  makeOutputPipe(uint8_t(k % 8))};
        for (const pipe_t& p : members) ids.push_back(last = b.insert(last, p));
    }
    int mapped = 0;
    // Two mappings a pipe make 510 for 255 pipes, one short of the limit, and 50 for 25 pipes.
    for (size_t i = 0; i < ids.size() && mapped < 511; ++i) {
        for (uint8_t channel = 0; channel < 2 && mapped < 511; ++channel, ++mapped)
            d->model->mappings().add(ids[i], unsigned(i % 128),
                                     ParamMapping(0, channel, 0, 1, MM_SCALE, MK_MAP_CC, false));
    }
    // Adds the 511th mapping, for the full document only: 51 x 5 = 255 passes, 5 x 5 = 25 does
    // not. The test also ensures that ids[0] exists. Channel 9 keeps it apart from the loop's
    // mappings, which use 0 and 1.
    if (pipelines * PIPES_PER_PIPELINE >= 255)
        d->model->mappings().add(ids[0], 127, ParamMapping(0, 9, 0, 0, 0, 0, false));
    CommentsMap comments;
    // The keys are multiples of 256, from 0 to 4864, and fit 16 bits.
    for (int c = 0; c < 20; ++c) comments[uint16_t(c << 8)] = QString("Comment number %1 of this preset").arg(c);
    d->model->table().setComments(comments);
    QString names[32];
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 32; ++i) names[i] = QString("Port %1 of %2").arg(i).arg(t);
        d->model->setPortNamesDirect(t, names);
    }
    d->model->setDescription(QString("A full preset for the benchmark. ").repeated(8));
    return d;
}

QByteArray fileOf(PipelineModel& m) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    m.save(out);
    return bytes;
}

// The same fields read into plain values, with the counts the file gives.
struct Plain {
    // The types and their order follow the saved stream, since QDataStream stores no field names
    // or types. A change to the file format has to be made here, in read and in write together.
    quint32 magic = 0;
    quint16 version = 0;
    QString description;
    QString names[64];
    QByteArray comments;
    // Fields are streamed one at a time, so a pipe takes 1 + 4 + 4 + 2 = 11 bytes in the file,
    // whatever padding the struct has in memory.
    struct Pipe {
        qint8 type;
        qint32 low, high;
        qint16 extra;
    };
    std::vector<std::pair<qint8, std::vector<Pipe>>> pipelines;
    struct Map {
        quint8 ordinal, number;
        qint64 node;
    };
    std::vector<Map> mappings;

    // Vectors are sized straight from the counts in the stream, so the input must be bytes that
    // fileOf produced.
    void read(QDataStream& in) {
        in >> magic >> version >> description;
        for (QString& n : names) in >> n;
        in >> comments;
        qint32 count = 0;
        in >> count;
        pipelines.resize(size_t(count));
        for (auto& p : pipelines) {
            qint16 pipes = 0;
            in >> p.first >> pipes;
            p.second.resize(size_t(pipes));
            for (Pipe& r : p.second) in >> r.type >> r.low >> r.high >> r.extra;
        }
        in >> count;
        mappings.resize(size_t(count));
        for (Map& m : mappings) in >> m.ordinal >> m.number >> m.node;
    }
    // The mirror of read. The casts on the sizes matter: the type decides how many bytes go out,
    // and read expects 32 bits for pipelines and mappings but 16 for the pipes of one pipeline.
    void write(QDataStream& out) const {
        out << magic << version << description;
        for (const QString& n : names) out << n;
        out << comments << qint32(pipelines.size());
        for (const auto& p : pipelines) {
            out << p.first << qint16(p.second.size());
            for (const Pipe& r : p.second) out << r.type << r.low << r.high << r.extra;
        }
        out << qint32(mappings.size());
        for (const Map& m : mappings) out << m.ordinal << m.number << m.node;
    }
};

int pipelinesFor(int pipes) { return pipes / PIPES_PER_PIPELINE; }

void BM_Load(benchmark::State& state) {
    auto source = makeDocument(pipelinesFor(int(state.range(0))));
    const QByteArray bytes = fileOf(*source->model);
    // The target starts without pipes, but from the second iteration on it already holds the
    // document of the load before.
    auto target = makeDocument(0);
    for (auto _ : state) {
        // A new stream for each pass starts again at the first byte.
        QDataStream in(bytes);
        if (!target->model->load(in)) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_Save(benchmark::State& state) {
    auto source = makeDocument(pipelinesFor(int(state.range(0))));
    QByteArray bytes;
    bytes.reserve(64 * 1024);
    for (auto _ : state) {
        // Each save must start from an empty array. Because of the reserve above, resize(0) keeps
        // the memory, where clear() would give it up and growing the array would be timed as well.
        bytes.resize(0);
        QDataStream out(&bytes, QIODevice::WriteOnly);
        if (!source->model->save(out)) state.SkipWithError("save failed");
        benchmark::DoNotOptimize(bytes.data());
    }
}

void BM_PlainRead(benchmark::State& state) {
    auto source = makeDocument(pipelinesFor(int(state.range(0))));
    const QByteArray bytes = fileOf(*source->model);
    for (auto _ : state) {
        // Built anew each time, so allocating the strings and vectors counts as part of the
        // reading.
        Plain plain;
        QDataStream in(bytes);
        plain.read(in);
        benchmark::DoNotOptimize(plain.mappings.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_PlainWrite(benchmark::State& state) {
    auto source = makeDocument(pipelinesFor(int(state.range(0))));
    const QByteArray file = fileOf(*source->model);
    Plain plain;
    QDataStream in(file);
    // Read once before timing, to get the values that the loop writes.
    plain.read(in);
    QByteArray bytes;
    bytes.reserve(64 * 1024);
    for (auto _ : state) {
        bytes.resize(0);
        QDataStream out(&bytes, QIODevice::WriteOnly);
        plain.write(out);
        benchmark::DoNotOptimize(bytes.data());
    }
}

}  // namespace

// The arguments are numbers of pipes and should be multiples of five: pipelinesFor turns 25 into 5
// pipelines and 255 into 51, and would round others down.
BENCHMARK(BM_Load)->Arg(25)->Arg(255)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Save)->Arg(25)->Arg(255)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainRead)->Arg(25)->Arg(255)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainWrite)->Arg(25)->Arg(255)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
