// Least form of the deploy test until the weapon state machine's deploy lands: the weapon is
// ready, the player is not on a turret, the clip holds ammo and no blocking movement flag is set.
#include "bgame/bgame_public.h"

namespace {
constexpr int EF_ON_TURRET = 0x300;
constexpr int PMF_DEPLOY_BLOCKED = 0x4 | 0x800 | 0x8000;
}  // namespace

bool BG_WeaponDeployAllowed(const player_state_t *ps) {
  const weapon_def_t *wd = BG_GetWeaponDef(ps->weapon);
  if (!wd || !wd->mountableWeapon || ps->weaponstate != 0 || (ps->eFlags & EF_ON_TURRET) ||
      (ps->pm_flags & PMF_DEPLOY_BLOCKED))
    return false;
  return wd->clipIndex >= 0 && wd->clipIndex < MAX_WEAPONS && ps->ammoclip[wd->clipIndex] > 0;
}
