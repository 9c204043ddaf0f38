#pragma once
// The UI side of a pipe: for every type a class that lists the pipe's
// parameters in display order. A parameter forwards every question and every
// edit to its handler, which reads the record through the engine's field
// accessors and turns an edit into a ParamChange.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

#include "engine/Pipe.h"
#include "properties/ParamChange.h"
#include "properties/ParamValues.h"

class PipeModel;
class IPipeNameProvider;
class ILiveDeviceInfo;

// One parameter of a UI pipe.
class IParam {
public:
    virtual ~IParam() = default;
    virtual QString name(const engine::pipe_t& pipe) const = 0;
    virtual int flags() const = 0;
    // Display index; handlers of some types name the parameter by it.
    virtual int index() const = 0;
    virtual ParamIndex paramIndex() const = 0;
    // One of the value types; invalid when the parameter does not apply.
    virtual QVariant value(const engine::pipe_t& pipe) const = 0;
    virtual ParamChange setValue(const engine::pipe_t& pipe, const QVariant& value) const = 0;
    virtual QVariant valueText(const engine::pipe_t& pipe) const = 0;
    virtual QVariant toolTip(const engine::pipe_t& pipe) const = 0;
    virtual bool requiresDevice() const = 0;
    virtual bool isLiveValue() const = 0;
    // Mappable: has an engine parameter and is not marked unmappable.
    virtual bool isValid() const = 0;
    virtual bool isEnabled(const engine::pipe_t& pipe) const = 0;
};

class BaseParam : public IParam {
public:
    // The answers of one UI pipe for all its parameters, each given the record
    // and the asking parameter.
    class IHandler {
    public:
        virtual ~IHandler() = default;
        virtual QString name(const engine::pipe_t& pipe, const IParam& param) const = 0;
        // emptyParamChange when the value is unchanged or out of range.
        virtual ParamChange setValue(const engine::pipe_t& pipe, const IParam& param, const QVariant& value) const = 0;
        virtual QVariant valueText(const engine::pipe_t& pipe, const IParam& param) const = 0;
        virtual QVariant toolTip(const engine::pipe_t&, const IParam&) const { return QVariant(); }
        virtual QVariant value(const engine::pipe_t& pipe, const IParam& param) const = 0;
        virtual bool isEnabled(const engine::pipe_t&, const IParam&) const { return true; }
    };

    // The handler is not owned; a parameter without one answers as unknown.
    BaseParam(int index, int flags, ParamIndex paramIndex, const IHandler* handler);

    QString name(const engine::pipe_t& pipe) const override;
    int flags() const override { return flags_; }
    int index() const override { return index_; }
    ParamIndex paramIndex() const override { return paramIndex_; }
    QVariant value(const engine::pipe_t& pipe) const override;
    ParamChange setValue(const engine::pipe_t& pipe, const QVariant& value) const override;
    QVariant valueText(const engine::pipe_t& pipe) const override;
    QVariant toolTip(const engine::pipe_t& pipe) const override;
    bool requiresDevice() const override { return (flags_ & PARAM_NEEDS_DEVICE) != 0; }
    bool isLiveValue() const override { return (flags_ & PARAM_LIVE) != 0; }
    bool isValid() const override { return paramIndex_ != NO_PARAM_INDEX && !(flags_ & PARAM_UNMAPPABLE); }
    bool isEnabled(const engine::pipe_t& pipe) const override;

    const IHandler* handler() const { return handler_; }
    void setHandler(const IHandler* handler) { handler_ = handler; }

private:
    int index_;
    int flags_;
    ParamIndex paramIndex_;
    const IHandler* handler_;
};

// A run-time parameter whose current value the pane reads from the device.
class LiveParam : public BaseParam {
public:
    // PARAM_NEEDS_DEVICE and PARAM_LIVE are always added to the flags.
    LiveParam(int index, int flags, ParamIndex paramIndex, const IHandler* handler);

    int liveValue() const { return liveValue_; }
    void setLiveValue(int value) { liveValue_ = value; }

private:
    int liveValue_ = 0;
};

// The one row of a pipe the editor has no class for: "Unknown", showing "pipe".
class UnknownParam : public BaseParam, public BaseParam::IHandler {
public:
    UnknownParam();

    QString name(const engine::pipe_t&, const IParam&) const override { return QStringLiteral("Unknown"); }
    ParamChange setValue(const engine::pipe_t&, const IParam&, const QVariant&) const override;
    QVariant valueText(const engine::pipe_t&, const IParam&) const override { return QStringLiteral("pipe"); }
    QVariant value(const engine::pipe_t&, const IParam&) const override { return QVariant(); }

    using BaseParam::isEnabled;
    using BaseParam::name;
    using BaseParam::setValue;
    using BaseParam::toolTip;
    using BaseParam::value;
    using BaseParam::valueText;
};

// The handler every concrete UI pipe derives from besides its pipe base.
class BaseParamHandler : public BaseParam::IHandler {
public:
    // A note shown by name gets the tip "Note Number: %1"; anything else none.
    QVariant toolTip(const engine::pipe_t& pipe, const IParam& param) const override;
    bool isEnabled(const engine::pipe_t&, const IParam&) const override { return true; }
};

// Parameter 0 of every pipe: the bypass bit (byte 10 bit 7) as "Yes"/"No".
class BypassHandler : public BaseParam::IHandler {
public:
    QString name(const engine::pipe_t&, const IParam&) const override { return QStringLiteral("Bypass"); }
    ParamChange setValue(const engine::pipe_t& pipe, const IParam& param, const QVariant& value) const override;
    QVariant valueText(const engine::pipe_t& pipe, const IParam& param) const override;
    QVariant value(const engine::pipe_t& pipe, const IParam& param) const override;
};

// The interface of a UI pipe.
class IModelPipe {
public:
    virtual ~IModelPipe() = default;
    // Called once by the factory with the record.
    virtual void init(const engine::pipe_t& pipe) = 0;
    // The parameters in display order; the pipe keeps owning them.
    virtual std::vector<IParam*> params() const = 0;
    // Names of tool-bar actions.
    virtual QStringList actions() const = 0;
    virtual ParamChange triggerAction(const engine::pipe_t& pipe, const QString& name) = 0;
};

// The base of every UI pipe: owns its parameters, the first of which is always
// the bypass. Handlers reach the pane's name provider and the live-device
// interface through it.
class BasePipe : public IModelPipe {
public:
    BasePipe();
    ~BasePipe() override;
    BasePipe(const BasePipe&) = delete;
    BasePipe& operator=(const BasePipe&) = delete;

    void init(const engine::pipe_t&) override {}
    std::vector<IParam*> params() const override { return params_; }
    QStringList actions() const override { return QStringList(); }
    ParamChange triggerAction(const engine::pipe_t&, const QString&) override { return emptyParamChange; }

    PipeModel* model() const { return model_; }
    // Never null: without a provider of the pane, the factory names.
    IPipeNameProvider* nameProvider() const;
    // May be null (no window behind the pane).
    ILiveDeviceInfo* liveDeviceInfo() const { return liveInfo_; }
    void setContext(PipeModel* model, IPipeNameProvider* names, ILiveDeviceInfo* liveInfo);

    // Appends a parameter (taking ownership) and returns it.
    BaseParam* addParam(int index, int flags, ParamIndex paramIndex, const BaseParam::IHandler* handler = nullptr);
    LiveParam* addLiveParam(int index, int flags, ParamIndex paramIndex, const BaseParam::IHandler* handler = nullptr);
    void appendParam(IParam* param);
    // Gives every parameter without a handler this one (the bypass keeps its own).
    void attachHandler(const BaseParam::IHandler* handler);
    // The first parameter with this ParamIndex, or null.
    IParam* paramByIndex(ParamIndex paramIndex) const;

private:
    BypassHandler bypassHandler_;
    PipeModel* model_ = nullptr;
    IPipeNameProvider* names_ = nullptr;
    ILiveDeviceInfo* liveInfo_ = nullptr;
    std::vector<IParam*> params_;
};

// A pipe with a run of check-box parameters that its tool bar enables,
// disables or inverts at once.
class InvertablePipe : public BasePipe {
public:
    explicit InvertablePipe(int firstParam = -1, int lastParam = -1) : first_(firstParam), last_(lastParam) {}

    // "Enable All", "Disable All", "Invert" when invertable.
    QStringList actions() const override;
    ParamChange triggerAction(const engine::pipe_t& pipe, const QString& name) override;

    virtual int firstInvertableParam() const { return first_; }
    virtual int lastInvertableParam() const { return last_; }
    virtual bool isInvertable() const { return firstInvertableParam() != -1 && lastInvertableParam() != -1; }

private:
    int first_;
    int last_;
};

// The base of the Input and Output pipes: parameters (1, 0, 1) and (2, 0x1, 2).
class IOPipe : public BasePipe {
public:
    IOPipe();
    // The pipe's port with its direction: an Input pipe's source port (bit 4
    // clear), an Output pipe's destination port with bit 4 set.
    virtual engine::port_t port(const engine::pipe_t& pipe) const;
};

// The UI pipe of a type the editor has no class for.
class UnknownPipe : public BasePipe {
public:
    UnknownPipe();
};

// The UI pipe of a record: the class of its type, its parameters built, the
// pane's context stored and init run. Types without a class get UnknownPipe.
// The table of classes by type id (with the lists the factory appends for some
// types) is in ModelPipe.cpp; a class joins it with a maker there.
std::shared_ptr<IModelPipe> createModelPipe(const engine::pipe_t& pipe, PipeModel* model,
                                            IPipeNameProvider* names = nullptr, ILiveDeviceInfo* liveInfo = nullptr);

// A parameter as (index, flags, ParamIndex), and whether it is a LiveParam.
struct ParamSpec {
    int index;
    int flags;
    ParamIndex paramIndex;
    bool live = false;

    friend bool operator==(const ParamSpec& a, const ParamSpec& b) {
        return a.index == b.index && a.flags == b.flags && a.paramIndex == b.paramIndex && a.live == b.live;
    }
};

// The parameters the factory itself appends after the bypass for a type (empty
// for types whose class builds its own list).
std::vector<ParamSpec> factoryParamList(uint8_t typeId);

// The list of a CC (35) or RPN/NRPN (36, 37) pipe after the bypass, by the
// record's modifier bit; nrpnClass adds the rows of the RPN/NRPN class.
std::vector<ParamSpec> ccParamList(const engine::pipe_t& pipe, bool nrpnClass);
