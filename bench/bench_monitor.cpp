// The monitor's load: events (incoming ones with zero to three outgoing each)
// fed to the event model in batches of 100, filtered by the proxy with a mask
// set, and exported as CSV into a buffer; beside a plain QTextStream loop that
// writes the same lines from the same events. Run at 10,000 events and at the
// model's row cap of 200,000. Per event, the cap should cost at most 1.3 times
// what 10,000 cost (ratio_monitor_200k_to_10k_per_event) and at most twice the
// plain loop (ratio_monitor_to_plain); both are taken in one interleaved loop.

#include <benchmark/benchmark.h>

#include <QString>
#include <QTextStream>

#include <chrono>
#include <vector>

#include "engine/MidiEvent.h"
#include "monitor/EventModel.h"
#include "monitor/EventMonitorProxyModel.h"

namespace {

using Event = ProbeDecoder::event_t;

// Hidden: incoming clocks, and channel 10 on the way out.
constexpr uint32_t IN_MESSAGES = 1u << engine::MK_CLOCK;
constexpr uint16_t IN_CHANNELS = 0;
constexpr uint32_t OUT_MESSAGES = 0;
// Bit n stands for the channel numbered n from zero, so bit 9 is the one musicians call 10.
// makeEvents draws channels 0 to 11, so this mask does meet events to hide.
constexpr uint16_t OUT_CHANNELS = 1u << 9;

// The seed is fixed, so each call with the same count gives the same events and the benchmarks can
// be compared. An incoming event is followed at once by its outgoing ones, with the same time;
// plainTextStreamOnce needs this order, and a vector that starts with an incoming event. Exactly
// count events come back, so the last group may be cut short.
std::vector<Event> makeEvents(size_t count) {
    std::vector<Event> events;
    events.reserve(count);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after short periods, so they are dropped.
        // That leaves 24 bits, and r >> 16 below is at most 255.
        return seed >> 8;
    };
    uint32_t time = 0;
    while (events.size() < count) {
        // The step is 1 to 40, so a later group has a later time.
        time += 1 + next() % 40;
        const uint32_t r = next();
        const uint8_t channel = uint8_t(r % 12);
        engine::midi_event_t word;
        // Remainders 3 and 4 both reach the default, so about two fifths of the incoming events
        // are note-ons and one fifth are clocks, which the incoming mask hides.
        switch (r % 5) {
        case 0:
            word = engine::realtimeEvent(0xF8);
            break;
        case 1:
            word = engine::controlChangeEvent(channel, uint8_t(r >> 8) & 0x7F, uint8_t(r >> 16) & 0x7F);
            break;
        case 2:
            word = engine::noteOffEvent(channel, uint8_t(r >> 8) & 0x7F);
            break;
        default:
            // Velocity runs from 1 to 127 and is never 0, because MIDI reads a note-on with
            // velocity 0 as a note-off.
            word = engine::noteOnEvent(channel, uint8_t(r >> 8) & 0x7F, 1 + (r >> 16) % 127);
            break;
        }
        events.push_back(Event{time, EventModel::ET_EVENT, 0, {word, 0}});
        const unsigned outgoing = next() % 4;
        // Adding k from bit 16 up makes the outgoing words of one group differ: k = 0 repeats the
        // incoming word, k = 1 and 2 change it. The size test stops a group from running past
        // count.
        for (unsigned k = 0; k < outgoing && events.size() < count; ++k)
            events.push_back(Event{time, EventModel::ET_EVENT, 1, {word + (k << 16), 0}});
    }
    return events;
}

// One pass: a fresh model and proxy fed, filtered and exported.
int feedFilterExportOnce(const std::vector<Event>& events) {
    EventModel model;
    EventMonitorProxyModel proxy;
    proxy.setSourceModel(&model);
    // The masks are set while the model is still empty, so a pass does not pay for filtering a
    // second time rows that are already there.
    proxy.setMasks(true, IN_MESSAGES, IN_CHANNELS);
    proxy.setMasks(false, OUT_MESSAGES, OUT_CHANNELS);
    // The inner min shortens the last batch: 250 events go in as 100, 100 and 50.
    for (size_t i = 0; i < events.size(); i += 100)
        model.addEvents(
            std::vector<Event>(events.begin() + long(i), events.begin() + long(std::min(events.size(), i + 100))));
    QString text;
    QTextStream out(&text);
    proxy.writeCsv(out);
    out.flush();
    // The length depends on the whole export, so handing it to DoNotOptimize keeps the work from
    // being dropped.
    return text.size();
}

void feedFilterExport(benchmark::State& state) {
    const std::vector<Event> events = makeEvents(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(feedFilterExportOnce(events));
    // Items are the events fed, hidden ones included, so the rate can be compared between the two
    // sizes and with plainTextStream.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The same lines, straight from the event vector.
int plainTextStreamOnce(const std::vector<Event>& events) {
    using P = EventMonitorProxyModel;
    {
        QString text;
        QTextStream out(&text);
        P::writeCsvRow(
            out,
            {QStringLiteral("Timestamp"), QStringLiteral("Event Type"), QStringLiteral("Incoming"),
             QStringLiteral("Outgoing"), QStringLiteral("Incoming Channel"), QStringLiteral("Incoming Data 0"),
             QStringLiteral("Incoming Data 1"), QStringLiteral("Incoming Data 2"), QStringLiteral("Outgoing Channel"),
             QStringLiteral("Outgoing Data 0"), QStringLiteral("Outgoing Data 1"), QStringLiteral("Outgoing Data 2")});
        for (size_t i = 0; i < events.size();) {
            // i stands on an incoming event and end stops at the next one. For in, out, out, in
            // the first group is i = 0 and end = 3, and the next starts at 3.
            size_t end = i + 1;
            while (end < events.size() && events[end].outgoing) ++end;
            const Event& top = events[i];
            const bool hasOut = end > i + 1;
            const engine::midi_event_t inWord = top.payload[0];
            // The first outgoing event shares the row of its incoming one. The 0 is only a filler:
            // each later use of outWord is guarded by hasOut.
            const engine::midi_event_t outWord = hasOut ? events[i + 1].payload[0] : 0;
            // The top row needs both its events to pass. When it is hidden, the group's further
            // outgoing events go with it, even those that would pass by themselves.
            const bool visible = P::passesFilter(inWord, IN_MESSAGES, IN_CHANNELS) &&
                                 (!hasOut || P::passesFilter(outWord, OUT_MESSAGES, OUT_CHANNELS));
            if (visible) {
                const QString time = P::timestampText(top.time, false);
                const QVariant in = QVariant::fromValue(MidiEventWord{inWord});
                // An invalid QVariant stands for a side without an event, here and in the child
                // rows.
                const QVariant outV = hasOut ? QVariant::fromValue(MidiEventWord{outWord}) : QVariant();
                QStringList fields{time, QStringLiteral("Event"), P::eventText(inWord, true),
                                   hasOut ? P::eventText(outWord, true) : QString()};
                fields << P::csvEventFields(in) << P::csvEventFields(outV);
                P::writeCsvRow(out, fields);
                // Starts at i + 2 because i and i + 1 are already in the top row. Each child is
                // filtered by itself, so a hidden one does not take its siblings along.
                for (size_t c = i + 2; c < end; ++c) {
                    const engine::midi_event_t w = events[c].payload[0];
                    if (!P::passesFilter(w, OUT_MESSAGES, OUT_CHANNELS)) continue;
                    QStringList child{time, QString(), QString(), P::eventText(w, true)};
                    child << P::csvEventFields(QVariant()) << P::csvEventFields(QVariant::fromValue(MidiEventWord{w}));
                    P::writeCsvRow(out, child);
                }
            }
            i = end;
        }
        out.flush();
        return text.size();
    }
}

void plainTextStream(benchmark::State& state) {
    const std::vector<Event> events = makeEvents(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(plainTextStreamOnce(events));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The three runs in turn, so that their ratios compare like with like under
// the same machine load: 20 passes of 10,000 events per pass of 200,000.
void BM_MonitorRatios(benchmark::State& state) {
    const std::vector<Event> small = makeEvents(10000);
    const std::vector<Event> large = makeEvents(EventModel::DEFAULT_ROW_CAP);
    using Clock = std::chrono::steady_clock;
    Clock::duration smallTime{}, largeTime{}, plainTime{};
    for (auto _ : state) {
        // Neighbouring runs share a time stamp, so each run ends exactly where the next begins.
        const auto t0 = Clock::now();
        for (int k = 0; k < 20; ++k) benchmark::DoNotOptimize(feedFilterExportOnce(small));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(feedFilterExportOnce(large));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(plainTextStreamOnce(large));
        const auto t3 = Clock::now();
        smallTime += t1 - t0;
        largeTime += t2 - t1;
        plainTime += t3 - t2;
    }
    const double n = double(state.iterations());
    // Gives microseconds per event over all iterations: 0.6 s for 3 iterations of 200,000 events
    // is 600,000 / 600,000 = 1.
    auto perEvent = [n](Clock::duration d, double events) {
        return std::chrono::duration<double, std::micro>(d).count() / (n * events);
    };
    const double smallUs = perEvent(smallTime, 20.0 * double(small.size()));
    const double largeUs = perEvent(largeTime, double(large.size()));
    const double plainUs = perEvent(plainTime, double(large.size()));
    state.counters["us_per_event_10k"] = smallUs;
    state.counters["us_per_event_200k"] = largeUs;
    state.counters["us_per_event_plain_200k"] = plainUs;
    state.SetLabel("goal: ratio_monitor_200k_to_10k_per_event <= 1.3, ratio_monitor_to_plain <= 2");
    // A ratio of 0 means that the divisor measured no time, not that the goal was met. The goals
    // stand only in the label; exceeding them does not fail the run.
    state.counters["ratio_monitor_200k_to_10k_per_event"] = smallUs > 0 ? largeUs / smallUs : 0;
    state.counters["ratio_monitor_to_plain"] = plainUs > 0 ? largeUs / plainUs : 0;
}

}  // namespace

BENCHMARK(feedFilterExport)->Arg(10000)->Arg(int64_t(EventModel::DEFAULT_ROW_CAP))->Unit(benchmark::kMillisecond);
BENCHMARK(plainTextStream)->Arg(10000)->Arg(int64_t(EventModel::DEFAULT_ROW_CAP))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonitorRatios)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
