// Inserting pipelines without the window: an edited document over the
// synchroniser of a simulated device, the real preview answered through the
// recording prompt, and the usage records collected.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/HoldingPrompt.h"
#include "app/InsertController.h"
#include "app/MemoryController.h"
#include "device/DummySync.h"
#include "engine/PipesBuilder.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "preview/ICommonEditorActions.h"
#include "preview/InsertPreview.h"
#include "support/core/Settings.h"
#include "support/widgets/WindowPrompt.h"
#include "tests/app_controllers/InsertFixtures.h"
#include "tests/app_controllers/TestFiles.h"
#include "tests/device/PresetContent.h"
#include "tests/device/SyncRig.h"
#include "tests/support/BrowserStandIn.h"
#include "tests/support/RecordingPrompt.h"

namespace rec = engine::builder_records;

namespace {

class InsertControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        rig.device.switchPreset(3);
        fillSmallPreset(rig.device, 4);
        rig.device.storePreset(3);
        rig.device.switchPreset(0);
        prompt.answerBoxesWith([this](const PromptRequest& r) {
            boxes << r.title + ": " + r.text;
            return 0;
        });
    }
    void TearDown() override { EXPECT_TRUE(prompt.done()); }
    // The edited document: one row, over the device link.
    void makeDocument() {
        doc = std::make_unique<PipelineModel>(nullptr, &stack, 256, 512, nullptr, nullptr, &rig.sync, &insert);
        const QModelIndex first = doc->addNewPipe(rec::input(2), QModelIndex(), false);
        doc->addNewPipe(rec::output(2), doc->cell(first.row(), 1), false);
        pipes = doc->pipeCount();
        steps = stack.count();
    }
    QString file(const char* name, const QByteArray& bytes) { return writeFile(QDir(dir.path()), name, bytes); }
    // The next preview: its title noted, then OK (or Escape).
    void nextPreview(bool accept = true) {
        prompt.onWindow<InsertPreview>([this, accept](InsertPreview& p) {
            titles << p.windowTitle();
            if (accept)
                QTest::mouseClick(p.okButton(), Qt::LeftButton);
            else
                QTest::keyClick(&p, Qt::Key_Escape);
        });
    }

    QTemporaryDir dir;
    SyncRig rig;
    RecordingPrompt prompt;
    DocumentUndoStack stack;
    KeepNames names;
    MemoryController live{rig.sync, rig.sync, prompt, nullptr, {}, {}};
    QString chosen;
    QStringList boxes, titles, logged, saved;
    QList<QUrl> opened;
    std::unique_ptr<PipelineModel> doc;
    int pipes = 0, steps = 0;  // of the document as made
    // The controller asks through the window's chain of prompts, over the recording one.
    WindowPrompt windowed{prompt};
    HoldingPrompt held{windowed};
    InsertController insert{
        rig.sync,
        held,
        nullptr,
        {&live, &names, {}, {}, nullptr},
        {[this] { return doc.get(); }, [this] { return chosen; }, [this] { saved << "saved"; },
         [this](TelemetryEvent e) { logged << e.name(); }, [this](const QUrl& url) { opened << url; }}};
};

TEST_F(InsertControllerTest, AFileAndADevicePresetAreAppendedThroughThePreview) {
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.synchronize();
    makeDocument();

    chosen = file("incoming.vlp", pipelinesFile({0, 4}));
    nextPreview();
    insert.appendFromFile();
    EXPECT_EQ(doc->pipeCount(), pipes + 4);
    EXPECT_EQ(stack.count(), steps + 1) << "one undo step";

    // Preset 4 of the device, read through the document's link.
    const int before = doc->pipeCount();
    nextPreview();
    insert.appendFromPreset(3);
    EXPECT_GT(doc->pipeCount(), before);
    EXPECT_EQ(names.merges, 1) << "the preset's own names were offered";
    EXPECT_EQ(titles, QStringList({"Append incoming...", "Append Preset 4..."}));
    EXPECT_EQ(logged, QStringList({"insert_preview", "insert_preview"}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    for (const RecordingPrompt::Asked& a : prompt.asked) EXPECT_FALSE(a.unasked) << "the user's own Append";
}

// What inserts nothing: the box it shows (if any) and the usage records.
TEST_F(InsertControllerTest, BadInputAndRefusalsInsertNothing) {
    makeDocument();
    const QByteArray good = pipelinesFile({1});
    // A shared patch is shown when its download arrives: unasked.
    const struct {
        const char* name;
        std::function<void()> run;
        const char* box;
        QStringList logged;
        bool unasked = false;
    } cases[] = {
        {"missing file",
         [&] {
             chosen = dir.filePath("missing.vlp");
             insert.appendFromFile();
         },
         "Error: File %1 couldn't be opened for reading!",
         {}},
        {"cancelled file choice",
         [&] {
             chosen.clear();
             insert.appendFromFile();
         },
         nullptr,
         {}},
        {"truncated patch",
         [&] { insert.insertSharedPatch(QModelIndex(), {}, QImage(), 0, good.left(good.size() / 2)); },
         "Error: Preset couldn't be loaded!",
         {"lh_patch_shown", "insert_preview"},
         true},
        {"failed download", [&] { insert.insertSharedPatch(QModelIndex(), {}, QImage(), -3, good); }, nullptr, {}},
        {"cancelled preview",
         [&] {
             nextPreview(false);
             insert.insertSharedPatch(QModelIndex(), {}, QImage(), 0, good);
         },
         nullptr,
         {"lh_patch_shown", "insert_preview"},
         true},
        {"preset not on the device", [&] { insert.appendFromPreset(8); }, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        logged.clear();
        prompt.asked.clear();
        c.run();
        for (const RecordingPrompt::Asked& a : prompt.asked) {
            if (a.what == RecordingPrompt::Asked::File) continue;
            EXPECT_EQ(a.unasked, c.unasked) << a.title().toStdString();
        }
        EXPECT_EQ(boxes, c.box ? QStringList(QString::fromLatin1(c.box).arg(QDir::toNativeSeparators(chosen)))
                               : QStringList());
        EXPECT_EQ(logged, c.logged);
        EXPECT_EQ(doc->pipeCount(), pipes);
        EXPECT_EQ(stack.count(), steps);
    }
}

// A device may report more pipe slots than a preset can use: an insert that
// would pass 255 pipes is refused whole, even when the preview let it through
// because the device filled the document while the preview was open.
TEST_F(InsertControllerTest, APresetNeverGrowsBeyond255PipesHoweverManyTheDeviceReports) {
    rig.device.setValue(SimDevice::VALUE_PIPE_CAPACITY, 1000);
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.synchronize();
    makeDocument();
    chosen = file("incoming.vlp", pipelinesFile({0, 1, 4, 5}));
    int filled = 0;
    prompt.onWindow<InsertPreview>([this, &filled](InsertPreview& p) {
        for (int row = 1; doc->pipeCount() < 252; ++row) {
            const QModelIndex first = doc->addNewPipe(rec::input(uint8_t(row % 16)), QModelIndex(), false);
            doc->addNewPipe(rec::output(uint8_t(row % 16)), doc->cell(first.row(), 1), false);
        }
        filled = doc->pipeCount();
        ASSERT_TRUE(p.okButton()->isEnabled()) << "the preview measured the room it had when it opened";
        QTest::mouseClick(p.okButton(), Qt::LeftButton);
    });
    insert.appendFromFile();
    EXPECT_EQ(boxes, QStringList("Warning: The pipelines couldn't be inserted as the number of pipes in a preset "
                                 "can't go beyond 255."));
    EXPECT_GE(filled, 252);
    EXPECT_EQ(doc->pipeCount(), filled);
}

// The mapping limit named by the warning is the device's while synchronised.
TEST_F(InsertControllerTest, TheMappingLimitFollowsTheDevice) {
    insert.onInsertResult(2);
    rig.device.setValue(SimDevice::VALUE_MAPPING_CAPACITY, 300);
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.synchronize();
    insert.onInsertResult(2);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].contains("the limit of 511 in a preset")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].contains("the limit of 299 in a preset")) << boxes[1].toStdString();
}

TEST_F(InsertControllerTest, ShareSavesFirstAndOpensTheUploadPage) {
    makeSettings()->setValue(QStringLiteral("loomhall/origin"), QStringLiteral("https://127.0.0.1:8443/"));
    insert.shareOnLoomhall();
    const QUrl page(QStringLiteral("https://127.0.0.1:8443/upload-a-patch/"));
    EXPECT_EQ(saved, QStringList("saved"));
    EXPECT_EQ(opened, QList<QUrl>({page}));

    // As the window makes it, the controller hands the page to the system's
    // browser; where none can be started, the address is told.
    InsertController windowMade{rig.sync,
                                prompt,
                                nullptr,
                                {&live, &names, {}, {}, nullptr},
                                {[this] { return doc.get(); }, [this] { return chosen; }, [this] { saved << "saved"; },
                                 [](TelemetryEvent) {}, nullptr}};
    testsupport::BrowserStandIn noBrowser(false);
    prompt.press(QStringLiteral("OK"));
    windowMade.shareOnLoomhall();
    EXPECT_EQ(saved, QStringList({"saved", "saved"}));
    EXPECT_EQ(noBrowser.opened, std::vector<QUrl>{page});
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_TRUE(prompt.boxes()[0].box.text.contains(page.toString()));
}

}  // namespace
