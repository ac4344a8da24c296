#pragma once
// The client's face.
#include "universal/com_types.h"

// Searches the ring of the last predicted player positions, newest first, for the newest entry at
// or before commandTime and fills the five outputs; false when none qualifies.
bool CL_FindArchivedPrediction(int commandTime, float *origin, float *velocity, float *viewangles, int *bobCycle,
                               int *movementDir);
// True when a local client is active.
bool CL_AnyLocalClientActive();
