// Every route that replaces the document, with the document mirroring the
// device and with it detached (the device switched presets and the user kept
// the window's pipeline): what the device runs afterwards, the status the
// window shows, and what the user was asked.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>

#include "app/core/DataFile.h"
#include "engine/PipesBuilder.h"
#include "tests/app_controllers/ControllerRig.h"
#include "tests/app_controllers/TestFiles.h"

namespace {

// An image's pipelines in a line: per chain head, each pipeline's pipe types.
std::string shapeOf(const engine::MidiPipes& image) {
    std::string out;
    for (unsigned h = 0; h < engine::CHAIN_COUNT; ++h)
        for (engine::MidiPipes::PipelineIterator p(&image, image.head(h)); !p.atEnd(); ++p) {
            out += (out.empty() ? "" : " ") + std::to_string(h) + ":";
            for (engine::MidiPipes::PipeIterator q(&image, *p); !q.atEnd(); ++q)
                out += std::to_string(engine::pipeTypeId(*image.pipe(*q))) + ".";
            out.pop_back();
        }
    return out;
}

struct RoutesRig : ControllerRig {
    QString status() const { return devices.statusText(sync.status()); }
};

// Slots 0 to 3 hold four pipelines and the device runs slot 0, connected and
// downloaded; a pipelines file holds another, and a data file the device's
// memory with slot 3's pipeline in slot 0.
struct Stage {
    Stage() {
        EXPECT_TRUE(dir.isValid());
        SimDevice& d = rig.device;
        const auto store = [&d](uint8_t slot, const std::function<void(engine::PipesBuilder&)>& build) {
            d.switchPreset(slot);
            build(d.builder());
            d.live().clearDirtyMap();
            d.storePreset(slot);
        };
        store(0, [](engine::PipesBuilder& b) { b.addInput(0).appendTranspose(3).appendOutput(0); });
        store(1, [](engine::PipesBuilder& b) { b.addInput(1).appendDelay().appendOutput(1); });
        store(2, [](engine::PipesBuilder& b) { b.addInput(2).appendOutput(2); });
        store(3, [](engine::PipesBuilder& b) { b.addInput(4).appendTranspose(1).appendOutput(5); });
        d.switchPreset(0);

        // The file: Input 3 -> Transpose -> Transpose -> Output 3.
        engine::HeapPipes image(256, 512);
        engine::PipesBuilder builder;
        builder.open(&image.image());
        builder.addInput(3).appendTranspose(1).appendTranspose(2).appendOutput(3);
        DocumentUndoStack undo;
        PipelineModel doc(nullptr, &undo, image, image, nullptr, nullptr, nullptr, nullptr);
        file = writePipelinesFile(QDir(dir.path()), "other.vlp", doc);
        fileShape = shapeOf(doc.pipes());

        // The data file: the memory as it is, but slot 0 holding what slot 3 holds.
        rig.devices.connectDevice();
        EXPECT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
        device_memory_t memory = rig.sync.readMemory();
        EXPECT_TRUE(memory.valid);
        memory.presets[0] = memory.presets[3];
        data = dir.filePath(QStringLiteral("everything.vld"));
        QFile g(data);
        EXPECT_TRUE(g.open(QIODevice::WriteOnly));
        EXPECT_TRUE(VelmoraMemoryHandler().saveMemory(&g, memory));
    }
    std::string slotShape(uint8_t slot) {
        const uint8_t live = uint8_t(rig.device.value(SimDevice::VALUE_CURRENT_PRESET));
        rig.device.switchPreset(slot);
        const std::string shape = shapeOf(rig.device.live());
        rig.device.switchPreset(live);
        return shape;
    }

    QTemporaryDir dir;
    RoutesRig rig;
    QString file, data;
    std::string fileShape;
};

enum class Route { New, Open, OpenExample, LoadPreset, Import };
// What the device runs afterwards: nothing, the file's pipeline, a slot's
// (after an import, slot 3's: the slot it wrote last), or still slot 2's.
enum class After { Empty, File, Slot1, Slot3, Slot2Kept };

TEST(DocumentRoutes, EachRouteAsksWhatItReplacesAndLeavesTheStatusTrue) {
    const QStringList fileOnly{QStringLiteral("Save to &File"), QStringLiteral("&Discard"), QStringLiteral("&Cancel")};
    const QString save = QStringLiteral("Unsaved Changes: Do you want to save the pipeline?");
    // Over a detached document: the window's pipeline is not what the device runs.
    const QString replaces =
        save + QStringLiteral(
                   "\n\nVelmora now runs preset 3, not the pipeline shown here. Going on replaces what it "
                   "runs; its stored presets stay as they are.");
    const QString import = QStringLiteral(
        "Import Everything: This action will interrupt processing and overwrite all memory contents of Velmora.\n\n"
        "Any unexported modifications will be discarded.\n\nDo you want to continue?");
    const auto leaving = [](const char* slot) {
        return QStringList{QStringLiteral("&Save to Current Preset ") + QLatin1String(slot),
                           QStringLiteral("Save to &File"), QStringLiteral("Save to &Both"), QStringLiteral("&Discard"),
                           QStringLiteral("&Cancel")};
    };
    const struct {
        const char* what;
        Route route;
        bool detached;
        QString question;     // the one box asked, title and text
        QStringList buttons;  // its buttons (empty: a Yes/No question)
        QString press;        // the answer
        After after;          // what the device runs afterwards
        const char* status;   // what the status bar says of the link
        int deviceModified;   // the device's modified flag afterwards; -1 not checked
    } cases[] = {
        {"New", Route::New, false, save, fileOnly, "&Discard", After::Empty, "is in sync, active preset 1.", 1},
        {"Open", Route::Open, false, save, fileOnly, "&Discard", After::File, "is in sync, active preset 1.", 1},
        {"Open Example", Route::OpenExample, false, save, fileOnly, "&Discard", After::File,
         "is in sync, active preset 1.", 1},
        {"load preset 2", Route::LoadPreset, false, save, leaving("1"), "&Discard", After::Slot1,
         "is in sync, active preset 2.", 0},
        {"import", Route::Import, false, import, {}, "Yes", After::Slot3, "is in sync, active preset 1.", 0},
        // Storing the window's pipeline into the preset the device switched to is never offered.
        {"load preset 2", Route::LoadPreset, true, save, fileOnly, "&Discard", After::Slot1,
         "is in sync, active preset 2.", 0},
        {"import", Route::Import, true, import, {}, "Yes", After::Slot3, "is in sync, active preset 3.", 0},
        // The device runs what the window does not show: the question says it is replaced.
        {"New", Route::New, true, replaces, fileOnly, "&Discard", After::Empty, "is in sync, active preset 3.", 1},
        {"New cancelled", Route::New, true, replaces, fileOnly, "&Cancel", After::Slot2Kept,
         "is connected, not in sync.", -1},
        {"Open", Route::Open, true, replaces, fileOnly, "&Discard", After::File, "is in sync, active preset 3.", 1},
        {"Open Example", Route::OpenExample, true, replaces, fileOnly, "&Discard", After::File,
         "is in sync, active preset 3.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.detached ? ", detached" : ", mirrored"));
        Stage s;
        RoutesRig& rig = s.rig;
        ASSERT_TRUE(rig.status().contains(QStringLiteral("is in sync, active preset 1.")))
            << rig.status().toStdString();
        // Unsaved in the window: typed into the description.
        rig.type(QStringLiteral("unsaved"));
        ASSERT_TRUE(rig.mark);
        if (c.detached) {
            // The device runs slot 3 now; Cancel keeps the window's pipeline.
            rig.device.switchPreset(2);
            rig.prompt.press(QStringLiteral("&Cancel"));
            rig.monitorPass();
            ASSERT_EQ(rig.boxTexts(), QStringList(QStringLiteral("Unsaved Changes: Preset got changed externally and "
                                                                 "there are unsaved changes in the pipeline, do you "
                                                                 "want to save it?")));
            ASSERT_TRUE(rig.status().contains(QStringLiteral("is connected, not in sync.")))
                << rig.status().toStdString();
            ASSERT_EQ(shapeOf(rig.device.live()), s.slotShape(2));
            rig.prompt.asked.clear();
        }
        const std::string expected = c.after == After::Empty   ? std::string()
                                     : c.after == After::File  ? s.fileShape
                                     : c.after == After::Slot1 ? s.slotShape(1)
                                     : c.after == After::Slot3 ? s.slotShape(3)
                                                               : s.slotShape(2);

        rig.prompt.press(c.press);
        switch (c.route) {
        case Route::New:
            rig.docs.newDocument();
            break;
        case Route::Open:
        case Route::OpenExample:
            if (c.after == After::File) rig.prompt.choose(s.file);
            rig.docs.openDocument(c.route == Route::OpenExample);
            break;
        case Route::LoadPreset:
            rig.devices.deviceLoad(1);
            break;
        case Route::Import:
            rig.prompt.choose(s.data);
            rig.memory.importAll();
            break;
        }
        EXPECT_TRUE(rig.prompt.done());
        const auto boxes = rig.prompt.boxes();
        ASSERT_EQ(boxes.size(), 1u) << rig.boxTexts().join('\n').toStdString();
        EXPECT_EQ(rig.boxTexts().at(0), c.question);
        EXPECT_EQ(boxes[0].buttonTexts(), c.buttons.isEmpty() ? QStringList({"Yes", "No"}) : c.buttons);

        EXPECT_EQ(shapeOf(rig.device.live()), expected);
        ASSERT_NE(rig.state.document(), nullptr);
        if (c.after == After::Slot2Kept)
            EXPECT_EQ(shapeOf(rig.state.document()->pipes()), s.slotShape(0)) << "the window's pipeline is kept";
        else
            EXPECT_EQ(shapeOf(rig.state.document()->pipes()), expected) << "the document is what the device runs";
        EXPECT_TRUE(rig.status().contains(QLatin1String(c.status))) << rig.status().toStdString();
        if (c.deviceModified >= 0) {
            EXPECT_EQ(rig.device.value(SimDevice::VALUE_MODIFIED), uint32_t(c.deviceModified));
        }
    }
}

}  // namespace
