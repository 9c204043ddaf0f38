// Entry of the test programs that show widgets: one QApplication for all tests,
// offscreen unless the caller chose a platform.
#include <gtest/gtest.h>

#include <QApplication>

#include <csignal>

// The offscreen platform plugin keeps its screen to the end of the process; a
// sanitizer build's leak check (which runs even when tests are only listed)
// is told so. Nothing allocated by the project's own code is covered.
extern "C" const char* __lsan_default_suppressions() { return "leak:libqoffscreen.so\n"; }

int main(int argc, char** argv) {
    // As the editor's own main: a peer that hung up is a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
