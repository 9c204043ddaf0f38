// Entry of the test programs that show widgets: one QApplication for all tests,
// offscreen unless the caller chose a platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include <csignal>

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
    QApplication app(argc, argv);
    platformScreen = QGuiApplication::primaryScreen();
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // Tests wait by processing events, never in an event loop of their own:
    // what was handed to deleteLater in their last moments (a line edit's
    // fading clear button animation) goes now, as the editor's loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return failed;
}
