// The program: the engine's tables first, then the application and its one window.
#include <QTimer>

#include "app/EditorApp.h"
#include "app/velmora_editor.h"

int main(int argc, char** argv) {
    setUpProcess();
    EditorApp app(argc, argv);
    setUpApplication(app);
    keepIconDrawingsBetweenRuns();

    velmora_editor window;
    app.setMainWindow(&window);
    window.show();
    window.trackScreen();
    QTimer::singleShot(1, &app, &EditorApp::_runUpdateCheck);
    return app.exec();
}
