#pragma once
// The application's main window as the rest of the editor reaches it.

class QWidget;

// The main window (null until it registers, and once it is gone); parent of message boxes.
QWidget* mainWindow();
// Registers the main window; its DPI is then what logicalDpi answers without a widget.
void setMainWindow(QWidget* window);
