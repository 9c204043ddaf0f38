#include <cstring>
#include <string>
#include <vector>

#include "device/CommentsBlob.h"
#include "device/ProbeDecoder.h"
#include "fuzz/checks/device/DeviceChecks.h"

namespace fuzzcheck {

namespace {

using Event = ProbeDecoder::event_t;

bool sameEvents(const std::vector<Event>& a, const std::vector<Event>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Event)) == 0);
}

std::string describe(const std::vector<Event>& events) {
    std::string s;
    for (const Event& e : events)
        s += "[t" + std::to_string(e.time) + " k" + std::to_string(e.kind) + " o" + std::to_string(e.outgoing) + " " +
             std::to_string(e.payload[0]) + " " + std::to_string(e.payload[1]) + "] ";
    return s;
}

// Feeds what has arrived, as the synchroniser does: the bytes not consumed stay
// for the next read. Calls until one consumes nothing.
Result feed(ProbeDecoder& d, std::vector<uint8_t>& pending, std::vector<Event>& events) {
    for (;;) {
        const size_t used = d.decode(pending.data(), pending.size());
        FUZZ_EXPECT(used <= pending.size(), "consumed more than it was given");
        pending.erase(pending.begin(), pending.begin() + long(used));
        events.insert(events.end(), d.events().begin(), d.events().end());
        d.takeEvents(d.events().size());
        if (used == 0) break;
    }
    // Only an unfinished unit waits: at most an escape with a raw word.
    FUZZ_EXPECT(pending.size() < 6, "decoder stalls on " + std::to_string(pending.size()) + " bytes");
    return {};
}

}  // namespace

// Input: a seed for the read sizes, then the probe stream.
Result checkProbeStream(const uint8_t* data, size_t size) {
    Input in(data, size);
    Splitter split(in.u8());
    const std::vector<uint8_t> stream = in.rest();

    ProbeDecoder whole;
    std::vector<Event> wholeEvents;
    std::vector<uint8_t> pending = stream;
    FUZZ_TRY(feed(whole, pending, wholeEvents));

    ProbeDecoder pieces;
    std::vector<Event> pieceEvents;
    pending.clear();
    for (size_t pos = 0; pos < stream.size();) {
        size_t n = split.next(16);
        if (n > stream.size() - pos) n = stream.size() - pos;
        pending.insert(pending.end(), stream.begin() + long(pos), stream.begin() + long(pos + n));
        pos += n;
        FUZZ_TRY(feed(pieces, pending, pieceEvents));
    }
    FUZZ_EXPECT(sameEvents(wholeEvents, pieceEvents) && whole.time() == pieces.time(),
                "events depend on how the stream was read:\n whole  " + describe(wholeEvents) + "\n pieces " +
                    describe(pieceEvents) + "\n stream " + hex(stream));

    uint32_t last = 0;
    for (const Event& e : wholeEvents) {
        FUZZ_EXPECT(e.kind <= ProbeDecoder::KIND_MAPPED_DROP || e.kind == ProbeDecoder::KIND_NONE, "event kind");
        FUZZ_EXPECT(e.outgoing <= 1, "event direction");
        FUZZ_EXPECT(e.time >= last, "time went back");
        FUZZ_EXPECT(e.kind != ProbeDecoder::KIND_OVERFLOW || e.outgoing == 1, "overflow record with an incoming part");
        FUZZ_EXPECT(e.kind == ProbeDecoder::KIND_PARAM_CHANGE || e.payload[1] == 0, "second payload word");
        last = e.time;
    }
    return {};
}

// Input: the blob. Its first byte, read once more, is a budget for a re-encoding.
Result checkCommentsBlob(const uint8_t* data, size_t size) {
    const QByteArray blob(reinterpret_cast<const char*>(data), int(size));
    const std::string shown = hex(data, size < 64 ? size : 64);
    bool complete = true;
    const CommentsMap map = decodeComments(blob, &complete);
    if (size == 0) {
        FUZZ_EXPECT(map.empty() && !complete, "an empty blob");
        return {};
    }
    FUZZ_EXPECT(map.size() <= data[0], "more comments than the count: " + shown);

    // Written back with room for all, it holds every comment and reads back the same.
    const uint32_t need = commentsSize(map);
    const QByteArray again = encodeComments(map, need);
    FUZZ_EXPECT(uint32_t(again.size()) == need && uint8_t(again[0]) == map.size(), "encoded size: " + shown);
    bool complete2 = false;
    FUZZ_EXPECT(decodeComments(again, &complete2) == map && complete2, "comments do not read back: " + shown);
    FUZZ_EXPECT(encodeComments(decodeComments(again, nullptr), need) == again, "encoding is not stable: " + shown);
    FUZZ_EXPECT(commentsFree(map, need) == 0 && commentsFree(map, need + 5) == 5, "free bytes: " + shown);

    // Within a smaller budget: a prefix of the comments, in key order, within the budget.
    const uint32_t budget = uint32_t(data[0]) * 4;
    const QByteArray cut = encodeComments(map, budget);
    FUZZ_EXPECT(uint32_t(cut.size()) <= (budget > 1 ? budget : 1), "budget overrun: " + shown);
    bool complete3 = false;
    const CommentsMap kept = decodeComments(cut, &complete3);
    FUZZ_EXPECT(complete3 && kept.size() <= map.size(), "cut blob: " + shown);
    auto it = map.begin();
    for (const auto& kv : kept) {
        FUZZ_EXPECT(it != map.end() && it->first == kv.first && it->second == kv.second,
                    "cut is not a prefix: " + shown);
        ++it;
    }
    return {};
}

}  // namespace fuzzcheck
