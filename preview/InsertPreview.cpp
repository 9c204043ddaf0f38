/*
 * Builds the preview window, wires it to the previewed document and decides whether that document
 * may be accepted. Changes of the document reach versionChanged(), which measures it through
 * checkFit() and sets the status line and the OK button. The grid shows the document through
 * proxy_, and a selected pipe is handed to pipeModel_ for the properties pane. Port names for both
 * come from names_, which the radio buttons point at one preset or the other. Accepting runs
 * through okPressed(), which may first need mergePortNames(); a PrefsUpdateCommand makes the
 * outcome of a merge undoable.
 */
#include "preview/InsertPreview.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeView>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "engine/MidiMappings.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipelineView.h"
#include "preview/FitCheck.h"
#include "preview/ICommonEditorActions.h"
#include "preview/PatchPage.h"
#include "preview/PreviewPipelineModel.h"
#include "properties/ParamDelegate.h"
#include "properties/PipeCatalogue.h"
#include "properties/PropertiesColumns.h"
#include "sharing/browser/LHDescriptionBrowser.h"
#include "support/core/Markdown.h"
#include "support/core/Settings.h"
#include "support/core/ShowTooltips.h"
#include "support/widgets/DockState.h"
#include "support/widgets/Help.h"
#include "support/widgets/NormalGeometry.h"
#include "support/widgets/ScreenFit.h"
#include "support/widgets/Widgets.h"

using namespace engine;

namespace {
// NAMES spans both name tables laid end to end, the preset's own names first and the defaults
// after them; TABLE is the length of one.
constexpr int NAMES = PipelineModel::NAME_COUNT;
constexpr int TABLE = PipelineModel::TABLE_NAMES;
}  // namespace

// The order matters: the form comes first because the connections need its widgets, then the view
// and the properties pane get their models, and the first measurement and the window layout come
// last, when everything they read exists.
InsertPreview::InsertPreview(const QList<QAction*>& zoomActions, const QList<QAction*>& noteActions,
                             ILiveDeviceInfo* liveInfo, ICommonEditorActions* actions, PipelineModel* previewed,
                             PipelineModel* edited, QUndoStack* undoStack, uint16_t roomPipes, uint16_t roomMappings,
                             const loomhall::PatchExtended* patch, const QImage& image, bool syncedAtStart,
                             QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags),
      liveInfo_(liveInfo),
      actions_(actions),
      previewed_(previewed),
      edited_(edited),
      undoStack_(undoStack),
      roomPipes_(roomPipes),
      roomMappings_(roomMappings),
      syncedAtStart_(syncedAtStart),
      names_(&dummySync_, previewed) {
    proxy_ = new PreviewPipelineModel(previewed_, edited_, this);
    buildForm(zoomActions, noteActions);
    // Checked before the signals are connected, so the slot does not run while pipeModel_ is still
    // null. The initial 1 in counters_[3] stands for this first display.
    rdPreviewed_->setChecked(true);
    connect(rdPreviewed_, &QRadioButton::toggled, this, &InsertPreview::onPresetNameDisplayToggled);
    connect(rdMain_, &QRadioButton::toggled, this, &InsertPreview::onPresetNameDisplayToggled);
    // Defaults merged from the button are asked for with savesDefaultsInUndo true; okPressed()
    // asks with false.
    connect(btnMergeNames_, &QPushButton::pressed, this, [this] { mergePortNames(true); });

    // Done before names_ becomes the document's provider and before the first measurement, so both
    // start from the flattened names.
    if (!syncedAtStart_) flattenPortNames();

    // The document gets its previous provider back when the preview goes.
    previousNames_ = previewed_->pipeNameProvider();
    previewed_->setPipeNameProvider(&names_);
    pipelineView_->setActions(actionDelete_, actionAddComment_, actionCopyComment_);
    pipelineView_->setUIActions(previewed_);
    // The document first (it sets the view's model), then the proxy over it.
    pipelineView_->setPipelineModel(previewed_);
    pipelineView_->setModel(proxy_);
    pipelineView_->setPipeNameProvider(&names_);
    pipelineView_->setLiveDeviceInfo(liveInfo_);
    connect(pipelineView_, &PipelineView::selectedPipeChanged, this, &InsertPreview::onSelectedPipeChanged);
    // An edit of a pipe takes the same path as a selection, so the properties pane is filled again
    // from the changed pipe.
    connect(previewed_, &PipelineModel::pipeTouched, this, &InsertPreview::onSelectedPipeChanged);
    connect(proxy_, &PreviewPipelineModel::pipeChanged, pipelineView_,
            qOverload<QModelIndex>(&PipelineView::onPipeChanged));
    connect(proxy_, &PreviewPipelineModel::pipeSelectionChanged, pipelineView_, &PipelineView::onPipeSelectionChanged);
    connect(actionDeleteAllComments_, &QAction::triggered, previewed_, &PipelineModel::deleteAllAnnotations);
    // With all comments gone there is no text left to copy.
    connect(actionDeleteAllComments_, &QAction::triggered, this, [this] { actionCopyComment_->setEnabled(false); });
    connect(previewed_, &PipelineModel::addCommentRequested, pipelineView_, &PipelineView::onAddCommentRequested);

    delegate_ = new ParamDelegate(properties_);
    // Both casts rely on buildForm(): makeDock() gives each dock a QVBoxLayout, and properties_ is
    // a child of the splitter.
    auto* propsLayout = qobject_cast<QBoxLayout*>(propertiesDock_->widget()->layout());
    pipeModel_ =
        new PipeModel(this, propsLayout, qobject_cast<QSplitter*>(properties_->parentWidget()), delegate_, &names_);
    // Pipe id 0 means that no pipe is selected; onSelectedPipeChanged() uses it the same way.
    pipeModel_->setPipe(0, previewed_, liveInfo_, roomMappings_);
    properties_->setModel(pipeModel_);
    properties_->setItemDelegate(delegate_);
    columns_ = new PropertiesColumns(properties_, delegate_);
    columns_->reset();
    const std::array<int, 3> design = columns_->designWidths();
    // Half the width of the three columns plus a margin of 10. Column widths of 100, 100 and 70
    // would give (270 + 10) / 2 = 140. The description and the help can then stand next to each
    // other in about the width of one properties pane.
    const int dockWidth = (design[0] + design[1] + design[2] + 10) / 2;
    for (QDockWidget* dock : {descriptionDock_, helpDock_}) dock->setMinimumWidth(dockWidth);
    // The pane shows its names, values and mapping buttons whole.
    propertiesDock_->setMinimumWidth(columns_->paneWidth());

    // The note actions belong to the caller and change how values read, not the values, so the
    // pane is told to lay itself out again. With pipeModel_ as the context, the connection ends
    // when the model is deleted.
    for (QAction* a : noteActions)
        connect(a, &QAction::triggered, pipeModel_, [this] { emit pipeModel_->layoutChanged(); });
    connect(pipeModel_, &PipeModel::mappingStarted, this, &InsertPreview::onMappingStarted);
    connect(pipeModel_, &PipeModel::mappingFinished, this, &InsertPreview::onMappingFinished);
    connect(pipeModel_, &PipeModel::editPortNameRequested, this, &InsertPreview::editPortNames);
    // 32 is one past the last index of a name table, 31; the dialog receives it as focusPnid.
    connect(actionEditPortNames_, &QAction::triggered, this, [this] { editPortNames(32); });
    actionShowTooltips_->setChecked(showTooltips());
    connect(actionShowTooltips_, &QAction::triggered, this, &InsertPreview::toggleShowTooltips);

    connect(btnOk_, &QPushButton::pressed, this, &InsertPreview::okPressed);
    connect(previewed_, &PipelineModel::versionChanged, this, &InsertPreview::versionChanged);
    connect(actionClearAllMappings_, &QAction::triggered, this, &InsertPreview::clearAllMappings);

    const QString description = markdownToHtmlPage(previewed_->description());
    // With a patch there are two pages: the patch's own description and the one embedded in the
    // preset. Without one, the preset's description moves to the first page.
    if (patch) {
        loomhall_->setImage(image);
        loomhall_->setHtml(patchPageHtml(*patch, QDateTime::currentSecsSinceEpoch()));
        embedded_->setHtml(description);
    } else {
        loomhall_->setHtml(description);
        // removeTab() only takes the page out and does not delete it. The page is embedded_, so
        // the pointer is cleared once the widget is deleted; the tab bar hides itself when one
        // page is left.
        QWidget* second = tabWidget_->widget(1);
        tabWidget_->removeTab(1);
        delete second;
        embedded_ = nullptr;
    }

    // Called by hand once, because the signal reports only changes made after the connection.
    versionChanged(previewed_->version());
    restoreWindowState();
    const int top = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent) - 2;
    for (QDockWidget* dock : {descriptionDock_, propertiesDock_, helpDock_})
        dock->widget()->layout()->setContentsMargins(0, top, 0, 0);
    showHelp(HELP_INSERT_PREVIEW);
}

// Detaches the window from the document, then takes the models off the views before deleting them.
// The explicit deletes are needed because child objects would otherwise be deleted by the base
// class, after names_, which pipeModel_ was given, has been destroyed.
InsertPreview::~InsertPreview() {
    // A provider that someone else has set in the meantime is left in place.
    if (previewed_->pipeNameProvider() == &names_) previewed_->setPipeNameProvider(previousNames_);
    // The document outlives the window: nothing of it may call back into parts gone.
    disconnect(pipelineView_, nullptr, this, nullptr);
    disconnect(previewed_, nullptr, this, nullptr);
    pipelineView_->setModel(nullptr);
    properties_->setModel(nullptr);
    delete pipeModel_;
    delete delegate_;
    delete proxy_;
}

// Creates the widgets, docks and menus and stores the ones used later. It reads undoStack_ and
// leaves most connections to the constructor, which makes them once the models exist.
void InsertPreview::buildForm(const QList<QAction*>& zoomActions, const QList<QAction*>& noteActions) {
    setObjectName(QStringLiteral("insertPreviewWindow"));
    resize(1293, 911);
    setWindowIcon(QIcon(QStringLiteral(":/velmora_editor/Resources/icon.svg")));
    setIconSize(QSize(32, 32));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);

    auto* central = new QWidget(this);
    auto* vbox = new QVBoxLayout(central);
    pipelineView_ = new PipelineView(central);
    pipelineView_->setObjectName(QStringLiteral("pipelineView"));
    pipelineView_->setAcceptDrops(true);
    vbox->addWidget(pipelineView_);
    auto* names = new QHBoxLayout;
    names->setObjectName(QStringLiteral("horizontalLayout_2"));
    names->addStretch();
    auto* lblShowNames = new QLabel(tr("Show port names as in:"), central);
    lblShowNames->setObjectName(QStringLiteral("lblShowNames"));
    rdMain_ = new QRadioButton(tr("M&ain Preset"), central);
    rdMain_->setObjectName(QStringLiteral("rdMain"));
    rdPreviewed_ = new QRadioButton(tr("&Previewed Preset"), central);
    rdPreviewed_->setObjectName(QStringLiteral("rdPreviewed"));
    lblShowNames->setBuddy(rdMain_);
    names->addWidget(lblShowNames);
    names->addWidget(rdMain_);
    names->addWidget(rdPreviewed_);
    vbox->addLayout(names);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addStretch();
    // A long fit status wraps rather than widen the window past a small screen.
    statusText_ = new StatusLabel(central);
    statusText_->setObjectName(QStringLiteral("statusText"));
    // Without wrapping, the label's minimum width would grow with its text.
    statusText_->setWordWrap(true);
    btnMergeNames_ = new QPushButton(tr("&Merge Names..."), central);
    btnMergeNames_->setObjectName(QStringLiteral("btnMergeNames"));
    btnOk_ = new QPushButton(tr("OK"), central);
    btnOk_->setObjectName(QStringLiteral("btnOk"));
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton(tr("&Cancel"), central);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    // Cancelling only closes the window, so result_ keeps its initial 0.
    connect(btnCancel_, &QPushButton::pressed, this, &QWidget::close);
    for (QWidget* w : std::initializer_list<QWidget*>{statusText_, btnMergeNames_, btnOk_, btnCancel_})
        buttons->addWidget(w);
    vbox->addLayout(buttons);
    setCentralWidget(central);

    // The layout is made on the contents widget here, and the constructor later sets the top
    // margin of each of these layouts.
    auto makeDock = [this](const char* name, const QString& title) {
        auto* dock = new QDockWidget(title, this);
        // saveState() identifies docks by object name, so a renamed dock would no longer find its
        // place in a stored state.
        dock->setObjectName(QLatin1String(name));
        auto* contents = new QWidget(dock);
        auto* layout = new QVBoxLayout(contents);
        layout->setContentsMargins(0, 0, 0, 0);
        dock->setWidget(contents);
        addDockWidget(Qt::RightDockWidgetArea, dock);
        return dock;
    };
    descriptionDock_ = makeDock("descriptionDockWidget", tr("Description"));
    tabWidget_ = new QTabWidget(descriptionDock_->widget());
    tabWidget_->setObjectName(QStringLiteral("tabWidget"));
    tabWidget_->setTabPosition(QTabWidget::South);
    tabWidget_->setTabBarAutoHide(true);
    loomhall_ = new LHDescriptionBrowser;
    loomhall_->setObjectName(QStringLiteral("loomhall"));
    embedded_ = new LHDescriptionBrowser;
    embedded_->setObjectName(QStringLiteral("embedded"));
    // A web link no browser could open is told through the prompt the owner gives the grid.
    for (LHDescriptionBrowser* browser : {loomhall_, embedded_})
        browser->setPrompt([this] { return pipelineView_->prompt(); });
    tabWidget_->addTab(loomhall_, tr("Loomhall Description"));
    tabWidget_->addTab(embedded_, tr("Preset Description"));
    descriptionDock_->widget()->layout()->addWidget(tabWidget_);

    propertiesDock_ = makeDock("propertiesDockWidget", tr("Properties"));
    auto* splitter = new QSplitter(Qt::Vertical, propertiesDock_->widget());
    splitter->setObjectName(QStringLiteral("propertiesSplitter"));
    splitter->setChildrenCollapsible(false);
    properties_ = new QTreeView(splitter);
    properties_->setObjectName(QStringLiteral("properties"));
    properties_->setIndentation(20);
    properties_->header()->setStretchLastSection(true);
    properties_->header()->setSectionsMovable(false);
    propertiesDock_->widget()->layout()->addWidget(splitter);

    helpDock_ = makeDock("contextHelpDockWidget", tr("Context Help"));
    helpBrowser_ = new HelpBrowser(helpDock_->widget());
    helpBrowser_->setObjectName(QStringLiteral("helpBrowser"));
    helpDock_->widget()->layout()->addWidget(helpBrowser_);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->setObjectName(QStringLiteral("menu_Edit"));
    // The stack's own actions enable and disable themselves as steps become available, so no slot
    // here has to follow the history.
    QAction* undo = undoStack_->createUndoAction(this, tr("&Undo"));
    undo->setShortcuts(QKeySequence::Undo);
    QAction* redo = undoStack_->createRedoAction(this, tr("&Redo"));
    redo->setShortcuts(QKeySequence::Redo);
    edit->addAction(undo);
    edit->addAction(redo);
    // Actions made here are children of the window; the object name lets them be found with
    // findChild().
    auto add = [this](QMenu* menu, const char* name, const QString& text) {
        auto* a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        menu->addAction(a);
        return a;
    };
    actionDelete_ = add(edit, "actionDelete", tr("&Delete"));
    actionDelete_->setShortcuts({QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)});
    actionClearAllMappings_ = add(edit, "actionClearAllMappings", tr("&Clear All Mappings"));
    actionEditPortNames_ = add(edit, "actionEditPortNames", tr("Edit &Port Names..."));
    actionAddComment_ = add(edit, "actionAddComment", tr("&Add Comment..."));
    actionCopyComment_ = add(edit, "actionCopyComment", tr("Co&py Comment Text"));
    actionCopyComment_->setShortcuts(QKeySequence::Copy);
    actionDeleteAllComments_ = add(edit, "actionDeleteAllComments", tr("Delete All Co&mments"));

    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("menu_view"));
    QMenu* zoom = view->addMenu(tr("&Zoom"));
    zoom->setObjectName(QStringLiteral("menu_Zoom"));
    // Adding the caller's actions to a menu does not transfer their ownership. They are shared, so
    // triggering one here also acts wherever else it is connected.
    zoom->addActions(zoomActions);
    QMenu* notes = view->addMenu(tr("Note &Value Display"));
    notes->setObjectName(QStringLiteral("menuNoteValueDisplay"));
    notes->addActions(noteActions);
    actionShowTooltips_ = add(view, "actionShowTooltips", tr("Show Too&ltips"));
    actionShowTooltips_->setCheckable(true);
    const struct {
        QDockWidget* dock;
        QString text;
        Qt::Key key;
    } docks[] = {{helpDock_, tr("&Context Help"), Qt::Key_F1},
                 {descriptionDock_, tr("&Description"), Qt::Key_F2},
                 {propertiesDock_, tr("&Properties"), Qt::Key_F3}};
    // The toggle action is owned by its dock and follows the dock's visibility, including when the
    // user closes the dock by its title bar.
    for (const auto& d : docks) {
        QAction* toggle = d.dock->toggleViewAction();
        toggle->setText(d.text);
        toggle->setShortcut(QKeySequence(d.key));
        view->addAction(toggle);
    }
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("menu_Help"));
    help->addSeparator();
    add(help, "actionDocumentation", tr("&Documentation"));
}

// Folds the default names into the preset's own table and then empties the default table. The name
// shown for a port stays the same: an own name wins, and only an empty one is replaced by the
// default.
void InsertPreview::flattenPortNames() {
    QString preset[TABLE], defaults[TABLE];
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p) {
            // The tables hold 16 ports for each of two values of d, so d = 1, p = 3 lands at index
            // 19. With an empty own name and a default of "Synth", that entry becomes "Synth".
            const QString own = previewed_->portName(0, d, p);
            preset[d * 16 + p] = own.isEmpty() ? previewed_->portName(1, d, p) : own;
        }
    previewed_->setPortNames(0, preset, false);
    // The array was never filled, so this writes empty names throughout. It has to follow the
    // loop, which still reads the defaults.
    previewed_->setPortNames(1, defaults, false);
}

// Reads back what closeEvent() stored. The geometry key decides: if it is absent, no window has
// been closed yet under these settings and the first-run layout is used instead.
void InsertPreview::restoreWindowState() {
    keepNormalGeometry(*this);
    auto settings = makeSettings();
    QWidget* parent = parentWidget();
    const QRect area = windowArea(parent ? parent : this);
    if (!settings->contains(QStringLiteral("importpreviewwindow/geometry"))) {
        layOutFirstRun(parent ? parent->geometry() : QRect(), area);
        return;
    }
    settings->beginGroup(QStringLiteral("importpreviewwindow"));
    const bool geometry = restoreGeometry(settings->value(QStringLiteral("geometry"), saveGeometry()).toByteArray());
    restoreDockState(this, settings->value(QStringLiteral("savestate")).toByteArray());
    // Saved on a larger screen, the window still opens whole on its parent's.
    placeRestored(this, geometry, settings->value(QStringLiteral("maximized")).toBool(),
                  settings->value(QStringLiteral("pos")), settings->value(QStringLiteral("size")),
                  screenArea(parent ? parent : this));
    settings->beginGroup(QStringLiteral("propertieswindow"));
    const char* keys[3] = {"nameWidth", "valueWidth", "mapWidth"};
    int widths[3];
    // A missing key falls back to the present column width, so an incomplete record leaves that
    // column as it is.
    for (int c = 0; c < 3; ++c)
        widths[c] = settings->value(QLatin1String(keys[c]), properties_->columnWidth(c)).toInt();
    columns_->restore(widths[0], widths[1], widths[2]);
    settings->endGroup();
    settings->endGroup();
}

// Arranges the docks, checks whether the result fits on the screen, rearranges them if it does
// not, and only then sizes and places the window. Dock sizes come last because resizeDocks()
// shares out the space the window has at that moment.
void InsertPreview::layOutFirstRun(const QRect& parentGeometry, const QRect& area) {
    // Without a parent the form's own size stands in for its share.
    const QSize share = parentGeometry.isEmpty() ? size()
                                                 : QSize(int(float(parentGeometry.width()) * 0.8f),
                                                         int(float(parentGeometry.height()) * 0.8f));
    // The side areas own the corners, so docks on the right use the full height.
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    // The description is first split from the properties, then the help is put below it: two docks
    // on the left of the area and the properties on their right.
    splitDockWidget(descriptionDock_, propertiesDock_, Qt::Horizontal);
    splitDockWidget(descriptionDock_, helpDock_, Qt::Vertical);
    // The minimum size hint comes from the layout, which has to take in the splits before the hint
    // is read.
    layout()->activate();
    // Side by side the three docks leave a small screen no room for the grid
    // and the pane's columns: the pane goes over the description and the help.
    const bool stacked = !area.isEmpty() && share.expandedTo(minimumSizeHint()).width() > area.width();
    if (stacked) {
        // Splitting again moves docks that are already placed: the description goes below the
        // properties, then the help goes to the right of the description.
        splitDockWidget(propertiesDock_, descriptionDock_, Qt::Vertical);
        splitDockWidget(descriptionDock_, helpDock_, Qt::Horizontal);
        layout()->activate();
    }
    // The hint is read again because stacking changes it. The minimum raises the size first and
    // the screen caps it afterwards, so the screen has the last word.
    QSize sz = share.expandedTo(minimumSizeHint());
    if (!area.isEmpty()) sz = sz.boundedTo(area.size());
    resize(sz);
    if (!parentGeometry.isEmpty()) {
        QRect r(QPoint(0, 0), sz);
        // For a parent at (0, 0) of 1920 by 1080, and with neither limit taking effect, the window
        // is 1536 by 864 and its top left corner lands at (192, 108).
        r.moveCenter(parentGeometry.center());
        move(r.topLeft());
    }
    // Centring on a parent near a screen edge can push part of the window outside the area.
    keepWithin(this, area);
    if (stacked) {
        const int w = descriptionDock_->minimumWidth();
        // Each dock gets its minimum width here, which leaves the remaining width to the grid.
        resizeDocks({propertiesDock_, descriptionDock_, helpDock_}, {propertiesDock_->minimumWidth(), w, w},
                    Qt::Horizontal);
        // The grid and the pane's rows take the height the description can spare.
        resizeDocks({propertiesDock_, descriptionDock_}, {sz.height(), descriptionDock_->minimumSizeHint().height()},
                    Qt::Vertical);
    } else {
        // Doubling the minimum undoes the halving in the constructor, so this is about the sum of
        // the three design column widths plus 10.
        const int w = descriptionDock_->minimumWidth() * 2;
        resizeDocks({descriptionDock_, propertiesDock_, helpDock_},
                    {w, std::max(w, propertiesDock_->minimumWidth()), w}, Qt::Horizontal);
    }
}

// Runs for OK, Cancel and the Escape key alike, since all of them end in close(). The keys have to
// match those read in restoreWindowState().
void InsertPreview::closeEvent(QCloseEvent* event) {
    auto settings = makeSettings();
    settings->beginGroup(QStringLiteral("importpreviewwindow"));
    settings->setValue(QStringLiteral("geometry"), saveGeometry());
    settings->setValue(QStringLiteral("savestate"), saveState());
    settings->setValue(QStringLiteral("maximized"), isMaximized());
    // While the window is maximized, its position and size are those of the maximized window.
    // Skipping them keeps the last normal values in the settings.
    if (!isMaximized()) {
        settings->setValue(QStringLiteral("pos"), pos());
        settings->setValue(QStringLiteral("size"), size());
    }
    settings->beginGroup(QStringLiteral("propertieswindow"));
    settings->setValue(QStringLiteral("nameWidth"), properties_->columnWidth(0));
    settings->setValue(QStringLiteral("valueWidth"), properties_->columnWidth(1));
    settings->setValue(QStringLiteral("mapWidth"), properties_->columnWidth(2));
    settings->endGroup();
    settings->endGroup();
    QMainWindow::closeEvent(event);
}

void InsertPreview::showHelp(int topic) { helpBrowser_->setSource(helpPageUrl(topic)); }

void InsertPreview::setOkButtonText(const QString& text) { btnOk_->setText(text); }

// Nothing in this class clears the flag again. The last call refreshes the status line, and
// checkFit() then keeps OK disabled through every later change.
void InsertPreview::setBootloaderMode() {
    btnOk_->setEnabled(false);
    bootloader_ = true;
    versionChanged(previewed_->version());
}

void InsertPreview::onDpiChanged(double) {}

// The argument is ignored; everything is read from the two documents and the flags. That is why it
// can also be called directly when only a flag has changed, as setBootloaderMode() and
// PrefsUpdateCommand do.
void InsertPreview::versionChanged(size_t) {
    const bool notEmpty = !previewed_->isEmpty();
    if (btnOk_->isEnabled() != notEmpty) btnOk_->setEnabled(notEmpty);
    actionClearAllMappings_->setEnabled(!previewed_->mappings().isEmpty());
    FitInput in;
    in.notEmpty = notEmpty;
    // pipeCount() includes the reserved record, so a count of 6 means 5 pipes to insert.
    in.pipes = previewed_->pipeCount() - 1;
    in.roomPipes = roomPipes_;
    in.mappings = previewed_->mappings().count();
    in.roomMappings = roomMappings_;
    in.comments = previewed_->commentCount();
    in.commentBytes = previewed_->commentBytesUsed() - 1;
    // The free comment space is asked of the edited preset each time, whereas the room for pipes
    // and mappings was fixed at construction.
    in.commentFree = edited_->commentBytesLeft();
    in.defaultsChanged = defaultsChanged_;
    in.bootloader = bootloader_;
    actionDeleteAllComments_->setEnabled(previewed_->commentCount() > 0);
    const FitResult fit = checkFit(in);
    statusText_->setText(fit.status);
    btnOk_->setEnabled(fit.ok);
}

// Accepts the preview. If no merge is in force, the two presets' port names are compared first,
// and a difference has to be settled in the merge dialog. Undoing a merge resets merged_, so the
// question can come up again.
void InsertPreview::okPressed() {
    if (!merged_) {
        // The comparison uses providers of its own, because names_ shows whichever preset the
        // radio buttons have chosen and would compare a preset with itself.
        DummySync noDevice;
        SyncedPipeNameProvider previewedNames(&noDevice, previewed_);
        SyncedPipeNameProvider editedNames(&noDevice, edited_);
        bool differ = false;
        // Stops at the first of the 32 ports whose effective names differ.
        for (int d = 0; d < 2 && !differ; ++d)
            for (int p = 0; p < 16 && !differ; ++p)
                differ = previewedNames.portName(nullptr, d, port_t(p), PNS_EFFECTIVE) !=
                         editedNames.portName(nullptr, d, port_t(p), PNS_EFFECTIVE);
        // Cancelling the dialog leaves the window open with result_ still 0.
        if (differ && !mergePortNames(false)) return;
    }
    result_ = previewed_->isEmpty() ? 0 : 1;
    close();
}

// Lets the user choose between the two sets of names and writes the outcome to the previewed
// document as one undo step. Returns false when the dialog is cancelled, or when there are no
// actions to open it; the documents are then untouched.
bool InsertPreview::mergePortNames(bool savesDefaultsInUndo) {
    showHelp(HELP_PORT_NAMING);
    ++counters_[0];
    // The old values have to be taken before the dialog, which writes the accepted selection
    // straight into mask_.
    const uint64_t oldMask = mask_;
    const bool oldMerged = merged_;
    const bool oldDefaults = defaultsChanged_;
    QString merged[NAMES];
    if (!actions_ ||
        !actions_->openMergePortNamesDialog(0, this, tr("Merge Port Names..."), merged, edited_, previewed_,
                                            syncedAtStart_ ? 3 : 1, true, true, &mask_, merged_, savesDefaultsInUndo))
        return false;
    // Element 0 tells about the preset names and element 1 about the defaults, matching the two
    // halves of merged.
    bool previewedDiffer[2], editedDiffer[2];
    previewed_->portNamesDiffer(merged, previewedDiffer);
    edited_->portNamesDiffer(merged, editedDiffer);
    // Measured against the edited preset, because the status line warns about changes to that
    // preset's defaults.
    const bool newDefaults = editedDiffer[1];
    if (previewedDiffer[0] || previewedDiffer[1]) {
        // The macro ties the names and the flags together: one undo takes back both, and neither
        // is left without the other.
        undoStack_->beginMacro(QString());
        for (int t = 0; t < 2; ++t)
            if (previewedDiffer[t]) previewed_->setPortNames(t, merged + t * TABLE, true);
        // push() runs redo() at once, and that call is what sets merged_ and defaultsChanged_.
        // mask_ is passed both as the address to write to and, by value, as the new selection.
        undoStack_->push(new PrefsUpdateCommand(this, previewed_, &mask_, &merged_, oldMask, oldMerged, mask_,
                                                oldDefaults, newDefaults));
        undoStack_->endMacro();
    }
    ++counters_[1];
    return true;
}

// Switching to the previewed names comes first, because the dialog is given names_ as its provider
// and must see the names it is about to edit. Only table 0, the preset's own names, is written
// back.
void InsertPreview::editPortNames(uint16_t port) {
    showHelp(HELP_PORT_NAMING);
    rdPreviewed_->setChecked(true);
    QString names[TABLE];
    if (actions_ && actions_->openPortNamesDialog(2, names, this, &names_, false, false, port))
        previewed_->setPortNames(0, names, true);
}

// Brings the grid, the properties pane and the help page in line with a pipe that was selected or
// touched. An id of 0 gives an invalid cell, an empty pane and the general help page.
void InsertPreview::onSelectedPipeChanged(QModelIndex index, pipe_t pipe, pipe_id_t pipeId) {
    const QModelIndex cell = pipeId != 0 ? previewed_->indexOfPipe(pipeId) : QModelIndex();
    // The view has no selection model until it has been given a model.
    if (pipelineView_->selectionModel()) {
        // While a parameter of the selected pipe is being mapped, nothing else takes over.
        if (mappingIndex_.isValid() && pipelineView_->isSelected(proxy_->mapToSource(mappingIndex_))) return;
        if (index.data(PipelineModel::ItemKindRole).toInt() != 1) pipelineView_->selectIndex(cell);
    }
    pipeModel_->setPipe(pipeId, previewed_, liveInfo_, roomMappings_);
    if (pipeId != 0 && !helpBrowser_->source().isEmpty())
        helpBrowser_->setSource(pipeHelpUrl(pipe));
    else
        showHelp(HELP_INSERT_PREVIEW);
}

// mappingIndex_ is set before the learning starts, so that selection changes arriving meanwhile
// already meet the check in onSelectedPipeChanged(). The model reports the end through
// mappingFinished, which clears it.
void InsertPreview::onMappingStarted(pipe_id_t pipeId, const QModelIndex& index, MappingOp op) {
    if (pipeId != 0) {
        const QModelIndex source = previewed_->indexOfPipe(pipeId);
        if (source.isValid()) mappingIndex_ = proxy_->mapFromSource(source);
    }
    if (actions_) actions_->learnMapping(pipeModel_, pipeId, this, index, int(op));
}

void InsertPreview::onMappingFinished() { mappingIndex_ = QModelIndex(); }

void InsertPreview::clearAllMappings() { previewed_->clearAllMappings(); }

// The stored setting decides, and the check mark is read back from it. setChecked() does not emit
// triggered, so this does not call itself.
void InsertPreview::toggleShowTooltips() {
    setShowTooltips(!showTooltips());
    actionShowTooltips_->setChecked(showTooltips());
    // A tooltip already on the screen would otherwise stay there after being switched off.
    QToolTip::hideText();
}

// One click toggles both radio buttons, one off and one on. Acting only on the checked one makes
// the switch happen, and be counted, once.
void InsertPreview::onPresetNameDisplayToggled(bool checked) {
    if (!checked) return;
    showHelp(HELP_PORT_NAMING);
    const bool main = rdMain_->isChecked();
    ++counters_[main ? 2 : 3];
    // The grid and the pane both hold a pointer to names_, so changing its source switches them
    // together without handing out a new provider.
    names_.setPipelineModel(main ? edited_ : previewed_);
    const auto redraw = [](QAbstractItemModel* m) {
        const int rows = m->rowCount(), cols = m->columnCount();
        // The names are not part of either model's data change, so the views are told that the
        // whole range changed. An empty model is skipped, as it has no last cell to name.
        if (rows > 0 && cols > 0) emit m->dataChanged(m->index(0, 0), m->index(rows - 1, cols - 1));
    };
    redraw(previewed_);
    redraw(pipeModel_);
}

// A main window has no default button handling of its own as a dialog does, so Escape and Enter
// are handled here.
void InsertPreview::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    // Return or Enter counts without modifiers, and keypad Enter counts even with others held:
    // Ctrl+Return is passed on, Ctrl+keypad Enter is not.
    const bool enter =
        ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) ||
        (event->key() == Qt::Key_Enter && (event->modifiers() & Qt::KeypadModifier));
    if (enter) {
        for (QPushButton* b : findChildren<QPushButton*>()) {
            if (b->isDefault() && b->isVisible()) {
                // click() also emits pressed, the signal okPressed() is connected to. A disabled
                // default button still uses up the key, so Enter does nothing while the document
                // does not fit.
                if (b->isEnabled()) b->click();
                return;
            }
        }
        return;
    }
    // An ignored key goes on to the parent widget.
    event->ignore();
}

PrefsUpdateCommand::PrefsUpdateCommand(InsertPreview* preview, PipelineModel* previewed, uint64_t* mask, bool* merged,
                                       uint64_t oldMask, bool oldMerged, uint64_t newMask, bool oldDefaultsChanged,
                                       bool newDefaultsChanged)
    : preview_(preview),
      previewed_(previewed),
      mask_(mask),
      merged_(merged),
      oldMask_(oldMask),
      oldMerged_(oldMerged),
      newMask_(newMask),
      oldDefaultsChanged_(oldDefaultsChanged),
      newDefaultsChanged_(newDefaultsChanged) {}

// The flags are written first, because versionChanged() reads defaultsChanged_ to compose the
// status line.
void PrefsUpdateCommand::apply(uint64_t mask, bool merged, bool defaultsChanged) {
    *mask_ = mask;
    *merged_ = merged;
    preview_->setDefaultsChanged(defaultsChanged);
    preview_->versionChanged(previewed_->version());
}

void PrefsUpdateCommand::undo() { apply(oldMask_, oldMerged_, oldDefaultsChanged_); }
void PrefsUpdateCommand::redo() { apply(newMask_, newMerged_, newDefaultsChanged_); }
