// The properties pane's mapping operations: thin calls into the mapping controller.
#include "app/velmora_editor.h"
#include "properties/PipeModel.h"

void velmora_editor::onMappingStarted(engine::pipe_id_t pipeId, const QModelIndex& index, int op) {
    mappings_->startMapping(pipeId, index, op, MappingController::replyTo(qobject_cast<PipeModel*>(sender())));
}

void velmora_editor::learnMapping(PipeModel* model, engine::pipe_id_t pipeId, QWidget* parent, const QModelIndex& index,
                                  int op) {
    mappings_->learnMapping(MappingController::replyTo(model), pipeId, parent, index, op);
}

void velmora_editor::learnMapping(const MappingReply& reply, engine::pipe_id_t pipeId, QWidget* parent,
                                  const QModelIndex& index, int op) {
    mappings_->learnMapping(reply, pipeId, parent, index, op);
}

void velmora_editor::startMapping(engine::pipe_id_t pipeId, const QModelIndex& index, int op,
                                  const MappingReply& reply) {
    mappings_->startMapping(pipeId, index, op, reply);
}

void velmora_editor::onMappingFinished() { mappings_->onMappingFinished(); }

void velmora_editor::onLatestMapping(uint8_t index, engine::ParamMapping pm) { mappings_->onLatestMapping(index, pm); }

void velmora_editor::clearAllMappings() { mappings_->clearAllMappings(); }
