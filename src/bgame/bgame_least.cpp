// Least form of the shared game rules used by the frame; the game rules replace it.
#include "bgame/bgame_public.h"

void BG_RebuildWeaponAmmoTables() {}
