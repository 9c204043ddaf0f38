#pragma once
// MIDI learn and hand-made mappings: the answers to the properties pane's
// mapping operations, through the synchroniser's learn or the mapping dialog.

#include <QModelIndex>
#include <QObject>
#include <QUrl>

#include <functional>

#include "engine/MidiMappings.h"
#include "engine/Pipe.h"

class DocumentState;
class IPipeNameProvider;
class IPrompt;
class PipeModel;
class QWidget;
class VelmoraSync;

// Where a mapping operation's answer goes: the properties pane's applyMapping
// (op, learned event word or null, record or null) and endMapping.
struct MappingReply {
    std::function<void(int op, const uint32_t* event, const engine::MidiMappings::param_info_t* entry)> apply;
    std::function<void()> end;
};
// The mapping operations the properties pane starts.
enum MappingCommand : int { MAPPING_LEARN = 0, MAPPING_REMOVE = 1, MAPPING_ADD = 2, MAPPING_EDIT = 3 };

class MappingController : public QObject {
    Q_OBJECT
public:
    // learnParent parents the learn started here, dialogParent the mapping
    // dialog; showHelp shows a help page.
    MappingController(DocumentState& state, VelmoraSync& sync, IPrompt& prompt, IPipeNameProvider* names,
                      QWidget* learnParent, QWidget* dialogParent, std::function<void(const QUrl&)> showHelp,
                      QObject* parent = nullptr);

    // The reply of a properties pane (nothing once the pane is gone).
    static MappingReply replyTo(PipeModel* pane);
    // A mapping of the pipe's parameter starts: its grid cell is held until it finishes.
    void startMapping(engine::pipe_id_t pipeId, const QModelIndex& index, int op, const MappingReply& reply);
    // Learn (the progress shown on parent) or the mapping dialog; every
    // operation but Remove is answered with apply or end.
    void learnMapping(const MappingReply& reply, engine::pipe_id_t pipeId, QWidget* parent, const QModelIndex& index,
                      int op);
    void onMappingFinished() { mappingTarget_ = QModelIndex(); }
    // The document's latest mapping, the template of the next one added.
    void onLatestMapping(uint8_t index, engine::ParamMapping pm);
    void clearAllMappings();

    const engine::MidiMappings::param_info_t& latestMapping() const { return latestMapping_; }
    // The grid cell of the pipe being mapped; invalid when none is.
    QModelIndex mappingCell() const { return mappingTarget_; }

private:
    DocumentState& state_;
    VelmoraSync& sync_;
    IPrompt& prompt_;
    IPipeNameProvider* names_;
    QWidget* learnParent_;
    QWidget* dialogParent_;
    std::function<void(const QUrl&)> showHelp_;
    QModelIndex mappingTarget_;
    engine::MidiMappings::param_info_t latestMapping_{};
};
