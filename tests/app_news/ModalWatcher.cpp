// The meta-objects of the rig's watcher and URL recorder.
#include "ModalWatcher.h"
