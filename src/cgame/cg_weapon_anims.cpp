// Which view-model animation a player state's weapon animation plays, and at what rate: the
// animation list's entries follow the weapon file's animation keys, and the timing keys stretch
// each animation to the time the shared weapon state machine gives it.
#include "cgame/cg_weapons.h"

namespace {

// The weapon-state animation number (without its toggle bit) to the list entry; 0 idle, -1 the
// sprint rows that depend on the weapon.
constexpr int kEntryOfWeapAnim[32] = {0,  0,  3,  5,  6,  30, 31, 32, 7,  8,  15, 13, 14, 9,  10, 11,
                                      12, 17, 16, 19, 18, 21, 20, -1, -1, -1, 4,  27, 28, 29, 25, 26};

bool HasAnim(const weapon_def_t *def, int entry) {
  const char *name = def->animNames[entry];
  return name && name[0];
}

bool HasPerk(const player_state_t &ps, const char *name) {
  const int index = BG_GetPerkIndexForName(name);
  return index >= 0 && index < 32 && (ps.perks & (1 << index));
}

// A perk's multiplier divides the rate; none at all plays as fast as the animation system allows.
float PerkScaled(float rate, const dvar_t *multiplier, float fallback) {
  const float m = multiplier ? multiplier->current.value : fallback;
  return m == 0.0f ? 1000.0f : rate / m;
}

}  // namespace

int CG_ViewModelIdleEntry(const player_state_t &ps, const weapon_def_t *def) {
  const int clip = def->clipIndex;
  const bool empty = clip < 0 || clip >= MAX_WEAPONS || ps.ammoclip[clip] == 0;
  return empty ? CG_VIEWMODEL_EMPTY_IDLE : CG_VIEWMODEL_IDLE;
}

int CG_ViewModelEntryForWeapAnim(const player_state_t &ps, const weapon_def_t *def, int weapAnim) {
  const int anim = weapAnim & ~WEAP_ANIM_TOGGLE_BIT;
  if (anim < 0 || anim > 31) return CG_ViewModelIdleEntry(ps, def);
  switch (anim) {
    case WEAP_SPRINT_IN:
      return HasAnim(def, 22) ? 22 : -1;
    case WEAP_SPRINT_LOOP:
      return HasAnim(def, 22) ? 23 : CG_ViewModelIdleEntry(ps, def);
    case WEAP_SPRINT_OUT:
      return HasAnim(def, 24) ? 24 : -1;
    default:
      break;
  }
  const int entry = kEntryOfWeapAnim[anim];
  return entry ? entry : CG_ViewModelIdleEntry(ps, def);
}

int CG_ViewModelTimingKey(const weapon_def_t *def, int entry) {
  switch (entry) {
    case 4: return def->holdFireTime;
    case 7: return def->meleeTime;
    case 8: return def->meleeChargeTime;
    case 9: return def->reloadTime;
    case 10: return def->reloadEmptyTime;
    case 11: return def->reloadStartTime;
    case 12: return def->reloadEndTime;
    case 13: return def->raiseTime;
    case 14: return def->firstRaiseTime;
    case 15: return def->dropTime;
    case 16: return def->altRaiseTime;
    case 17: return def->altDropTime;
    case 18: return def->quickRaiseTime;
    case 19: return def->quickDropTime;
    case 20: return def->emptyRaiseTime;
    case 21: return def->emptyDropTime;
    case 22: return def->sprintInTime;
    case 23: return def->sprintLoopTime;
    case 24: return def->sprintOutTime;
    case 25: return def->deployTime;
    case 26: return def->breakdownTime;
    case 28: return def->nightVisionWearTime;
    case 29: return def->nightVisionRemoveTime;
    default: return -1;
  }
}

float CG_ViewModelAnimRate(const player_state_t &ps, const weapon_def_t *def, int entry, int lengthMs) {
  const int key = CG_ViewModelTimingKey(def, entry);
  float rate = 1.0f;
  if (key == 0) rate = 0.0f;
  else if (key > 0) rate = static_cast<float>(lengthMs) / static_cast<float>(key);
  if (ps.weaponstate >= 7 && ps.weaponstate <= 11 && HasPerk(ps, "specialty_fastreload"))
    rate = PerkScaled(rate, perk_weapReloadMultiplier, 0.5f);
  else if (ps.weaponstate == 6 && HasPerk(ps, "specialty_rof"))
    rate = PerkScaled(rate, perk_weapRateMultiplier, 0.75f);
  return rate;
}
