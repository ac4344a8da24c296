#pragma once
// Shared game rules.
#include "universal/universal_public.h"

void BG_UpdateWindGusts(int msec);
void BG_RebuildWeaponAmmoTables();
// The shared game rules' face.
#include "bgame/bg_public.h"
