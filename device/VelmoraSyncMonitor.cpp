#include "device/VelmoraSync.h"

using namespace DevCom;

int VelmoraSync::monitor() { return monitorPass(true); }

int VelmoraSync::monitorPass(bool rearm) {
    // The pass tells a switch itself, as soon as it has read it.
    const OperationScope scope(*this);
    if (executeTimed([](Responder& e) { return e.requestGetValue(VALUE_CURRENT_PRESET); }, PRESET_POLL_TIMEOUT_MS) == 0)
        return 0;
    int result = 0;
    if (takePresetSwitch()) {
        emit currentPresetChanged(currentPreset());
        result |= ISync::CHANGE_PRESET_SWITCHED;
    }

    if (executeTimed([](Responder& e) { return e.requestGetString(STRING_CHANGED_RECORDS); }, STRING_POLL_TIMEOUT_MS) ==
        0)
        return 0;
    if (last_.string.id == STRING_CHANGED_RECORDS && !last_.string.bytes.empty()) {
        result |= ISync::CHANGE_DEVICE_EDITS;
        const std::vector<uint8_t> bitmap = last_.string.bytes;
        readChangedRecords(bitmap.data(), bitmap.size());
    }
    startPingTimer();

    int64_t quietAt = -1;
    bool emptied = false;
    for (int i = 0; i < PROBE_REQUESTS; ++i) {
        const int64_t asked = clock().nowMs();
        if (executeTimed([](Responder& e) { return e.requestGetString(STRING_PROBE); }, STRING_POLL_TIMEOUT_MS) == 0)
            return 0;
        if (last_.string.id != STRING_PROBE) continue;
        const size_t n = last_.string.bytes.size();
        probeBuffer_.insert(probeBuffer_.end(), last_.string.bytes.begin(), last_.string.bytes.end());
        // A short reply is all the device had: what it reports later, it stamped later.
        emptied = n < 50;
        if (emptied) quietAt = asked;
        if (n >= 1 && n < 50) break;
    }
    if (!probeBuffer_.empty()) drainProbe();
    if (quietAt >= 0 && probeBuffer_.empty()) probeQuietAt_ = quietAt;
    probeEmptiedAt_ = emptied ? clock().nowMs() : -1;

    if (rearm) startMonitorTimer();
    return result;
}

void VelmoraSync::readChangedRecords(const uint8_t* bitmap, size_t n) {
    struct Record {
        engine::pipe_id_t id;
        engine::pipe_t record;
    };
    std::vector<Record> records;
    bool readHeads = false;
    // Record ids are one byte: bits beyond 255 name no record.
    const size_t bits = std::min<size_t>(n * 8, engine::MAX_PIPES);
    for (size_t i = 0; i < bits; ++i) {
        if (!(bitmap[i / 8] >> (i % 8) & 1)) continue;
        const uint8_t index = uint8_t(i);
        if (executeStandard([index](Responder& e) { return e.requestGetPipe(index); }) == 0) continue;
        if (last_.pipe.index != index) continue;
        records.push_back(Record{index, last_.pipe.record});
        if (engine::pipeTypeId(last_.pipe.record) == engine::PT_INPUT) readHeads = true;
    }

    std::vector<std::pair<engine::port_t, engine::pipe_id_t>> heads;
    if (readHeads) {
        for (uint8_t chain = 0; chain < engine::CHAIN_COUNT; ++chain) {
            if (executeStandard([chain](Responder& e) { return e.requestGetChainHead(chain); }) == 0) continue;
            if (last_.chainHead.chain != chain) continue;
            heads.emplace_back(chain, last_.chainHead.first);
        }
    }
    for (const Record& r : records) emit pipeChanged(r.id, r.record);
    for (const auto& h : heads) emit pipelineChanged(h.first, h.second);
}

void VelmoraSync::drainProbe() {
    // A stamp carries 15 bits of ticks, one wrap every 10.49 s, so the host's
    // clock picks the wrap. The device stamped all this after the last pass
    // that found its buffer empty, however long ago (a silence, a stopped
    // monitor): each stamp is read as the first time after that, less a
    // second for the clocks' drift. Data that waited longer than a wrap has
    // more than one reading; the earliest never runs ahead of the device, so
    // the rows after it stay exact. Before such a pass, a stamp is read within
    // the wrap that ends a second after the estimate of the device's time.
    const int64_t now = clock().nowMs();
    const bool anchored = probeTimeBase_ >= 0;
    if (anchored)
        probe_.advanceTo(probeQuietAt_ >= 0 ? probeTicksAt(probeQuietAt_) - PROBE_STAMP_SLACK
                                            : probeTicksAt(now) + PROBE_STAMP_SLACK - PROBE_STAMP_WRAP);
    for (;;) {
        const size_t used = probe_.decode(probeBuffer_.data(), probeBuffer_.size());
        probeBuffer_.erase(probeBuffer_.begin(), probeBuffer_.begin() + long(std::min(used, probeBuffer_.size())));
        if (used <= 3) break;
    }

    const uint32_t t = probe_.time();
    if (t != probeTickAnchor_) {
        // Live data tells the device's time now and keeps the estimate with
        // the device's clock. Data that waited (the monitor stopped, or the
        // pass before left some on the device) tells an earlier time.
        const bool live = probeEmptiedAt_ >= 0 && now - probeEmptiedAt_ <= PROBE_LIVE_MS;
        if (!anchored || live) {
            probeTickAnchor_ = t;
            probeTimeBase_ = now;
        }
        if (!anchored) probeTickOffset_ = probeTicksNow();
    }

    std::vector<ProbeDecoder::event_t> events = probe_.events();
    if (events.empty()) return;
    for (ProbeDecoder::event_t& e : events) e.time = e.time > probeTickOffset_ ? e.time - probeTickOffset_ : 0;
    probe_.takeEvents(events.size());
    emit probedEvents(events);
}

uint32_t VelmoraSync::probeTicksAt(int64_t ms) const {
    const int64_t elapsed = probeTimeBase_ < 0 ? 0 : ms - probeTimeBase_;
    return uint32_t(int64_t(probeTickAnchor_) + elapsed * 3125 / 1000);
}

uint32_t VelmoraSync::probeTicksNow() const { return probeTicksAt(clock().nowMs()); }

void VelmoraSync::ping() {
    // A timer event that outlived its connection, or one run from inside
    // another request's wait: that operation restarts the timers when it ends.
    if (status_ == DISCONNECTED || waits_.busy()) return;
    if (executeTimed([](Responder& e) { return e.requestPing(); }, PING_TIMEOUT_MS) != 0) {
        startPingTimer();
        return;
    }
    // The executor has disconnected and told of the loss once; a second box
    // with the same words would tell nothing more.
    if (status_ != DISCONNECTED) {
        disconnectPorts();
        reportFailure(SYNC_TIMEOUT);
    }
}

void VelmoraSync::startMonitor() { startMonitorTimer(); }

void VelmoraSync::stopMonitor() { monitorTimer_.stop(); }

void VelmoraSync::resetProbe() {
    probe_.reset();
    probeBuffer_.clear();
    probedPipe_ = 0;
}
