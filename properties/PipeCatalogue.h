#pragma once
// What the editor shows of a pipe record or a port besides its parameters:
// the icon drawing, the documentation page, the port label and the one-line
// summary the grid gives as a pipe's tool tip. Free functions without state.

#include <QString>
#include <QUrl>

#include "engine/Pipe.h"

class IPipeNameProvider;
class ILiveDeviceInfo;

// Every icon lives under this resource folder.
extern const char* const pipeResourcePrefix;  // ":/velmora_editor/Resources/"

// 0 DIN MIDI (ports 0-3), 1 USB (4-7), 2 virtual (8-15), 3 invalid (16 and above).
int portKind(engine::port_t port);
QString portIconPath(engine::port_t port);
// "MIDI A", "USB B", "Virtual C"... from the port's effective name, its letter
// when only the factory name exists. A null provider names as the factory.
QString portLabel(const IPipeNameProvider* names, engine::port_t port, bool input);

// The icon of a pipe record; hybridVariant picks the drawing of a pipe that can
// be either source or modifier (the palette's).
QString pipeIconPath(const engine::pipe_t& pipe, bool hybridVariant);
// The name of the pipe's help page; empty when it has none.
QString pipeDocSlug(const engine::pipe_t& pipe);
// The local help page of the pipe; "quick-links" for a pipe without one.
QUrl pipeHelpUrl(const engine::pipe_t& pipe);
// The pipe's one-paragraph summary; empty while tool tips are off. liveInfo
// names micro-scale tunings (null: none known); used marks a virtual bus that
// the main preset uses too.
QString pipeSummary(const engine::pipe_t& pipe, ILiveDeviceInfo* liveInfo, const IPipeNameProvider* names, bool used);
