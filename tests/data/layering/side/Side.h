/*
 * Declares side(), which high() calls for its other addend.
 */
#pragma once
int side();
