#pragma once
// The main window's widgets, actions and menus, built once in code. Object
// names of the docks and the tool bar are part of the saved window state.

#include <QString>

#include "sharing/browser/LHDescriptionBrowser.h"

class IPrompt;
class QAction;
class QDockWidget;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTextBrowser;
class QToolBar;
class QTreeView;
class QVBoxLayout;
class QWidget;
class HelpBrowser;
class PipelineView;
class EventMonitor;
class LoomhallBrowser;

struct MainWindowForm {
    QAction *actionOpen, *actionDelete, *actionNew, *actionSave, *actionSaveAs, *actionExit;
    QAction *actionConnect, *actionDownload, *actionUpload, *actionFlashFirmware;
    QAction *actionDeviceStore, *actionDeviceLoad, *actionAbout, *actionTheButton, *actionSendFeedback;
    QAction *actionDocumentation, *actionCheckForUpdates, *actionAutomaticUpdateCheck, *actionAboutQt;
    QAction* actionStoreCurrentPreset;
    QAction* actionStorePreset[8];
    QAction* actionLoadCurrentPreset;
    QAction* actionLoadPreset[8];
    QAction* actionOpenExample;
    QAction *action100, *action125, *action150, *action75, *action50, *action175, *action200;
    QAction *actionManageMicrotunings, *actionImportEverything, *actionExportEverything;
    QAction *actionNoteNumber, *actionMiddleC_C4, *actionMiddleC_C5, *actionMiddleC_C3;
    QAction *actionAppendFromFile, *actionClearAllMappings, *actionShareOnLoomhall;
    QAction *actionSendAnonymousTelemetry, *actionWhatsNew, *actionLatestMessage;
    QAction* actionAppendFromCurrentPreset;
    QAction* actionAppendFromPreset[8];
    QAction *actionEditPortNames, *actionEditDefaultPortNames, *actionPresetImportPortNames;
    QAction *actionDeviceImportPortNames, *actionShowTooltips;
    QAction *actionAddComment, *actionCopyComment, *actionDeleteAllComments;

    QWidget* centralWidget;
    QVBoxLayout* verticalLayout;
    PipelineView* pipelineView;
    QMenuBar* menuBar;
    QMenu *menu_File, *menuAppendFromPreset, *menu_Edit, *menu_view, *menu_Zoom, *menuNoteValueDisplay;
    QMenu *menuPreset, *menuConnect, *menu_Store, *menu_Load, *menu_Help;

    QDockWidget* pipesDockWidget;
    QWidget* dockWidgetContents;
    QVBoxLayout* verticalLayoutPipes;
    QScrollArea* scrollArea;
    QWidget* scrollAreaWidgetContents;
    QVBoxLayout* scrollAreaWidgetContentsLayout;

    QStatusBar* statusBar;
    QToolBar* toolBar;

    QDockWidget* descriptionDockWidget;
    QWidget* descriptionDockWidgetContent;
    QVBoxLayout* verticalLayoutDescription;
    QTabWidget* tabWidget;
    QWidget *tab, *tab_2;
    QVBoxLayout *verticalLayout_4, *verticalLayout_5;
    LHDescriptionBrowser* view;
    QPlainTextEdit* edit;

    QDockWidget* propertiesDockWidget;
    QWidget* propertiesDockWidgetContent;
    QVBoxLayout* verticalLayoutProperties;
    QSplitter* propertiesSplitter;
    QTreeView* properties;

    QDockWidget* contextHelpDockWidget;
    QWidget* contextHelpDockWidgetContent;
    QVBoxLayout* verticalLayoutHelp;
    HelpBrowser* helpBrowser;

    QDockWidget* loomhallBrowserWidget;
    QWidget* dockWidgetContents_4;
    QVBoxLayout* verticalLayoutLoomhall;
    LoomhallBrowser* loomhallBrowser;

    QDockWidget* eventMonitorWidget;
    QWidget* dockWidgetContents_5;
    QVBoxLayout* verticalLayoutEventMonitor;
    EventMonitor* eventMonitor;

    // prompt: handed to the docks that ask.
    void setupUi(QMainWindow* window, IPrompt& prompt);
    void retranslateUi(QMainWindow* window);
};
