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

// ---- offhand weapons, melee and detonators (steps of the weapon step) ----
void BG_CheckOffhand(player_move_t *pm);
// True when the held grenade went off in the hand: the weapon step ends.
bool BG_UpdateGrenadeFuse(player_move_t *pm, const player_move_locals_t *pml);
void BG_CheckMelee(player_move_t *pm, bool delayed);
void BG_StartMelee(player_state_t *ps);
void BG_CheckDetonate(player_move_t *pm);
void BG_CheckHoldToThrow(player_move_t *pm);
// The handlers of the melee, offhand and detonator states; false for a state they do not own.
bool BG_RunOffhandMeleeState(player_move_t *pm, bool delayed);
void BG_UpdateMeleeCharge(player_move_t *pm, player_move_locals_t *pml);
