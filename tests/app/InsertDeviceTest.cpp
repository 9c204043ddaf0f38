// Appending a device preset through the serial layer to the simulator, and a
// device that leaves while the preview is open.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>

#include <vector>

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

    // The device leaves while the preview is open: OK inserts nothing, and says why.
    const int after = doc->pipeCount();
    // Whatever the window says about the loss is acknowledged.
    prompt.answerBoxesWith([](const PromptRequest& box) { return box.escapeButton >= 0 ? box.escapeButton : 0; });
    InsertPreview* open = nullptr;
    std::vector<RecordingPrompt::Asked> whileOpen;
    prompt.onWindow<InsertPreview>([&](InsertPreview& p) {
        open = &p;
        const size_t before = prompt.asked.size();
        fakeserial::clearRegisteredPorts();
        server.stop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.sync().isSynchronized(); }, 5000));
        whileOpen.assign(prompt.asked.begin() + long(before), prompt.asked.end());
        // The preview still holds the input, over the window it blocks.
        EXPECT_EQ(QApplication::activeModalWidget(), &p);
        // OK as the user presses it, enabled or not.
        p.okPressed();
        p.close();
    });
    const size_t asked = prompt.asked.size();
    w.form().actionAppendFromPreset[1]->trigger();
    EXPECT_FALSE(w.sync().isSynchronized());
    EXPECT_EQ(doc->pipeCount(), after) << "nothing inserted";

    // The loss is told over the preview, which the box hands the input back to.
    ASSERT_FALSE(whileOpen.empty()) << "the loss was told";
    for (const RecordingPrompt::Asked& a : whileOpen) {
        EXPECT_EQ(a.parent, open) << a.title().toStdString();
        EXPECT_TRUE(a.title().startsWith(QLatin1String("Sync"))) << a.title().toStdString();
    }
    // After the preview, why nothing came in, over the window.
    const RecordingPrompt::Asked& last = prompt.asked.back();
    ASSERT_GT(prompt.asked.size(), asked + whileOpen.size() + 1);
    EXPECT_EQ(last.what, RecordingPrompt::Asked::Box);
    EXPECT_EQ(last.title(), QStringLiteral("Warning"));
    EXPECT_EQ(last.box.text, QStringLiteral("The pipelines couldn't be inserted as the connection to Velmora was lost "
                                            "while the preview was open."));
    EXPECT_EQ(last.parent, &w);
}

// A dialog run while the preview holds the input goes over the preview, even
// when its caller named a widget of the main window (the mapping dialog is
// made on the properties dock's contents).
TEST_F(InsertFromDevice, ADialogAskedOverTheBlockedWindowGoesOverThePreview) {
    RecordingPrompt prompt;
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QWidget* dock = w.form().propertiesDockWidgetContent;
    QWidget* previewWindow = nullptr;
    QWidget* dialogParent = nullptr;
    prompt.onWindow<QWidget>([&](QWidget& preview) {
        previewWindow = &preview;
        QDialog dialog(dock);
        w.prompt().run(dialog);
        EXPECT_EQ(dialog.parentWidget(), dock) << "its own parent back";
        w.prompt().information(&w, QStringLiteral("Info"), QStringLiteral("over the preview"));
        preview.close();
    });
    prompt
        .onDialog<QDialog>([&](QDialog& d) {
            dialogParent = d.parentWidget();
            return int(QDialog::Rejected);
        })
        .close();
    QWidget preview(&w, Qt::Window);
    preview.setWindowModality(Qt::WindowModal);
    w.prompt().runWindow(preview);
    EXPECT_EQ(dialogParent, previewWindow);
    EXPECT_EQ(prompt.boxes().back().parent, previewWindow);
    // With nothing modal open, what is asked keeps the parent named.
    prompt.close();
    w.prompt().information(dock, QStringLiteral("Info"), QStringLiteral("over the dock"));
    EXPECT_EQ(prompt.boxes().back().parent, dock);
}

}  // namespace
