#include "FuzzReplay.h"
#include "fuzz/checks/services/ServicesChecks.h"

VELMORA_FUZZ_REPLAY(ServicesFuzzReplay, fuzzcheck::servicesTargets());
