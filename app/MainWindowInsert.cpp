// Appending and inserting pipelines: a file, a device preset or a shared patch
// is read into a temporary document, previewed, and only what the user accepts
// goes into the edited document.

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUndoStack>
#include <QUrl>

#include "app/velmora_editor.h"
#include "device/DummySync.h"
#include "engine/PipesBuilder.h"
#include "pipeline/PipelineFile.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipelineMenu.h"
#include "preview/InsertPreview.h"
#include "properties/PipeModel.h"
#include "services/TelemetryEvent.h"
#include "sharing/client/LoomhallClient.h"
#include "support/core/Settings.h"
#include "support/core/ShowTooltips.h"

namespace {

// Pipes may be deleted and edited, parameters, mappings and comments changed;
// nothing moved or added.
constexpr int PREVIEW_POLICY = PolicyRemove | PolicyParameters | PolicyComments;

QString patchTitle(const loomhall::PatchExtended& patch) { return QString::fromStdString(patch.title); }
QString patchUrl(const loomhall::PatchExtended& patch) { return QString::fromStdString(patch.link); }

}  // namespace

QString velmora_editor::requestOpenFileName() {
    QString name;
    return fileDialog(false, true, &name, 0, false) ? name : QString();
}

bool velmora_editor::insertFromDevice(std::shared_ptr<PipelineModel>& out, int source, bool append, QDataStream& stream,
                                      const QString& name, int, int, int, const QImage& image) {
    out = previewInsert(source, append, stream, false, name, nullptr, image);
    return bool(out);
}

std::shared_ptr<PipelineModel> velmora_editor::previewInsert(int source, bool append, QDataStream& stream,
                                                             bool wholeFile, const QString& name,
                                                             const loomhall::PatchExtended* patch,
                                                             const QImage& image) {
    if (!document() || !stream.device() || !stream.device()->isReadable()) return nullptr;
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
    const bool loaded = wholeFile ? doc->load(stream) : doc->loadBody(stream, pipelinefile::CURRENT_VERSION);
    if (stream.device()->isOpen()) stream.device()->close();
    if (!loaded) {
        prompt_.critical(this, QStringLiteral("Error"), QStringLiteral("Preset couldn't be loaded!"));
        logTelemetry(insertPreviewEvent(source, -1, 0, 0, 0, 0));
        return nullptr;
    }
    doc->setPolicy(PREVIEW_POLICY);
    const bool syncedAtStart = sync_.isSynchronized();

    const QList<QAction*> zoom = {ui_.action50,  ui_.action75,  ui_.action100, ui_.action125,
                                  ui_.action150, ui_.action175, ui_.action200};
    const QList<QAction*> notes = {ui_.actionNoteNumber, ui_.actionMiddleC_C3, ui_.actionMiddleC_C4,
                                   ui_.actionMiddleC_C5};
    auto* preview =
        new InsertPreview(zoom, notes, this, this, doc.get(), document(), stack, document()->pipesBuilder().freeCount(),
                          document()->mappings().freeCount(), patch, image, syncedAtStart, this, Qt::Window);
    const QString word = append ? QStringLiteral("Append") : QStringLiteral("Insert");
    preview->setWindowTitle(QStringLiteral("%1 %2...").arg(word, name));
    preview->setOkButtonText(word);
    connect(&sync_, &VelmoraSync::statusChanged, preview->propertiesModel(), &PipeModel::onSyncStatusChanged);
    connect(doc.get(), &PipelineModel::versionChanged, preview->propertiesModel(),
            &PipeModel::onDocumentVersionChanged);
    preview->propertiesModel()->onSyncStatusChanged(sync_.status());
    preview->propertiesModel()->onDocumentVersionChanged(doc->version());
    connect(this, &velmora_editor::dpiChanged, preview, &InsertPreview::onDpiChanged);
    if (sync_.status() == VelmoraSync::BOOTLOADER) preview->setBootloaderMode();

    preview->setWindowModality(Qt::WindowModal);
    prompt_.runWindow(*preview);

    ui_.actionShowTooltips->setChecked(showTooltips());
    int result = preview->result();
    // A device that dropped out while the preview was open refuses the insert.
    if (syncedAtStart && !sync_.isSynchronized()) result = 0;
    const uint32_t* counters = preview->counters();
    logTelemetry(insertPreviewEvent(source, result, counters[0], counters[1], counters[2], counters[3]));
    delete preview;
    if (result != 1 || doc->isEmpty()) return nullptr;
    return doc;
}

void velmora_editor::onInsertResult(int result) {
    switch (result) {
    case PipelineModel::InsertTooManyPipes:
        prompt_.warning(this, QStringLiteral("Warning"),
                        QStringLiteral("The pipelines couldn't be inserted as the number of pipes in a preset "
                                       "can't go beyond 255."));
        break;
    case PipelineModel::InsertMappingsSkipped:
        prompt_.warning(this, QStringLiteral("Warning"),
                        QStringLiteral("The pipelines were inserted, but not all mapped parameters could be "
                                       "imported, as their count reached the limit of %1 in a preset.")
                            .arg((sync_.isSynchronized() ? int(sync_.mappingCapacity()) : 512) - 1));
        break;
    case PipelineModel::InsertNotAllowed:
        prompt_.critical(this, QStringLiteral("Error"),
                         QStringLiteral("Inserting pipelines is not allowed by policy."));
        break;
    case PipelineModel::InsertCommentsTooLong:
        prompt_.warning(this, QStringLiteral("Warning"),
                        QStringLiteral("The pipelines couldn't be inserted as their comments exceed the size "
                                       "limit of a preset."));
        break;
    default:
        break;
    }
}

bool velmora_editor::openMergePortNamesDialog(int source, QWidget* parent, const QString& title, QString merged[64],
                                              PipelineModel* current, PipelineModel* incoming, int mode,
                                              bool onlyDiffering, bool skipEmptyCheck, uint64_t* mask,
                                              bool usePreviousMask, bool defaultsInUndo) {
    return portNames_.openMergePortNamesDialog(source, parent, title, merged, current, incoming, mode, onlyDiffering,
                                               skipEmptyCheck, mask, usePreviousMask, defaultsInUndo);
}

bool velmora_editor::openPortNamesDialog(int source, QString names[32], QWidget* parent, IPipeNameProvider* provider,
                                         bool defaultNames, bool synchronised, uint16_t focusPnid) {
    return portNames_.openPortNamesDialog(source, names, parent, provider, defaultNames, synchronised, focusPnid);
}

void velmora_editor::appendFromFile() {
    const QString path = requestOpenFileName();
    if (path.isEmpty() || !document()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        prompt_.critical(this, QStringLiteral("Error"),
                         QStringLiteral("File %1 couldn't be opened for reading!").arg(QDir::toNativeSeparators(path)));
        return;
    }
    QDataStream stream(&file);
    int code = PipelineModel::InsertCancelled;
    const std::shared_ptr<PipelineModel> doc =
        previewInsert(0, true, stream, true, QFileInfo(path).completeBaseName(), nullptr, QImage());
    if (doc)
        code = document()->insertPipelines(sync_.isSynchronized() ? sync_.pipeCapacity() : 256, QModelIndex(), doc);
    onInsertResult(code);
}

void velmora_editor::appendFromCurrentPreset() {
    if (document()) PipelineMenu(document()).executeMenuEntry(this, document()->rowCount(), 0, 6);
}

void velmora_editor::appendFromPreset(uint8_t preset) {
    if (document() && preset <= 7)
        PipelineMenu(document()).executeMenuEntry(this, document()->rowCount(), 0, preset + 7);
}

void velmora_editor::onLoomhallPatchDownloaded(loomhall::PatchExtended patch, QImage image, QPixmap,
                                               loomhall::result_t code, loomhall::File, QByteArray data) {
    insertSharedPatch(QModelIndex(), patch, image, code, data);
}

void velmora_editor::onLoomhallPatchDropped(QModelIndex index, loomhall::PatchExtended patch, QImage image, QPixmap,
                                            loomhall::result_t code, loomhall::File, QByteArray data) {
    insertSharedPatch(index, patch, image, code, data);
}

void velmora_editor::insertSharedPatch(const QModelIndex& index, const loomhall::PatchExtended& patch,
                                       const QImage& image, loomhall::result_t code, const QByteArray& data) {
    if (code < 0 || !document()) return;
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return;
    logTelemetry(lhPatchShownEvent(patch.id, patchTitle(patch), patchUrl(patch), index.isValid()));
    // The spare row after the last pipeline appends.
    const bool append = !index.isValid() || index.row() + 1 == index.model()->rowCount();
    QDataStream stream(&buffer);
    int result = PipelineModel::InsertCancelled;
    const std::shared_ptr<PipelineModel> doc =
        previewInsert(2, append, stream, true, QString::fromStdString(patch.title).toUpper(), &patch, image);
    if (doc) {
        result = document()->insertPipelines(sync_.isSynchronized() ? sync_.pipeCapacity() : 256,
                                             append ? QModelIndex() : index, doc);
        logTelemetry(lhPatchImportedEvent(patch.id, patchTitle(patch), patchUrl(patch), index.isValid(), result));
    }
    onInsertResult(result);
}

void velmora_editor::shareOnLoomhall() {
    saveDocument();
    QString origin = makeSettings()->value(QStringLiteral("loomhall/origin")).toString().trimmed();
    while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
    if (origin.isEmpty()) origin = QString::fromLatin1(loomhall::DEFAULT_ORIGIN);
    QUrl url(origin);
    url.setPath(QStringLiteral("/upload-a-patch/"));
    QDesktopServices::openUrl(url);
}
