#pragma once
// Appending and inserting pipelines: a file, a device preset or a shared patch
// is read into a temporary document, shown in the insert preview, and only what
// the user accepts goes into the edited document. Also the question when a
// duplicated row would not fit, and the command that shares the document.

#include <QImage>
#include <QList>
#include <QModelIndex>
#include <QObject>

#include <functional>
#include <memory>

#include "pipeline/IDuplicateCornerCaseHandler.h"
#include "pipeline/IModelDataProvider.h"
#include "services/TelemetryEvent.h"
#include "sharing/client/LoomhallTypes.h"

class ICommonEditorActions;
class ILiveDeviceInfo;
class IPrompt;
class PipelineModel;
class QAction;
class QUrl;
class QWidget;
class VelmoraSync;

class InsertController : public QObject, public IModelDataProvider, public IDuplicateCornerCaseHandler {
    Q_OBJECT
public:
    // What the preview window is given: the window's answers and its menu actions.
    struct PreviewSetup {
        ILiveDeviceInfo* liveInfo = nullptr;
        ICommonEditorActions* actions = nullptr;
        QList<QAction*> zoomActions;  // 50 to 200 per cent
        QList<QAction*> noteActions;  // note numbers, middle C as C3, C4, C5
        // Checked again after the preview, which may have toggled the tooltips.
        QAction* showTooltips = nullptr;
    };
    struct Services {
        // The edited document, null while there is none.
        std::function<PipelineModel*()> document;
        // A pipelines file to open; empty when cancelled.
        std::function<QString()> choosePipelinesFile;
        std::function<void()> saveDocument;
        std::function<void(TelemetryEvent)> log;
        // Opens a page in the browser; null: the system's.
        std::function<void(const QUrl&)> openUrl;
    };

    // parent: the parent of the boxes and of the preview. Nothing is owned.
    InsertController(VelmoraSync& sync, IPrompt& prompt, QWidget* parent, PreviewSetup preview, Services services);

    // IModelDataProvider
    QString requestOpenFileName() override;
    bool insertFromDevice(std::shared_ptr<PipelineModel>& out, int source, bool append, QDataStream& stream,
                          const QString& name, int freePipes, int freeMappings, int reserved,
                          const QImage& image) override;
    void onInsertResult(int result) override;
    // IDuplicateCornerCaseHandler
    bool confirmDuplicate(uint16_t fitCount, uint16_t rowPipes) override;

    // Reads a document with load (true: a whole pipelines file, else a body of
    // the current format), previews it and answers the accepted document.
    std::shared_ptr<PipelineModel> previewInsert(int source, bool append, QDataStream& stream, bool wholeFile,
                                                 const QString& name, const loomhall::PatchExtended* patch,
                                                 const QImage& image);
    void appendFromFile();
    void appendFromCurrentPreset();
    void appendFromPreset(uint8_t preset);
    // A downloaded (invalid index) or dropped shared patch.
    void insertSharedPatch(const QModelIndex& index, const loomhall::PatchExtended& patch, const QImage& image,
                           loomhall::result_t code, const QByteArray& data);
    // Saves the document, then opens the service's upload page.
    void shareOnLoomhall();

signals:
    // The window's DPI, passed on to an open preview.
    void dpiChanged(double dpi);

private:
    void log(TelemetryEvent event);
    PipelineModel* document() const;
    uint16_t insertCapacity() const;

    VelmoraSync& sync_;
    IPrompt& prompt_;
    QWidget* parent_;
    PreviewSetup preview_;
    Services services_;
};
