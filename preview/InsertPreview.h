/*
 * Declares the window and the undo command that records its merges. The window keeps the
 * documents, the undo stack and the services as plain pointers from its caller, and the caller
 * reads result(), isMerged(), portNameMask() and defaultsChanged() once the window is closed.
 * PrefsUpdateCommand writes the merge state back into the window, so undo and redo change the same
 * fields that okPressed() and versionChanged() consult.
 */
#pragma once
// The window in which pipelines about to be appended or inserted are shown,
// edited and measured before the edited preset is touched. Every edit goes to
// the previewed document and its own undo stack.

#include <QImage>
#include <QMainWindow>
#include <QModelIndex>
#include <QUndoCommand>

#include <cstdint>
#include <memory>
#include <optional>

#include "device/DummySync.h"
#include "engine/Pipe.h"
#include "properties/PipeModel.h"
#include "properties/PipeNameProvider.h"
#include "sharing/client/LoomhallTypes.h"
#include "support/widgets/Widgets.h"

class ICommonEditorActions;
class ILiveDeviceInfo;
class HelpBrowser;
class LHDescriptionBrowser;
class ParamDelegate;
class PipelineModel;
class PipelineView;
class PreviewPipelineModel;
class PropertiesColumns;
class QAction;
class QDockWidget;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeView;
class QUndoStack;

// The previewed and edited documents and the undo stack are used up to the destructor or the last
// event, so they have to outlive the window. The previewed document carries a pointer to names_
// while the window exists.
class InsertPreview : public QMainWindow {
    Q_OBJECT
public:
    // liveInfo and undoStack are passed on as they are, while actions may be null: the dialogs and
    // the learning of mappings are then skipped. A null patch leaves one description page. With
    // syncedAtStart false, the previewed preset's default names are folded into its own names.
    InsertPreview(const QList<QAction*>& zoomActions, const QList<QAction*>& noteActions, ILiveDeviceInfo* liveInfo,
                  ICommonEditorActions* actions, PipelineModel* previewed, PipelineModel* edited, QUndoStack* undoStack,
                  uint16_t roomPipes, uint16_t roomMappings, const loomhall::PatchExtended* patch, const QImage& image,
                  bool syncedAtStart, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~InsertPreview() override;

    void setOkButtonText(const QString& text);
    // One way: there is no call to leave the mode, and OK stays disabled from then on.
    void setBootloaderMode();

    // 0 until okPressed() accepts a document that is not empty, then 1. Closing the window in any
    // other way leaves it at 0.
    int result() const { return result_; }
    // merge dialogs shown, merges accepted, names shown as in the main preset, as in the previewed one.
    const uint32_t* counters() const { return counters_; }
    // The selection made in the merge dialog; it follows undo and redo of the merge.
    uint64_t portNameMask() const { return mask_; }
    bool isMerged() const { return merged_; }
    bool defaultsChanged() const { return defaultsChanged_; }

    // For tests and the caller.
    QPushButton* okButton() const { return btnOk_; }
    QPushButton* cancelButton() const { return btnCancel_; }
    QPushButton* mergeButton() const { return btnMergeNames_; }
    // The first opening: 80% of the parent (an empty geometry for none),
    // centred on it, within the room on its screen (area); the docks side by
    // side, or stacked where that leaves the grid and the pane's columns no room.
    void layOutFirstRun(const QRect& parentGeometry, const QRect& area);
    QLabel* statusLabel() const { return statusText_; }
    QRadioButton* mainNamesButton() const { return rdMain_; }
    QRadioButton* previewedNamesButton() const { return rdPreviewed_; }
    PipelineView* pipelineView() const { return pipelineView_; }
    QTabWidget* descriptionTabs() const { return tabWidget_; }
    LHDescriptionBrowser* patchBrowser() const { return loomhall_; }
    QAction* deleteAction() const { return actionDelete_; }
    QAction* clearAllMappingsAction() const { return actionClearAllMappings_; }
    QAction* deleteAllCommentsAction() const { return actionDeleteAllComments_; }
    PreviewPipelineModel* proxy() const { return proxy_; }
    PipeModel* propertiesModel() const { return pipeModel_; }
    QTreeView* propertiesTree() const { return properties_; }
    PropertiesColumns& propertiesColumns() const { return *columns_; }
    QDockWidget* propertiesDock() const { return propertiesDock_; }
    QDockWidget* descriptionDock() const { return descriptionDock_; }
    HelpBrowser* helpBrowser() const { return helpBrowser_; }
    // Names from the preset chosen by the radio buttons, so the answers change when the user
    // switches them.
    IPipeNameProvider* nameProvider() { return &names_; }

    // Stores the flag only; the status line changes at the next versionChanged().
    // PrefsUpdateCommand calls the two in that order.
    void setDefaultsChanged(bool on) { defaultsChanged_ = on; }

public slots:
    void onDpiChanged(double dpi);
    void okPressed();
    void versionChanged(size_t version);
    void onSelectedPipeChanged(QModelIndex index, engine::pipe_t pipe, engine::pipe_id_t pipeId);
    void onMappingStarted(engine::pipe_id_t pipeId, const QModelIndex& index, MappingOp op);
    void onMappingFinished();
    void clearAllMappings();
    void editPortNames(uint16_t port);
    // Returns false when nothing was accepted; okPressed() then keeps the window open.
    bool mergePortNames(bool savesDefaultsInUndo);
    void toggleShowTooltips();
    void onPresetNameDisplayToggled(bool checked);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm(const QList<QAction*>& zoomActions, const QList<QAction*>& noteActions);
    void flattenPortNames();
    void restoreWindowState();
    void showHelp(int topic);

    ILiveDeviceInfo* liveInfo_;
    ICommonEditorActions* actions_;
    PreviewPipelineModel* proxy_ = nullptr;
    PipelineModel* previewed_;
    PipelineModel* edited_;
    ParamDelegate* delegate_ = nullptr;
    PropertiesColumns* columns_ = nullptr;
    PipeModel* pipeModel_ = nullptr;
    QUndoStack* undoStack_;
    int result_ = 0;
    uint16_t roomPipes_;
    uint16_t roomMappings_;
    bool syncedAtStart_;
    // An index of proxy_, not of the document; valid only while a mapping is being learned.
    QModelIndex mappingIndex_;
    bool bootloader_ = false;
    // Has to stand before names_, which receives its address at construction and is destroyed
    // before it.
    DummySync dummySync_;
    SyncedPipeNameProvider names_;
    // The document's provider before the window took over, put back by the destructor.
    IPipeNameProvider* previousNames_ = nullptr;
    uint64_t mask_ = 0;
    // Whether a merge is in force. While it is, OK does not compare the port names again.
    bool merged_ = false;
    bool defaultsChanged_ = false;
    // The last counter starts at 1 because the window opens with the previewed preset's names.
    uint32_t counters_[4] = {0, 0, 0, 1};

    PipelineView* pipelineView_ = nullptr;
    QRadioButton* rdMain_ = nullptr;
    QRadioButton* rdPreviewed_ = nullptr;
    StatusLabel* statusText_ = nullptr;
    QPushButton* btnMergeNames_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QDockWidget* descriptionDock_ = nullptr;
    QDockWidget* propertiesDock_ = nullptr;
    QDockWidget* helpDock_ = nullptr;
    QTabWidget* tabWidget_ = nullptr;
    LHDescriptionBrowser* loomhall_ = nullptr;
    // Null when the window was made without a patch, as its page is then deleted.
    LHDescriptionBrowser* embedded_ = nullptr;
    QTreeView* properties_ = nullptr;
    HelpBrowser* helpBrowser_ = nullptr;
    QAction* actionDelete_ = nullptr;
    QAction* actionClearAllMappings_ = nullptr;
    QAction* actionEditPortNames_ = nullptr;
    QAction* actionAddComment_ = nullptr;
    QAction* actionCopyComment_ = nullptr;
    QAction* actionDeleteAllComments_ = nullptr;
    QAction* actionShowTooltips_ = nullptr;
};

// The merge as one step of the previewed document's history: the selection
// mask, the merged flag and the defaults-changed flag of the preview.
class PrefsUpdateCommand : public QUndoCommand {
public:
    // oldMask and oldMerged are the values from before the dialog. preview, mask and merged point
    // into the window, so the command may be undone or redone only while the window exists.
    PrefsUpdateCommand(InsertPreview* preview, PipelineModel* previewed, uint64_t* mask, bool* merged, uint64_t oldMask,
                       bool oldMerged, uint64_t newMask, bool oldDefaultsChanged, bool newDefaultsChanged);
    void undo() override;
    void redo() override;

private:
    // Shared by undo() and redo(), which differ only in the set of values they pass.
    void apply(uint64_t mask, bool merged, bool defaultsChanged);

    InsertPreview* preview_;
    PipelineModel* previewed_;
    uint64_t* mask_;
    bool* merged_;
    uint64_t oldMask_;
    bool oldMerged_;
    uint64_t newMask_;
    // Has no constructor parameter: redoing a merge always means that one is in force.
    bool newMerged_ = true;
    bool oldDefaultsChanged_;
    bool newDefaultsChanged_;
};
