// Least forms of the client game's services, until the client game exists: no own entity, and
// no snapshots to process.
#include "cgame/cgame_public.h"

int cgLocalPlayerEntityNum = -1;
