/*
 * Defines the globals at the values they hold before DllMain runs.
 */
#include "module_state.h"

HMODULE ResourceModule = nullptr;
int32_t FirstCall = 1;
