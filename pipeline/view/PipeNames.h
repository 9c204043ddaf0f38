#pragma once
// Names of pipes and ports as the icons and tool tips need them.
//
// Interim: the pipe catalogue and the name providers are being built in
// properties/; until they land this header carries the least the grid needs,
// under the same names, and is then replaced by theirs.

#include <QString>

#include "engine/Pipe.h"
#include "engine/PipeFields.h"

class ILiveDeviceInfo;

class IPipeNameProvider {
public:
    virtual ~IPipeNameProvider() = default;
    // Port styles: -1 none, 0 factory, 1 device default, 2 preset, 3 preset then
    // default then factory, 4 default then factory. source: -1 none, 0 factory,
    // 1 device default, 2 preset.
    virtual QString portName(QString& out, int* source, int direction, engine::port_t port, int style) = 0;
    virtual QString pipeName(QString& out, const engine::pipe_t& pipe, bool shortLabel) = 0;
};

class BasePipeNameProvider : public IPipeNameProvider {
public:
    QString portName(QString& out, int* source, int direction, engine::port_t port, int style) override;
    QString pipeName(QString& out, const engine::pipe_t& pipe, bool shortLabel) override;
};

QString portIconPath(engine::port_t port);
QString pipeIconPath(const engine::pipe_t& pipe, bool hybridVariant);
QString portLabel(IPipeNameProvider* provider, engine::port_t port, bool input);
QString pipeSummary(const engine::pipe_t& pipe, ILiveDeviceInfo* live, IPipeNameProvider* provider, bool used);
