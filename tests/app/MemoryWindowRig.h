#pragma once
// The real main window over a simulated device in-process, both on one driven
// clock, with its message boxes answered and recorded and its file choices
// answered by the test, all through a recording prompt.
//
//   WindowRig rig;                        // device VL-1A2B3C4 with two presets, a tuning, a name
//   rig.connect(); rig.synchronize();     // the window's synchroniser is SYNCHRONIZED
//   rig.choose(path);                     // the next file dialog answers path
//   rig.boxes.answers = {PromptButton::Yes};
//   rig.window->form().actionImportEverything->trigger();
//   rig.boxes.seen                        // {title, text} of every box shown

#include <QApplication>
#include <QBuffer>
#include <QWindow>

#include <cstdlib>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "app/velmora_editor.h"
#include "tests/app/WindowTelemetryRig.h"
#include "tests/app_core/MemoryFixtures.h"
#include "tests/device/PresetContent.h"
#include "tests/device/SyncRig.h"
#include "tests/support/RecordingPrompt.h"

// Answers every message box the window asks, in order, and records it.
class BoxAnswerer {
public:
    explicit BoxAnswerer(RecordingPrompt& prompt) {
        prompt.answerBoxesWith([this](const PromptRequest& box) { return answer(box); });
    }
    std::vector<std::pair<QString, QString>> seen;
    // One answer per box; Ok (or the box's first button) once they run out.
    std::deque<PromptButton::Standard> answers;

    QStringList texts() const {
        QStringList out;
        for (const auto& s : seen) out << s.second;
        return out;
    }

private:
    int answer(const PromptRequest& box) {
        seen.emplace_back(box.title, box.text);
        PromptButton::Standard wanted = PromptButton::Ok;
        if (!answers.empty()) {
            wanted = answers.front();
            answers.pop_front();
        }
        int b = box.indexOf(wanted);
        // Boxes of their own buttons: Cancel is the escape button.
        if (b < 0 && wanted == PromptButton::Cancel) b = box.escapeButton;
        if (b < 0 && !box.buttons.empty()) b = 0;
        return b;
    }
};

using fixtures::memoryBytes;

// A progress box as the user should find it: a window of its own that
// belongs to the main window (its transient parent, which a window manager
// places it by) and stands over its middle.
inline void expectCentredOver(const QWidget& dialog, const QWidget& window) {
    EXPECT_EQ(dialog.parentWidget(), &window);
    ASSERT_TRUE(dialog.isWindow() && dialog.windowHandle());
    EXPECT_EQ(dialog.windowHandle()->transientParent(), window.windowHandle());
    const QPoint off = dialog.frameGeometry().center() - window.frameGeometry().center();
    EXPECT_TRUE(window.frameGeometry().contains(dialog.frameGeometry()) && std::abs(off.x()) < window.width() / 8 &&
                std::abs(off.y()) < window.height() / 8)
        << "box at " << dialog.x() << "," << dialog.y() << ", window at " << window.x() << "," << window.y();
}

struct WindowRig {
    WindowRig() : device((engine::registerPipeTypes(), SerialNumber::fromText("VL-1A2B3C4"))), api(clock) {
        for (uint8_t slot : {0, 3}) {
            device.switchPreset(slot);
            fillSmallPreset(device, slot + 1);
            device.storePreset(slot);
        }
        device.switchPreset(0);
        device.setTuning(1, {"Just", {0.0f, 111.75f}});
        device.setName("Stage left");
        port = api.addDevice(device);
        window = std::make_unique<velmora_editor>(nullptr, &api, sealedFor(windowTelemetryKey()), &prompt);
        window->setDeviceClock(&clock);
        prompt.answerFilesWith([this](const FileRequest& r) {
            asked.push_back({r.save, r.filter});
            return chosen;
        });
    }
    ~WindowRig() { window.reset(); }

    ConnectResult connect(int mode = 0) {
        version_info_t hardware, firmware;
        uint32_t runMode = 0;
        return window->sync().connectPorts(&hardware, &firmware, &runMode, mode, &api, port, &api, port);
    }
    // The usage records written so far.
    std::vector<QJsonObject> telemetry() {
        window->telemetry()->flushWrites();
        return queuedRecords(windowTelemetryKey(), telemetryQueue);
    }
    // The live pipeline read as a download does: the synchroniser is then SYNCHRONIZED.
    void synchronize() {
        int result = 0;
        window->sync().downloadPipeline(&result, 255);
    }
    void choose(const QString& path) { chosen = path; }
    device_memory_t deviceMemory() { return window->sync().readMemory(); }

    QString telemetryQueue = telemetryQueuePath();
    DrivenClock clock;
    SimDevice device;
    SimCommAPI api;
    uint32_t port = 0;
    RecordingPrompt prompt;
    BoxAnswerer boxes{prompt};
    std::unique_ptr<velmora_editor> window;
    QString chosen;
    std::vector<std::pair<bool, QString>> asked;
};
