#pragma once
// Internal to the weapon rules: the file field tables, the full list of weapon states and the
// flags and buttons the state machine reads.
#include <cstddef>

#include "bgame/bg_local.h"

extern const info_field_t bg_weapDefFields[WEAPON_DEF_FIELD_COUNT];
extern const info_field_t bg_flameTableFields[FLAME_TABLE_FIELD_COUNT];

// Points every text member (and the internal name) of a fresh definition at the empty text.
void BG_InitWeaponDefStrings(weapon_def_t *weapDef);
int BG_StringHash(const char *s);
