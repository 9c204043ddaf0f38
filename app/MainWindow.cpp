/*
 * Builds the editor's main window and wires it to the controllers that do the work. The
 * constructor runs the set-up steps in a fixed order, because later steps use objects that earlier
 * ones create, and then opens a new document. After that, control runs from a menu action through
 * a shared prompt hold into a slot of the window, and from there mostly into a controller. Results
 * come back as signals from the document state, the device controller and the mirror, which
 * refresh the grid, the properties pane and the labels. The destructor takes this apart by hand,
 * cutting connections before it deletes what they lead to.
 */
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSizePolicy>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWindow>

#include "app/velmora_editor.h"
#include "monitor/EventMonitor.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipeIcons.h"
#include "pipeline/view/PipelineView.h"
#include "pipeline/view/PipesPalette.h"
#include "properties/ParamDelegate.h"
#include "properties/ParamValues.h"
#include "properties/PipeCatalogue.h"
#include "properties/PipeModel.h"
#include "properties/PropertiesColumns.h"
#include "sharing/browser/LoomhallBrowser.h"
#include "support/core/Scale.h"
#include "support/core/Settings.h"
#include "support/core/WebOrigin.h"
#include "support/widgets/Help.h"
#include "support/widgets/WidgetPrompt.h"

namespace {
// Takes up the free width of a tool bar, so what follows it moves to the right edge, and two of
// them centre what stands between them. It is made without a parent; the tool bar it is inserted
// into takes it over.
QWidget* expandingSpacer(QSizePolicy::Policy vertical) {
    auto* w = new QWidget();
    w->setSizePolicy(QSizePolicy::Expanding, vertical);
    w->setVisible(true);
    return w;
}
}  // namespace

// A null comm or prompt makes the window create and own a SerialAPI or a WidgetPrompt; a given one
// stays the caller's and has to outlive the window. Members are initialised in the order of their
// declaration, so ownPrompt_ has to be declared before windowPrompt_ and ownComm_ before comm_,
// which point into them.
velmora_editor::velmora_editor(QWidget* parent, ICommAPI* comm, IEncryptionAPI* telemetryEncryption, IPrompt* prompt)
    : QMainWindow(parent),
      ownPrompt_(prompt ? nullptr : std::make_unique<WidgetPrompt>()),
      windowPrompt_(prompt ? *prompt : *ownPrompt_),
      prompt_(heldPrompt_),
      eventModel_(this),
      ownComm_(comm ? nullptr : std::make_unique<SerialAPI>()),
      comm_(comm ? comm : ownComm_.get()),
      // Its services come with the controllers (setUpControllers).
      updateHost_(sync_, {}),
      usage_(telemetryEncryption) {
    // Comes first, since every later step works on the widgets and actions that it creates.
    ui_.setupUi(this, prompt_);
    // Icon captions name ports as the device and the document do.
    PipeIconCache::instance().setPipeNameProvider(this);
    setAcceptDrops(true);
    setUpPalette();
    // The undo stack has to exist before setUpControllers, which hands it on by reference.
    // followControllers, setUpInserts and setUpPropertiesPane in turn dereference flows_, so they
    // cannot move above setUpControllers.
    setUpUndo();
    setUpControllers();
    followControllers();
    connectEditActions();
    connectFileCommands();
    setUpInserts();
    setUpViewMenu();
    connectDeviceCommands();
    connectDocks();
    setUpStatusBar();
    connectDisplayActions();
    setUpPropertiesPane();
    connectPortNameCommands();
    updates_.attachActions(ui_.actionWhatsNew, ui_.actionLatestMessage, ui_.actionCheckForUpdates,
                           ui_.actionAutomaticUpdateCheck);
    // The search is recursive, so submenus below the menu bar get a hold of their own. It sees
    // only the menus that exist at this point; one added later needs its own holdWhileOpen.
    for (QMenu* menu : ui_.menuBar->findChildren<QMenu*>()) holdWhileOpen(menu);
    findHelpAndCertificates();
    flows_->documents().loadDefaultDir();
    showHelpPage(pipeHelpUrl(engine::pipe_t{}));
    onSelectedPipeChanged(QModelIndex(), engine::pipe_t{}, 0);
    placePresetLabel();

    // Goes through the action, so that it runs under the same prompt hold as a user's click. It
    // has to follow followControllers and setUpPropertiesPane: the document signals reach
    // dropDocument and showPaneAfresh, which use pipeModel_.
    ui_.actionNew->trigger();
    onDescriptionChanged();
    onSyncStatusChanged(sync_.status());
    loadSettings();
    updates_.loadNewsState();
    startTelemetry();
}

// A pipe touched in the palette belongs to no document, so it goes to the selection handler with
// an invalid index and id 0, the same arguments with which the constructor starts.
void velmora_editor::setUpPalette() {
    paletteLists_ = buildPalette(ui_.scrollAreaWidgetContents, ui_.scrollAreaWidgetContentsLayout);
    for (PipesList* list : paletteLists_) {
        list->setPrompt(&prompt_);
        connect(this, &velmora_editor::dpiChanged, list, &PipesList::onDpiChanged);
        connect(list, &PipesList::pipeTouched, this,
                [this](engine::pipe_t pipe) { onSelectedPipeChanged(QModelIndex(), pipe, 0); });
    }
}

void velmora_editor::setUpUndo() {
    undoStack_ = new DocumentUndoStack(this);
    undoAction_ = undoStack_->createUndoAction(this, QStringLiteral("&Undo"));
    // A standard key brings all of the platform's shortcuts for the command, not just one; Redo,
    // for example, has several on Windows.
    undoAction_->setShortcuts(QKeySequence::Undo);
    redoAction_ = undoStack_->createRedoAction(this, QStringLiteral("&Redo"));
    redoAction_->setShortcuts(QKeySequence::Redo);
    // Redo goes before the menu's first entry and Undo then before Redo, so the menu begins with
    // Undo, Redo and its former first entry. In an empty menu value(0) is null, and insertAction
    // then appends.
    ui_.menu_Edit->insertAction(ui_.menu_Edit->actions().value(0), redoAction_);
    ui_.menu_Edit->insertAction(redoAction_, undoAction_);
}

// The document, the device, whole memory and firmware with the flows between
// them; the update flows, the mappings and the port-name commands take part.
void velmora_editor::setUpControllers() {
    flows_ = std::make_unique<EditorFlows>(EditorFlows::Parts{sync_, comm_, prompt_, &documentPrompt_, *undoStack_,
                                                              *ui_.edit, *ui_.view, eventModel_, this, this, this},
                                           EditorFlows::windowEnds(usage_, updates_, updateHost_, dpi_));
    // prompt_ has been handed out since setupUi, but the mirror it holds questions for exists only
    // from here on.
    heldPrompt_.holdFor(&flows_->mirror());
    updateHost_.setServices(flows_->updateHostServices(usage_));
    mappings_ = std::make_unique<MappingController>(flows_->state(), sync_, prompt_, this, this,
                                                    ui_.propertiesDockWidgetContent,
                                                    [this](const QUrl& url) { showHelpPage(url); });
    portNames_.setEvents(&usage_);
    flows_->servePortNames(portNames_);
}

// What the window shows of the document and the device follows the controllers.
void velmora_editor::followControllers() {
    DocumentState& state = flows_->state();
    // Relayed as the window's own signal, to which connectFileCommands attaches onFilenameChanged.
    connect(&state, &DocumentState::fileNameChanged, this, &velmora_editor::filenameChanged);
    // Qt shows the modified state only where the window title contains the [*] placeholder.
    connect(&state, &DocumentState::modifiedChanged, this, &QWidget::setWindowModified);
    connect(&state, &DocumentState::documentReleasing, this, &velmora_editor::dropDocument);
    connect(&state, &DocumentState::documentInstalled, this, &velmora_editor::showDocument);
    connect(&state, &DocumentState::documentChanged, this, &velmora_editor::refreshDocumentActions);
    connect(&state, &DocumentState::selectionCleared, ui_.pipelineView, &PipelineView::clearSelection);
    connect(&state, &DocumentState::paneReset, this, &velmora_editor::showPaneAfresh);
    connect(&flows_->devices(), &DeviceController::refreshNeeded, this, &velmora_editor::refreshDeviceState);
    // The link's every status, through the mirror: it also tells when a preset
    // switch detaches the document, even while a dialog holds the question back.
    connect(&flows_->mirror(), &DeviceMirror::statusChanged, this, &velmora_editor::refreshDeviceState);
    connect(&flows_->devices(), &DeviceController::presetDownloaded, this, &velmora_editor::showCurrentPreset);
}

void velmora_editor::connectEditActions() {
    ui_.actionCopyComment->setShortcuts(QKeySequence::Copy);
    ui_.actionDelete->setShortcuts({QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)});

    ui_.pipelineView->setLiveDeviceInfo(this);
    ui_.pipelineView->setPipeNameProvider(this);
    ui_.pipelineView->setActions(ui_.actionDelete, ui_.actionAddComment, ui_.actionCopyComment);
}

// An empty key leaves the action's shortcut as it is. Append from file and Share rely on this:
// connectFileCommands gives them their shortcuts, and setUpInserts binds them later without a key.
void velmora_editor::bind(QAction* action, void (velmora_editor::*slot)(), const QKeySequence& key) {
    onAct(action, [this, slot] { (this->*slot)(); });
    if (!key.isEmpty()) action->setShortcut(key);
}

// The hold lives on the stack for as long as act runs, including any dialog that act opens, and
// ends however act returns. Until then a waiting question, such as the one about a preset switch,
// does not come up in the middle of the command. The function is stored with the connection, so it
// may capture only values and objects that live as long as the window.
void velmora_editor::onAct(QAction* action, std::function<void()> act) {
    connect(action, &QAction::triggered, this, [this, act = std::move(act)] {
        const IPrompt::Hold hold(prompt_);
        act();
    });
}

// The hold has to last from one signal to the next, so it is kept in menuHolds_ under its menu
// instead of on the stack. Each menu has its own entry: closing a submenu releases only that one,
// and the menu above it still holds the prompt. Should a menu announce itself twice, the new hold
// is made before the old one is dropped, so no gap opens between them.
void velmora_editor::holdWhileOpen(QMenu* menu) {
    connect(menu, &QMenu::aboutToShow, this,
            [this, menu] { menuHolds_[menu] = std::make_shared<IPrompt::Hold>(prompt_); });
    // An entry's act takes its own hold as the menu closes.
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { menuHolds_.remove(menu); });
}

void velmora_editor::connectFileCommands() {
    connect(this, &velmora_editor::filenameChanged, this, &velmora_editor::onFilenameChanged);
    bind(ui_.actionNew, &velmora_editor::newDocument, QKeySequence(QStringLiteral("Ctrl+N")));
    bind(ui_.actionOpen, &velmora_editor::openDocument, QKeySequence(QStringLiteral("Ctrl+O")));
    bind(ui_.actionOpenExample, &velmora_editor::openExample, QKeySequence(QStringLiteral("Ctrl+E")));
    ui_.actionAppendFromFile->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    ui_.actionShareOnLoomhall->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    bind(ui_.actionSave, &velmora_editor::saveDocument, QKeySequence(QStringLiteral("Ctrl+S")));
    bind(ui_.actionSaveAs, &velmora_editor::saveAsDocument, QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    // Goes through close() and so through closeEvent, which saves the settings and asks about
    // unsaved changes; quitting the application directly could skip that question.
    onAct(ui_.actionExit, [this] { close(); });
    ui_.actionExit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    bind(ui_.actionDocumentation, &velmora_editor::openDocumentation);
    bind(ui_.actionSendFeedback, &velmora_editor::openSendFeedback);
    bind(ui_.actionAbout, &velmora_editor::about);
    connect(ui_.actionAboutQt, &QAction::triggered, qApp, &QApplication::aboutQt);
    bind(ui_.actionFlashFirmware, &velmora_editor::flashFirmwareEx);
    bind(ui_.actionExportEverything, &velmora_editor::exportAll);
    bind(ui_.actionImportEverything, &velmora_editor::importAll);
}

// Appending and sharing: the insert controller, which previews with the window's menu actions.
void velmora_editor::setUpInserts() {
    // PreviewSetup is filled by position, so this list has to keep the order of its fields: the
    // window as live device info, the window again as the editor actions, seven zooms, four note
    // displays and the tooltip action.
    insert_ = std::make_unique<InsertController>(
        sync_, prompt_, this,
        InsertController::PreviewSetup{
            this,
            this,
            {ui_.action50, ui_.action75, ui_.action100, ui_.action125, ui_.action150, ui_.action175, ui_.action200},
            {ui_.actionNoteNumber, ui_.actionMiddleC_C3, ui_.actionMiddleC_C4, ui_.actionMiddleC_C5},
            ui_.actionShowTooltips},
        flows_->insertServices());
    connect(this, &velmora_editor::dpiChanged, insert_.get(), &InsertController::dpiChanged);
    ui_.pipelineView->setModelDataProvider(this);
    ui_.pipelineView->setPrompt(&prompt_);
    bind(ui_.actionAppendFromFile, &velmora_editor::appendFromFile);
    bind(ui_.actionShareOnLoomhall, &velmora_editor::shareOnLoomhall);
    bind(ui_.actionAppendFromCurrentPreset, &velmora_editor::appendFromCurrentPreset);
    // Presets are counted from 0 to 7 here. The lambda copies i, because the loop variable is gone
    // by the time the action fires.
    for (uint8_t i = 0; i < 8; ++i) onAct(ui_.actionAppendFromPreset[i], [this, i] { appendFromPreset(i); });
    connect(ui_.loomhallBrowser, &LoomhallBrowser::patchDownloaded, this, &velmora_editor::onLoomhallPatchDownloaded);
}

// View menu: the docks' own toggles, then the tool bar's.
void velmora_editor::setUpViewMenu() {
    const struct {
        QDockWidget* dock;
        const char* text;
        Qt::Key key;
    } toggles[] = {{ui_.contextHelpDockWidget, "&Context Help", Qt::Key_F1},
                   {ui_.descriptionDockWidget, "&Description", Qt::Key_F2},
                   {ui_.propertiesDockWidget, "&Properties", Qt::Key_F3},
                   {ui_.pipesDockWidget, "P&ipes", Qt::Key_F4},
                   {ui_.loomhallBrowserWidget, "&Loomhall", Qt::Key_F5},
                   {ui_.eventMonitorWidget, "MIDI &Monitor", Qt::Key_F6}};
    // Each entry is the dock's own toggle action, so its check mark stays right when the dock is
    // closed by its title bar button or from code.
    for (const auto& t : toggles) {
        QAction* a = t.dock->toggleViewAction();
        a->setText(QString::fromLatin1(t.text));
        a->setShortcut(QKeySequence(t.key));
        ui_.menu_view->addAction(a);
    }
    QAction* toolBarToggle = ui_.toolBar->toggleViewAction();
    toolBarToggle->setText(QStringLiteral("Show &Toolbar"));
    ui_.menu_view->addAction(toolBarToggle);
}

// The synchroniser's monitor, and the device commands.
void velmora_editor::connectDeviceCommands() {
    sync_.setParent(this);
    bind(ui_.actionConnect, &velmora_editor::connectDevice);
    bind(ui_.actionDownload, &velmora_editor::download);
    bind(ui_.actionUpload, &velmora_editor::upload);
    bind(ui_.actionTheButton, &velmora_editor::configureTheButton);
    bind(ui_.actionClearAllMappings, &velmora_editor::clearAllMappings);
    // 255 is none of the preset numbers 0 to 7 that the loop below passes.
    onAct(ui_.actionDeviceLoad, [this] { deviceLoad(255); });
    onAct(ui_.actionDeviceStore, [this] { deviceSave(255); });
    // The current preset is read when the action fires, not when it is connected, so the command
    // follows a preset switch made in between.
    onAct(ui_.actionLoadCurrentPreset, [this] { deviceLoad(sync_.currentPreset()); });
    onAct(ui_.actionStoreCurrentPreset, [this] { deviceSave(sync_.currentPreset()); });
    for (uint8_t i = 0; i < 8; ++i) {
        onAct(ui_.actionLoadPreset[i], [this, i] { deviceLoad(i); });
        onAct(ui_.actionStorePreset[i], [this, i] { deviceSave(i); });
    }
    connect(&sync_, &VelmoraSync::probedEvents, &eventModel_, &EventModel::addEvents);
}

// The monitor, the patch browser and the grid.
void velmora_editor::connectDocks() {
    // Qt also sends this signal when the dock is tabbed behind another one or brought to the front
    // again, so a monitor that is merely covered stops probing too.
    connect(ui_.eventMonitorWidget, &QDockWidget::visibilityChanged, this, &velmora_editor::onMonitorShown);
    connect(this, &velmora_editor::dpiChanged, ui_.eventMonitor, &EventMonitor::onDpiChanged);
    connect(this, &velmora_editor::noteDisplayChanged, ui_.eventMonitor, &EventMonitor::refreshData);
    connect(ui_.eventMonitor, &EventMonitor::focusGained, this, &velmora_editor::onEventMonitorFocused);
    // The patch browser: its certificates, the screen's DPI, dock moves that change its width, and help.
    ui_.loomhallBrowser->setPrompt(&prompt_);
    connect(ui_.loomhallBrowser, &LoomhallBrowser::pressed, this, &velmora_editor::onLoomhallBrowserFocused);
    connect(this, &velmora_editor::dpiChanged, ui_.loomhallBrowser, &LoomhallBrowser::onDpiChanged);
    connect(ui_.loomhallBrowserWidget, &QDockWidget::dockLocationChanged, ui_.loomhallBrowser,
            &LoomhallBrowser::invalidateLayout);
    for (QDockWidget* dock :
         {ui_.pipesDockWidget, ui_.descriptionDockWidget, ui_.propertiesDockWidget, ui_.contextHelpDockWidget})
        connect(dock, &QDockWidget::visibilityChanged, ui_.loomhallBrowser, &LoomhallBrowser::invalidateLayout);
    connect(ui_.pipelineView, &PipelineView::selectedPipeChanged, this, &velmora_editor::onSelectedPipeChanged);
    connect(ui_.pipelineView, &PipelineView::newPipeDropped, this, &velmora_editor::onNewPipeDropped);
    connect(ui_.pipelineView, &PipelineView::commentEditingStarted, this, &velmora_editor::onCommentEditingStarted);
    connect(ui_.pipelineView, &PipelineView::commentEdited, this, &velmora_editor::onCommentEdited);
    connect(ui_.pipelineView, &PipelineView::commentEditingEnded, this, &velmora_editor::onCommentEditingEnded);
}

void velmora_editor::setUpStatusBar() {
    statusLabel_ = new QLabel(this);
    ui_.statusBar->addPermanentWidget(statusLabel_);
    // This label gets neither a parent nor a place in a layout here, which is why the destructor
    // deletes it explicitly; statusLabel_ goes with its parent.
    commentBytesLabel_ = new QLabel();
    commentBytesLabel_->hide();
    // Pushes Send Feedback, and what follows it, to the right end of the tool bar.
    ui_.toolBar->insertWidget(ui_.actionSendFeedback, expandingSpacer(QSizePolicy::Preferred));
    ui_.helpBrowser->openWebLinksTelling([this] { return &prompt_; });
}

// The Help menu's last entries, tooltips, zoom and the note names.
void velmora_editor::connectDisplayActions() {
    ui_.menu_Help->addSeparator();
    ui_.menu_Help->addAction(ui_.actionAbout);
    ui_.menu_Help->addAction(ui_.actionAboutQt);
    connect(ui_.actionShowTooltips, &QAction::triggered, this, &velmora_editor::toggleShowTooltips);
    const struct {
        QAction* action;
        uint32_t pct;
    } zooms[] = {{ui_.action50, 50},   {ui_.action75, 75},   {ui_.action100, 100}, {ui_.action125, 125},
                 {ui_.action150, 150}, {ui_.action175, 175}, {ui_.action200, 200}};
    for (const auto& z : zooms) {
        // The table ends with this function while the handlers live on, so each handler keeps its
        // own copy of the percentage. The note styles below are handled the same way.
        const uint32_t pct = z.pct;
        connect(z.action, &QAction::triggered, this, [this, pct] { zoom(pct); });
    }
    const struct {
        QAction* action;
        int style;
    } notes[] = {{ui_.actionNoteNumber, NoteValue::NOTE_NUMBER},
                 {ui_.actionMiddleC_C3, NoteValue::MIDDLE_C3},
                 {ui_.actionMiddleC_C4, NoteValue::MIDDLE_C4},
                 {ui_.actionMiddleC_C5, NoteValue::MIDDLE_C5}};
    for (const auto& n : notes) {
        const int style = n.style;
        connect(n.action, &QAction::triggered, this, [this, style] { setNoteValueDisplay(style); });
    }
}

// The properties pane: its delegate on the tree, its preview below it in the
// splitter, its mapping requests and port-name buttons.
void velmora_editor::setUpPropertiesPane() {
    // Made first, because both the pane's model and the column helper take it. The tree is its
    // parent and deletes it; setItemDelegate does not take ownership.
    paramDelegate_ = new ParamDelegate(ui_.properties);
    // Its open editors hold the document, as the grid's comment editor does.
    paramDelegate_->setPrompt(&prompt_);
    ui_.properties->setItemDelegate(paramDelegate_);
    pipeModel_ = new PipeModel(this, ui_.verticalLayoutProperties, ui_.propertiesSplitter, paramDelegate_, this);
    // A view does not own its model. The destructor deletes pipeModel_ itself, while the tree
    // still exists.
    ui_.properties->setModel(pipeModel_);
    propertiesColumns_ = new PropertiesColumns(ui_.properties, paramDelegate_);
    resetPropertiesColumns();
    const std::array<int, 3> columns = propertiesColumnWidths();
    // Each of the two docks needs half the width of the three columns plus 10. With columns of
    // 120, 150 and 41 the sum is 321 and the minimum 160, since integer division drops the half.
    const int dockWidth = (columns[0] + columns[1] + columns[2] + 10) / 2;
    for (QDockWidget* d : {ui_.descriptionDockWidget, ui_.contextHelpDockWidget}) d->setMinimumWidth(dockWidth);
    // The pane shows its names, values and mapping buttons whole.
    ui_.propertiesDockWidget->setMinimumWidth(propertiesPaneWidth());
    flows_->showDeviceChanges(ui_.pipelineView, *pipeModel_);

    // The monitor translates a parameter into a row of the pane through this copied pointer, which
    // is valid until the destructor deletes pipeModel_.
    PipeModel* pane = pipeModel_;
    ui_.eventMonitor->setModel(&eventModel_, [pane](int param) { return pane->indexOfParam(ParamIndex(param)); });
    EventMonitor::setScaleFactorProvider([] { return scaleFactor(); });

    connect(
        pipeModel_, &PipeModel::mappingStarted, this,
        [this](engine::pipe_id_t id, const QModelIndex& index, MappingOp op) { onMappingStarted(id, index, int(op)); });
    connect(pipeModel_, &PipeModel::mappingFinished, this, &velmora_editor::onMappingFinished);
    connect(pipeModel_, &PipeModel::editPortNameRequested, this, [this](uint16_t id) { editPortNames(id, false); });
}

// Port names and microtunings.
void velmora_editor::connectPortNameCommands() {
    // The flag separates the entries of each pair: false comes from the preset's commands and from
    // the pane's buttons, true from the commands for the default and the device's names.
    onAct(ui_.actionEditPortNames, [this] { editPortNames(32, false); });
    onAct(ui_.actionEditDefaultPortNames, [this] { editPortNames(32, true); });
    onAct(ui_.actionPresetImportPortNames, [this] { importPortNames(false); });
    onAct(ui_.actionDeviceImportPortNames, [this] { importPortNames(true); });
    bind(ui_.actionManageMicrotunings, &velmora_editor::manageMicrotunings);
}

// Help pages beside the program, else in the working directory; the certificates the web clients trust.
void velmora_editor::findHelpAndCertificates() {
    // Has to run before the constructor shows its first help page, as it sets the directory of
    // those pages. The fallback is not tested: when neither place has a doc directory, the path in
    // the working directory is set all the same.
    const QString programDir = QCoreApplication::applicationDirPath();
    QString help = QDir(programDir).absolutePath() + QStringLiteral("/doc");
    if (!QDir(help).exists()) help = QDir::currentPath() + QStringLiteral("/doc");
    setHelpDirectory(help);
    setCaBundlePath(findCaBundlePath(programDir));
    applyWebSettings(*makeSettings());
    ui_.loomhallBrowser->setCaCertPath(caBundlePath().toLocal8Bit().constData());
}

// The current preset between two spacers, after the Load action.
void velmora_editor::placePresetLabel() {
    presetLabel_ = new QLabel(this);
    presetLabel_->setAlignment(Qt::AlignCenter);
    // Traced by position: the first spacer goes in before the action at 3 and takes that place,
    // the label goes to 4 and the second spacer to 5, so the former action 3 ends up at 6. This
    // list is a snapshot for the first step only; the later steps ask the tool bar again, because
    // each insertion shifts what follows. Past the end value() gives null, and the widget is
    // appended.
    const QList<QAction*> tools = ui_.toolBar->actions();
    ui_.toolBar->insertWidget(tools.value(3), expandingSpacer(QSizePolicy::Expanding));
    presetLabelAction_ = ui_.toolBar->insertWidget(ui_.toolBar->actions().value(4), presetLabel_);
    ui_.toolBar->insertWidget(ui_.toolBar->actions().value(5), expandingSpacer(QSizePolicy::Expanding));
}

// Runs when the document is about to be released, so that neither the grid nor the pane keeps a
// pointer to it. The pane gets id 0, no document and room for no mappings.
void velmora_editor::dropDocument() {
    ui_.pipelineView->setPipelineModel(nullptr);
    pipeModel_->setPipe(0, nullptr, this, 0);
}

// Needs an installed document, because the limit on mappings is read from it.
void velmora_editor::showPaneAfresh() { pipeModel_->setPipe(0, document(), this, document()->mappings().maxCount()); }

// Reads the status afresh and ignores what the signal carried, so the device controller and the
// mirror can share this slot and a repeated call shows the same state.
void velmora_editor::refreshDeviceState() { onSyncStatusChanged(sync_.status()); }

void velmora_editor::showCurrentPreset(uint8_t preset) {
    // Presets are counted from 0 but shown from 1, so preset 0 reads "Current Preset: 1" and
    // preset 7 reads "Current Preset: 8".
    presetLabel_->setText(QStringLiteral("Current Preset: %1").arg(preset + 1));
    // A widget in a tool bar is shown and hidden through the action that insertWidget returned;
    // calling setVisible on the label itself would not do it.
    presetLabelAction_->setVisible(true);
}

// Showing the monitor probes the pipe in hand; hiding it stops the probe and empties it.
void velmora_editor::onMonitorShown(bool visible) {
    if (visible) {
        // The dock's visibility can change while there is no document, for example before the
        // constructor has made the first one. Stopping the probe needs no document, so the other
        // branch has no such check.
        if (!document()) return;
        // pipeIdAt works on the document, so it needs the index in the document's own terms. With
        // nothing selected the index is invalid and no probe starts.
        const QModelIndex index = ui_.pipelineView->currentSourceIndex();
        if (index.isValid()) flows_->mirror().probe(document()->pipeIdAt(index));
    } else {
        sync_.setProbe(0);
        eventModel_.clear();
    }
}

// The order of these steps matters. The exit event is logged while telemetry still runs, the
// window's incoming connections are cut before anything they use goes, and the ports are closed
// last.
velmora_editor::~velmora_editor() {
    logTelemetry(exitEvent());
    // The patch browser waits for its running task by processing events: let it
    // do so while every widget of the window is still whole.
    delete ui_.loomhallBrowser;
    ui_.loomhallBrowser = nullptr;
    // The base class deletes the docks and widgets after this body; what they
    // emit on the way out must not reach the half-destroyed window.
    for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
    // The link and the mirror live on past this point, and disconnectPorts at the end can still
    // change the status, which would otherwise come back through refreshDeviceState to widgets
    // already taken down.
    disconnect(&sync_, nullptr, this, nullptr);
    disconnect(&flows_->mirror(), nullptr, this, nullptr);
    // Nor is a preset switch asked about that waited for what the browser held.
    disconnect(&flows_->mirror(), &DeviceMirror::presetSwitched, nullptr, nullptr);
    // The icon cache is shared and outlives the window, so it must not keep a pointer to it. The
    // comparison leaves the cache alone when another provider has registered since.
    if (PipeIconCache::instance().pipeNameProvider() == this) PipeIconCache::instance().setPipeNameProvider(nullptr);
    // The next line cuts the signal that would have called dropDocument, so the grid has to let go
    // of the document here, before releaseDocument.
    ui_.pipelineView->setPipelineModel(nullptr);
    disconnect(&flows_->state(), nullptr, this, nullptr);
    flows_->state().releaseDocument();
    // The mirror goes with the flows, before the prompt that holds it.
    heldPrompt_.holdFor(nullptr);
    delete pipeModel_;
    pipeModel_ = nullptr;
    // The stack is a child of the window. Deleting a child early takes it off its parent's list,
    // so the base class does not delete it a second time.
    delete undoStack_;
    undoStack_ = nullptr;
    delete commentBytesLabel_;
    commentBytesLabel_ = nullptr;
    // Waits for the queue's writes and submits once more.
    usage_.shutdown();
    sync_.disconnectPorts();
}

void velmora_editor::closeEvent(QCloseEvent* event) {
    // Written before the question about unsaved changes, so the settings are stored even when the
    // user then cancels and the window stays open.
    saveSettings();
    // The editor-update flow has asked already.
    if (updates_.quittingForUpdate() || maybeSave(SR_QUIT))
        event->accept();
    else
        event->ignore();
}

// The window only passes the question on, so insert_ has to exist, which it does from setUpInserts
// on.
bool velmora_editor::confirmDuplicate(uint16_t fitCount, uint16_t rowPipes) {
    return insert_->confirmDuplicate(fitCount, rowPipes);
}

// A provider is built for each call from the mirror and the document of that moment, so there is
// nothing to renew when either changes. It needs flows_, so a name can be asked for only after
// setUpControllers, although the window registers with the icon cache earlier.
QString velmora_editor::portName(int* source, int direction, engine::port_t port, int style) const {
    SyncedPipeNameProvider names(&flows_->mirror(), document());
    return names.portName(source, direction, port, style);
}
