// Appending a device preset through the serial layer to the simulator, and a
// device that leaves while the preview is open.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>

#include "app/velmora_editor.h"
#include "pipeline/PipelineModel.h"
#include "preview/InsertPreview.h"
#include "support/core/Scale.h"
#include "support/widgets/MainWindowRef.h"
#include "tests/app/SelectionDialog.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/fakeserial/FakeSerial.h"
#include "tests/support/sim/SimDevice.h"
#include "tests/support/sim/SimPtyServer.h"

namespace {

class InsertFromDevice : public ::testing::Test {
protected:
    void SetUp() override {
        fakeserial::setScanDirectory("");
        fakeserial::clearRegisteredPorts();
    }
    void TearDown() override {
        fakeserial::clearRegisteredPorts();
        setMainWindow(nullptr);
    }
};

TEST_F(InsertFromDevice, AppendsAStoredPresetAndRefusesOnceTheDeviceIsGone) {
    SimDevice device(SerialNumber::fromText("VL-7654321"));
    SimPtyServer server(device);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    server.with([](SimDevice& d, SimLink&) {
        d.builder().addInput(4).appendOutput(5);
        d.storePreset(1);
        d.switchPreset(0);  // an empty live preset
        return 0;
    });
    fakeserial::registerPort({server.path(), device.usbSerial(), true});

    RecordingPrompt prompt;
    letSelectionTakeTheDevice(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.form().actionConnect->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.sync().status() == VelmoraSync::SYNCHRONIZED; }, 5000));
    ASSERT_TRUE(w.form().actionAppendFromPreset[1]->isEnabled());
    PipelineModel* doc = w.document();
    const int pipes = doc->pipeCount();
    const int steps = w.undoStack()->count();

    QString title;
    prompt.onWindow<InsertPreview>([&](InsertPreview& p) {
        title = p.windowTitle();
        QTest::mouseClick(p.okButton(), Qt::LeftButton);
    });
    w.form().actionAppendFromPreset[1]->trigger();
    EXPECT_EQ(title, QStringLiteral("Append Preset 2..."));
    EXPECT_EQ(doc->pipeCount(), pipes + 2);
    EXPECT_EQ(w.undoStack()->count(), steps + 1);

    // The device leaves while the preview is open: OK inserts nothing.
    const int after = doc->pipeCount();
    // Whatever the window says about the loss is acknowledged.
    prompt.answerBoxesWith([](const PromptRequest& box) { return box.escapeButton >= 0 ? box.escapeButton : 0; });
    prompt.onWindow<InsertPreview>([&](InsertPreview& p) {
        fakeserial::clearRegisteredPorts();
        server.stop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.sync().isSynchronized(); }, 5000));
        // OK as the user presses it, enabled or not.
        p.okPressed();
        p.close();
    });
    w.form().actionAppendFromPreset[1]->trigger();
    EXPECT_FALSE(w.sync().isSynchronized());
    EXPECT_EQ(doc->pipeCount(), after) << "nothing inserted";
}

}  // namespace
