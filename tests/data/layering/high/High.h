/*
 * Declares high(), whose definition adds low() and side().
 */
#pragma once
int high();
