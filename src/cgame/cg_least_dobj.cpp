// Least form of the client game's own entity number, until the client game exists: no entity.
#include "cgame/cgame_public.h"

int cgLocalPlayerEntityNum = -1;
