#pragma once
// Engine values that travel in QVariants and signals of the pipeline editor.

#include <QMetaType>

#include "engine/MidiMappings.h"
#include "engine/ParamMapping.h"
#include "engine/Pipe.h"

Q_DECLARE_METATYPE(engine::pipe_t)
Q_DECLARE_METATYPE(engine::ParamMapping)
Q_DECLARE_METATYPE(engine::MidiMappings::param_info_t)

// Registers the types above once; safe to call again.
void registerPipelineMetaTypes();
