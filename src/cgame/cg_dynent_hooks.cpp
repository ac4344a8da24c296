// What the client dyn-ents read of the client game: its time and view, the snapshot that lets a
// second local client act for the player it follows, weapons' impacts and melee reach, and sounds.
#include <cstring>

#include "bgame/bgame_public.h"
#include "cgame/cg_events.h"
#include "cgame/cg_local.h"
#include "cgame/cg_weapon_fire.h"
#include "universal/universal_public.h"
#include "worldobjects/worldobjects_public.h"

namespace {

// Fills the dynEntClientHooks table with callbacks through which dyn-ent code reads client-game
// state. CG_InstallDynEntHooks has to run before those hooks are used. Local client numbers are
// range-checked before they index a per-client array, and a bad one gives 0 or false. Impacts and
// melee both start from EntityWeapon, which goes from entity number to the entity's next state to
// a weapon index, with 0 meaning none.
bool ValidClient(int localClientNum) { return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS; }

int ClientTime(int localClientNum) { return ValidClient(localClientNum) ? cgArray[localClientNum].time : 0; }
int PhysicsTime(int localClientNum) { return ValidClient(localClientNum) ? cgArray[localClientNum].physicsTime : 0; }

bool ViewOrigin(int localClientNum, float origin[3]) {
  if (!ValidClient(localClientNum)) return false;
  std::memcpy(origin, cg_frameViews[localClientNum].viewOrigin, 3 * sizeof(float));
  return true;
}

// True only when the current snapshot carries one of the two flag bits and its player state is the
// shooter's; before the first snapshot the answer is false.
bool OtherClientGate(int localClientNum, int shooterEntnum) {
  if (!ValidClient(localClientNum)) return false;
  const cg_snapshot_t *snap = cgArray[localClientNum].snap;
  return snap && (snap->snapFlags & 0x6) && snap->ps.clientNum == shooterEntnum;
}

int EntityWeapon(int localClientNum, int entnum) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entnum);
  if (!cent) return 0;
  const int weapon = cent->nextState.weapon;
  // The index is checked before use as a definition index, so a bad one reads as no weapon.
  return BG_IsWeaponIndexValid(weapon) ? weapon : 0;
}

bool ImpactOf(int localClientNum, int shooterEntnum, int surfaceType, const fx_t **effect, snd_alias_list_t **sound) {
  if (!ValidClient(localClientNum)) return false;
  const weapon_def_t *def = BG_GetWeaponDef(EntityWeapon(localClientNum, shooterEntnum));
  // Returning here leaves *effect and *sound unwritten.
  if (!def || def->impactType < 1 || def->impactType > 4) return false;
  CG_GetImpactEffectAndSound(localClientNum, def, surfaceType, 0, effect, sound);
  // One of the two is enough, so on true the caller must still test each for null.
  return *effect || *sound;
}

void PlaySound(int, snd_alias_list_t *sound, const float *origin) { CG_PlaySoundAlias(sound, 1022, origin); }

float DvarValue(const char *name, float fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? dvar->current.value : fallback;
}

bool MeleeOf(int localClientNum, int entnum, float origin[3], float axis[3][3], int *damage, float *range,
             float *width, float *height) {
  if (!ValidClient(localClientNum)) return false;
  const int weapon = EntityWeapon(localClientNum, entnum);
  if (!weapon) return false;
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  *damage = def->meleeDamage;
  *range = def->bayonet == 1 ? DvarValue("player_bayonetRange", 72) : DvarValue("player_meleeRange", 64);
  *width = DvarValue("player_meleeWidth", 10);
  *height = DvarValue("player_meleeHeight", 10);
  const cgame_glob_t &cg = cgArray[localClientNum];
  // The predicted player strikes from the rendered view, so reach follows what is on screen;
  // others are placed from their entity's pose.
  if (entnum == cg.predictedPlayerState.clientNum) {
    std::memcpy(origin, cg_frameViews[localClientNum].viewOrigin, 3 * sizeof(float));
    std::memcpy(axis, cg_frameViews[localClientNum].viewAxis, 9 * sizeof(float));
    return true;
  }
  const centity_t *cent = CG_GetClientEntity(localClientNum, entnum);
  // The damage and sizes are already written by now, so the outputs count only when the result is
  // true.
  if (!cent) return false;
  std::memcpy(origin, cent->pose.origin, 3 * sizeof(float));
  // Another player's eyes stand where a standing player's view is.
  origin[2] += 60.0f;
  AnglesToAxis(cent->pose.angles, axis);
  return true;
}

}  // namespace

void CG_InstallDynEntHooks() {
  dynEntClientHooks.clientTime = ClientTime;
  dynEntClientHooks.physicsTime = PhysicsTime;
  dynEntClientHooks.viewOrigin = ViewOrigin;
  dynEntClientHooks.otherClientGate = OtherClientGate;
  dynEntClientHooks.impactOf = ImpactOf;
  dynEntClientHooks.playSound = PlaySound;
  dynEntClientHooks.meleeOf = MeleeOf;
}
