// Least form of the spawn's step that the online session fills in later: the fetch of the stored
// XP multiplier.
#include "server/server.h"

void SV_FetchXpMultiplier() {}
