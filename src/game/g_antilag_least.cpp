// Least form of the snapshot archive's answer to where a client stood at a past game time: not
// known, so rewinding moves nobody until the archive can tell.
#include "game/g_combat_local.h"

bool G_ArchivedClientOrigin(int, int, float *) { return false; }
