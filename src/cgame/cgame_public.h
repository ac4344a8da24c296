#pragma once
// The client game.
#include "universal/universal_public.h"

void CG_ProcessSnapshots(int localClientNum);
// The entity number of the player whom the local client controls (the client game's own client number).
extern int cgLocalPlayerEntityNum;
