#pragma once
// The client game.
#include "universal/com_types.h"

void CG_ProcessSnapshots(int localClientNum);
