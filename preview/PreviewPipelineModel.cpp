/*
 * Puts an identity proxy in front of the previewed model and changes the answer for two roles:
 * edit values are withheld where the policy forbids editing, and pipe states gain a flag for ports
 * that the edited model uses. Other roles pass through unchanged. The source's two pipe signals
 * are sent on with indexes mapped to this proxy.
 */
#include "preview/PreviewPipelineModel.h"

#include "engine/PipeFields.h"
#include "pipeline/PipelineModel.h"

using namespace engine;

PreviewPipelineModel::PreviewPipelineModel(PipelineModel* previewed, PipelineModel* edited, QObject* parent)
    : QIdentityProxyModel(parent), previewed_(previewed), edited_(edited) {
    // A null edited model leaves all sixteen flags false.
    for (int p = 0; p < 16; ++p) used_[p] = edited_ && edited_->isPortUsed(port_t(p));
    connect(previewed_, &PipelineModel::pipeChanged, this, &PreviewPipelineModel::onPipeChanged);
    connect(previewed_, &PipelineModel::pipeSelectionChanged, this, &PreviewPipelineModel::onPipeSelectionChanged);
    setSourceModel(previewed_);
}

QVariant PreviewPipelineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    const QModelIndex source = mapToSource(index);
    if (role == Qt::EditRole) {
        if (!previewed_->isAllowed(PolicyParameters | PolicyComments, true, source)) return QVariant();
        return previewed_->data(source, role);
    }
    if (role == PipelineModel::PipeStateRole) {
        QVariant state = previewed_->data(source, role);
        const QVariant record = previewed_->data(source, PipelineModel::PipeRole);
        if (!state.isValid() || !record.canConvert<pipe_t>()) return state;
        const pipe_t pipe = record.value<pipe_t>();
        const uint8_t type = pipeTypeId(pipe);
        int port = -1;
        if (type == PT_INPUT) port = inputGetPort(pipe);
        if (type == PT_OUTPUT) port = outputGetPort(pipe);
        // The port is still -1 for other pipe types and fails this test, as do ports 0 to 7. The
        // flag is added to the state's bits: state 1 becomes 9.
        if (port >= 8 && port < 16 && used_[port]) return state.toInt() | StateUsedInMain;
        return state;
    }
    return QIdentityProxyModel::data(index, role);
}

void PreviewPipelineModel::onPipeChanged(QModelIndex index) { emit pipeChanged(mapFromSource(index)); }

void PreviewPipelineModel::onPipeSelectionChanged(QModelIndex index) {
    emit pipeSelectionChanged(mapFromSource(index));
}
