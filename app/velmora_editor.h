#pragma once
// The editor's one top-level window: owner of the device link, the edited
// document and its undo stack, and of every dock. Everything runs on the GUI
// thread.

#include <QHash>
#include <QImage>
#include <QKeySequence>
#include <QMainWindow>
#include <QModelIndex>
#include <QPixmap>
#include <QString>

#include <array>
#include <functional>
#include <memory>

#include "app/EditorFlows.h"
#include "app/HoldingPrompt.h"
#include "app/InsertController.h"
#include "app/MainWindowForm.h"
#include "app/MappingController.h"
#include "app/TelemetryController.h"
#include "app/TypingHold.h"
#include "app/UpdateFlows.h"
#include "app/UpdateHost.h"
#include "app/core/DataFile.h"
#include "device/CommentsBlob.h"
#include "device/DeviceClock.h"
#include "device/SerialAPI.h"
#include "device/VelmoraFinder.h"
#include "device/VelmoraSync.h"
#include "engine/MidiMappings.h"
#include "engine/Pipe.h"
#include "monitor/EventModel.h"
#include "pipeline/IDocumentPrompt.h"
#include "pipeline/IDuplicateCornerCaseHandler.h"
#include "pipeline/IModelDataProvider.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "ports/PortNameCommands.h"
#include "preview/ICommonEditorActions.h"
#include "properties/ILiveDeviceInfo.h"
#include "properties/PipeNameProvider.h"
#include "services/EditorTelemetry.h"
#include "sharing/client/LoomhallTypes.h"
#include "support/core/OnlineVersion.h"
#include "support/core/Prompt.h"
#include "support/widgets/WindowPrompt.h"

class InsertPreview;
class PipesList;
class PipeModel;
class ParamDelegate;
class PropertiesColumns;
class QLabel;
class QScreen;
class QUndoStack;
class PipelineModel;
class PipeModel;

class velmora_editor : public QMainWindow,
                       public ILiveDeviceInfo,
                       public IDuplicateCornerCaseHandler,
                       public VelmoraMemoryHandler,
                       public BasePipeNameProvider,
                       public IModelDataProvider,
                       public ICommonEditorActions {
    Q_OBJECT
public:
    // The serial layer is the window's unless one is given (tests give the simulator's).
    // telemetryEncryption: the usage records' envelope, owned; null takes the built-in key.
    // prompt: what every box, file choice and dialog goes through, not owned;
    // null takes real widgets.
    explicit velmora_editor(QWidget* parent = nullptr, ICommAPI* comm = nullptr,
                            IEncryptionAPI* telemetryEncryption = nullptr, IPrompt* prompt = nullptr);
    ~velmora_editor() override;

    void trackScreen();
    // The start-up check of the news and updates, once the event loop runs.
    void runStartupCheck();
    UpdateFlows& updates() { return updates_; }
    PortNameCommands& portNameCommands() { return portNames_; }

    // Opens the service first when the window has not yet (it waits for the first paint).
    EditorTelemetry* telemetry() const;
    void loadSettings();
    // The first run's geometry and docks on a screen of this available area.
    void layOutFirstRun(const QRect& available);
    // Whether the window shows a dock smaller than its minimum.
    bool squeezesADock();
    void saveSettings();
    bool maybeSave(SaveReason reason);
    // The design widths of the properties columns (see PropertiesColumns).
    void resetPropertiesColumns();
    // The properties pane's width with its columns as reset.
    int propertiesPaneWidth() const;
    std::array<int, 3> propertiesColumnWidths() const;
    PropertiesColumns& propertiesColumns() { return *propertiesColumns_; }
    void showHelpPage(const QUrl& url);
    // Docks and the tool bar are toggled from the View menu only.
    QMenu* createPopupMenu() override { return nullptr; }

    // ILiveDeviceInfo
    uint8_t tuningSlotCount() const override;
    const QString* tuningName(uint8_t slot) const override;
    int liveParamValue(engine::pipe_id_t pipe, int paramIndex) override;
    // IDuplicateCornerCaseHandler
    bool confirmDuplicate(uint16_t fitCount, uint16_t rowPipes) override;
    // IPipeNameProvider: the device's and the document's names.
    QString portName(int* source, int direction, engine::port_t port, int style) const override;

    // What tests and the commands of other files read.
    MainWindowForm& form() { return ui_; }
    PipelineModel* document() const { return flows_->state().document(); }
    VelmoraSync& sync() { return sync_; }
    EventModel& eventModel() { return eventModel_; }
    const QList<PipesList*>& paletteLists() const { return paletteLists_; }
    QUndoStack* undoStack() const { return undoStack_; }
    PipeModel* propertiesModel() const { return pipeModel_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QString fileName() const { return flows_->state().fileName(); }
    bool isUntitled() const { return flows_->state().isUntitled(); }
    DocumentController& documents() { return flows_->documents(); }
    DocumentState& documentState() { return flows_->state(); }
    // The controllers of the document and the device, and the flows between them.
    EditorFlows& flows() { return *flows_; }
    unsigned zoomPercent() const { return zoomPct_; }
    double currentDpi() const { return dpi_; }

    IPrompt& prompt() { return prompt_; }
    bool fileDialog(bool save, bool forceAsk, QString* fileName, int kind, bool example);

    // Device commands: connect, presets, settings (the device controller's).
    DeviceController& devices() { return flows_->devices(); }
    bool deviceSave(uint8_t preset);
    bool choosePreset(uint8_t* out, QWidget* parent, uint8_t current, uint8_t count, bool store);
    // learnMapping of the editor actions the properties pane calls: MIDI learn
    // or the mapping dialog, answered through the pane's applyMapping/endMapping.
    void learnMapping(PipeModel* model, engine::pipe_id_t pipeId, QWidget* parent, const QModelIndex& index,
                      int op) override;
    void learnMapping(const MappingReply& reply, engine::pipe_id_t pipeId, QWidget* parent, const QModelIndex& index,
                      int op);
    // The start of a mapping operation whose answer goes to reply.
    void startMapping(engine::pipe_id_t pipeId, const QModelIndex& index, int op, const MappingReply& reply);
    MappingController& mappings() { return *mappings_; }
    const engine::MidiMappings::param_info_t& latestMapping() const { return mappings_->latestMapping(); }
    QModelIndex mappingCell() const { return mappings_->mappingCell(); }
    const VelmoraFinder::Velmora& connectedDevice() const { return flows_->devices().device(); }
    // Whole memory and firmware: the device's memory to and from data files, and
    // new firmware through the bootloader (with backup and restore from regular mode).
    uint32_t uploadMemory(const device_memory_t& memory, VelmoraSync* sync) override;
    void flashFileInBootloader(const QString& path);
    bool eraseWithProgress();
    // For tests that connect the synchroniser themselves: the record the flasher
    // reconnects with, and the clock the device waits read (null: the steady one).
    void setDeviceRecord(const VelmoraFinder::Velmora& device) { flows_->devices().setDevice(device); }
    void setDeviceClock(DeviceClock* clock);

signals:
    void filenameChanged(QString filename);
    void dpiChanged(double dpi);
    void noteDisplayChanged(int style);

public slots:
    void onVersionChanged(size_t version);
    void onFilenameChanged(QString filename);
    void onSyncStatusChanged(VelmoraSync::Status status);
    void onCommentEditingStarted();
    void onCommentEdited(size_t used, size_t total);
    void onCommentEditingEnded();
    void onDescriptionChanged();
    void onDescriptionEdited();
    void onDescriptionModificationChanged(bool modified);
    void onSelectedPipeChanged(QModelIndex index, engine::pipe_t pipe, engine::pipe_id_t pipeId);
    void onNewPipeDropped(QModelIndex index, engine::pipe_t pipe);
    void onPipelineModelDataChanged(QModelIndex topLeft, QModelIndex bottomRight, QVector<int> roles);
    void onScreenChanged(QScreen* screen);
    void setDpi(double dpi);
    void newDocument();
    void saveDocument();
    void openDocument();
    void openExample();
    void _openDocument(bool example);
    void saveAsDocument();
    void zoom(uint32_t zoomPct);
    void setNoteValueDisplay(int style);
    void toggleShowTooltips();
    void openDocumentation();
    void openSendFeedback();
    void about();
    void onEventMonitorFocused();
    void editPortNames(uint16_t port, bool defaultNames);
    void importPortNames(bool defaultNames);
    void manageMicrotunings();
    void onLoomhallBrowserFocused(QModelIndex index);
    void connectDevice();
    void onSyncErrorOccured(int code, bool upgradingFw, int stage);
    void onCurrentPresetChanged(uint8_t preset);
    void download();
    void upload();
    void deviceLoad(uint8_t preset);
    void configureTheButton();
    // Connected to the properties pane's mappingStarted and mappingFinished.
    void onMappingStarted(engine::pipe_id_t pipeId, const QModelIndex& index, int op);
    void onMappingFinished();
    void onLatestMapping(uint8_t index, engine::ParamMapping pm);
    void clearAllMappings();
    void exportAll();
    void importAll();
    void flashFirmware();
    void flashFirmwareEx();
    void performAutomaticFirmwareUpdate(VelmoraFinder::Velmora device, online_version_t version);
    void onSendAnonymousTelemetryChanged();

    // Inserting pipelines (MainWindowInsert.cpp).
    QString requestOpenFileName() override;
    bool insertFromDevice(std::shared_ptr<PipelineModel>& out, int source, bool append, QDataStream& stream,
                          const QString& name, int freePipes, int freeMappings, int reserved,
                          const QImage& image) override;
    void onInsertResult(int result) override;
    bool openMergePortNamesDialog(int source, QWidget* parent, const QString& title, QString merged[64],
                                  PipelineModel* current, PipelineModel* incoming, int mode, bool onlyDiffering,
                                  bool skipEmptyCheck, uint64_t* mask, bool usePreviousMask,
                                  bool defaultsInUndo) override;
    bool openPortNamesDialog(int source, QString names[32], QWidget* parent, IPipeNameProvider* provider,
                             bool defaultNames, bool synchronised, uint16_t focusPnid) override;
    void appendFromFile();
    void appendFromCurrentPreset();
    void appendFromPreset(uint8_t preset);
    void onLoomhallPatchDownloaded(loomhall::PatchExtended patch, QImage image, QPixmap thumbnail,
                                   loomhall::result_t code, loomhall::File file, QByteArray data);
    void onLoomhallPatchDropped(QModelIndex index, loomhall::PatchExtended patch, QImage image, QPixmap thumbnail,
                                loomhall::result_t code, loomhall::File file, QByteArray data);
    void shareOnLoomhall();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The constructor's steps, in their order.
    void setUpPalette();
    void setUpUndo();
    void setUpControllers();
    void followControllers();
    void connectEditActions();
    void connectFileCommands();
    void setUpInserts();
    void setUpViewMenu();
    void connectDeviceCommands();
    void connectDocks();
    void setUpStatusBar();
    void connectDisplayActions();
    void setUpPropertiesPane();
    void connectPortNameCommands();
    void findHelpAndCertificates();
    void placePresetLabel();
    // Opens the usage records with the stored switch, then logs "launch".
    void startTelemetry();
    // An action runs the slot as one act; with its shortcut when one is given.
    void bind(QAction* action, void (velmora_editor::*slot)(), const QKeySequence& key = QKeySequence());
    // A user act of the window: it holds the document from its start to its
    // end, through every loop it runs, so that a preset switch the device
    // reports meanwhile replaces nothing it took from the document.
    void onAct(QAction* action, std::function<void()> act);
    // The window's menus are popups the event loop runs: the document is held
    // while one is open, so that what its entries say stays true.
    void holdWhileOpen(QMenu* menu);

    void setPipelinesModified(bool modified) { flows_->state().setPipelinesModified(modified); }
    void setDescriptionModified(bool modified) { flows_->state().setDescriptionModified(modified); }
    // The panes take a new document, or let the old one go; what depends on
    // the document refreshes.
    void showDocument(PipelineModel* document);
    void dropDocument();
    void showPaneAfresh();
    // Everything that depends on the device refreshes; a download shows the current preset.
    void refreshDeviceState();
    void showCurrentPreset(uint8_t preset);
    // The monitor dock shown or hidden: the device's probe follows.
    void onMonitorShown(bool visible);
    void refreshDocumentActions();
    void updateAppendPresetAction(int index);
    void applyToolBarIconSize(VelmoraSync::Status status);

    // Members in construction order.
    std::unique_ptr<IPrompt> ownPrompt_;
    // Everything the window and its controllers ask goes over the window that
    // holds the input, and holds the document while it is open.
    WindowPrompt windowPrompt_;
    HoldingPrompt heldPrompt_{windowPrompt_};
    IPrompt& prompt_;
    DocumentPrompt documentPrompt_{prompt_, this};
    // The user's typing holds the document too.
    TypingHold typing_{prompt_};
    EventModel eventModel_;
    std::unique_ptr<ICommAPI> ownComm_;
    ICommAPI* comm_ = nullptr;
    VelmoraSync sync_;
    MainWindowForm ui_{};
    QList<PipesList*> paletteLists_;
    QLabel* statusLabel_ = nullptr;
    QLabel* commentBytesLabel_ = nullptr;
    QLabel* presetLabel_ = nullptr;
    QAction* presetLabelAction_ = nullptr;
    DocumentUndoStack* undoStack_ = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    PipeModel* pipeModel_ = nullptr;
    ParamDelegate* paramDelegate_ = nullptr;
    // The properties tree's column widths (owned by the tree).
    PropertiesColumns* propertiesColumns_ = nullptr;
    QByteArray formLayout_;
    // ---- The document, the device, whole memory and firmware: their controllers and flows.
    std::unique_ptr<EditorFlows> flows_;
    // ---- MappingController: MIDI learn and the mapping dialog.
    std::unique_ptr<MappingController> mappings_;

    QAction* zoomAction_ = nullptr;
    unsigned zoomPct_ = 100;
    QAction* noteAction_ = nullptr;
    double dpi_ = 96.0;
    QScreen* trackedScreen_ = nullptr;
    QMetaObject::Connection screenDpiConnection_;

    PortNameCommands portNames_{this, this, this, prompt_};
    UpdateHost updateHost_;
    UpdateFlows updates_{updateHost_, prompt_};
    // Logs a usage record (the service drops it while not open).
    void logTelemetry(TelemetryEvent event);

    // Usage records; mutable: reading the service opens its queue first.
    mutable TelemetryController usage_;
    // Made once the form's actions exist: the preview takes them.
    std::unique_ptr<InsertController> insert_;
    // The holds of the menus open now.
    QHash<QMenu*, std::shared_ptr<IPrompt::Hold>> menuHolds_;
};
