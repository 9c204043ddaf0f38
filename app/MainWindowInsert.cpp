// Appending and inserting pipelines, and the preview's port-name dialogs: thin
// calls into the insert controller and the port-name commands.
#include "app/velmora_editor.h"

QString velmora_editor::requestOpenFileName() { return insert_->requestOpenFileName(); }

bool velmora_editor::insertFromDevice(std::shared_ptr<PipelineModel>& out, int source, bool append, QDataStream& stream,
                                      const QString& name, int freePipes, int freeMappings, int reserved,
                                      const QImage& image) {
    return insert_->insertFromDevice(out, source, append, stream, name, freePipes, freeMappings, reserved, image);
}

void velmora_editor::onInsertResult(int result) { insert_->onInsertResult(result); }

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

void velmora_editor::appendFromFile() { insert_->appendFromFile(); }

void velmora_editor::appendFromCurrentPreset() { insert_->appendFromCurrentPreset(); }

void velmora_editor::appendFromPreset(uint8_t preset) { insert_->appendFromPreset(preset); }

void velmora_editor::onLoomhallPatchDownloaded(loomhall::PatchExtended patch, QImage image, QPixmap,
                                               loomhall::result_t code, loomhall::File, QByteArray data) {
    insert_->insertSharedPatch(QModelIndex(), patch, image, code, data);
}

void velmora_editor::onLoomhallPatchDropped(QModelIndex index, loomhall::PatchExtended patch, QImage image, QPixmap,
                                            loomhall::result_t code, loomhall::File, QByteArray data) {
    insert_->insertSharedPatch(index, patch, image, code, data);
}

void velmora_editor::shareOnLoomhall() { insert_->shareOnLoomhall(); }
