// loomhall-server: the sample loopback HTTPS server. Serves the patch-sharing
// API with sample data and the maker's origin (news, downloads, telemetry)
// under a certificate of a CA made at start, and writes the settings that
// point an editor at it.
//
//   loomhall-server --settings "build/editor-settings/Dravik/Velmora Editor.conf"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/https/HttpsTestServer.h"
#include "tools/loomhall-server/LoomhallSampleService.h"
#include "tools/loomhall-server/MakerSampleService.h"

namespace {

// Set by the signal handler and polled by main. The handler does nothing more, since very little
// may be called from inside one.
std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

void usage() {
    std::printf(
        "usage: loomhall-server [--port N] [--settings FILE] [--ca FILE]\n"
        "  --port N         port on 127.0.0.1 (default: any free port)\n"
        "  --settings FILE  settings file (INI) to write \"loomhall/origin\",\n"
        "                   \"loomhall/ca_bundle\", \"web/origin\" and \"web/ca_bundle\"\n"
        "                   into, for an editor to use\n"
        "  --ca FILE        where to write the CA certificate (default: beside the\n"
        "                   settings file as loomhall-ca.pem)\n"
        "  --offer LIST     updates the news offers: editor, firmware or\n"
        "                   editor,firmware (default); while both are on offer the\n"
        "                   editor asks to be updated first, so offer the firmware\n"
        "                   alone to try its automatic update\n"
        "Runs until interrupted (Ctrl+C, SIGTERM).\n");
}

}  // namespace

// Arguments are read before Qt starts, so a wrong one ends the program early with status 2. Then
// the routes are added, the server is started, and only after that are the CA and the settings
// written, because they depend on the running server. A failure to listen or to write ends with
// status 1.
int main(int argc, char** argv) {
    // A client that hangs up mid-answer makes the server's writes fail (EPIPE), not the server end.
    std::signal(SIGPIPE, SIG_IGN);
    // Lets the pictures be drawn on a machine without a display. It has to be set before the
    // QGuiApplication is made, which picks its platform then; a value already in the environment
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    HttpsTestServer::Options options;
    QString settingsPath;
    QString caPath;
    MakerSampleService::Offer offer;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that stands last without its value matches none of the branches below and ends
        // in the usage text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue) {
            options.port = std::atoi(argv[++i]);
        } else if (arg == "--settings" && hasValue) {
            settingsPath = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--ca" && hasValue) {
            caPath = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--offer" && hasValue) {
            if (!MakerSampleService::parseOffer(argv[++i], &offer)) {
                std::fprintf(stderr, "loomhall-server: --offer takes editor, firmware or editor,firmware\n");
                return 2;
            }
        } else {
            usage();
            // Asking for help is a success; an unknown option or a missing value is not.
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    // Has to exist before the sample patches below are made, as their pictures are drawn in the
    // process.
    QGuiApplication app(argc, argv);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    HttpsTestServer server(options);
    LoomhallSampleService patches;
    patches.addRoutes(server);
    MakerSampleService maker(MakerSampleService::defaultKeyPath(), offer);
    // Not fatal: the downloads, the telemetry and the patch-sharing API work without the key, and
    // only the news route answers 500.
    if (!maker.canSign()) {
        std::fprintf(stderr, "loomhall-server: cannot read the news key %s; the update check will fail\n",
                     MakerSampleService::defaultKeyPath().c_str());
    }
    maker.addRoutes(server);
    if (!server.start()) {
        std::fprintf(stderr, "loomhall-server: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    // The server's own bundle goes with it; keep a copy where the editor looks.
    if (caPath.isEmpty() && !settingsPath.isEmpty()) {
        // With --settings out/editor.conf the certificate goes to out/loomhall-ca.pem. An explicit
        // --ca takes precedence, and with neither option the settings step is skipped too and the
        // server's own bundle is the one reported.
        caPath = QFileInfo(settingsPath).absoluteDir().filePath("loomhall-ca.pem");
    }
    QString bundle = QString::fromStdString(server.caBundlePath());
    if (!caPath.isEmpty()) {
        QDir().mkpath(QFileInfo(caPath).absolutePath());
        if (!server.ca().writePem(caPath.toStdString())) {
            std::fprintf(stderr, "loomhall-server: cannot write %s\n", qPrintable(caPath));
            return 1;
        }
        // Made absolute because the editor that reads the setting may run in another working
        // directory.
        bundle = QFileInfo(caPath).absoluteFilePath();
    }
    if (!settingsPath.isEmpty()) {
        QDir().mkpath(QFileInfo(settingsPath).absolutePath());
        // An existing file keeps its other keys; just the four values below are replaced.
        QSettings settings(settingsPath, QSettings::IniFormat);
        settings.setValue("loomhall/origin", QString::fromStdString(server.origin()));
        settings.setValue("loomhall/ca_bundle", bundle);
        // The same server answers for the maker's origin: news and telemetry.
        settings.setValue("web/origin", QString::fromStdString(server.origin()));
        settings.setValue("web/ca_bundle", bundle);
        // Writes the file now instead of when the object goes, so that status() can tell whether
        // it worked and the failure can be reported.
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            std::fprintf(stderr, "loomhall-server: cannot write %s\n", qPrintable(settingsPath));
            return 1;
        }
    }
    const std::string offered = offer.editor && offer.firmware
                                    ? std::string("editor ") + MakerSampleService::EDITOR_VERSION + " and firmware " +
                                          MakerSampleService::FIRMWARE_VERSION
                                : offer.editor   ? std::string("editor ") + MakerSampleService::EDITOR_VERSION
                                : offer.firmware ? std::string("firmware ") + MakerSampleService::FIRMWARE_VERSION
                                                 : std::string("no update");
    std::printf("loomhall-server: %s (CA %s), %d sample patches, %s on offer\n", server.origin().c_str(),
                qPrintable(bundle), LoomhallSampleService::PATCH_COUNT, offered.c_str());
    // When stdout is a pipe or a file it is buffered in blocks, and a script waiting for this line
    // would not see it while the server runs.
    std::fflush(stdout);
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Stopped while both services still exist: they are declared after the server and so are
    // destroyed before it, yet the maker's handlers point into their service.
    server.stop();
    return 0;
}
