// Least form of the dvar-command calls of start-up; the dvar work replaces it.
#include "universal/dvar.h"

void Dvar_ClearDefaultsLoading() {}
