#pragma once
// Engine values that travel in QVariants and signals of the pipeline editor.

#include <QMetaType>

#include "engine/MidiMappings.h"
#include "engine/ParamMapping.h"
#include "engine/Pipe.h"
// The synchroniser's signals carry pipe_t too and declare it there; one type
// may be declared once per translation unit.
#include "device/VelmoraSync.h"

Q_DECLARE_METATYPE(engine::ParamMapping)
Q_DECLARE_METATYPE(engine::MidiMappings::param_info_t)

// Registers the types above once; safe to call again.
void registerPipelineMetaTypes();
