#pragma once
// Engine values that travel in QVariants and signals of the pipeline editor.

#include <QMetaType>

#include "device/EngineMetaTypes.h"

// Registers the types above once; safe to call again.
void registerPipelineMetaTypes();
