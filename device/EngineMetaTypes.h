#pragma once
// Engine values that travel in Qt signals and QVariants. Declared once here so
// every Qt-side header that carries them can include it.

#include <QMetaType>

#include "engine/MidiMappings.h"
#include "engine/ParamMapping.h"
#include "engine/Pipe.h"

Q_DECLARE_METATYPE(engine::pipe_t)
Q_DECLARE_METATYPE(engine::ParamMapping)
Q_DECLARE_METATYPE(engine::MidiMappings::param_info_t)
