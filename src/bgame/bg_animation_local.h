#pragma once
// Internal to player animation: the name tables the script parser and its player share.
#include "bgame/bg_local.h"

// A row of a name table; the hash is computed on first use (-1 until then). Tables end with a
// row whose name is null.
struct anim_string_item_t {
  const char *string;
  int hash;
};

int BG_IndexForString(const char *token, anim_string_item_t *table, bool allowFail);
const char *BG_StringForIndex(const anim_string_item_t *table, int index);

extern anim_string_item_t animMoveTypesStr[];
extern anim_string_item_t animEventTypesStr[];
extern anim_string_item_t animBodyPartsStr[];
extern anim_string_item_t animConditionsStr[];

// The vehicle table of the last parse: name, type (index into the vehicle types) and seat mask.
struct anim_vehicle_row_t {
  char name[24];
  int type;
  uint32_t seatMask;
};
extern anim_vehicle_row_t g_animVehicles[MAX_ANIM_VEHICLES];
extern anim_string_item_t animVehicleNamesStr[MAX_ANIM_VEHICLES + 1];

inline uint64_t BG_ConditionMask(const uint32_t *value) {
  return static_cast<uint64_t>(value[0]) | (static_cast<uint64_t>(value[1]) << 32);
}

// ---- the legs after each move step ----
void BG_Footsteps(player_move_t *pm, player_move_locals_t *pml);
bool BG_LadderClimbBob(player_move_t *pm, player_move_locals_t *pml);
void BG_PlayIdleAnim(player_move_t *pm, int stance, bool flinchAllowed);
void BG_PlayStillAnim(player_move_t *pm);
void BG_PlayMoveAnim(player_move_t *pm, int row, bool walk, bool sprint);
int BG_GetMoveAnim(int row, const player_state_t *ps, bool walk, bool sprint);
int BG_UpdateStrafeCondition(player_move_t *pm);
int BG_UpdateTurnAnim(cg_client_info_t *ci);
bool BG_IsFlinching(const player_state_t *ps);
bool BG_IsStumbling(const player_state_t *ps);
float BG_GetAnimMoveSpeed(const player_move_t *pm, bool walk, bool sprint);
void BG_FixStandingButLooksCrouched(player_move_t *pm, const player_move_locals_t *pml, int stance, int row);
bool BG_IsMoveAnimCurrent(int row, int movetype);
