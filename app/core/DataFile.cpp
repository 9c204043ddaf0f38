#include "app/core/DataFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QFileDevice>
#include <QSaveFile>

#include <algorithm>
#include <set>

#include "device/CommentsBlob.h"
#include "device/Frame.h"
#include "device/VelmoraSync.h"
#include "engine/MidiMappings.h"
#include "engine/MidiPipes.h"
#include "pipeline/MidiPipelineTableModel.h"
#include "pipeline/PipelineFile.h"
#include "ports/text/MicrotuningText.h"

using namespace datafile;

namespace {

// What a stream holds, and at most one byte more than the cap so that a
// larger one shows itself; it grows as the stream delivers.
QByteArray readCapped(QIODevice* device, qint64 cap) {
    QByteArray bytes;
    const qint64 limit = cap + 1;
    while (bytes.size() < limit) {
        const int before = bytes.size();
        const int piece = int(qMin<qint64>(qMax(before, 4096), limit - before));
        bytes.resize(before + piece);
        const qint64 got = device->read(bytes.data() + before, piece);
        bytes.resize(before + int(qMax<qint64>(got, 0)));
        if (got <= 0) break;
    }
    return bytes;
}

// The file's checksum covers every byte but the last two, which hold it.
class TrailingChecksum {
public:
    void add(const char* data, qint64 n) {
        for (qint64 i = 0; i < n; ++i) {
            if (held_ == 2) {
                sum(lag_[0]);
                lag_[0] = lag_[1];
                --held_;
            }
            lag_[held_++] = uint8_t(data[i]);
        }
    }
    uint16_t value() const { return uint16_t(s2_ << 8 | s1_); }

private:
    void sum(uint8_t b) {
        s1_ = (s1_ + b) % 255;
        s2_ = (s2_ + s1_) % 255;
    }
    unsigned s1_ = 0, s2_ = 0;
    uint8_t lag_[2] = {};
    int held_ = 0;
};

// Reads a file or buffer to its end (at most one byte past the cap) in pieces
// on the stack: its size from where it stands and its checksum.
qint64 scanSeekable(QIODevice* device, qint64 cap, uint16_t* computed) {
    TrailingChecksum checksum;
    char piece[4096];
    qint64 size = 0;
    while (size <= cap) {
        const qint64 got = device->read(piece, qMin<qint64>(sizeof piece, cap + 1 - size));
        if (got <= 0) break;
        checksum.add(piece, got);
        size += got;
    }
    *computed = checksum.value();
    return size;
}

constexpr uint16_t V_SETTINGS_46_47 = 263;
constexpr uint16_t V_NAMES = 264;
constexpr uint16_t V_USB_IDS = 272;
constexpr uint16_t V_COMMENTS = 276;
// Up to this version the pipes block stores a type word and no bytes 8-9.
constexpr uint16_t V_LAST_TYPE_WORD = pipelinefile::V_RECORD_EXTRA - 1;

void writeNames(QDataStream& out, const PortNameTable& names) {
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p) out << names[d][p];
}

void readNames(QDataStream& in, PortNameTable& names) {
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p) in >> names[d][p];
}

// The block as the reader of versions up to 259 takes it: each record's type
// byte as a 16-bit word and no bytes 8-9. The mapping half is the same.
QByteArray toTypeWordLayout(const QByteArray& block) {
    QDataStream in(block);
    QByteArray out;
    QDataStream o(&out, QIODevice::WriteOnly);
    qint32 pipelines = 0;
    in >> pipelines;
    o << pipelines;
    for (qint32 k = 0; k < pipelines && in.status() == QDataStream::Ok; ++k) {
        qint8 head = 0;
        qint16 count = 0;
        in >> head >> count;
        o << head << count;
        for (qint16 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            quint8 type = 0;
            qint32 low = 0, high = 0;
            qint16 extra = 0;
            in >> type >> low >> high >> extra;
            o << qint16(type) << low << high;
        }
    }
    const qint64 rest = block.size() - in.device()->pos();
    if (rest > 0) o.writeRawData(block.constData() + in.device()->pos(), int(rest));
    return out;
}

// The preset's pipelines and mappings in the layout the version's reader expects.
bool writePresetBlock(QDataStream& out, const preset_memory_t& preset, uint16_t version) {
    const engine::HeapPipes* source = preset.pipes.get();
    engine::HeapPipes scratch(PRESET_PIPES, source ? source->nodeCount() : PRESET_MAPPING_NODES);
    if (source) {
        const unsigned n = std::min<unsigned>(source->MidiPipes::size(), scratch.MidiPipes::size());
        std::copy(source->MidiPipes::pipes(), source->MidiPipes::pipes() + n, scratch.MidiPipes::pipes());
        for (unsigned h = 0; h < engine::CHAIN_COUNT; ++h)
            scratch.MidiPipes::setHead(h, source->MidiPipes::head(h), false);
        if (!scratch.MidiMappings::copyFrom(*source)) return false;
    }
    MidiPipelineTableModel table;
    table.attach(&scratch.image(), &scratch.mappings(), nullptr);
    QByteArray block;
    QDataStream b(&block, QIODevice::WriteOnly);
    if (!table.writePipesAndMappings(b)) return false;
    if (version <= V_LAST_TYPE_WORD) block = toTypeWordLayout(block);
    out.writeRawData(block.constData(), block.size());
    return out.status() == QDataStream::Ok;
}

}  // namespace

bool VelmoraMemoryHandler::saveMemory(QIODevice* device, const device_memory_t& memory) {
    if (!memory.valid || !device || !device->isOpen() || !device->isWritable()) return false;
    const uint16_t version = uint16_t(memory.memoryVersion);
    const device_settings_t& s = memory.settings;

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return false;
    QDataStream out(&buffer);
    out << qint32(MAGIC) << qint16(version) << qint8(s.buttonAction) << qint8(s.buttonPorts);
    if (s.buttonMessage.empty())
        out << QByteArray();
    else
        out << QByteArray(reinterpret_cast<const char*>(s.buttonMessage.data()), int(s.buttonMessage.size()));
    out << qint8(s.channel) << qint8(s.port);
    if (version >= V_SETTINGS_46_47) out << qint8(s.setting46) << qint8(s.setting47);
    if (version >= V_USB_IDS) out << qint16(s.usbVendorId) << qint16(s.usbProductId);
    if (version >= V_NAMES) {
        out << memory.name;
        writeNames(out, memory.defaultPortNames);
    }
    out << qint32(memory.presets.size());
    for (const preset_memory_t& preset : memory.presets) {
        out << preset.description;
        if (version >= V_NAMES) writeNames(out, preset.portNames);
        if (version >= V_COMMENTS) out << encodeComments(preset.comments, DEVICE_COMMENTS_BUDGET);
        if (!writePresetBlock(out, preset, version)) return false;
    }
    out << qint32(memory.tunings.size());
    for (const microtuning_t& tuning : memory.tunings) out << tuning.name << microtuningToString(tuning.values);
    if (out.status() != QDataStream::Ok) return false;
    out << qint16(fletcher16(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    buffer.close();

    // A short write or a failed flush (a full disk) must not pass for a saved file.
    if (device->write(bytes) != bytes.size()) return false;
    if (auto* file = qobject_cast<QFileDevice*>(device)) return file->flush();
    return true;
}

namespace {
device_memory_t readMemory(QDataStream& in, uint16_t computed);
}  // namespace

device_memory_t VelmoraMemoryHandler::loadMemory(QIODevice* device) {
    if (!device || !device->isOpen() || !device->isReadable()) return device_memory_t();
    // A file or buffer is checked in one pass and read in a second, so that the
    // load holds no copy of the whole file; a stream is read into memory first.
    if (!device->isSequential()) {
        const qint64 start = device->pos();
        uint16_t computed = 0;
        if (scanSeekable(device, MAX_FILE_SIZE, &computed) > MAX_FILE_SIZE || !device->seek(start))
            return device_memory_t();
        QDataStream in(device);
        return readMemory(in, computed);
    }
    const QByteArray bytes = readCapped(device, MAX_FILE_SIZE);
    if (bytes.size() > MAX_FILE_SIZE) return device_memory_t();
    const uint16_t computed =
        bytes.size() < 2 ? fletcher16(nullptr, 0)
                         : fletcher16(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size() - 2));
    QDataStream in(bytes);
    return readMemory(in, computed);
}

namespace {

device_memory_t readMemory(QDataStream& in, uint16_t computed) {
    device_memory_t memory;
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    if (magic != MAGIC || version > CURRENT_VERSION) return memory;

    // Settings bytes are unsigned: 0x80-0xFF are out of range, not negative.
    device_settings_t& s = memory.settings;
    quint8 action = 0, ports = 0, channel = 0, port = 0;
    QByteArray message;
    in >> action >> ports >> message >> channel >> port;
    s.buttonAction = action < 4 ? action : 0;
    s.buttonPorts = ports;
    if (message.size() >= 1 && message.size() <= 255) s.buttonMessage.assign(message.begin(), message.end());
    s.channel = channel < 16 ? channel : 0;
    s.port = port < 16 ? port : 15;
    if (version >= V_SETTINGS_46_47) in >> s.setting46 >> s.setting47;
    if (version >= V_USB_IDS) {
        in >> s.usbVendorId >> s.usbProductId;
    } else {
        s.usbVendorId = FACTORY_USB_VENDOR_ID;
        s.usbProductId = FACTORY_USB_PRODUCT_ID;
    }
    if (version >= V_NAMES) {
        in >> memory.name;
        readNames(in, memory.defaultPortNames);
    }

    qint32 presets = 0;
    in >> presets;
    if (presets < 1 || presets > MAX_PRESETS) return memory;
    for (qint32 i = 0; i < presets; ++i) {
        preset_memory_t preset;
        in >> preset.description;
        if (version >= V_NAMES) readNames(in, preset.portNames);
        if (version >= V_COMMENTS) {
            QByteArray blob;
            in >> blob;
            bool complete = false;
            preset.comments = decodeComments(blob, &complete);
            if (!complete) return memory;
        }
        auto pipes = std::make_shared<engine::HeapPipes>(PRESET_PIPES, PRESET_MAPPING_NODES);
        MidiPipelineTableModel table;
        table.attach(&pipes->image(), &pipes->mappings(), nullptr);
        MidiPipelineTableModel::OrdinalMap ordinals;
        MidiPipelineTableModel::ParamRemap params;
        if (!table.readPipes(ordinals, params, in, version)) return memory;
        if (!table.readMappings(in, version, ordinals, params)) return memory;
        preset.pipes = std::move(pipes);
        memory.presets.push_back(std::move(preset));
    }

    qint32 tunings = 0;
    in >> tunings;
    if (tunings < 1 || tunings > MAX_TUNINGS) return memory;
    // One text buffer for every slot: a read into it reuses its storage.
    QString text;
    for (qint32 i = 0; i < tunings; ++i) {
        microtuning_t tuning;
        in >> tuning.name >> text;
        tuning.values = microtuningFromString(text);
        memory.tunings.push_back(std::move(tuning));
    }

    quint16 stored = 0;
    in >> stored;
    memory.memoryVersion = CURRENT_VERSION;
    memory.valid = in.status() == QDataStream::Ok && stored == computed ? 1 : 0;
    return memory;
}

}  // namespace

uint32_t VelmoraMemoryHandler::uploadMemory(const device_memory_t& memory, VelmoraSync* sync) {
    std::set<uint8_t> failedPresets, failedTunings;
    return sync->writeMemory(failedPresets, failedTunings, memory);
}

MemoryFileResult exportMemory(IVelmoraMemoryHandler& handler, const QString& path,
                              const std::function<device_memory_t()>& readMemory) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return MemoryFileResult::OPEN_FAILED;
    const device_memory_t memory = readMemory();
    if (!handler.saveMemory(&file, memory) || !file.commit()) {
        file.cancelWriting();
        return MemoryFileResult::WRITE_FAILED;
    }
    return MemoryFileResult::OK;
}

MemoryFileResult importMemory(IVelmoraMemoryHandler& handler, const QString& path, device_memory_t* memory) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return MemoryFileResult::OPEN_FAILED;
    device_memory_t loaded = handler.loadMemory(&file);
    if (!loaded.valid) return MemoryFileResult::CORRUPTED;
    *memory = std::move(loaded);
    return MemoryFileResult::OK;
}
