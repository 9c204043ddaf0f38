// Entry of the test programs that show widgets: one QApplication for all tests,
// offscreen unless the caller chose a platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>

#include <csignal>
#include <vector>

#include "tests/support/WindowManager.h"

#ifdef VELMORA_TEST_EDITOR_APP
#include "app/EditorApp.h"
// The programs that test the editor's own application object run in one.
using TestApplication = EditorApp;
#else
using TestApplication = QApplication;
#endif

// gcc names an AddressSanitizer build one way, clang another.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_TEST_ASAN 1
#endif
#endif

namespace {
// Qt 5's offscreen platform never frees its screen. Held here it stays
// reachable, so a sanitizer build's leak check (which runs even when tests are
// only listed) reports leaks of our own and not that one.
QScreen* volatile platformScreen = nullptr;
}  // namespace

int main(int argc, char** argv) {
    // As the editor's own main: a peer that hung up is a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<char*> args(argv, argv + argc);
    if (!testsupport::ForeignDisplay::arrange(args)) return 1;
    int count = int(args.size());
    args.push_back(nullptr);
    // Where the tests run under a window manager, it is there before the application connects.
    if (!testsupport::WindowManager::startForProgram()) return 1;
    TestApplication app(count, args.data());
    platformScreen = QGuiApplication::primaryScreen();
    ::testing::InitGoogleTest(&count, args.data());
    const int failed = RUN_ALL_TESTS();
#ifdef VELMORA_TEST_ASAN
    // A line edit's clear button fades through an animation that has no parent
    // and outlives the button until its next tick, 16 ms on; one still running
    // at exit is lost with Qt's animation timer. Give it its last ticks, then
    // delete what they handed to deleteLater, as the editor's event loop would.
    QDeadlineTimer lastTicks(100);
    while (!lastTicks.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#endif
    return failed;
}
