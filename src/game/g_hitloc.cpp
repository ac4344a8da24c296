// The hit locations: their script names, interned at game start, and the damage multiplier of
// each read from the hit-location damage table.
#include "database/database_public.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

float hitLocationScale[HITLOC_COUNT];

namespace {

const char *const kHitLocationNames[HITLOC_COUNT] = {
    "none",
    "helmet",
    "head",
    "neck",
    "torso_upper",
    "torso_lower",
    "right_arm_upper",
    "left_arm_upper",
    "right_arm_lower",
    "left_arm_lower",
    "right_hand",
    "left_hand",
    "right_leg_upper",
    "left_leg_upper",
    "right_leg_lower",
    "left_leg_lower",
    "right_foot",
    "left_foot",
    "gun",
};
uint16_t g_hitLocNames[HITLOC_COUNT];

}  // namespace

void G_ReadHitLocationTable() {
  for (int i = 0; i < HITLOC_COUNT; ++i) {
    g_hitLocNames[i] = Scr_InternString(kHitLocationNames[i], SCRIPTINSTANCE_SERVER, 1);
    hitLocationScale[i] = 1.0f;
  }
  // Only bullet weapons' own multipliers count the gun; others just scrape it.
  hitLocationScale[HITLOC_COUNT - 1] = 0.0f;
  char buffer[MAX_INFO_STRING_FILE];
  const char *text = Com_LoadInfoString("info/mp_lochit_dmgtable", "hitloc damage table", "LOCDMGTABLE", buffer);
  for (int i = 0; i < HITLOC_COUNT; ++i) {
    const char *value = Info_ValueForKey(text, kHitLocationNames[i]);
    if (!value[0]) continue;
    float parsed[3] = {hitLocationScale[i], 0.0f, 0.0f};
    Com_ParseVec3(value, parsed);
    hitLocationScale[i] = parsed[0];
  }
}

uint16_t G_GetHitLocationString(int hitLoc) {
  return hitLoc >= 0 && hitLoc < HITLOC_COUNT ? g_hitLocNames[hitLoc] : g_hitLocNames[0];
}

const char *G_GetHitLocationName(int hitLoc) {
  return hitLoc >= 0 && hitLoc < HITLOC_COUNT ? kHitLocationNames[hitLoc] : kHitLocationNames[0];
}
