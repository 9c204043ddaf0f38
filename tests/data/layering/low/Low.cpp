/*
 * Returns the constant 1, one addend of high().
 */
#include "low/Low.h"
#include "high/High.h"

int low() { return 1; }
