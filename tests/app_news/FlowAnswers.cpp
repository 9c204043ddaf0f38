// The meta-object of the rig's URL recorder.
#include "FlowAnswers.h"
