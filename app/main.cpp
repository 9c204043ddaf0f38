// The program: the engine's tables first, then the application and its one window.
#include <QTimer>

#include <csignal>

#include "app/EditorApp.h"
#include "app/velmora_editor.h"
#include "engine/PipeRegistry.h"
#include "properties/ParamValues.h"

int main(int argc, char** argv) {
#ifdef SIGPIPE
    // A peer that hung up (a server, or a request's own deadline closing the
    // socket) makes the next write fail with EPIPE instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    engine::registerPipeTypes();
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    registerParamValueTypes();
    registerIntegerValueConverter();

    EditorApp app(argc, argv);
    setUpApplication(app);

    velmora_editor window;
    app.setMainWindow(&window);
    window.show();
    window.trackScreen();
    QTimer::singleShot(1, &app, &EditorApp::_runUpdateCheck);
    return app.exec();
}
