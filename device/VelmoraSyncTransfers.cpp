// Pipelines moved between the editor and the device: the live pipeline or a
// stored preset downloaded into a new image, an image uploaded as the live
// pipeline, presets stored and loaded, and the whole memory read and written.
//
// Everything read from the device is followed with a bound: chains and
// mapping buckets come from the device, and a cycle or an id past the image
// must neither hang the editor nor reach an image.

#include <climits>

#include "device/VelmoraSync.h"
#include "engine/MidiMappings.h"
#include "engine/MidiPipeline.h"
#include "engine/PipeFields.h"

using namespace DevCom;
using engine::pipe_id_t;

namespace {

enum PresetAction : uint16_t { ACTION_STORE_PRESET = 0, ACTION_LOAD_PRESET = 1 };

constexpr uint32_t DOWNLOAD_BRACKET = 2;
constexpr uint32_t EDIT_BRACKET = 1;

}  // namespace

bool VelmoraSync::presetByte(int preset, uint8_t* out) {
    if (preset == LIVE_PRESET || preset == NO_PRESET) {
        *out = NO_PRESET;
        return true;
    }
    if (preset < 0 || preset >= NO_PRESET) return false;
    *out = uint8_t(preset);
    return true;
}

bool VelmoraSync::presetUsed(uint8_t preset) {
    last_.value = ReplyCapture::Value();
    if (executeStandard([preset](Responder& e) { return e.requestGetValueArg(VALUE_PRESET_USED, preset); }) == 0) {
        abort_ = true;
        return false;
    }
    return last_.value.id == VALUE_PRESET_USED && last_.value.value != 0;
}

bool VelmoraSync::selectPreset(uint8_t preset) {
    return executeStandard([preset](Responder& e) { return e.requestSetValue(VALUE_PRESET_SELECT, preset); }) != 0;
}

void VelmoraSync::releasePreset(uint8_t preset) {
    if (preset != NO_PRESET) selectPreset(NO_PRESET);
}

std::shared_ptr<engine::HeapPipes> VelmoraSync::downloadPipeline(int* resultOut, int preset) {
    // A switch read here is told once the whole download has ended.
    const OperationScope scope(*this);
    int ignored = 0;
    int& result = resultOut ? *resultOut : ignored;
    result = 0;
    // Started from inside another wait it would take over that operation's
    // abort flag and status: refused like a download without a link.
    if (waits_.busy()) {
        result = DL_NOT_CONNECTED;
        return nullptr;
    }
    abort_ = false;
    if (!isConnected()) {
        result = DL_NOT_CONNECTED;
        return nullptr;
    }
    uint8_t slot = NO_PRESET;
    if (!presetByte(preset, &slot)) {
        result = DL_EMPTY_SLOT;
        return nullptr;
    }
    const bool live = slot == NO_PRESET;
    if (live) {
        setStatus(SYNCHRONIZING);
    } else if (!presetUsed(slot)) {
        // A lost link has been reported already; only the device's answer is an empty slot.
        if (!abort_) result = DL_EMPTY_SLOT;
        return nullptr;
    }

    // Every way out puts value 44 back and, for the live pipeline, leaves the
    // status that is true by then.
    auto finish = [&](int code, bool closeBracket) -> std::shared_ptr<engine::HeapPipes> {
        if (code != 0) result = code;
        if (closeBracket) executeStandard([](Responder& e) { return e.requestSetValue(VALUE_EDIT_BRACKET, 0); });
        releasePreset(slot);
        if (live && status_ != DISCONNECTED) setStatus(CONNECTED);
        return nullptr;
    };

    if (!selectPreset(slot)) abort_ = true;
    if (executeStandard([](Responder& e) { return e.requestGetValue(VALUE_CURRENT_PRESET); }) == 0) abort_ = true;
    if (executeStandard([](Responder& e) { return e.requestSetValue(VALUE_EDIT_BRACKET, DOWNLOAD_BRACKET); }) == 0)
        abort_ = true;

    auto pipes = std::make_shared<engine::HeapPipes>(pipeCapacity(), mappingCapacity());
    const unsigned records = pipes->size();
    const unsigned nodes = pipes->capacity();
    int progress = 0;
    emit maximumChanged(int(state_.value(VALUE_RECORDS_USED) + state_.value(VALUE_MAPPINGS_USED) + 128));
    auto step = [&] { emit progressChanged(++progress); };

    // Chains. A record is a member of one chain once: met again in the same
    // chain it closes a cycle; met in an earlier chain, the rest was read there.
    std::vector<uint8_t> chainOf(records, 0);      // 1 + the chain that reached it
    std::vector<uint16_t> pipelineOf(records, 0);  // the walk that stored it
    uint16_t walk = 0;
    const unsigned chains = std::min<unsigned>(state_.value(VALUE_CHAIN_COUNT), engine::CHAIN_COUNT);
    for (unsigned c = 0; c < chains && !abort_; ++c) {
        const uint8_t chain = uint8_t(c);
        if (executeStandard([chain](Responder& e) { return e.requestGetChainHead(chain); }) == 0)
            return finish(DL_HEAD_FAILED, false);
        if (last_.chainHead.chain != chain) return finish(DL_HEAD_FAILED, true);
        pipe_id_t p = last_.chainHead.first;
        if (p >= records) return finish(engine::MidiPipeline::LINK_OUT_OF_RANGE, true);
        pipes->MidiPipes::setHead(chain, p, false);
        while (p != 0 && !abort_) {
            if (chainOf[p] == c + 1) return finish(engine::MidiPipeline::LINK_CYCLE, true);
            if (chainOf[p] != 0) break;
            chainOf[p] = uint8_t(c + 1);
            if (executeStandard([p](Responder& e) { return e.requestGetPipe(p); }) == 0)
                return finish(DL_FIRST_RECORD_FAILED, false);
            if (last_.pipe.index != p) return finish(DL_FIRST_RECORD_FAILED, true);
            const engine::pipe_t record = last_.pipe.record;
            const pipe_id_t link = engine::pipeGetLink(record);
            if (link >= records) return finish(engine::MidiPipeline::LINK_OUT_OF_RANGE, true);
            if (engine::isSourcePipe(record) && pipelineOf[p] == 0) {
                ++walk;
                pipes->setPipe(p, record);
                pipelineOf[p] = walk;
                step();
                pipe_id_t n = record.next;
                while (n != 0 && !abort_) {
                    if (n >= records) return finish(engine::MidiPipeline::LINK_OUT_OF_RANGE, true);
                    if (pipelineOf[n] == walk) return finish(engine::MidiPipeline::NEXT_CYCLE, true);
                    // Joined a pipeline read before: its tail is stored already.
                    if (pipelineOf[n] != 0) break;
                    if (executeStandard([n](Responder& e) { return e.requestGetPipe(n); }) == 0)
                        return finish(DL_RECORD_FAILED, false);
                    if (last_.pipe.index != n) return finish(DL_RECORD_FAILED, true);
                    pipes->setPipe(n, last_.pipe.record);
                    pipelineOf[n] = walk;
                    step();
                    n = last_.pipe.record.next;
                }
            }
            p = link;
        }
    }

    // Mappings. Node indexes are bounded by the table; a node met twice closes a cycle.
    std::vector<bool> nodeSeen(nodes, false);
    for (unsigned b = 0; b < engine::MAPPING_BUCKETS && !abort_; ++b) {
        const uint8_t bucket = uint8_t(b);
        if (executeStandard([bucket](Responder& e) { return e.requestGetMappingHead(bucket); }) == 0)
            return finish(DL_MAPPING_HEAD_FAILED, false);
        if (last_.mappingHead.bucket != bucket) return finish(DL_MAPPING_HEAD_FAILED, true);
        uint16_t n = last_.mappingHead.first;
        pipes->MidiMappings::setHead(bucket, n);
        while (n != 0 && n < nodes && !abort_) {
            if (nodeSeen[n]) return finish(DL_MAPPING_NODE_FAILED, true);
            nodeSeen[n] = true;
            if (executeStandard([n](Responder& e) { return e.requestGetMappingNode(n); }) == 0)
                return finish(DL_MAPPING_NODE_FAILED, false);
            if (last_.mappingNode.index != n) return finish(DL_MAPPING_NODE_FAILED, true);
            pipes->setMapping(n, last_.mappingNode.node);
            n = last_.mappingNode.node.next();
            step();
        }
        step();
    }

    if (executeStandard([](Responder& e) { return e.requestSetValue(VALUE_EDIT_BRACKET, 0); }) == 0) abort_ = true;
    if (abort_) return finish(0, false);

    // The live preset's names and comments come with it; a stored preset's
    // are read on their own and must not replace the live ones in the cache.
    if (live) {
        if (hasFeature(FEATURE_NAMES)) {
            for (uint16_t index = 0; index < 32; ++index)
                executeStandard([index](Responder& e) { return e.requestReadLong(LONG_PRESET_PORT_NAME, index); });
        } else {
            for (QString& name : state_.presetPortNames) name.clear();
        }
    }
    state_.comments = hasFeature(FEATURE_COMMENTS) ? readComments(slot) : CommentsMap();
    // The names or comments are incomplete when the link went on the way.
    if (status_ == DISCONNECTED) return finish(0, false);

    if (connectMode_ != 1) {
        engine::MidiPipeline pipeline;
        const int status = engine::MidiPipeline::create(pipeline, pipes.get(), pipes.get());
        if (status != engine::MidiPipeline::OK) return finish(status, false);
    }
    releasePreset(slot);
    if (live) setStatus(SYNCHRONIZED);
    return pipes;
}

bool VelmoraSync::uploadPipeline(engine::MidiPipes& image, engine::MidiMappings& mappings, int* resultOut) {
    int ignored = 0;
    int& result = resultOut ? *resultOut : ignored;
    result = 0;
    if (waits_.busy()) {
        result = UL_NOT_CONNECTED;
        return false;
    }
    abort_ = false;
    if (!isConnected()) {
        result = UL_NOT_CONNECTED;
        return false;
    }
    setStatus(SYNCHRONIZING);

    // The first failure decides the result; the link is gone after it.
    auto fail = [&](int code) {
        if (result == 0) result = code;
        abort_ = true;
    };
    int progress = 0;
    auto step = [&] { emit progressChanged(++progress); };

    if (executeStandard([](Responder& e) { return e.requestSetValue(VALUE_EDIT_BRACKET, EDIT_BRACKET); }) != 0)
        emit maximumChanged(int(image.usedCount()) + int(mappings.count()) + 128);
    else
        fail(UL_BRACKET_FAILED);
    if (!abort_ && executeStandard([](Responder& e) { return e.requestSetPipe(0, engine::pipe_t{}); }) == 0)
        fail(UL_FIRST_RECORD_FAILED);

    // Walks of the editor's own image are bounded too: one written record
    // ends a pipeline that joins it, a repeated chain member ends the chain.
    const unsigned records = image.size();
    std::vector<bool> member(records, false), written(records, false);
    for (uint8_t h = 0; h < engine::CHAIN_COUNT && !abort_; ++h) {
        const pipe_id_t first = image.head(h);
        if (executeStandard([h, first](Responder& e) { return e.requestSetChainHead(h, first); }) == 0) {
            fail(UL_HEAD_FAILED);
            break;
        }
        for (pipe_id_t p = first; p != 0 && p < records && !member[p] && !abort_;) {
            member[p] = true;
            const engine::pipe_t& source = *image.pipe(p);
            if (engine::isSourcePipe(source)) {
                for (pipe_id_t q = p; q != 0 && q < records && !written[q] && !abort_;) {
                    written[q] = true;
                    const engine::pipe_t record = *image.pipe(q);
                    if (executeStandard([q, record](Responder& e) { return e.requestSetPipe(q, record); }) == 0) {
                        fail(UL_RECORD_FAILED);
                        break;
                    }
                    step();
                    q = record.next;
                }
            }
            p = engine::pipeLink(source);
        }
    }

    const unsigned nodes = mappings.capacity();
    std::vector<bool> sent(nodes, false);
    for (unsigned b = 0; b < engine::MAPPING_BUCKETS && !abort_; ++b) {
        const uint8_t bucket = uint8_t(b);
        const uint16_t first = mappings.head(b);
        if (executeStandard([bucket, first](Responder& e) { return e.requestSetMappingHead(bucket, first); }) == 0) {
            fail(UL_MAPPING_HEAD_FAILED);
            break;
        }
        step();
        for (uint16_t n = first; n != 0 && n < nodes && !sent[n] && !abort_;) {
            sent[n] = true;
            engine::ParamMapping node;
            mappings.mapping(n, node);
            if (executeStandard([n, node](Responder& e) { return e.requestSetMappingNode(n, node); }) == 0) {
                fail(UL_MAPPING_NODE_FAILED);
                break;
            }
            step();
            n = node.next();
        }
    }

    if (executeStandard([](Responder& e) { return e.requestSetValue(VALUE_EDIT_BRACKET, 0); }) == 0)
        fail(UL_CLOSE_FAILED);

    // A half-written live table is not left running.
    auto giveUp = [&](int code) {
        if (code != 0 && result == 0) result = code;
        if (status_ != DISCONNECTED) setStatus(CONNECTED);
        executeStandard([](Responder& e) { return e.requestResetTable(0); });
        return false;
    };
    if (abort_) return giveUp(0);
    last_.value = ReplyCapture::Value();
    if (executeStandard([](Responder& e) { return e.requestGetValue(VALUE_PIPELINE_ERROR); }) == 0 ||
        last_.value.id != VALUE_PIPELINE_ERROR)
        return giveUp(UL_CHECK_FAILED);
    if (last_.value.value != 0) return giveUp(int(std::min<uint32_t>(last_.value.value, INT_MAX)));
    setStatus(SYNCHRONIZED);
    return true;
}

bool VelmoraSync::savePreset(uint8_t preset, bool empty) {
    // A slot the device does not have would be refused until the link drops.
    if (!isConnected() || preset >= presetCount()) return false;
    if (executeLong([preset](Responder& e) { return e.requestRunAction(ACTION_STORE_PRESET, preset); }) == 0)
        return false;
    uint32_t mask = state_.value(VALUE_PRESET_MASK);
    const uint32_t bit = 1u << (preset % 32);
    state_.setValue(VALUE_PRESET_MASK, empty ? mask & ~bit : mask | bit);
    state_.setValue(VALUE_LAST_STORED_PRESET, preset);
    storedPreset_ = preset;
    return true;
}

bool VelmoraSync::loadPreset(uint8_t preset) {
    if (!isConnected() || preset >= presetCount()) return false;
    if (executeStandard([preset](Responder& e) { return e.requestRunAction(ACTION_LOAD_PRESET, preset); }) == 0)
        return false;
    expectedPreset_ = preset;
    return true;
}

device_memory_t VelmoraSync::readMemory() {
    // A switch read here is told once the whole memory has been read.
    const OperationScope scope(*this);
    device_memory_t memory;
    // Every request would be refused: an image of nothing must not pass for a backup.
    if (!isConnected() || waits_.busy()) return memory;

    for (unsigned i = 0; i < presetCount(); ++i) {
        preset_memory_t preset;
        int result = 0;
        preset.pipes = downloadPipeline(&result, int(i));
        preset.description = readLongText(int(i));
        if (!readPortNames(preset.portNames, int(i)))
            for (auto& direction : preset.portNames)
                for (QString& name : direction) name.clear();
        preset.comments = readComments(int(i));
        memory.presets.push_back(std::move(preset));
    }
    for (unsigned i = 0; i < microtuningCount(); ++i) {
        microtuning_t tuning;
        if (!readTunings(&tuning.values, int(i))) tuning.values.clear();
        tuning.name = readTuningData(int(i));
        memory.tunings.push_back(std::move(tuning));
    }

    device_settings_t& s = memory.settings;
    s.buttonAction = buttonAction();
    s.buttonPorts = state_.value(VALUE_BUTTON_PORTS);
    s.buttonMessage = buttonMessage_;
    s.channel = inputPortChannel() & 0x0F;
    s.port = inputPortChannel() >> 4;
    const uint32_t protocol = state_.value(VALUE_PROTOCOL);
    if (protocol > 1) {
        s.setting46 = setting46();
        s.setting47 = setting47();
    }
    if (protocol < 3) {
        s.usbVendorId = FACTORY_USB_VENDOR_ID;
        s.usbProductId = FACTORY_USB_PRODUCT_ID;
    } else {
        s.usbVendorId = uint16_t(usbIds() >> 16);
        s.usbProductId = uint16_t(usbIds());
    }
    memory.memoryVersion = memoryVersionFor(firmwareVersion());
    memory.name = state_.deviceName;
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p) memory.defaultPortNames[d][p] = state_.defaultPortNames[d * 16 + p];
    // A link lost on the way leaves a partial image, which must not pass for a backup.
    memory.valid = isConnected() ? 1 : 0;
    return memory;
}

uint32_t VelmoraSync::writeMemory(std::set<uint8_t>& failedPresets, std::set<uint8_t>& failedTunings,
                                  const device_memory_t& memory) {
    failedPresets.clear();
    failedTunings.clear();
    uint32_t mask = 0;
    if (!isConnected() || waits_.busy()) mask |= MEMORY_NOT_CONNECTED;
    if (memory.valid == 0) mask |= MEMORY_NOT_VALID;
    if (mask != 0) return mask;

    const device_settings_t& settings = memory.settings;
    const uint32_t usb = uint32_t(settings.usbVendorId) << 16 | settings.usbProductId;
    for (uint8_t h : presetWriteOrder(presetCount(), settings.setting47)) {
        const preset_memory_t* preset = h < memory.presets.size() ? &memory.presets[h] : nullptr;
        bool ok = executeStandard([](Responder& e) { return e.requestResetTable(0); }) != 0;
        const bool hasPipes = preset && preset->pipes;
        if (hasPipes) {
            int result = 0;
            ok = uploadPipeline(*preset->pipes, *preset->pipes, &result) && ok;
        }
        if (preset) {
            for (int d = 0; d < 2; ++d)
                for (int p = 0; p < 16; ++p) ok = setPortName(d, p, preset->portNames[d][p]) && ok;
            ok = writeComments(preset->comments) && ok;
        }
        ok = savePreset(h, !hasPipes) && ok;
        // savePreset made h the slot stored last: the description goes to it.
        ok = writeSettings(preset ? preset->description : QString(), memory.name, usb, memory.defaultPortNames) && ok;
        if (!ok) {
            mask |= MEMORY_PRESET_FAILED;
            failedPresets.insert(h);
        }
    }

    bool settingsOk = isConnected() && settings.buttonAction <= 3 && settings.port <= 15 && settings.channel <= 15;
    settingsOk = setButtonAction(settings.buttonAction) && settingsOk;
    settingsOk = setButtonPorts(uint8_t(settings.buttonPorts)) && settingsOk;
    settingsOk = setButtonMessage(settings.buttonMessage) && settingsOk;
    if (settings.port <= 15 && settings.channel <= 15)
        settingsOk = setInputPortChannel(uint8_t(settings.port << 4 | settings.channel)) && settingsOk;
    if (state_.value(VALUE_PROTOCOL) >= 2) settingsOk = setSetting46(settings.setting46) && settingsOk;
    if (!settingsOk) mask |= MEMORY_SETTINGS_FAILED;

    for (unsigned i = 0; i < microtuningCount(); ++i) {
        const microtuning_t* tuning = i < memory.tunings.size() ? &memory.tunings[i] : nullptr;
        const bool ok = tuning ? writeMicrotunings(int(i), tuning->values, tuning->name.toUtf8())
                               : writeMicrotunings(int(i), {}, QByteArray());
        if (!ok) {
            mask |= MEMORY_TUNING_FAILED;
            failedTunings.insert(uint8_t(i));
        }
    }

    // The live pipeline is now the preset stored last, not the editor's
    // document: edits must not be mirrored onto it before a download.
    if (isSynchronized()) setStatus(CONNECTED);
    return mask;
}
