#pragma once
// How the document shows a pipe: its icon and its port's label come from the
// pipe catalogue, which stands above the document. The view library installs
// both when it is linked in; without them a cell has no icon and a port is
// shown by its factory letter.

#include <QIcon>
#include <QString>

#include "engine/Pipe.h"

class IPipeNameProvider;

using PipeIconFunction = QIcon (*)(const engine::pipe_t& pipe, bool shortLabel, IPipeNameProvider* provider);
using PortLabelFunction = QString (*)(IPipeNameProvider* provider, engine::port_t port, bool input);

void setPipeDisplayFunctions(PipeIconFunction icon, PortLabelFunction label);
QIcon displayPipeIcon(const engine::pipe_t& pipe, bool shortLabel, IPipeNameProvider* provider);
QString displayPortLabel(IPipeNameProvider* provider, engine::port_t port, bool input);
