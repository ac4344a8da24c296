// Least form of the weapon registry's face for the periphery until the registry lands: no weapon
// is registered, and every weapon sprints for the whole base sprint time.
#include "bgame/bgame_public.h"

int BG_FindWeaponIndexForName(const char *) { return 0; }
float BG_GetWeaponSprintDurationScale(int) { return 1.0f; }
