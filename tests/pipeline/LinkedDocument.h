#pragma once
// The edited document as the main window sets it up over a connected rig: the
// rig's pipes, every edit mirrored to the device through its synchroniser.

#include <memory>

#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "tests/device/SyncRig.h"

inline std::unique_ptr<PipelineModel> linkedDocument(SyncRig& rig, DocumentUndoStack& stack) {
    auto model = std::make_unique<PipelineModel>(nullptr, &stack, rig.document, rig.document, nullptr, nullptr,
                                                 &rig.sync, nullptr);
    model->setCommentBudget(1024);
    model->setPipesListener(rig.sync.pipesListener());
    model->setMappingsListener(rig.sync.paramListener());
    QObject::connect(&rig.sync, &VelmoraSync::pipeChanged, model.get(), &PipelineModel::onPipeChanged);
    QObject::connect(&rig.sync, &VelmoraSync::pipelineChanged, model.get(), &PipelineModel::onPipelineChanged);
    return model;
}
