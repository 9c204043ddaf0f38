// Every fault of the serial link on the document's edit path, end to end: the
// document over the real synchroniser and the simulated device, on the driven
// clock. After each edit either the device holds exactly the document's image
// and mappings, or the link has reported its failure and is disconnected with
// the document as the user left it: never a silent difference.

#include <gtest/gtest.h>

#include "pipeline/undo/DocumentUndoStack.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "engine/PipeFields.h"
#include "engine/PipesBuilder.h"
#include "pipeline/PipelineModel.h"
#include "tests/device/SyncRig.h"
#include "tests/pipeline/LinkedDocument.h"

using engine::pipe_id_t;
using engine::pipe_t;

namespace {

enum Fault {
    DropRequest,
    DropReply,
    CorruptCheck,
    CorruptLength,
    WrongSequence,
    LateReply,
    Silence,
    UnplugReplug,
    RebootInDownload,
    RebootInUpload,
    FAULT_KINDS
};

// The document as the main window sets it up over a synchronised device.
struct DocumentLink {
    DocumentLink() {
        transpose = rig.buildTransposeOnDevice(0, 2);
        EXPECT_EQ(rig.connect(), CONNECT_OK);
        rig.synchronize();
        model = linkedDocument(rig, stack);
    }
    ~DocumentLink() {
        model->setPipesListener(nullptr);
        model->setMappingsListener(nullptr);
    }

    // The device runs what the document holds: the same chain heads, the same
    // records reached from them (chains, and each source's pipeline), the same
    // mapping nodes reached from the bucket heads. An upload writes only what
    // is reached, so records the document freed while the link was down may
    // linger on the device unreached.
    bool deviceMatchesDocument() {
        const engine::MidiPipes& doc = model->pipes();
        std::vector<bool> seen(SimDevice::PIPE_CAPACITY, false);
        for (unsigned c = 0; c < engine::CHAIN_COUNT; ++c) {
            if (rig.device.head(c) != doc.head(c)) return false;
            for (pipe_id_t p = doc.head(c); p != 0 && !seen[p];) {
                seen[p] = true;
                const pipe_t source = *doc.pipe(p);
                if (rig.device.pipe(p) != source) return false;
                if (engine::isSourcePipe(source)) {
                    for (pipe_id_t q = source.next; q != 0 && !seen[q]; q = doc.pipe(q)->next) {
                        seen[q] = true;
                        if (rig.device.pipe(q) != *doc.pipe(q)) return false;
                    }
                }
                p = engine::pipeLink(source);
            }
        }
        const engine::MidiMappings& device = rig.device.liveMappings();
        std::vector<bool> visited(SimDevice::MAPPING_CAPACITY, false);
        for (unsigned b = 0; b < engine::MAPPING_BUCKETS; ++b) {
            if (device.head(b) != model->mappings().head(b)) return false;
            for (uint16_t n = model->mappings().head(b); n != 0 && n < visited.size() && !visited[n];) {
                visited[n] = true;
                engine::ParamMapping d, m;
                device.mapping(n, d);
                model->mappings().mapping(n, m);
                if (!std::equal(d.bytes, d.bytes + 8, m.bytes)) return false;
                n = m.next();
            }
        }
        return true;
    }
    bool linkFailed() const { return rig.sync.status() == VelmoraSync::DISCONNECTED && !rig.errors.empty(); }

    // The document's records and chain heads: what an edit may change.
    std::pair<std::vector<pipe_t>, std::vector<uint8_t>> records() const {
        const engine::MidiPipes& p = model->pipes();
        std::vector<uint8_t> heads;
        for (unsigned c = 0; c < engine::CHAIN_COUNT; ++c) heads.push_back(p.head(c));
        return {std::vector<pipe_t>(p.pipes(), p.pipes() + p.size()), heads};
    }

    // The device leaves the bus, as a reboot does, when it gets the nth request of command.
    void rebootAt(uint8_t command, int nth) {
        auto seen = std::make_shared<int>(0);
        rig.device.setRequestObserver([this, command, nth, seen](uint8_t c, const uint8_t*, size_t) {
            if (c == command && ++*seen == nth) rig.device.leaveBus(1500);
        });
    }

    void arm(Fault fault) {
        SimLink& link = rig.link();
        switch (fault) {
        case DropRequest:
            link.dropIncoming(1);
            break;
        case DropReply:
            link.queueFault(FrameFault::drop());
            break;
        case CorruptCheck:
            link.queueFault(FrameFault::corruptCheck());
            break;
        case CorruptLength:
            link.queueFault(FrameFault::corruptLength(0x0300));
            break;
        case WrongSequence:
            link.queueFault(FrameFault::wrongSequence());
            break;
        case LateReply:
            link.queueFault(FrameFault::delay(1500));
            break;
        case Silence:
            rig.device.setMuted(true);
            break;
        case UnplugReplug:
            rig.api.setPresent(rig.port, false);
            break;
        case RebootInDownload:
            rebootAt(DevCom::CMD_GET_PIPE, 3);
            break;
        case RebootInUpload:
            rebootAt(DevCom::CMD_SET_PIPE, 3);
            break;
        default:
            break;
        }
    }
    // The device answers again and is back on the bus; the clock has moved past any reboot.
    void disarm() {
        rig.link().clearFaults();
        rig.device.setMuted(false);
        rig.device.setRequestObserver(nullptr);
        rig.api.setPresent(rig.port, true);
        rig.clock.advanceMs(2000);
    }

    // What the main window does after a lost link: reconnect and give the device the document.
    bool reconnectAndUpload() {
        disarm();
        const ConnectResult connected = rig.connect();
        if (connected != CONNECT_OK) {
            ADD_FAILURE() << "reconnect: " << int(connected);
            return false;
        }
        int result = 0;
        if (!rig.sync.uploadPipeline(model->pipes(), model->mappings(), &result) || result != 0) {
            ADD_FAILURE() << "upload: " << result;
            return false;
        }
        rig.sync.setStatus(VelmoraSync::SYNCHRONIZED);
        rig.errors.clear();
        return deviceMatchesDocument();
    }

    // A live download: on success the device's image becomes the document's.
    bool download() {
        int result = 0;
        std::shared_ptr<engine::HeapPipes> image = rig.sync.downloadPipeline(&result, ISync::LIVE_PRESET);
        if (!image || result != 0) return false;
        for (unsigned i = 0; i < SimDevice::PIPE_CAPACITY; ++i)
            if (static_cast<engine::MidiPipes&>(*image).pipes()[i] != rig.device.pipe(pipe_id_t(i))) return false;
        return true;
    }
    bool upload() {
        int result = 0;
        return rig.sync.uploadPipeline(model->pipes(), model->mappings(), &result) && result == 0;
    }

    // A parameter edit: the document brackets it with beginChange and endChange itself.
    void editParameter(int semitones) {
        ASSERT_TRUE(model->setPipeParameter(transpose, *model->pipe(transpose), 1, semitones));
        EXPECT_EQ(engine::transposeGetSemitones(*model->pipe(transpose)), semitones) << "the document keeps the edit";
    }
    // A structural edit inside the device bracket, as the window's commands make it.
    QModelIndex addPipe(const pipe_t& record, const QModelIndex& at) {
        rig.sync.beginChange();
        const QModelIndex added = model->addNewPipe(record, at, false);
        rig.sync.endChange();
        return added;
    }
    void removePipe(const QModelIndex& at) {
        rig.sync.beginChange();
        model->removePipe(at);
        rig.sync.endChange();
    }

    SyncRig rig;
    DocumentUndoStack stack;
    std::unique_ptr<PipelineModel> model;
    pipe_id_t transpose = 0;
};

}  // namespace

TEST(LinkFaults, EveryFaultOnTheEditPathEndsInStepOrReportedAndDisconnected) {
    struct Row {
        const char* name;
        Fault fault;
        bool recovers;  // the executor's retries carry the edit through
    };
    const Row rows[] = {
        {"dropped request", DropRequest, true},
        {"dropped reply", DropReply, true},
        {"corrupted check bytes", CorruptCheck, true},
        {"corrupted length", CorruptLength, true},
        {"wrong sequence number", WrongSequence, true},
        {"late reply", LateReply, true},
        {"silence", Silence, false},
        {"unplug and replug", UnplugReplug, false},
        {"reboot during a live download", RebootInDownload, false},
        {"reboot during an upload", RebootInUpload, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DocumentLink d;
        const auto before = d.records();
        d.arm(row.fault);
        if (row.fault == RebootInDownload) {
            EXPECT_FALSE(d.download());
            EXPECT_TRUE(d.linkFailed());
            EXPECT_EQ(d.records(), before) << "a failed download leaves the document alone";
        } else if (row.fault == RebootInUpload) {
            EXPECT_FALSE(d.upload());
            EXPECT_TRUE(d.linkFailed());
            EXPECT_EQ(d.records(), before) << "a failed upload leaves the document alone";
        }

        d.editParameter(-5);
        EXPECT_TRUE(d.deviceMatchesDocument() || d.linkFailed());
        const QModelIndex at = d.model->indexOfPipe(d.transpose);
        const QModelIndex added = d.addPipe(engine::builder_records::tempoDelay(3), d.model->cell(at.row(), 2));
        EXPECT_TRUE(added.isValid()) << "the document takes the edit whatever the link does";
        EXPECT_EQ(d.model->table().rowPipeCount(at.row()), 4);
        EXPECT_TRUE(d.deviceMatchesDocument() || d.linkFailed());

        const SimLink::Stats& stats = d.rig.link().stats();
        if (row.fault <= LateReply) {
            EXPECT_EQ(stats.faultsApplied + stats.droppedIn, 1u) << "the edit met its fault";
        }
        if (row.recovers) {
            EXPECT_TRUE(d.rig.errors.empty());
            EXPECT_TRUE(d.deviceMatchesDocument());
            EXPECT_EQ(d.rig.sync.status(), VelmoraSync::SYNCHRONIZED);
        } else {
            EXPECT_TRUE(d.linkFailed());
            // Reconnected, the device takes the document as it is now.
            EXPECT_TRUE(d.reconnectAndUpload());
        }
    }
}

// Mixed edits with every fault at 1 %: the same check after every edit, and
// after each reported failure a reconnect that brings the device back in step.
TEST(LinkFaults, SoakOfMixedEditsUnderRandomFaults) {
    constexpr int EDITS = 2000;
    DocumentLink d;
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> semitones(-12, 12);
    int failures = 0;
    int faultsArmed = 0;
    for (int i = 0; i < EDITS; ++i) {
        for (int f = 0; f < FAULT_KINDS; ++f) {
            if (chance(rng) >= 0.01) continue;
            d.arm(Fault(f));
            ++faultsArmed;
        }
        const int kind = int(rng() % 4);
        if (kind == 0 || kind == 1) {
            d.editParameter(semitones(rng));
        } else {
            // The transpose's row grows by delays and shrinks again, pipes of
            // other rows come and go.
            const QModelIndex t = d.model->indexOfPipe(d.transpose);
            const int row = t.row();
            const int count = d.model->table().rowPipeCount(row);
            if (kind == 2 && count < 8) {
                d.addPipe(engine::builder_records::tempoDelay(uint16_t(1 + rng() % 50)), d.model->cell(row, 2));
            } else if (count > 3) {
                d.removePipe(d.model->cell(row, 2));
            } else if (d.model->table().rowCount() < 4) {
                d.addPipe(engine::builder_records::input(uint8_t(1 + rng() % 3)), QModelIndex());
            } else {
                d.removePipe(d.model->cell(d.model->table().rowCount() - 1, 0));
            }
        }
        if (d.linkFailed()) {
            ++failures;
            ASSERT_TRUE(d.reconnectAndUpload()) << "edit " << i;
            continue;
        }
        ASSERT_TRUE(d.deviceMatchesDocument()) << "a silent difference after edit " << i;
        // One-shot faults the edit did not meet stay armed for the next one, as on a real line.
    }
    EXPECT_GT(faultsArmed, 100);
    EXPECT_GT(failures, 0);
}
