// Least form of the client game's services; the client game replaces it.
#include "cgame/cgame_public.h"

void CG_ProcessSnapshots(int) {}
// No client game runs, so the local client controls no entity.
int cgLocalPlayerEntityNum = -1;
