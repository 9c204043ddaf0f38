/*
 * Adds low() and side(), so it needs both headers.
 */
#include "high/High.h"
#include "low/Low.h"
#include "side/Side.h"

int high() { return low() + side(); }
