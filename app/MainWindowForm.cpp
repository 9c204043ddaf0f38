/*
 * Builds the main window's widget tree in code and gives it its texts. setupUi creates the actions
 * first, then the pipeline grid, menu bar, docks, status bar and toolbar, and only then places the
 * actions into menus and toolbar. It ends by calling retranslateUi, which holds the visible
 * wording and needs every object to exist already. The pointers are kept in the form's members,
 * through which the window code later changes texts and enabled states, while Qt's parent tree
 * owns the objects.
 */
#include "app/MainWindowForm.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "monitor/EventMonitor.h"
#include "pipeline/view/PipelineView.h"
#include "sharing/browser/LHDescriptionBrowser.h"
#include "sharing/browser/LoomhallBrowser.h"
#include "support/widgets/Help.h"

namespace {

// The window is the parent and so deletes the action. The name is copied into a QString, which
// lets callers pass a temporary buffer, as the preset loop in setupUi does.
QAction* makeAction(QMainWindow* w, const char* name) {
    auto* a = new QAction(w);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Giving the parent to the constructor installs the layout on that widget at once. A widget can
// hold only one layout, so call this once for each parent.
QVBoxLayout* makeLayout(QWidget* parent, const char* name) {
    auto* l = new QVBoxLayout(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Creates a dock and its empty content widget, returned through content, which must not be null.
// The content starts without a parent and setWidget hands it to the dock. The caller still has to
// fill it and place the dock with addDockWidget; the title comes from retranslateUi. Object names
// matter here, because QMainWindow's saveState and restoreState identify docks and toolbars by
// them, so renaming one loses its place in a saved layout.
QDockWidget* makeDock(QMainWindow* w, const char* name, const char* contentName, QWidget** content) {
    auto* d = new QDockWidget(w);
    d->setObjectName(QString::fromLatin1(name));
    *content = new QWidget();
    (*content)->setObjectName(QString::fromLatin1(contentName));
    d->setWidget(*content);
    return d;
}

}  // namespace

// Run this once per window: a second call would create a second set of objects and overwrite the
// member pointers. The prompt is held by reference beyond this call, so it must outlive the
// widgets that use it.
void MainWindowForm::setupUi(QMainWindow* w, IPrompt& prompt) {
    // A name the caller has already set is kept.
    if (w->objectName().isEmpty()) w->setObjectName(QStringLiteral("velmora_editor"));
    w->setWindowModality(Qt::NonModal);
    w->resize(1293, 1005);
    w->setWindowIcon(QIcon(QStringLiteral(":/velmora_editor/Resources/icon.svg")));
    w->setAutoFillBackground(false);
    // The window's default size for toolbar icons. The toolbar built further down sets 64 by 64
    // for itself, and an explicit size on the toolbar wins over this one.
    w->setIconSize(QSize(32, 32));
    w->setToolButtonStyle(Qt::ToolButtonIconOnly);
    w->setAnimated(true);
    w->setDocumentMode(false);
    w->setDockNestingEnabled(true);
    // Replaces the whole option set, so nesting and animation have to be listed again or the two
    // earlier calls would be undone. AllowTabbedDocks is left out, so the user cannot drop one
    // dock on top of another to form tabs.
    w->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);

    actionOpen = makeAction(w, "actionOpen");
    actionDelete = makeAction(w, "actionDelete");
    actionNew = makeAction(w, "actionNew");
    actionSave = makeAction(w, "actionSave");
    actionSaveAs = makeAction(w, "actionSaveAs");
    actionExit = makeAction(w, "actionExit");
    actionConnect = makeAction(w, "actionConnect");
    actionConnect->setIcon(QIcon(QStringLiteral(":/velmora_editor/Resources/connect.svg")));
    // The icon is meant for the toolbar; in the Device menu the same action shows as text only.
    actionConnect->setIconVisibleInMenu(false);
    actionDownload = makeAction(w, "actionDownload");
    actionUpload = makeAction(w, "actionUpload");
    actionFlashFirmware = makeAction(w, "actionFlashFirmware");
    actionDeviceStore = makeAction(w, "actionDeviceStore");
    actionDeviceStore->setIcon(QIcon(QStringLiteral(":/velmora_editor/Resources/store.svg")));
    actionDeviceStore->setIconVisibleInMenu(false);
    actionDeviceLoad = makeAction(w, "actionDeviceLoad");
    actionDeviceLoad->setIcon(QIcon(QStringLiteral(":/velmora_editor/Resources/load.svg")));
    actionDeviceLoad->setIconVisibleInMenu(false);
    actionAbout = makeAction(w, "actionAbout");
    actionTheButton = makeAction(w, "actionTheButton");
    // The shortcut works from any window of the application, not just while the main window is
    // active. The key itself is set in retranslateUi.
    actionTheButton->setShortcutContext(Qt::ApplicationShortcut);
    // On macOS, Qt moves actions whose text looks like "Settings" into the application menu.
    // NoRole turns that guess off and keeps the entry in the Device menu.
    actionTheButton->setMenuRole(QAction::NoRole);
    actionSendFeedback = makeAction(w, "actionSendFeedback");
    actionDocumentation = makeAction(w, "actionDocumentation");
    actionCheckForUpdates = makeAction(w, "actionCheckForUpdates");
    actionAutomaticUpdateCheck = makeAction(w, "actionAutomaticUpdateCheck");
    actionAutomaticUpdateCheck->setCheckable(true);
    actionAboutQt = makeAction(w, "actionAboutQt");
    actionStoreCurrentPreset = makeAction(w, "actionStoreCurrentPreset");
    actionLoadCurrentPreset = makeAction(w, "actionLoadCurrentPreset");
    // Object names count from 1 while the arrays count from 0: i = 0 gives "actionStorePreset_1"
    // and "actionLoadPreset_1". The append names have no underscore, as in
    // "actionAppendFromPreset1", which matters when looking them up by name. The temporary byte
    // array lives until the end of the statement, long enough for makeAction to copy it.
    for (int i = 0; i < 8; ++i) {
        actionStorePreset[i] = makeAction(w, QStringLiteral("actionStorePreset_%1").arg(i + 1).toLatin1().constData());
        actionLoadPreset[i] = makeAction(w, QStringLiteral("actionLoadPreset_%1").arg(i + 1).toLatin1().constData());
        actionAppendFromPreset[i] =
            makeAction(w, QStringLiteral("actionAppendFromPreset%1").arg(i + 1).toLatin1().constData());
    }
    actionOpenExample = makeAction(w, "actionOpenExample");
    action100 = makeAction(w, "action100");
    action125 = makeAction(w, "action125");
    action150 = makeAction(w, "action150");
    action75 = makeAction(w, "action75");
    action50 = makeAction(w, "action50");
    action175 = makeAction(w, "action175");
    action200 = makeAction(w, "action200");
    // Only makes the zoom entries checkable. No action group is set up in this function, so
    // nothing here makes them exclude one another; the same holds for the note display entries
    // below.
    for (QAction* a : {action100, action125, action150, action75, action50, action175, action200})
        a->setCheckable(true);
    actionManageMicrotunings = makeAction(w, "actionManageMicrotunings");
    actionImportEverything = makeAction(w, "actionImportEverything");
    actionExportEverything = makeAction(w, "actionExportEverything");
    actionNoteNumber = makeAction(w, "actionNoteNumber");
    actionMiddleC_C4 = makeAction(w, "actionMiddleC_C4");
    actionMiddleC_C5 = makeAction(w, "actionMiddleC_C5");
    actionMiddleC_C3 = makeAction(w, "actionMiddleC_C3");
    for (QAction* a : {actionNoteNumber, actionMiddleC_C4, actionMiddleC_C5, actionMiddleC_C3}) a->setCheckable(true);
    actionAppendFromFile = makeAction(w, "actionAppendFromFile");
    actionClearAllMappings = makeAction(w, "actionClearAllMappings");
    actionShareOnLoomhall = makeAction(w, "actionShareOnLoomhall");
    actionSendAnonymousTelemetry = makeAction(w, "actionSendAnonymousTelemetry");
    actionSendAnonymousTelemetry->setCheckable(true);
    actionWhatsNew = makeAction(w, "actionWhatsNew");
    actionLatestMessage = makeAction(w, "actionLatestMessage");
    // Starts hidden, yet is added to the Help menu further down, so showing it later takes only
    // setVisible and it appears in its fixed place.
    actionLatestMessage->setVisible(false);
    actionAppendFromCurrentPreset = makeAction(w, "actionAppendFromCurrentPreset");
    actionEditPortNames = makeAction(w, "actionEditPortNames");
    actionEditDefaultPortNames = makeAction(w, "actionEditDefaultPortNames");
    actionPresetImportPortNames = makeAction(w, "actionPresetImportPortNames");
    actionDeviceImportPortNames = makeAction(w, "actionDeviceImportPortNames");
    actionShowTooltips = makeAction(w, "actionShowTooltips");
    actionShowTooltips->setCheckable(true);
    actionAddComment = makeAction(w, "actionAddComment");
    actionCopyComment = makeAction(w, "actionCopyComment");
    actionDeleteAllComments = makeAction(w, "actionDeleteAllComments");

    centralWidget = new QWidget(w);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout = makeLayout(centralWidget, "verticalLayout");
    verticalLayout->setSpacing(0);
    // Without margins or spacing the grid fills the central area right to its edges.
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    pipelineView = new PipelineView(centralWidget);
    pipelineView->setObjectName(QStringLiteral("pipelineView"));
    pipelineView->setAcceptDrops(true);
    // Scroll bars that never hide keep the viewport the same size when the content grows past the
    // edge or shrinks back.
    pipelineView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pipelineView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Turns off Qt's own ways of starting an edit, such as a double click or a key press; an
    // editor then opens only when code asks for one.
    pipelineView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this off, Tab moves the focus on to the next widget instead of stepping through the
    // cells.
    pipelineView->setTabKeyNavigation(false);
    pipelineView->setDropIndicatorShown(false);
    pipelineView->setDragEnabled(true);
    pipelineView->setDragDropOverwriteMode(false);
    // The grid is both a source and a target for drags. Together with the lines around it, a plain
    // drag asks for a move rather than a copy, a drop is meant to insert instead of overwriting,
    // and Qt's own drop indicator stays off.
    pipelineView->setDragDropMode(QAbstractItemView::DragDrop);
    pipelineView->setDefaultDropAction(Qt::MoveAction);
    // At most one cell is selected, not a whole row; with SelectRows a click would mark all the
    // cells beside it.
    pipelineView->setSelectionMode(QAbstractItemView::SingleSelection);
    pipelineView->setSelectionBehavior(QAbstractItemView::SelectItems);
    pipelineView->setTextElideMode(Qt::ElideNone);
    // Scrolling by pixel lets a tall or wide cell be seen in part; scrolling by item would jump a
    // full cell at a time.
    pipelineView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    pipelineView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalLayout->addWidget(pipelineView);
    w->setCentralWidget(centralWidget);

    menuBar = new QMenuBar(w);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    // Just a starting size, as wide as the window's initial 1293 pixels; once installed, the main
    // window's layout sets the menu bar's geometry.
    menuBar->setGeometry(QRect(0, 0, 1293, 38));
    // The parent settles ownership only. A menu becomes visible in another one when its menuAction
    // is added there, which happens after all the docks are built.
    auto makeMenu = [&](QWidget* parent, const char* name) {
        auto* m = new QMenu(parent);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    menu_File = makeMenu(menuBar, "menu_File");
    menuAppendFromPreset = makeMenu(menu_File, "menuAppendFromPreset");
    menu_Edit = makeMenu(menuBar, "menu_Edit");
    menu_view = makeMenu(menuBar, "menu_view");
    menu_Zoom = makeMenu(menu_view, "menu_Zoom");
    menuNoteValueDisplay = makeMenu(menu_view, "menuNoteValueDisplay");
    menuPreset = makeMenu(menuBar, "menuPreset");
    menuConnect = makeMenu(menuBar, "menuConnect");
    menu_Store = makeMenu(menuConnect, "menu_Store");
    menu_Load = makeMenu(menuConnect, "menu_Load");
    menu_Help = makeMenu(menuBar, "menu_Help");
    w->setMenuBar(menuBar);

    pipesDockWidget = makeDock(w, "pipesDockWidget", "dockWidgetContents", &dockWidgetContents);
    pipesDockWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pipesDockWidget->setMinimumSize(181, 181);
    pipesDockWidget->setMaximumSize(524287, 524287);
    pipesDockWidget->setSizeIncrement(3, 0);
    pipesDockWidget->setAcceptDrops(true);
    pipesDockWidget->setFloating(false);
    // Names the features explicitly: this dock can be closed, moved and floated.
    pipesDockWidget->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                                 QDockWidget::DockWidgetFloatable);
    pipesDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
    verticalLayoutPipes = makeLayout(dockWidgetContents, "verticalLayoutPipes");
    verticalLayoutPipes->setSpacing(0);
    verticalLayoutPipes->setContentsMargins(0, 0, 0, 0);
    // Ties the content widget's minimum and maximum size to those of the layout, so size limits of
    // the scroll area carry through to the content.
    verticalLayoutPipes->setSizeConstraint(QLayout::SetMinAndMaxSize);
    scrollArea = new QScrollArea(dockWidgetContents);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // The contents widget follows the viewport's size instead of staying at its own. Where its
    // limits keep it smaller than the viewport, the alignment below holds it at the top left.
    scrollArea->setWidgetResizable(true);
    scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setAutoFillBackground(true);
    scrollAreaWidgetContents->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    scrollAreaWidgetContentsLayout = makeLayout(scrollAreaWidgetContents, "scrollAreaWidgetContentsLayout");
    // Caps the contents widget at its layout's maximum size, so it is not stretched past what its
    // items allow.
    scrollAreaWidgetContentsLayout->setSizeConstraint(QLayout::SetMaximumSize);
    scrollAreaWidgetContentsLayout->setContentsMargins(0, 0, 0, 0);
    // The layout has to be on the contents widget before this call; Qt does not show a scroll
    // area's widget whose layout is added afterwards. The call also passes ownership of the
    // widget, created without a parent, to the scroll area.
    scrollArea->setWidget(scrollAreaWidgetContents);
    verticalLayoutPipes->addWidget(scrollArea);
    w->addDockWidget(Qt::LeftDockWidgetArea, pipesDockWidget);

    statusBar = new QStatusBar(w);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    w->setStatusBar(statusBar);

    toolBar = new QToolBar(w);
    // The name identifies the toolbar in a saved window state, as with the docks.
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setIconSize(QSize(64, 64));
    w->addToolBar(Qt::TopToolBarArea, toolBar);

    descriptionDockWidget =
        makeDock(w, "descriptionDockWidget", "descriptionDockWidgetContent", &descriptionDockWidgetContent);
    descriptionDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
    verticalLayoutDescription = makeLayout(descriptionDockWidgetContent, "verticalLayoutDescription");
    tabWidget = new QTabWidget(descriptionDockWidgetContent);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setTabPosition(QTabWidget::South);
    // Created without a parent; addTab takes it over. The same goes for the second page.
    tab = new QWidget();
    tab->setObjectName(QStringLiteral("tab"));
    verticalLayout_4 = makeLayout(tab, "verticalLayout_4");
    view = new LHDescriptionBrowser(tab);
    view->setObjectName(QStringLiteral("view"));
    // The browser gets a function that returns the prompt's address, not the prompt itself. The
    // lambda captures the reference, so it stays valid only as long as the caller's prompt object
    // exists.
    view->setPrompt([&prompt] { return &prompt; });
    verticalLayout_4->addWidget(view);
    // The empty title is a placeholder; retranslateUi fills it in by looking up the page's index.
    tabWidget->addTab(tab, QString());
    tab_2 = new QWidget();
    tab_2->setObjectName(QStringLiteral("tab_2"));
    verticalLayout_5 = makeLayout(tab_2, "verticalLayout_5");
    edit = new QPlainTextEdit(tab_2);
    edit->setObjectName(QStringLiteral("edit"));
    verticalLayout_5->addWidget(edit);
    tabWidget->addTab(tab_2, QString());
    verticalLayoutDescription->addWidget(tabWidget);
    // The right area receives four docks: description, properties, context help and the event
    // monitor. Qt lines them up in the order they are added, so moving one of these calls changes
    // the initial arrangement.
    w->addDockWidget(Qt::RightDockWidgetArea, descriptionDockWidget);

    propertiesDockWidget =
        makeDock(w, "propertiesDockWidget", "propertiesDockWidgetContent", &propertiesDockWidgetContent);
    verticalLayoutProperties = makeLayout(propertiesDockWidgetContent, "verticalLayoutProperties");
    // The splitter stacks its panes vertically. It starts with the property tree alone, and
    // further panes can be added below it.
    propertiesSplitter = new QSplitter(Qt::Vertical, propertiesDockWidgetContent);
    propertiesSplitter->setObjectName(QStringLiteral("propertiesSplitter"));
    // Dragging a handle stops at a pane's minimum size instead of folding the pane away to
    // nothing.
    propertiesSplitter->setChildrenCollapsible(false);
    properties = new QTreeView(propertiesSplitter);
    properties->setObjectName(QStringLiteral("properties"));
    properties->setIndentation(20);
    // The last column takes up the remaining width, so no empty strip is left at the right of the
    // tree.
    properties->header()->setStretchLastSection(true);
    propertiesSplitter->addWidget(properties);
    verticalLayoutProperties->addWidget(propertiesSplitter);
    w->addDockWidget(Qt::RightDockWidgetArea, propertiesDockWidget);

    contextHelpDockWidget =
        makeDock(w, "contextHelpDockWidget", "contextHelpDockWidgetContent", &contextHelpDockWidgetContent);
    contextHelpDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
    verticalLayoutHelp = makeLayout(contextHelpDockWidgetContent, "verticalLayoutHelp");
    verticalLayoutHelp->setSpacing(0);
    helpBrowser = new HelpBrowser(contextHelpDockWidgetContent);
    helpBrowser->setObjectName(QStringLiteral("helpBrowser"));
    verticalLayoutHelp->addWidget(helpBrowser);
    w->addDockWidget(Qt::RightDockWidgetArea, contextHelpDockWidget);

    loomhallBrowserWidget = makeDock(w, "loomhallBrowserWidget", "dockWidgetContents_4", &dockWidgetContents_4);
    loomhallBrowserWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    dockWidgetContents_4->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    verticalLayoutLoomhall = makeLayout(dockWidgetContents_4, "verticalLayoutLoomhall");
    loomhallBrowser = new LoomhallBrowser(dockWidgetContents_4);
    loomhallBrowser->setObjectName(QStringLiteral("loomhallBrowser"));
    verticalLayoutLoomhall->addWidget(loomhallBrowser);
    // The only dock that starts at the bottom.
    w->addDockWidget(Qt::BottomDockWidgetArea, loomhallBrowserWidget);

    eventMonitorWidget = makeDock(w, "eventMonitorWidget", "dockWidgetContents_5", &dockWidgetContents_5);
    verticalLayoutEventMonitor = makeLayout(dockWidgetContents_5, "verticalLayoutEventMonitor");
    // Takes the prompt by reference directly, unlike the description browser, which gets a
    // function.
    eventMonitor = new EventMonitor(prompt, dockWidgetContents_5);
    eventMonitor->setObjectName(QStringLiteral("eventMonitor"));
    verticalLayoutEventMonitor->addWidget(eventMonitor);
    w->addDockWidget(Qt::RightDockWidgetArea, eventMonitorWidget);

    // Menus, top to bottom.
    menuBar->addAction(menu_File->menuAction());
    menuBar->addAction(menu_Edit->menuAction());
    menuBar->addAction(menu_view->menuAction());
    menuBar->addAction(menuPreset->menuAction());
    menuBar->addAction(menuConnect->menuAction());
    menuBar->addAction(menu_Help->menuAction());

    menu_File->addAction(actionNew);
    menu_File->addAction(actionOpen);
    menu_File->addAction(actionShareOnLoomhall);
    menu_File->addAction(actionAppendFromFile);
    // A submenu is placed through its menuAction, so its position is set by this call and not by
    // when the menu was created.
    menu_File->addAction(menuAppendFromPreset->menuAction());
    menu_File->addAction(actionOpenExample);
    menu_File->addAction(actionSave);
    menu_File->addAction(actionSaveAs);
    menu_File->addSeparator();
    menu_File->addAction(actionExit);
    menuAppendFromPreset->addAction(actionAppendFromCurrentPreset);
    menuAppendFromPreset->addSeparator();
    // Entries are added in index order below the current preset entry and a separator, so the
    // entry for index 0 is preset 1. The store and load menus are built the same way.
    for (QAction* a : actionAppendFromPreset) menuAppendFromPreset->addAction(a);

    menu_Edit->addAction(actionDelete);
    menu_Edit->addAction(actionClearAllMappings);
    menu_Edit->addAction(actionAddComment);
    menu_Edit->addAction(actionCopyComment);
    menu_Edit->addAction(actionDeleteAllComments);

    menu_view->addAction(menu_Zoom->menuAction());
    menu_view->addAction(menuNoteValueDisplay->menuAction());
    menu_view->addAction(actionShowTooltips);
    // Lists the zoom steps from small to large; the actions were created in another order, so this
    // list alone decides what the user sees.
    for (QAction* a : {action50, action75, action100, action125, action150, action175, action200})
        menu_Zoom->addAction(a);
    for (QAction* a : {actionNoteNumber, actionMiddleC_C3, actionMiddleC_C4, actionMiddleC_C5})
        menuNoteValueDisplay->addAction(a);

    menuPreset->addAction(actionEditPortNames);
    menuPreset->addAction(actionPresetImportPortNames);

    menuConnect->addAction(actionConnect);
    menuConnect->addSeparator();
    // onSyncStatusChanged enables or disables the Store and Load submenus as a whole, on top of
    // the state it gives each numbered entry.
    menuConnect->addAction(menu_Store->menuAction());
    menuConnect->addAction(menu_Load->menuAction());
    menuConnect->addAction(actionManageMicrotunings);
    menuConnect->addAction(actionEditDefaultPortNames);
    menuConnect->addAction(actionDeviceImportPortNames);
    menuConnect->addSeparator();
    menuConnect->addAction(actionTheButton);
    menuConnect->addSeparator();
    menuConnect->addAction(actionImportEverything);
    menuConnect->addAction(actionExportEverything);
    menuConnect->addSeparator();
    menuConnect->addAction(actionFlashFirmware);
    menu_Store->addAction(actionStoreCurrentPreset);
    menu_Store->addSeparator();
    for (QAction* a : actionStorePreset) menu_Store->addAction(a);
    menu_Load->addAction(actionLoadCurrentPreset);
    menu_Load->addSeparator();
    for (QAction* a : actionLoadPreset) menu_Load->addAction(a);

    menu_Help->addAction(actionSendFeedback);
    menu_Help->addSeparator();
    menu_Help->addAction(actionDocumentation);
    menu_Help->addSeparator();
    menu_Help->addAction(actionWhatsNew);
    menu_Help->addAction(actionLatestMessage);
    menu_Help->addAction(actionCheckForUpdates);
    menu_Help->addAction(actionAutomaticUpdateCheck);
    menu_Help->addSeparator();
    menu_Help->addAction(actionSendAnonymousTelemetry);

    // The same action object as in the Device menu, so when onSyncStatusChanged switches it
    // between Connect and Disconnect, text and icon change in both places at once.
    toolBar->addAction(actionConnect);
    // Store and Load are hidden, not just greyed, while there is no connection, so the toolbar
    // then shrinks to Connect and Send Feedback.
    toolBar->addAction(actionDeviceStore);
    toolBar->addAction(actionDeviceLoad);
    toolBar->addAction(actionSendFeedback);

    // Has to come after everything above, since it uses the actions, menus, docks and tabs through
    // their member pointers without checking for null.
    retranslateUi(w);
    // Makes the window start on the View page of the description dock.
    tabWidget->setCurrentIndex(0);
}

// Sets wording only and can be called again, but it puts back the initial texts. The window title,
// the Connect entry and the preset entries are rewritten later by onFilenameChanged and
// onSyncStatusChanged, so a repeated call must be followed by those updates or the state they show
// is lost.
void MainWindowForm::retranslateUi(QMainWindow* w) {
    // The [*] marks where Qt puts the modified sign; onFilenameChanged keeps it when it adds the
    // file name.
    w->setWindowTitle(QStringLiteral("Velmora Editor [*]"));
    // The letter after & is the entry's keyboard mnemonic and should be unique within its menu. In
    // the File menu Open Example has E, so Exit uses x, and Save has S, so Save As uses A. Check
    // the neighbouring entries before changing a text.
    actionOpen->setText(QStringLiteral("&Open"));
    actionDelete->setText(QStringLiteral("&Delete"));
    actionNew->setText(QStringLiteral("&New"));
    actionSave->setText(QStringLiteral("&Save"));
    actionSaveAs->setText(QStringLiteral("Save &As..."));
    actionExit->setText(QStringLiteral("E&xit"));
    // Matches the disconnected state; onSyncStatusChanged replaces it with "Dis&connect" for a
    // live link, which keeps the letter C.
    actionConnect->setText(QStringLiteral("&Connect"));
    actionDownload->setText(QStringLiteral("&Download"));
    actionUpload->setText(QStringLiteral("&Upload"));
    actionFlashFirmware->setText(QStringLiteral("&Flash Firmware"));
    actionDeviceStore->setText(QStringLiteral("&Store"));
    actionDeviceStore->setToolTip(QStringLiteral("Store"));
    actionDeviceLoad->setText(QStringLiteral("&Load"));
    actionAbout->setText(QStringLiteral("&About Velmora Editor"));
    actionTheButton->setText(QStringLiteral("Se&ttings..."));
    // A single key press, Ctrl together with the comma; the comma here is the key and not a
    // separator between two presses.
    actionTheButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    actionSendFeedback->setText(QStringLiteral("&Send Feedback"));
    actionSendFeedback->setIconText(QStringLiteral("Send Feedback"));
    actionSendFeedback->setToolTip(QStringLiteral("Send Feedback"));
    actionDocumentation->setText(QStringLiteral("&Documentation"));
    actionCheckForUpdates->setText(QStringLiteral("&Check for Updates Now..."));
    actionAutomaticUpdateCheck->setText(QStringLiteral("Check for Updates Au&tomatically"));
    actionAboutQt->setText(QStringLiteral("About &Qt"));
    // Shown until the first status refresh, which adds the preset's number, as in "&Current Preset
    // (1)".
    actionStoreCurrentPreset->setText(QStringLiteral("&Current Preset"));
    actionLoadCurrentPreset->setText(QStringLiteral("&Current Preset"));
    // The digit doubles as the mnemonic: i = 2 gives "Preset &3", chosen by pressing 3 in the open
    // menu. All three menus begin with the same text and get their stored or empty marks from the
    // status refresh.
    for (int i = 0; i < 8; ++i) {
        const QString text = QStringLiteral("Preset &%1").arg(i + 1);
        actionStorePreset[i]->setText(text);
        actionLoadPreset[i]->setText(text);
        actionAppendFromPreset[i]->setText(text);
    }
    actionOpenExample->setText(QStringLiteral("Open &Example..."));
    action100->setText(QStringLiteral("100%"));
    action125->setText(QStringLiteral("125%"));
    action150->setText(QStringLiteral("150%"));
    action75->setText(QStringLiteral("75%"));
    action50->setText(QStringLiteral("50%"));
    action175->setText(QStringLiteral("175%"));
    action200->setText(QStringLiteral("200%"));
    actionManageMicrotunings->setText(QStringLiteral("Manage &Microtunings..."));
    actionImportEverything->setText(QStringLiteral("&Import Everything..."));
    actionExportEverything->setText(QStringLiteral("&Export Everything..."));
    actionNoteNumber->setText(QStringLiteral("&Note Number"));
    // The three entries differ in which octave number note 60 is given, and that number is also
    // the mnemonic.
    actionMiddleC_C4->setText(QStringLiteral("Middle C (60) - C&4"));
    actionMiddleC_C5->setText(QStringLiteral("Middle C (60) - C&5"));
    actionMiddleC_C3->setText(QStringLiteral("Middle C (60) - C&3"));
    actionAppendFromFile->setText(QStringLiteral("Appen&d from File..."));
    actionClearAllMappings->setText(QStringLiteral("&Clear All Mappings"));
    actionShareOnLoomhall->setText(QStringLiteral("Share on &Loomhall..."));
    actionSendAnonymousTelemetry->setText(QStringLiteral("Se&nd Anonymous Telemetry"));
    actionWhatsNew->setText(QStringLiteral("&What's New?"));
    actionLatestMessage->setText(QStringLiteral("Latest &Message..."));
    actionAppendFromCurrentPreset->setText(QStringLiteral("&Current Preset"));
    actionEditPortNames->setText(QStringLiteral("Edit Port &Names..."));
    actionEditDefaultPortNames->setText(QStringLiteral("Edit &Default Port Names..."));
    actionPresetImportPortNames->setText(QStringLiteral("Import &Port Names..."));
    actionDeviceImportPortNames->setText(QStringLiteral("Import Default &Port Names..."));
    actionShowTooltips->setText(QStringLiteral("Show Too&ltips"));
    actionAddComment->setText(QStringLiteral("&Add Comment..."));
    actionCopyComment->setText(QStringLiteral("Co&py Comment Text"));
    actionDeleteAllComments->setText(QStringLiteral("Delete All Co&mments"));

    // The six menu bar letters F, E, V, P, D and H are all different; a duplicate would make Alt
    // plus that letter ambiguous.
    menu_File->setTitle(QStringLiteral("&File"));
    menuAppendFromPreset->setTitle(QStringLiteral("Append from P&reset"));
    menu_Edit->setTitle(QStringLiteral("&Edit"));
    menu_view->setTitle(QStringLiteral("&View"));
    menu_Zoom->setTitle(QStringLiteral("&Zoom"));
    menuNoteValueDisplay->setTitle(QStringLiteral("Note &Value Display"));
    menuPreset->setTitle(QStringLiteral("&Preset"));
    menuConnect->setTitle(QStringLiteral("&Device"));
    menu_Store->setTitle(QStringLiteral("&Store"));
    menu_Load->setTitle(QStringLiteral("&Load"));
    menu_Help->setTitle(QStringLiteral("&Help"));

    // A dock's title is also the text of its toggleViewAction, so a change here shows up wherever
    // that action is listed.
    pipesDockWidget->setWindowTitle(QStringLiteral("Pipes"));
    descriptionDockWidget->setWindowTitle(QStringLiteral("Description"));
    propertiesDockWidget->setWindowTitle(QStringLiteral("Properties"));
    contextHelpDockWidget->setWindowTitle(QStringLiteral("Context Help"));
    loomhallBrowserWidget->setWindowTitle(QStringLiteral("Loomhall"));
    eventMonitorWidget->setWindowTitle(QStringLiteral("MIDI Monitor"));
    toolBar->setWindowTitle(QStringLiteral("toolBar"));
    // Finds the page by its widget instead of a fixed number, so the titles stay right if the tabs
    // are reordered.
    tabWidget->setTabText(tabWidget->indexOf(tab), QStringLiteral("View"));
    tabWidget->setTabText(tabWidget->indexOf(tab_2), QStringLiteral("Edit"));
}
