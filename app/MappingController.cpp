/*
 * Answers a mapping operation through a pair of callbacks. Learning waits for the synchroniser
 * behind a progress box, adding and editing run a modal dialog, and removing only shows the help
 * page. An operation enters at startMapping, which notes the pipe's grid cell, and passes to
 * learnMapping, which calls apply or end. The last accepted or reported record is kept as the
 * template for the next mapping added.
 */
#include "app/MappingController.h"

#include <QPointer>
#include <QProgressDialog>

#include "app/DocumentState.h"
#include "app/MappingDialog.h"
#include "device/EngineMetaTypes.h"
#include "device/VelmoraSync.h"
#include "pipeline/PipelineModel.h"
#include "properties/PipeModel.h"
#include "support/core/Prompt.h"
#include "support/widgets/Help.h"

MappingController::MappingController(DocumentState& state, VelmoraSync& sync, IPrompt& prompt, IPipeNameProvider* names,
                                     QWidget* learnParent, QWidget* dialogParent,
                                     std::function<void(const QUrl&)> showHelp, QObject* parent)
    : QObject(parent),
      state_(state),
      sync_(sync),
      prompt_(prompt),
      names_(names),
      learnParent_(learnParent),
      dialogParent_(dialogParent),
      showHelp_(std::move(showHelp)) {
    // Calling an empty std::function throws, so a missing one becomes a function that does nothing
    // and later calls need no test.
    if (!showHelp_) showHelp_ = [](const QUrl&) {};
}

MappingReply MappingController::replyTo(PipeModel* model) {
    if (!model) return {[](int, const uint32_t*, const engine::MidiMappings::param_info_t*) {}, [] {}};
    // The callbacks can outlive the pane, and this guarded pointer turns null when the pane is
    // deleted.
    QPointer<PipeModel> pane(model);
    return {[pane](int op, const uint32_t* event, const engine::MidiMappings::param_info_t* entry) {
                if (pane) pane->applyMapping(MappingOp(op), event, entry);
            },
            [pane] {
                if (pane) pane->endMapping();
            }};
}

void MappingController::startMapping(engine::pipe_id_t pipeId, const QModelIndex& index, int op,
                                     const MappingReply& reply) {
    PipelineModel* doc = state_.document();
    int row = 0, column = 0;
    // The cell is set before learnMapping, which returns only after the operation has been
    // answered.
    if (pipeId != 0 && doc && doc->table().locatePipe(pipeId, row, column)) mappingTarget_ = doc->cell(row, column);
    learnMapping(reply, pipeId, learnParent_, index, op);
}

void MappingController::onLatestMapping(uint8_t index, engine::ParamMapping pm) {
    latestMapping_.mapping = pm;
    latestMapping_.number = index;
}

void MappingController::clearAllMappings() {
    if (PipelineModel* doc = state_.document()) doc->clearAllMappings();
}

void MappingController::learnMapping(const MappingReply& reply, engine::pipe_id_t, QWidget* parent,
                                     const QModelIndex& index, int op) {
    showHelp_(helpPageUrl(HELP_MIDI_MAPPINGS));
    if (op == MAPPING_REMOVE) return;
    if (op == MAPPING_LEARN) {
        // Minimum and maximum are both 0, which makes the bar a busy indicator: the wait has no
        // known length.
        QProgressDialog progress(QStringLiteral("Mapping... Send a Note or CC message to any Velmora input port."),
                                 QStringLiteral("Cancel"), 0, 0, parent,
                                 Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        progress.setWindowModality(Qt::WindowModal);
        progress.setModal(true);
        connect(&progress, &QProgressDialog::canceled, &sync_, &VelmoraSync::cancel);
        uint32_t event = 0;
        bool learned = false;
        // The outcome comes back through the captured locals; event is passed on only when learned
        // is true.
        prompt_.showProgress(progress, [&] { learned = sync_.learnMessage(&event); });
        if (learned)
            reply.apply(MAPPING_LEARN, &event, nullptr);
        else
            reply.end();
        return;
    }

    engine::MidiMappings::param_info_t record;
    if (op == MAPPING_EDIT) {
        const QVariant data = index.data(PipeModel::MappingRole);
        // Every started mapping ends, also when the row carries no record.
        if (!data.canConvert<engine::MidiMappings::param_info_t>()) {
            reply.end();
            return;
        }
        record = data.value<engine::MidiMappings::param_info_t>();
    } else {
        record = latestMapping_;
        // The template gives its number and mapping bytes but not its node, which belonged to the
        // mapping it was copied from.
        record.node = 0;
    }
    MappingDialog dialog(dialogParent_, record, names_);
    dialog.setModal(true);
    showHelp_(helpPageUrl(HELP_MIDI_MAPPINGS));
    if (prompt_.run(dialog) == QDialog::Accepted) {
        // An accepted edit becomes the template too, so an Add after it starts from the edited
        // values. The pointer passed on below refers to the dialog's own record and is valid only
        // during the call.
        latestMapping_ = dialog.record();
        reply.apply(op, nullptr, &dialog.record());
    } else {
        reply.end();
    }
}
