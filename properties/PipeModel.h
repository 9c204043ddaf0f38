#pragma once
// The item model of the properties pane: the parameters of one pipe as a tree
// of three columns (Name, Value, Map) with the MIDI mappings of each parameter
// as child rows. It owns the UI pipe, turns the view's edits into parameter
// changes of the document and keeps its rows in step with the record and the
// mappings when the document or the device changes them.

#include <QAbstractItemModel>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QVector>

#include <cstdint>
#include <memory>

#include "device/EngineMetaTypes.h"
#include "device/VelmoraSync.h"
#include "engine/MidiMappings.h"
#include "engine/Pipe.h"
#include "properties/IPipeModelActions.h"
#include "properties/ModelPipe.h"
#include "properties/ParamChange.h"

class QBoxLayout;
class QSplitter;
class QToolBar;
class QWidget;
class PipelineModel;
class ParamDelegate;
class IPipeNameProvider;
class ILiveDeviceInfo;
class PipeModel;

// The mapping operation a mapping button starts.
enum MappingOp : int {
    MAP_NONE = -1,
    MAP_LEARN = 0,   // left button of a parameter row
    MAP_REMOVE = 1,  // left button of a mapping row
    MAP_ADD = 2,     // right button of a parameter row
    MAP_EDIT = 3,    // right button of a mapping row
};
Q_DECLARE_METATYPE(MappingOp)

// What an item answers for, the role argument of IPropertiesItem::data.
enum ItemRole : int {
    ITEM_TEXT = 0,
    ITEM_VALUE = 1,
    ITEM_TOOLTIP = 2,
    ITEM_REQUIRES_DEVICE = 3,
    ITEM_FLAGS = 4,
};

// One row of the properties tree.
class IPropertiesItem {
public:
    enum Type { HEADER = 0, PARAM = 1, MAPPING = 2 };

    virtual ~IPropertiesItem() = default;
    virtual void insertChild(int position, IPropertiesItem* item) = 0;
    virtual void prependChild(IPropertiesItem* item) = 0;
    virtual void appendChild(IPropertiesItem* item) = 0;
    // Takes the first occurrence out of the children without deleting it.
    virtual void removeChild(IPropertiesItem* item) = 0;
    virtual void deleteChildren() = 0;
    virtual IPropertiesItem* child(int row) const = 0;
    virtual IPropertiesItem* parent() const = 0;
    virtual QVariant data(const PipeModel& model, int column, int itemRole) const = 0;
    virtual ParamChange setData(const engine::pipe_t& pipe, const QVariant& value) = 0;
    virtual int childCount() const = 0;
    virtual int columnCount() const = 0;
    // Position among the parent's children; 0 without a parent, -1 when not found.
    virtual int row() const = 0;
    virtual int type() const = 0;
};

class BaseItem : public IPropertiesItem {
public:
    explicit BaseItem(IPropertiesItem* parent) : parent_(parent) {}
    ~BaseItem() override;
    BaseItem(const BaseItem&) = delete;
    BaseItem& operator=(const BaseItem&) = delete;

    void insertChild(int position, IPropertiesItem* item) override;
    void prependChild(IPropertiesItem* item) override { children_.prepend(item); }
    void appendChild(IPropertiesItem* item) override { children_.append(item); }
    void removeChild(IPropertiesItem* item) override { children_.removeOne(item); }
    void deleteChildren() override;
    IPropertiesItem* child(int row) const override { return children_.value(row, nullptr); }
    IPropertiesItem* parent() const override { return parent_; }
    int childCount() const override { return children_.size(); }
    int columnCount() const override { return 3; }
    int row() const override;

private:
    IPropertiesItem* parent_;
    QList<IPropertiesItem*> children_;
};

// The invisible root: the column titles.
class HeaderItem : public BaseItem {
public:
    HeaderItem() : BaseItem(nullptr) {}
    QVariant data(const PipeModel& model, int column, int itemRole) const override;
    ParamChange setData(const engine::pipe_t&, const QVariant&) override { return emptyParamChange; }
    int type() const override { return HEADER; }
};

// One parameter of the shown pipe.
class ParamItem : public BaseItem {
public:
    ParamItem(IParam* param, IPropertiesItem* parent, const engine::pipe_t* pipe)
        : BaseItem(parent), param_(param), pipe_(pipe) {}

    QVariant data(const PipeModel& model, int column, int itemRole) const override;
    ParamChange setData(const engine::pipe_t& pipe, const QVariant& value) override;
    int type() const override { return PARAM; }

    IParam* param() const { return param_; }
    bool mappingsExpanded() const { return mappingsExpanded_; }
    void setMappingsExpanded(bool on) { mappingsExpanded_ = on; }

private:
    IParam* param_;
    const engine::pipe_t* pipe_;
    bool mappingsExpanded_ = false;
};

// One mapping of a parameter.
class MappingItem : public BaseItem {
public:
    MappingItem(const engine::MidiMappings::param_info_t& info, PipelineModel* model, IPropertiesItem* parent)
        : BaseItem(parent), info_(info), model_(model) {}

    QVariant data(const PipeModel& model, int column, int itemRole) const override;
    ParamChange setData(const engine::pipe_t&, const QVariant&) override { return emptyParamChange; }
    int type() const override { return MAPPING; }

    const engine::MidiMappings::param_info_t& info() const { return info_; }
    void setInfo(const engine::MidiMappings::param_info_t& info) { info_ = info; }
    PipelineModel* pipelineModel() const { return model_; }

private:
    engine::MidiMappings::param_info_t info_;
    PipelineModel* model_;
};

// The texts of a mapping row: column 0 port, channel and mode; column 1 kind,
// number and output range.
QString mappingSourceText(const IPipeNameProvider* names, const engine::ParamMapping& mapping);
QString mappingValueText(const engine::ParamMapping& mapping, uint8_t number);

class PipeModel : public QAbstractItemModel, public IPipeModelActions {
    Q_OBJECT

public:
    enum Roles {
        MappingButtonRole = 256,
        PreviewRole = 257,
        PipeRole = 258,
        MappingRole = 259,
        MappingTargetRole = 260,
        MappingEnabledRole = 261,
        RequiresDeviceRole = 262,
        ParamFlagsRole = 263,
    };

    // layout takes the tool bar at its top, splitter the preview; both may be null.
    PipeModel(QObject* parent, QBoxLayout* layout, QSplitter* splitter, ParamDelegate* delegate,
              IPipeNameProvider* names);
    ~PipeModel() override;

    // Shows a pipe of the document (0: nothing). mappingLimit is the document's
    // MidiMappings::maxCount.
    void setPipe(engine::pipe_id_t pipeId, PipelineModel* model, ILiveDeviceInfo* liveInfo, uint16_t mappingLimit);
    bool applyParamChange(ParamChange change, const QModelIndex& index);
    // Column 0 of the first top-level row of that parameter; invalid when none.
    QModelIndex indexOfParam(ParamIndex idx) const;

    engine::pipe_id_t pipeId() const { return pipeId_; }
    PipelineModel* pipelineModel() const;
    IPipeNameProvider* nameProvider() const { return names_; }
    const engine::pipe_t& currentPipe() const { return pipe_; }
    const engine::pipe_t& startPipe() const { return startPipe_; }
    IModelPipe* uiPipe() const { return uiPipe_.get(); }
    QWidget* previewWidget() const { return preview_; }
    QToolBar* toolBar() const;
    bool isMappingEnabled() const { return mappingEnabled_; }
    MappingOp pendingMapping() const { return pendingOp_; }
    QModelIndex mappingIndex() const { return mappingIndex_; }
    // The cell a button or mapping button is held down on.
    QModelIndex pressedIndex() const { return pressedIndex_; }
    void setPressedIndex(const QModelIndex& index) { pressedIndex_ = index; }
    const IPropertiesItem* itemAt(const QModelIndex& index) const;

    // ---- Mapping operations
    void startMapping(const QModelIndex& index, MappingOp op);
    void endMapping();
    // The main window's answer to mappingStarted: a learned event word (learn)
    // or the dialog's mapping (add, edit).
    void applyMapping(MappingOp op, const uint32_t* event, const engine::MidiMappings::param_info_t* entry);
    void unmap(const QModelIndex& index);

    // ---- IPipeModelActions
    void editPortName(uint16_t pnid) override { emit editPortNameRequested(pnid); }
    void resetPreview() override { emit previewResetRequested(); }

    // ---- Item model
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void mappingStarted(engine::pipe_id_t pipeId, const QModelIndex& index, MappingOp op);
    void mappingFinished();
    void editPortNameRequested(uint16_t pnid);
    void previewResetRequested();

public slots:
    void onPipeChanged(engine::pipe_id_t pipeId, engine::pipe_t pipe);
    void onPipeChanged(const QModelIndex& idx);
    void onSyncStatusChanged(VelmoraSync::Status status);
    void onDocumentVersionChanged(size_t version);
    void onModelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
    void onModelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void onParamChanged(const QModelIndex& index, int idx);

private slots:
    // The shown document is going away: show nothing rather than read it.
    void onModelDestroyed();

protected:
    // The UI pipe of a record; the factory's class by type.
    virtual std::shared_ptr<IModelPipe> makeModelPipe(const engine::pipe_t& record);

private:
    IPropertiesItem* item(const QModelIndex& index) const;
    ParamItem* paramItem(const QModelIndex& index) const;
    // Whether the mapping limit is not reached yet; false without mappings.
    bool computeBelowLimit() const;
    // Recomputes mappingEnabled; layoutChanged when it flips.
    void updateMappingEnabled();
    void relayout();
    void repaintPreview();
    void mappingColumnChanged();
    // Brings the mapping rows in line with the document; true when rows came or went.
    bool syncMappingRows();
    void insertMappingRow(ParamItem* row, const engine::MidiMappings::param_info_t& info);
    void removePreviewAndToolBar();
    void createPreviewAndToolBar();
    void saveSplitterState();

    QPersistentModelIndex pipeIndex_;
    engine::pipe_id_t pipeId_ = 0;
    QPointer<PipelineModel> model_;
    engine::MidiPipes* pipes_ = nullptr;
    engine::MidiMappings* mappings_ = nullptr;
    ILiveDeviceInfo* liveInfo_ = nullptr;
    IPipeNameProvider* names_ = nullptr;
    ParamDelegate* delegate_ = nullptr;
    engine::pipe_t startPipe_{};
    engine::pipe_t pipe_{};
    std::shared_ptr<IModelPipe> uiPipe_;
    QPersistentModelIndex mappingIndex_;
    QPersistentModelIndex pressedIndex_;
    VelmoraSync::Status status_ = VelmoraSync::DISCONNECTED;
    bool belowLimit_ = false;
    uint16_t mappingLimit_ = 0;
    bool mappingEnabled_ = false;
    HeaderItem root_;
    QPointer<QBoxLayout> layout_;
    QPointer<QSplitter> splitter_;
    QPointer<QWidget> preview_;
    QPointer<QToolBar> toolBar_;
    MappingOp pendingOp_ = MAP_NONE;
    // What the pending operation works on, kept apart from the rows, which a
    // new selection or a device change may remove before the answer comes.
    engine::pipe_id_t pendingPipe_ = 0;
    ParamIndex pendingParam_ = NO_PARAM_INDEX;
    engine::MidiMappings::param_info_t pendingMapping_{};
    bool pendingOnMapping_ = false;
};
