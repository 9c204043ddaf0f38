#pragma once
// The application object and its style.

#include <QApplication>
#include <QIcon>
#include <QProxyStyle>

class velmora_editor;

class EditorApp : public QApplication {
    Q_OBJECT
public:
    EditorApp(int& argc, char** argv);

    void setMainWindow(velmora_editor* window);
    static QIcon arrowIcon();

    // Finishes a drag of the main window's grid once Qt deletes its QDrag.
    bool notify(QObject* receiver, QEvent* event) override;

public slots:
    void _runUpdateCheck();

private:
    velmora_editor* window_ = nullptr;
};

// Tighter tool bars and no focus frame margins.
class MyProxyStyle : public QProxyStyle {
    Q_OBJECT
public:
    MyProxyStyle() : QProxyStyle(static_cast<QStyle*>(nullptr)) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

// What the program does before its application object exists: the engine's
// type table, the application attributes and the value types. The program and
// the start-up benchmark share it.
void setUpProcess();

// Sets up the process as the program does before its window exists: names,
// the caption font and the style. The program and the tests share it.
void setUpApplication(EditorApp& app);

// The pipe icons' renderings are kept in the user's cache folder between runs
// (the program's choice; tests keep none).
void keepIconDrawingsBetweenRuns();
