#include "app/DeviceMirror.h"

#include "app/DocumentState.h"
#include "pipeline/PipelineModel.h"

DeviceMirror::DeviceMirror(DocumentState& state, VelmoraSync& sync, QObject* parent)
    : QObject(parent), state_(state), sync_(sync) {
    connect(&sync_, &VelmoraSync::statusChanged, this, &DeviceMirror::onSyncStatusChanged);
    // A detachment is the document's: the next one is made for the device.
    connect(&state_, &DocumentState::documentReleasing, this, [this] { detached_ = false; });
}

void DeviceMirror::attach() {
    detached_ = false;
    PipelineModel* doc = state_.document();
    if (!doc) return;
    doc->setPipesListener(sync_.pipesListener());
    doc->setMappingsListener(sync_.paramListener());
    connect(&sync_, &VelmoraSync::pipeChanged, doc, &PipelineModel::onPipeChanged, Qt::UniqueConnection);
    connect(&sync_, &VelmoraSync::pipelineChanged, doc, &PipelineModel::onPipelineChanged, Qt::UniqueConnection);
}

void DeviceMirror::detach() {
    PipelineModel* doc = state_.document();
    if (!doc) return;
    detached_ = true;
    doc->setPipesListener(nullptr);
    doc->setMappingsListener(nullptr);
    disconnect(&sync_, nullptr, doc, nullptr);
}

VelmoraSync::Status DeviceMirror::shownStatus(VelmoraSync::Status status) const {
    const bool synced = status == VelmoraSync::SYNCHRONIZING || status == VelmoraSync::SYNCHRONIZED;
    return detached_ && synced ? VelmoraSync::CONNECTED : status;
}

void DeviceMirror::onSyncStatusChanged(VelmoraSync::Status status) {
    // Without a link there is nothing to be detached from.
    if (status == VelmoraSync::DISCONNECTED && detached_) attach();
}
