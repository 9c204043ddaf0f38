/*
 * Declares low(), which high() calls for one addend.
 */
#pragma once
int low();
