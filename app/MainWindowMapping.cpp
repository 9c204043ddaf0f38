// MIDI learn and hand-made mappings: the window's answers to the properties
// pane's mapping operations.
#include <QDockWidget>
#include <QPointer>
#include <QProgressDialog>

#include "app/MappingDialog.h"
#include "app/velmora_editor.h"
#include "device/EngineMetaTypes.h"
#include "pipeline/PipelineModel.h"
#include "properties/PipeModel.h"
#include "support/widgets/Help.h"

namespace {
MappingReply replyTo(PipeModel* model) {
    if (!model) return {[](int, const uint32_t*, const engine::MidiMappings::param_info_t*) {}, [] {}};
    QPointer<PipeModel> pane(model);
    return {[pane](int op, const uint32_t* event, const engine::MidiMappings::param_info_t* entry) {
                if (pane) pane->applyMapping(MappingOp(op), event, entry);
            },
            [pane] {
                if (pane) pane->endMapping();
            }};
}
}  // namespace

void velmora_editor::onMappingStarted(engine::pipe_id_t pipeId, const QModelIndex& index, int op) {
    startMapping(pipeId, index, op, replyTo(qobject_cast<PipeModel*>(sender())));
}

void velmora_editor::learnMapping(PipeModel* model, engine::pipe_id_t pipeId, QWidget* parent, const QModelIndex& index,
                                  int op) {
    learnMapping(replyTo(model), pipeId, parent, index, op);
}

void velmora_editor::startMapping(engine::pipe_id_t pipeId, const QModelIndex& index, int op,
                                  const MappingReply& reply) {
    int row = 0, column = 0;
    if (pipeId != 0 && document() && document()->table().locatePipe(pipeId, row, column))
        mappingTarget_ = document()->cell(row, column);
    learnMapping(reply, pipeId, this, index, op);
}

void velmora_editor::onMappingFinished() { mappingTarget_ = QModelIndex(); }

void velmora_editor::onLatestMapping(uint8_t index, engine::ParamMapping pm) {
    latestMapping_.mapping = pm;
    latestMapping_.number = index;
}

void velmora_editor::clearAllMappings() {
    if (document()) document()->clearAllMappings();
}

void velmora_editor::learnMapping(const MappingReply& reply, engine::pipe_id_t, QWidget* parent,
                                  const QModelIndex& index, int op) {
    showHelpPage(helpPageUrl(HELP_MIDI_MAPPINGS));
    if (op == MAPPING_REMOVE) return;
    if (op == MAPPING_LEARN) {
        QProgressDialog progress(QStringLiteral("Mapping... Send a Note or CC message to any Velmora input port."),
                                 QStringLiteral("Cancel"), 0, 0, parent,
                                 Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        progress.setWindowModality(Qt::WindowModal);
        progress.setModal(true);
        connect(&progress, &QProgressDialog::canceled, &sync_, &VelmoraSync::cancel);
        progress.show();
        uint32_t event = 0;
        if (sync_.learnMessage(&event))
            reply.apply(MAPPING_LEARN, &event, nullptr);
        else
            reply.end();
        progress.close();
        return;
    }

    engine::MidiMappings::param_info_t record;
    if (op == MAPPING_EDIT) {
        const QVariant data = index.data(MAPPING_RECORD_ROLE);
        // Every started mapping ends, also when the row carries no record.
        if (!data.canConvert<engine::MidiMappings::param_info_t>()) {
            reply.end();
            return;
        }
        record = data.value<engine::MidiMappings::param_info_t>();
    } else {
        record = latestMapping_;
        record.node = 0;
    }
    MappingDialog dialog(ui_.propertiesDockWidgetContent, record, this);
    dialog.setModal(true);
    showHelpPage(helpPageUrl(HELP_MIDI_MAPPINGS));
    if (prompt_.run(dialog) == QDialog::Accepted) {
        latestMapping_ = dialog.record();
        reply.apply(op, nullptr, &dialog.record());
    } else {
        reply.end();
    }
}
