/*
 * Brings pipelines from a file, a device preset or a shared patch into the edited document, and
 * opens the upload page for sharing one. The routes meet in previewInsert(), which loads the data
 * into a separate model and shows it in a modal preview, returning the model only if the user
 * accepts it. The file and patch routes then call insertPipelines() and pass its code to
 * onInsertResult(), whereas the preset routes go through PipelineMenu. The edited document is
 * fetched through a service on each use, and may be null.
 */
#include "app/InsertController.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUndoStack>
#include <QUrl>

#include "app/DocumentState.h"
#include "device/DummySync.h"
#include "device/VelmoraSync.h"
#include "engine/PipesBuilder.h"
#include "pipeline/PipelineFile.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "pipeline/view/PipelineMenu.h"
#include "pipeline/view/PipelineView.h"
#include "preview/InsertPreview.h"
#include "properties/PipeModel.h"
#include "services/TelemetryEvent.h"
#include "sharing/client/LoomhallClient.h"
#include "support/core/OpenUrl.h"
#include "support/core/Prompt.h"
#include "support/core/Settings.h"
#include "support/core/ShowTooltips.h"

namespace {

// Pipes may be deleted and edited, parameters, mappings and comments changed;
// nothing moved or added.
constexpr int PREVIEW_POLICY = PolicyRemove | PolicyParameters | PolicyComments;

QString patchTitle(const loomhall::PatchExtended& patch) { return QString::fromStdString(patch.title); }
QString patchUrl(const loomhall::PatchExtended& patch) { return QString::fromStdString(patch.link); }

}  // namespace

InsertController::InsertController(VelmoraSync& sync, IPrompt& prompt, QWidget* parent, PreviewSetup preview,
                                   Services services)
    : sync_(sync), prompt_(prompt), parent_(parent), preview_(std::move(preview)), services_(std::move(services)) {}

void InsertController::log(TelemetryEvent event) {
    if (services_.log) services_.log(event);
}

PipelineModel* InsertController::document() const { return services_.document ? services_.document() : nullptr; }

// As the edited document's own limit: a device may report more slots than a one-byte pipe id reaches.
uint16_t InsertController::insertCapacity() const {
    // Without a synchronised device the limit is 256 slots; with one, its reported capacity goes
    // through usablePipeCapacity().
    return sync_.isSynchronized() ? usablePipeCapacity(sync_.pipeCapacity()) : 256;
}

QString InsertController::requestOpenFileName() {
    return services_.choosePipelinesFile ? services_.choosePipelinesFile() : QString();
}

// The stream holds only a preset's body, hence wholeFile is false. False is returned, with out
// null, whenever previewInsert() gives nothing; the three unnamed numbers are not used.
bool InsertController::insertFromDevice(std::shared_ptr<PipelineModel>& out, int source, bool append,
                                        QDataStream& stream, const QString& name, int, int, int, const QImage& image) {
    out = previewInsert(source, append, stream, false, name, nullptr, image);
    return bool(out);
}

// Blocks until the preview closes. Null covers every case with nothing to insert: no edited
// document, an unreadable stream, a failed load, a cancel, a lost device, or a preview the user
// emptied.
std::shared_ptr<PipelineModel> InsertController::previewInsert(int source, bool append, QDataStream& stream,
                                                               bool wholeFile, const QString& name,
                                                               const loomhall::PatchExtended* patch,
                                                               const QImage& image) {
    PipelineModel* edited = document();
    if (!edited || !stream.device() || !stream.device()->isReadable()) return nullptr;
    // A shared patch is shown when its download arrives, not at the user's act:
    // keys meant for something else must not append it.
    const bool unasked = source == 2;
    const bool synced = sync_.isSynchronized();
    // The undo stack and the stand-in device live as long as the document, so a
    // returned document never points at anything gone.
    auto* stack = new DocumentUndoStack;
    auto* noDevice = new DummySync;
    auto* raw = new PipelineModel(nullptr, stack, 256, synced ? sync_.mappingCapacity() : 512, nullptr, nullptr,
                                  noDevice, this);
    std::shared_ptr<PipelineModel> doc(raw, [stack, noDevice](PipelineModel* m) {
        delete m;
        delete stack;
        delete noDevice;
    });
    doc->setCommentBudget(1024);
    // A whole file is read by load(), whereas a bare body has to be told its version and is read
    // as the current one.
    const bool loaded = wholeFile ? doc->load(stream) : doc->loadBody(stream, pipelinefile::CURRENT_VERSION);
    // Closed before the preview opens, so a file is not kept open while the user looks at it.
    // Callers cannot read on from the stream afterwards.
    if (stream.device()->isOpen()) stream.device()->close();
    if (!loaded) {
        PromptRequest box = IPrompt::okBox(PromptRequest::Critical, parent_, QStringLiteral("Error"),
                                           QStringLiteral("Preset couldn't be loaded!"));
        box.unasked = unasked;
        prompt_.ask(box);
        // A failed load is recorded as -1, which keeps it apart from a cancelled preview.
        log(insertPreviewEvent(source, -1, 0, 0, 0, 0));
        return nullptr;
    }
    // Set after loading, so it limits the user's edits in the preview and not the load itself.
    doc->setPolicy(PREVIEW_POLICY);
    const bool syncedAtStart = sync_.isSynchronized();

    // The free counts come from the edited document, since that is where the pipes and mappings
    // have to fit.
    auto* preview = new InsertPreview(preview_.zoomActions, preview_.noteActions, preview_.liveInfo, preview_.actions,
                                      doc.get(), edited, stack, edited->pipesBuilder().freeCount(),
                                      edited->mappings().freeCount(), patch, image, syncedAtStart, parent_, Qt::Window);
    const QString word = append ? QStringLiteral("Append") : QStringLiteral("Insert");
    // The preview's grid asks through the window's prompt, as the window's own grid does.
    preview->pipelineView()->setPrompt(&prompt_);
    preview->setWindowTitle(QStringLiteral("%1 %2...").arg(word, name));
    preview->setOkButtonText(word);
    connect(&sync_, &VelmoraSync::statusChanged, preview->propertiesModel(), &PipeModel::onSyncStatusChanged);
    connect(doc.get(), &PipelineModel::versionChanged, preview->propertiesModel(),
            &PipeModel::onDocumentVersionChanged);
    // The connections above report only later changes, so the present status and version are
    // passed on once by hand.
    preview->propertiesModel()->onSyncStatusChanged(sync_.status());
    preview->propertiesModel()->onDocumentVersionChanged(doc->version());
    connect(this, &InsertController::dpiChanged, preview, &InsertPreview::onDpiChanged);
    if (sync_.status() == VelmoraSync::BOOTLOADER) preview->setBootloaderMode();

    preview->setWindowModality(Qt::WindowModal);
    prompt_.runWindow(*preview, unasked);

    if (preview_.showTooltips) preview_.showTooltips->setChecked(showTooltips());
    int result = preview->result();
    // A device that dropped out while the preview was open refuses the insert.
    const bool refused = result == 1 && syncedAtStart && !sync_.isSynchronized();
    // From here on a lost device counts as a cancel, both in the record and in the return value. A
    // preview opened without a synchronised device is not affected.
    if (syncedAtStart && !sync_.isSynchronized()) result = 0;
    // The counters are reached through a pointer from the preview, so they are read before it is
    // deleted.
    const uint32_t* counters = preview->counters();
    log(insertPreviewEvent(source, result, counters[0], counters[1], counters[2], counters[3]));
    // Deleted before the model can be released, because the preview was given a bare pointer to
    // it.
    delete preview;
    // Accepted and yet not inserted: the user is told why.
    if (refused)
        prompt_.warning(parent_, QStringLiteral("Warning"),
                        QStringLiteral("The pipelines couldn't be inserted as the connection to Velmora was lost "
                                       "while the preview was open."));
    if (result != 1 || doc->isEmpty()) return nullptr;
    return doc;
}

// With 5 pipes in the row and room for 3, the box offers "Duplicate first 3 pipes". Only that
// button, index 0, returns true; Cancel and Escape both give index 1.
bool InsertController::confirmDuplicate(uint16_t fitCount, uint16_t rowPipes) {
    PromptRequest box;
    box.title = QStringLiteral("Not Enough Space");
    box.text = QStringLiteral("There's not enough space for duplicating %1 pipe%2 row. How to proceed?")
                   .arg(rowPipes)
                   .arg(rowPipes == 1 ? QString() : QStringLiteral("s"));
    box.buttons = {PromptButton::custom(fitCount == 1 ? QStringLiteral("&Duplicate first pipe")
                                                      : QStringLiteral("&Duplicate first %1 pipes").arg(fitCount),
                                        PromptButton::ActionRole),
                   PromptButton::custom(QStringLiteral("&Cancel"), PromptButton::RejectRole)};
    box.escapeButton = 1;
    box.parent = parent_;
    return prompt_.ask(box) == 0;
}

// Codes without a case here, InsertCancelled among them, show no box, so callers can pass every
// result on.
void InsertController::onInsertResult(int result) {
    switch (result) {
    case PipelineModel::InsertTooManyPipes:
        prompt_.warning(parent_, QStringLiteral("Warning"),
                        QStringLiteral("The pipelines couldn't be inserted as the number of pipes in a preset "
                                       "can't go beyond 255."));
        break;
    // The limit shown is one below the capacity: 511 when no device is synchronised.
    case PipelineModel::InsertMappingsSkipped:
        prompt_.warning(parent_, QStringLiteral("Warning"),
                        QStringLiteral("The pipelines were inserted, but not all mapped parameters could be "
                                       "imported, as their count reached the limit of %1 in a preset.")
                            .arg((sync_.isSynchronized() ? int(sync_.mappingCapacity()) : 512) - 1));
        break;
    case PipelineModel::InsertNotAllowed:
        prompt_.critical(parent_, QStringLiteral("Error"),
                         QStringLiteral("Inserting pipelines is not allowed by policy."));
        break;
    case PipelineModel::InsertCommentsTooLong:
        prompt_.warning(parent_, QStringLiteral("Warning"),
                        QStringLiteral("The pipelines couldn't be inserted as their comments exceed the size "
                                       "limit of a preset."));
        break;
    default:
        break;
    }
}

void InsertController::appendFromFile() {
    const QString path = requestOpenFileName();
    PipelineModel* edited = document();
    // The document is fetched after the file dialog has closed, so it is the one being edited now
    // and not one from before the dialog.
    if (path.isEmpty() || !edited) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        prompt_.critical(parent_, QStringLiteral("Error"),
                         QStringLiteral("File %1 couldn't be opened for reading!").arg(QDir::toNativeSeparators(path)));
        return;
    }
    QDataStream stream(&file);
    int code = PipelineModel::InsertCancelled;
    // Source 0 stands for a file. If the preview gives nothing, code stays InsertCancelled and no
    // message follows.
    const std::shared_ptr<PipelineModel> doc =
        previewInsert(0, true, stream, true, QFileInfo(path).completeBaseName(), nullptr, QImage());
    if (doc) code = edited->insertPipelines(insertCapacity(), QModelIndex(), doc);
    onInsertResult(code);
}

void InsertController::appendFromCurrentPreset() {
    // Entry 6 is the current preset, and the row count as position puts the pipelines after the
    // last row.
    if (PipelineModel* edited = document())
        PipelineMenu(edited, &prompt_).executeMenuEntry(this, edited->rowCount(), 0, 6);
}

void InsertController::appendFromPreset(uint8_t preset) {
    PipelineModel* edited = document();
    // Presets 0 to 7 map to menu entries 7 to 14, so preset 2 is entry 9. Larger numbers do
    // nothing.
    if (edited && preset <= 7) PipelineMenu(edited, &prompt_).executeMenuEntry(this, edited->rowCount(), 0, preset + 7);
}

void InsertController::insertSharedPatch(const QModelIndex& index, const loomhall::PatchExtended& patch,
                                         const QImage& image, loomhall::result_t code, const QByteArray& data) {
    PipelineModel* edited = document();
    // A negative code means there is no patch to show, and the call ends without a message.
    if (code < 0 || !edited) return;
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return;
    log(lhPatchShownEvent(patch.id, patchTitle(patch), patchUrl(patch), index.isValid()));
    // The spare row after the last pipeline appends.
    const bool append = !index.isValid() || index.row() + 1 == index.model()->rowCount();
    QDataStream stream(&buffer);
    int result = PipelineModel::InsertCancelled;
    const std::shared_ptr<PipelineModel> doc =
        previewInsert(2, append, stream, true, QString::fromStdString(patch.title).toUpper(), &patch, image);
    if (doc) {
        // Appending passes an invalid index, as appendFromFile() does. With 4 rows, the last being
        // the spare one, index row 3 appends while row 1 is passed on as the place to insert.
        result = edited->insertPipelines(insertCapacity(), append ? QModelIndex() : index, doc);
        log(lhPatchImportedEvent(patch.id, patchTitle(patch), patchUrl(patch), index.isValid(), result));
    }
    onInsertResult(result);
}

void InsertController::shareOnLoomhall() {
    // Saved first, so that the document's file is up to date when the upload page opens.
    if (services_.saveDocument) services_.saveDocument();
    QString origin = makeSettings()->value(QStringLiteral("loomhall/origin")).toString().trimmed();
    while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
    // Reached when the setting is missing, blank or made only of slashes, as trimming leaves
    // nothing of it.
    if (origin.isEmpty()) origin = QString::fromLatin1(loomhall::DEFAULT_ORIGIN);
    QUrl url(origin);
    // Replaces the whole path, so any path in the configured origin is dropped.
    url.setPath(QStringLiteral("/upload-a-patch/"));
    if (services_.openUrl)
        services_.openUrl(url);
    else
        openUrlOrTell(&prompt_, parent_, url);
}
