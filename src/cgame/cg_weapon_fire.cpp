// Weapon fire and bullet hits on the client: the brass a shot ejects, tracers and their beams, the
// impact effect and sound of each hit with the water and exit impacts around it, and the fly-by a
// passing bullet makes.
#include "cgame/cg_weapon_fire.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bgame/bgame_public.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_events.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_impact_tables.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"
#include "effects/effects_public.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"

// A weapon event enters through CG_FireWeapon, which kicks the view, plays the shot's sound,
// throws brass and stirs foliage; hits enter through the bullet-hit functions and end in a shared
// impact routine that picks effect and sound from weapon, surface and impact flags. Both sides
// lean on CalcMuzzlePoint and CG_IsOwnPlayer to decide where a shot began and whether the local
// view made it. The record below is shared by all local clients: its counters grow while its other
// fields hold just the latest event. Vehicle push and projectile launch leave their results here
// and act on nothing themselves.
cg_weapon_fire_record_t cg_weaponFireRecord;

namespace {

// Impact sounds are played on this entity with an explicit position, so they stay at the hit point
// and do not follow the entity that was struck.
constexpr int kWorldEntity = 1022;
constexpr int kNoEntity = 1023;
// The own player's view weapon is addressed as this base plus the weapon index, so weapon 5 is
// entity 1541. The range lies above the world and no-entity numbers.
constexpr int kViewWeaponEntityBase = 1536;
// A hit that carries this bone number has no bone to bolt an effect to and takes the oriented
// effect at the hit position instead.
constexpr int kNoBone = 254;
constexpr uint32_t kCentPresent = 0x2;
constexpr uint32_t kCentFired = 0x4;
constexpr uint32_t kCentNoBlood = 0x20;
constexpr int kSurfNoImpact = 0x800;
constexpr int kEfCrouching = 0x4;
constexpr int kEfProne = 0x8;
constexpr int kEfVehicleSeat = 0x4000;

bool DvarOn(const char *name, bool fallback) { return Dvar_GetBoolByNameOr(name, fallback); }

// An out-of-range surface becomes surface 0, not the nearest valid one. The result indexes the
// sound and effect tables directly, so raw surface numbers must pass through here first.
int ClampSurface(int s) { return s >= 0 && s < CG_SURFACE_TYPES ? s : 0; }

// An invalid index falls back to definition 0, so hit events with a bad weapon number still get a
// definition to read. The firing functions raise an error on such an index instead.
const weapon_def_t *WeaponOrNone(int weapon) { return BG_GetWeaponDef(BG_IsWeaponIndexValid(weapon) ? weapon : 0); }

// Prone is tested first, so a state with both bits set gets 11 and not 40.
float StanceHeight(int eFlags) { return (eFlags & kEfProne) ? 11.0f : (eFlags & kEfCrouching) ? 40.0f : 60.0f; }

// A unit vector perpendicular to the normal, turned about it by a random angle.
void RandomImpactAxis(const float *normal, float (*axis)[3]) {
  Vec3Copy(normal, axis[0]);
  // The shuffled normal is a starting guess, and removing its part along the normal leaves a
  // perpendicular. For normal (0, 0, 1) the guess is (-1, 0, 0), which is perpendicular already.
  float a[3] = {-normal[2], normal[0], -normal[1]};
  Vec3Mad(a, -Vec3Dot(a, normal), normal, a);
  // The guess can be parallel to the normal, as for (1, 1, -1) over root three, where the shuffle
  // returns the normal itself and nothing is left. Swapping x and y with one sign changed is
  // perpendicular to any normal that has an x or y part; the last resort is the x axis.
  if (Vec3Normalize(a) == 0.0f) {
    a[0] = normal[1];
    a[1] = -normal[0];
    a[2] = 0.0f;
    if (Vec3Normalize(a) == 0.0f) a[0] = 1.0f;
  }
  // The 15-bit random number divided by 32768 stays below 1, so the angle covers zero up to but
  // not including a full turn; 16384 gives half a turn. The spin keeps repeated impacts on one
  // surface from looking alike.
  const float angle = static_cast<float>(rand() & 0x7fff) * (1.0f / 32768.0f) * 2.0f * static_cast<float>(M_PI);
  float b[3];
  Vec3Cross(normal, a, b);
  for (int i = 0; i < 3; ++i) axis[1][i] = a[i] * std::cos(angle) + b[i] * std::sin(angle);
  Vec3Normalize(axis[1]);
  Vec3Cross(axis[0], axis[1], axis[2]);
}

bool IsPlayerOrActor(int localClientNum, int entityNum) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  return cent && (cent->nextState.eType == ET_PLAYER || cent->nextState.eType == ET_ACTOR);
}

// Draws the tracer and adds the fly-by sound for one shot. Without a muzzle point neither happens,
// since both need the line from muzzle to hit.
void BulletFlightEffects(const weapon_def_t *weapDef, int shooter, const char *tag, int localClientNum,
                         const float *hitPos) {
  float muzzle[3];
  if (!CalcMuzzlePoint(localClientNum, shooter, muzzle, tag)) return;
  if (CG_ShouldDrawTracer(localClientNum, shooter)) CG_SpawnBulletTracer(localClientNum, muzzle, hitPos);
  // The local player does not hear a fly-by of their own shots, nor of those from the entity their
  // view is locked to, such as a mounted turret. The tracer has its own tests and is handled
  // before this return.
  if (CG_IsOwnPlayer(localClientNum, shooter) || cgArray[localClientNum].predictedPlayerState.viewlocked_entNum == shooter)
    return;
  // The weapon's own sounds win over the shared ones. The underwater fly-by has no weapon
  // override.
  snd_alias_list_t *whizby = weapDef->whizbySound ? weapDef->whizbySound : cg_mediaSounds.single[CG_SND_WHIZBY];
  snd_alias_list_t *crack = weapDef->crackSound ? weapDef->crackSound : cg_mediaSounds.single[CG_SND_CRACK];
  SND_AddWhizby(CG_SoundEntityNum(localClientNum, kWorldEntity), shooter, muzzle, hitPos,
                cg_mediaSounds.single[CG_SND_UW_WHIZBY], whizby, crack);
  cg_weapon_fire_record_t &r = cg_weaponFireRecord;
  ++r.whizbyCount;
  Vec3Copy(muzzle, r.whizbyStart);
  Vec3Copy(hitPos, r.whizbyEnd);
  r.whizbyShooter = shooter;
}

// The common end of the hit paths: surface effect and sound first, then tracer and fly-by if
// flight is set. The normal also orients the effect, so callers pass the bullet's direction here
// when they want an exit spray.
void BulletHitImpact(int localClientNum, int shooter, int hitEntity, const weapon_def_t *weapDef, const float *hitPos,
                     const float *normal, int surfaceType, int impactFlags, int surfaceFlags, int bone,
                     bool flight = true) {
  const centity_t *shooterCent = CG_GetClientEntity(localClientNum, shooter);
  const bool shooterIsVehicle = shooterCent && shooterCent->pose.eType == ET_VEHICLE;
  // A no-impact surface, or a projectile weapon fired by a vehicle, skips effect and sound, yet
  // the flight part at the end is still considered.
  if (!(surfaceFlags & kSurfNoImpact) && !(shooterIsVehicle && weapDef->weaponType == WEAPTYPE_PROJECTILE)) {
    const fx_t *effect = nullptr;
    snd_alias_list_t *sound = nullptr;
    CG_GetImpactEffectAndSound(localClientNum, weapDef, surfaceType, impactFlags, &effect, &sound);
    const centity_t *hitCent = CG_GetClientEntity(localClientNum, hitEntity);
    // The order of the two replacements matters: with blood or mature content off, the bloodless
    // effect also overrides the one chosen for an entity marked no-blood. A flesh hit whose table
    // gave no effect stays without one.
    if (surfaceType == CG_SURFACE_FLESH && effect) {
      if (hitCent && (hitCent->flags & kCentNoBlood)) effect = FX_RegisterEffect("impacts/flesh_hit_body_nonfatal_hero");
      if (!DvarOn("cg_blood", true) || !DvarOn("cg_mature", true)) effect = FX_RegisterEffect("impacts/flesh_hit_noblood");
    }
    if (sound) CG_PlaySoundAlias(sound, kWorldEntity, hitPos);
    // A zero normal gives no direction to build axes from, so such a hit is heard but shows
    // nothing.
    if (effect && (normal[0] != 0.0f || normal[1] != 0.0f || normal[2] != 0.0f)) {
      float axis[3][3];
      RandomImpactAxis(normal, axis);
      const int markEntity = DvarOn("cg_marks_ents_player_only", false) && !CG_IsOwnPlayer(localClientNum, shooter)
                                 ? kNoEntity
                                 : hitEntity;
      const int time = cgArray[localClientNum].time;
      // Flesh effects follow the struck bone if the entity is present and the bone is known; other
      // hits stay at the hit position with the randomly turned axes.
      if (hitCent && (hitCent->flags & kCentPresent) && bone != kNoBone && surfaceType == CG_SURFACE_FLESH)
        FX_PlayBoltedEffect(localClientNum, effect, time, markEntity, bone);
      else if (DvarOn("fx_enable", true))
        FX_PlayOrientedEffect(localClientNum, effect, time, hitPos, axis);
    }
  }
  // Vehicles keep their own fire times and draw no fly-by of their shots.
  if (flight && !shooterIsVehicle) BulletFlightEffects(weapDef, shooter, "tag_flash", localClientNum, hitPos);
}

}  // namespace

// True when the number is the client of the newest snapshot and at least one of the two tested
// flag bits is set. With neither bit set no entity counts as own, even if the number matches, and
// before the first snapshot the answer is false.
bool CG_IsOwnPlayer(int localClientNum, int entityNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.nextSnap) return false;
  const player_state_t &ps = cg.nextSnap->ps;
  return (ps.otherFlags & 0x6) && entityNum == ps.clientNum;
}

// Both outputs are cleared first and may stay null, separately or together, so callers must test
// each one. Sound and effect come from different tables: a missing effect table still leaves the
// sound set.
void CG_GetImpactEffectAndSound(int localClientNum, const weapon_def_t *weapDef, int surfaceType, int impactFlags,
                                const fx_t **effect, snd_alias_list_t **sound) {
  *effect = nullptr;
  *sound = nullptr;
  const int s = ClampSurface(surfaceType);
  const bool exit = impactFlags & CG_IMPACT_FLAG_EXIT;
  // Under water every weapon is treated as impact type 1. A type 8 weapon then gives the small
  // underwater bullet effect and the small bullet sound. If the exit flag is set as well, the exit
  // variant wins.
  const int t = (impactFlags & CG_IMPACT_FLAG_UNDERWATER) ? 1 : weapDef->impactType;
  int kind;
  auto bullet = [&](int table) { return cg_mediaSounds.bullet[table][s]; };
  auto explosion = [&](int table) { return cg_mediaSounds.explosion[table][s]; };
  switch (t) {
    case 1:
      kind = exit ? CG_IMPACT_BULLET_SMALL_EXIT
                  : (impactFlags & CG_IMPACT_FLAG_UNDERWATER) ? CG_IMPACT_BULLET_SMALL_UNDERWATER
                                                              : CG_IMPACT_BULLET_SMALL_NORMAL;
      *sound = bullet(exit ? CG_SND_BULLET_SMALL_EXIT : CG_SND_BULLET_SMALL);
      break;
    case 2:
      kind = exit ? CG_IMPACT_BULLET_LARGE_EXIT : CG_IMPACT_BULLET_LARGE_NORMAL;
      *sound = bullet(exit ? CG_SND_BULLET_LARGE_EXIT : CG_SND_BULLET_LARGE);
      break;
    case 3:
      kind = exit ? CG_IMPACT_BULLET_AP_EXIT : CG_IMPACT_BULLET_AP_NORMAL;
      *sound = bullet(exit ? CG_SND_BULLET_AP_EXIT : CG_SND_BULLET_AP);
      break;
    case 4:
      kind = exit ? CG_IMPACT_SHOTGUN_EXIT : CG_IMPACT_SHOTGUN_NORMAL;
      *sound = bullet(exit ? CG_SND_BULLETSPRAY_SMALL_EXIT : CG_SND_BULLETSPRAY_SMALL);
      break;
    case 5:
      kind = CG_IMPACT_GRENADE_BOUNCE;
      *sound = weapDef->bounceSound ? weapDef->bounceSound[s] : nullptr;
      break;
    case 6:
      kind = CG_IMPACT_GRENADE_EXPLODE;
      *sound = explosion(CG_SND_GRENADE_EXPLODE);
      break;
    // Shares its effect with type 6 and differs in the sound alone.
    case 7:
      kind = CG_IMPACT_GRENADE_EXPLODE;
      *sound = explosion(CG_SND_RIFLE_GRENADE);
      break;
    case 8:
      kind = CG_IMPACT_ROCKET_EXPLODE;
      *sound = explosion(CG_SND_ROCKET_EXPLODE);
      break;
    case 9:
      kind = CG_IMPACT_PROJECTILE_DUD;
      *sound = weapDef->projDudSound;
      break;
    case 10:
      kind = CG_IMPACT_MORTAR_SHELL;
      *sound = weapDef->mortarShellSound ? weapDef->mortarShellSound : explosion(CG_SND_MORTAR_SHELL);
      break;
    case 11:
      kind = CG_IMPACT_TANK_SHELL;
      *sound = weapDef->tankShellSound ? weapDef->tankShellSound : explosion(CG_SND_TANK_SHELL);
      break;
    // Types outside 1 to 11 leave with neither effect nor sound. This return also keeps an unknown
    // type from indexing the vehicle tables below and from using kind unset.
    default:
      return;
  }
  if (t < 12) {
    // A vehicle hit replaces the surface sound if the tables have one for this type. Armor is
    // tried first, and locomotion is used if armor is not flagged or has no sound; otherwise the
    // surface sound stays.
    if ((impactFlags & CG_IMPACT_FLAG_VEHICLE_ARMOR) && cg_mediaSounds.weaponImpact[0][t])
      *sound = cg_mediaSounds.weaponImpact[0][t];
    else if ((impactFlags & CG_IMPACT_FLAG_VEHICLE_LOCOMOTION) && cg_mediaSounds.weaponImpact[1][t])
      *sound = cg_mediaSounds.weaponImpact[1][t];
  }
  const impact_fx_t *record = CG_GetImpactEffects(localClientNum);
  if (!record || !record->table) return;
  // Flesh has four columns after the ordinary surfaces: body +0, fatal body +1, head +2 and fatal
  // head +3. The sound keeps using the plain surface number.
  int target = s;
  if (s == CG_SURFACE_FLESH)
    target = CG_IMPACT_SURFACES + ((impactFlags & CG_IMPACT_FLAG_HEAD) ? 2 : 0) +
             ((impactFlags & CG_IMPACT_FLAG_FATAL) ? 1 : 0);
  *effect = record->table[kind].effects[target];
}

void CG_EjectWeaponBrass(int weapon, int event, int localClientNum, const entity_state_t *es) {
  // Weapon 0 leaves quietly here, before the index check that would raise an error for an invalid
  // number.
  if (!DvarOn("cg_brass", true) || es->eType >= 20 || weapon == 0) return;
  if (!BG_IsWeaponIndexValid(weapon)) Com_Error(ERR_DROP, "\x15" "CG_EjectWeaponBrass: ent->weapon >= BG_GetNumWeapons()");
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  const bool own = CG_IsOwnPlayer(localClientNum, es->number);
  const fx_t *effect;
  // The last-shot effects are used only if the weapon has both the view and the world version.
  // With one missing, both views fall back to the regular shell, so they never disagree on the
  // kind of brass.
  if (event == EV_FIRE_WEAPON_LASTSHOT && def->viewLastShotEjectEffect && def->worldLastShotEjectEffect)
    effect = own ? def->viewLastShotEjectEffect : def->worldLastShotEjectEffect;
  else
    effect = own ? def->viewShellEjectEffect : def->worldShellEjectEffect;
  if (!effect) return;
  const char *tag = event == EV_FIRE_GUNNER_1 ? "tag_gunner_brass1" : "tag_brass";
  const int entity = own ? kViewWeaponEntityBase + weapon : es->number;
  CG_PlayFxOnEntityTag(localClientNum, effect, entity, 0, 0);
  cg_weapon_fire_record_t &r = cg_weaponFireRecord;
  ++r.brassCount;
  I_strncpyz(r.brassTag, tag, sizeof(r.brassTag));
  r.brassEntity = entity;
  r.brassEffect = effect;
}

// Builds a pose from the placed view weapon so that tag lookups work on it as on an entity. The
// whole pose is cleared first; everything but client, origin and angles stays at its default.
void CG_ViewWeaponPose(int localClientNum, cpose_t *pose) {
  *pose = cpose_t{};
  const cg_view_weapon_t &view = cg_viewWeapons[localClientNum];
  pose->localClientNum = static_cast<uint8_t>(localClientNum);
  Vec3Copy(view.origin, pose->origin);
  AxisToAngles(view.axis, pose->angles);
}

namespace {

// The weapon's flash point and axis: the tag of the view model for the own player's shot, else of
// the entity's own model; the trajectories at the client-game time without either.
void FlashOrientation(int localClientNum, const entity_state_t *es, int weapon, const char *tag, bool own,
                      float *origin, float (*axis)[3]) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  DObj *obj = own ? CG_GetWeaponViewModel(weapon, localClientNum) : CG_GetEntityDObj(es->number, localClientNum);
  cpose_t viewPose;
  const cpose_t *pose = nullptr;
  if (own) {
    CG_ViewWeaponPose(localClientNum, &viewPose);
    pose = &viewPose;
  } else if (const centity_t *cent = CG_GetClientEntity(localClientNum, es->number)) {
    pose = &cent->pose;
  }
  // A missing model, pose or tag, or a failed lookup, drops through to the trajectories, so origin
  // and axis are filled in every case.
  if (obj && pose && tag && CG_DObjGetWorldTagPos(obj, pose, tag, axis, origin)) return;
  BG_EvaluateTrajectory(&es->lerp.pos, cg.time, origin);
  float angles[3];
  BG_EvaluateTrajectory(&es->lerp.apos, cg.time, angles);
  AnglesToAxis(angles, axis);
}

// A clip-only weapon whose last round went, with nothing in reserve and no detonator, is dropped.
void RemoveEmptyClipOnlyWeapon(player_state_t *ps, int localClientNum) {
  const int weapon = ps->weapon;
  if (!BG_IsWeaponIndexValid(weapon) || weapon == 0) return;
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (!def->clipOnly || def->hasDetonator) return;
  // A weapon whose clip or ammo index is outside the arrays counts as having nothing there, and
  // the arrays are not read.
  const auto slotOk = [](int i) { return i >= 0 && i < MAX_WEAPONS; };
  if ((slotOk(def->clipIndex) && ps->ammoclip[def->clipIndex]) || (slotOk(def->ammoIndex) && ps->ammo[def->ammoIndex]))
    return;
  BG_TakePlayerWeapon(ps, weapon, false);
  CG_OutOfAmmoChange(localClientNum);
}

}  // namespace

// Works out the push a vehicle gets from its own shot and stores it in the record. The vehicle
// needs the push flag, a body, a projectile weapon and a model with the tag. A barrel pointing
// along +x gives a force of (-50000, 0, 0) at the tag's origin.
void CG_VehicleFireRecoil(int localClientNum, centity_t *cent, const char *tag) {
  cg_client_vehicle_t *vehicle = CG_GetClientVehicle(localClientNum, cent->nextState.number);
  if (!vehicle || !(vehicle->stateFlags & CG_CLIENT_VEHICLE_FIRE_PUSH) || !tag) return;
  DObj *obj = CG_GetEntityDObj(cent->nextState.number, localClientNum);
  float origin[3], axis[3][3];
  if (!obj || !CG_DObjGetWorldTagPos(obj, &cent->pose, tag, axis, origin)) return;
  // Only a shell pushes the hull back along the barrel.
  if (!vehicle->hasBody || WeaponOrNone(cent->nextState.weapon)->weaponType != WEAPTYPE_PROJECTILE) return;
  cg_weapon_fire_record_t &r = cg_weaponFireRecord;
  ++r.vehiclePushCount;
  r.vehiclePushEntity = cent->nextState.number;
  Vec3Scale(axis[0], -50000.0f, r.vehiclePushForce);
  Vec3Copy(origin, r.vehiclePushPoint);
}

// Handles one fire event of any shooter. Weapon 0 means the one in the entity state, and a null
// player state means the predicted one. The steps share own and rider: own selects view-model
// treatment, rider selects the first-person sound.
void CG_FireWeapon(int localClientNum, const entity_state_t *es, int event, const char *tag, int weapon,
                   const player_state_t *ps) {
  if (weapon == 0) weapon = es->weapon;
  if (weapon == 0) return;
  if (!BG_IsWeaponIndexValid(weapon)) Com_Error(ERR_DROP, "\x15" "CG_FireWeapon: weapon >= BG_GetNumWeapons()");
  cgame_glob_t &cg = cgArray[localClientNum];
  if (!ps) ps = &cg.predictedPlayerState;
  centity_t *cent = CG_GetClientEntity(localClientNum, es->number);
  if (cent) cent->flags |= kCentFired;
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  // The client entity's type is preferred; the event's state is used if there is no such entity.
  const int eType = cent ? cent->nextState.eType : es->eType;
  bool own = CG_IsOwnPlayer(localClientNum, es->number);
  bool rider = false;
  if (eType == ET_PLAYER) {
    rider = CG_IsLocalPlayerEntity(localClientNum, es->number);
  } else if (eType == ET_VEHICLE) {
    const int self = cg.predictedPlayerState.clientNum;
    // The local player counts as rider if attached to the firing vehicle. The client number is
    // checked before it indexes the client info.
    rider = self >= 0 && self < MAX_CLIENTS && cg.animScriptData.clientInfo[self].attachedVehEntNum == es->number;
  }
  if (cent && DvarOn("sv_clientSideBullets", true))
    CG_DrawBulletImpacts(localClientNum, cent, weapon, tag, ps, event, own || rider);
  cg_weapon_fire_record_t &r = cg_weaponFireRecord;
  // Runs before a mounted turret is counted as own below, so turret fire does not add the view
  // weapon's recoil.
  if (own) {
    const cg_view_weapon_t &view = cg_viewWeapons[localClientNum];
    CG_SetViewWeaponPlacement(localClientNum, view.quat, view.origin);
    cg_frame_state_t &fs = cgFrameArray[localClientNum];
    BG_WeaponFireRecoil(&cg.predictedPlayerState, fs.kickSpeeds, fs.kickAngles);
    ++r.recoilCount;
  }
  bool ownTurret = false;
  // Marks the gun the player state is mounted on as own from here on. That picks the view flash
  // and the first-person sound, and lets the empty-weapon check near the end run.
  if (eType == ET_MG42 && (ps->eFlags & 0x300) && ps->viewlocked_entNum == es->number) ownTurret = own = true;
  if (eType == ET_VEHICLE && cent && (event == EV_FIRE_WEAPON || event == EV_FIRE_VEHICLE_TURRET)) {
    CG_NotifyScriptEntity(localClientNum, es->number, "weapon_fired");
    // The physics and the fire times are those of the first local client's world.
    if (localClientNum == 0) {
      CG_VehicleFireRecoil(localClientNum, cent, tag);
      if (event == EV_FIRE_VEHICLE_TURRET && cent->vehicle)
        static_cast<cg_vehicle_record_t *>(cent->vehicle)->mainGunFireTime = cg.time;
    }
  }
  if (eType == ET_VEHICLE) {
    // The vehicle's occupant shows on the compass as firing.
    const centity_t *occupant = CG_GetClientEntity(localClientNum, ps->clientNum);
    if (occupant && occupant->nextState.eType == ET_PLAYER)
      CG_CompassRegisterFiring(localClientNum, 200, ps->clientNum, occupant->pose.origin);
  }
  if (eType == ET_MG42) {
    const fx_t *flash = ownTurret ? def->viewFlashEffect : def->worldFlashEffect;
    if (flash) {
      CG_PlayFxOnEntityTag(localClientNum, flash, es->number, 0, 0);
      r.turretFlash = flash;
    }
    if (own) rider = true;
  }
  float origin[3], axis[3][3];
  // A turret takes its flash point from the turret entity's model even when it is the player's
  // own, since the shot does not leave the view weapon.
  FlashOrientation(localClientNum, es, weapon, tag, own && eType != ET_MG42, origin, axis);
  snd_weapon_fire_t sound{};
  sound.entity = CG_SoundEntityNum(localClientNum, es->number);
  sound.weapon = weapon;
  Vec3Copy(origin, sound.origin);
  Vec3Copy(axis[0], sound.velocity);
  sound.firstPerson = rider ? 1 : 0;
  sound.alternateSound = event == EV_FIRE_WEAPON_LASTSHOT ? 1 : 0;
  sound.automaticType = def->weaponClass == WEAPCLASS_TURRET ? 1 : 0;
  // The client number is range-checked before the perk lookup; a shooter that is not a client gets
  // no rate perk.
  const int shooterClient = es->clientNum;
  sound.ratePerk = shooterClient >= 0 && shooterClient < MAX_CLIENTS &&
                           (cg.animScriptData.clientInfo[shooterClient].perks & (1 << 4))
                       ? 1
                       : 0;
  SND_PlayWeaponFire(sound);
  r.fireSound = sound;
  ++r.fireSoundCount;
  // Players that fire show on the compass, unless the shot is silent or a thrown weapon.
  if (eType == ET_PLAYER && !def->silenced && def->weaponType != WEAPTYPE_GRENADE && def->weaponType != WEAPTYPE_MINE) {
    CG_CompassRegisterFiring(localClientNum, 200, es->number, origin);
    ++r.compassCount;
  }
  if (!def->boltAction) CG_EjectWeaponBrass(weapon, event, localClientNum, es);
  // Beyond this point only the own player and player entities go on; vehicles, actors and other
  // players' turrets leave without stirring foliage.
  if (own) RemoveEmptyClipOnlyWeapon(&cg.predictedPlayerState, localClientNum);
  else if (!cent || cent->pose.eType != ET_PLAYER) return;
  // Nearby foliage bends away from the shot; the foliage renderer takes the set as it is.
  r.foliageCount++;
  // The radii repeat the second numbers of the two foliage sets below, so a change to one needs
  // the same change in the other.
  r.foliageRadius = def->weaponClass == WEAPCLASS_GAS ? 125.0f : 50.0f;
  if (cent) {
    Vec3Copy(cent->pose.origin, r.foliageOrigin);
    r.foliageOrigin[2] += 60.0f;
    static const float kShot[5] = {1.5f, 50, 6, 20, 20}, kGas[5] = {2.0f, 125, 25, 10, 40};
    // This axis hides the outer one on purpose of scope: the foliage gets the shooter's body
    // angles, while the barrel's axis was for the sound.
    float axis[3][3];
    AnglesToAxis(cent->pose.angles, axis);
    R_DisturbFoliage(def->weaponClass == WEAPCLASS_GAS ? kGas : kShot, es->number, r.foliageOrigin, axis);
  }
}

// Rules out shots seen from behind the gun, then rolls the chance. At 0.2 the limit is 6553.6, so
// 6554 of the 32768 possible rolls draw a tracer; a chance of 1 passes them all.
bool CG_ShouldDrawTracer(int localClientNum, int shooter) {
  const float chance = CG_DvarFloat("cg_tracerchance", 0.2f);
  if (chance <= 0.0f) return false;
  if (CG_IsOwnPlayer(localClientNum, shooter)) return false;
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  if ((ps.eFlags & kEfVehicleSeat) && ps.viewlocked_entNum == shooter) return false;
  const int turret = CG_GetPlayerTurretWeapon(localClientNum);
  // A mounted turret suppresses its tracer only if its weapon has an aiming overlay; other turrets
  // still roll the chance.
  if (turret && BG_GetWeaponDef(turret)->adsOverlayShader && ps.viewlocked_entNum == shooter) return false;
  return static_cast<float>(rand() & 0x7fff) < chance * 32768.0f;
}

void CG_SpawnBulletTracer(int localClientNum, const float *start, const float *end) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  const int r = rand() & 0x7fff;
  // Moves the start back by up to half a frame so that tracers fired together do not line up. A
  // frame time of 50 gives 0 to 24. The test for a positive frame time also avoids a remainder by
  // zero.
  const int offset = cg.frametime > 0 ? (r % cg.frametime) / 2 : 0;
  // The clock follows the server's and may stand at the int range's least: the start is held there.
  CG_SpawnTracer(localClientNum, start, end, HeldInt(int64_t{cg.time} - offset),
                 CG_DvarFloat("cg_tracerSpeed", 7500.0f));
}

// Multiplies the two widths in place, each by its own end's distance, so a long beam can be wider
// far away. With scale 4, minimum 5000 and range 25000, an end at 17500 gives 12500 / 25000 * 4,
// so its width doubles.
void CG_ScaleTracerWidths(const float *viewOrigin, const float *nearPoint, const float *farPoint, float *nearWidth,
                          float *farWidth) {
  const float scale = CG_DvarFloat("cg_tracerScale", 1.0f);
  if (scale == 1.0f) return;
  const float minDist = CG_DvarFloat("cg_tracerScaleMinDist", 5000.0f);
  const float range = CG_DvarFloat("cg_tracerScaleDistRange", 25000.0f);
  const float *ends[2] = {nearPoint, farPoint};
  float *widths[2] = {nearWidth, farWidth};
  for (int i = 0; i < 2; ++i) {
    float d = Vec3Distance(viewOrigin, ends[i]);
    if (minDist != 0.0f) d -= minDist;
    // Ends at or inside the minimum distance keep their width.
    if (d <= 0.0f) continue;
    float s = scale;
    // The factor is raised to 1 before it is capped at the scale. With a scale below 1 the cap
    // comes last and wins, so 0.5 halves every end past the minimum. A range of zero or less
    // applies the full scale there.
    if (range > 0.0f) {
      s = d / range * scale;
      if (s < 1.0f) s = 1.0f;
      if (s > scale) s = scale;
    }
    *widths[i] *= s;
  }
}

void CG_AddTracerBeam(int localClientNum, const float *nearPoint, const float *farPoint) {
  // The log is kept bounded by dropping the oldest 512 entries at once, so it holds 513 after the
  // push that follows. Logging comes before the client check, so beams for a client out of range
  // are logged but not drawn.
  if (cg_tracerBeams.size() >= 1024) cg_tracerBeams.erase(cg_tracerBeams.begin(), cg_tracerBeams.begin() + 512);
  cg_tracer_beam_t logged{};
  Vec3Copy(nearPoint, logged.nearPoint);
  Vec3Copy(farPoint, logged.farPoint);
  cg_tracerBeams.push_back(logged);
  if (localClientNum < 0 || localClientNum >= FX_LEAST_LOCAL_CLIENTS) return;
  fx_beam_t beam{};
  Vec3Copy(nearPoint, beam.begin);
  Vec3Copy(farPoint, beam.end);
  beam.beginColor = beam.endColor = 0xffffffffu;
  beam.beginWidth = beam.endWidth = CG_DvarFloat("cg_tracerwidth", 4.0f);
  CG_ScaleTracerWidths(cg_frameViews[localClientNum].viewOrigin, nearPoint, farPoint, &beam.beginWidth,
                       &beam.endWidth);
  // Each screw distance of length gets eight segments: 1000 units at 100 make 80. Zero or less
  // gives a count of 0 and avoids the division.
  const float screwDist = CG_DvarFloat("cg_tracerScrewDist", 100.0f);
  // Held at the int's ends: a tracer's ends are a server's or a script's and may lie anywhere a float
  // reaches (or at no number at all), and a tiny screw distance makes any length a huge count.
  beam.segmentCount = screwDist > 0.0f ? TruncToIntClamped(Vec3Distance(farPoint, nearPoint) / screwDist * 8.0f) : 0;
  beam.wiggleDist = CG_DvarFloat("cg_tracerScrewRadius", 0.5f);
  FX_AddBeam(localClientNum, &beam);  // the frame's list takes 96; further beams are dropped
}

// Tries the view origin for the own player, then the model's tag, then the trajectory base with a
// stance height. False means the entity is missing, and then out is not written.
bool CalcMuzzlePoint(int localClientNum, int entityNum, float *out, const char *tag) {
  if (CG_IsOwnPlayer(localClientNum, entityNum)) {
    Vec3Copy(cg_frameViews[localClientNum].viewOrigin, out);
    return true;
  }
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  if (!cent) return false;
  DObj *obj = CG_GetEntityDObj(entityNum, localClientNum);
  if (obj && tag && CG_DObjGetTagOrigin(obj, &cent->pose, tag, out)) return true;
  // Once per player: every shot of a model without the tag would print it again.
  static uint64_t reported;
  // One bit per client number, so MAX_CLIENTS must not exceed 64. The bits are shared by all local
  // clients and all tags: after one report for a player, another missing tag on that player is not
  // printed.
  if (obj && tag && entityNum < MAX_CLIENTS && !(reported & (uint64_t{1} << entityNum))) {
    reported |= uint64_t{1} << entityNum;
    Com_DPrintf(CON_CHANNEL_PLAYERWEAP, "No %s in CalcMuzzlePoint on entity %d.\n", tag, entityNum);
  }
  Vec3Copy(cent->nextState.lerp.pos.trBase, out);
  // Only player numbers get the stance height, for example 11 when prone; other entities use their
  // trajectory base unchanged.
  if (entityNum < MAX_CLIENTS) out[2] += StanceHeight(cent->nextState.lerp.eFlags);
  return true;
}

// The null tag skips the model lookup, leaving the view origin or the stance height. The result is
// dropped, so for a missing entity out keeps what the caller put there.
void CG_GetEntityEyeOrigin(int localClientNum, int entityNum, float *out) { CalcMuzzlePoint(localClientNum, entityNum, out, nullptr); }

void CG_BulletHitEvent(const float *hitPos, int localClientNum, int shooter, int hitEntity, int weapon,
                       const float *start, const float *normal, int surfaceType, int impactFlags, int damage,
                       int surfaceFlags, int bone) {
  (void)damage;
  const weapon_def_t *def = WeaponOrNone(weapon);
  // A player or actor also gets an exit impact at the same point, with the line from muzzle to hit
  // as its normal, so it sprays on along the shot. A hit already flagged as an exit does not add
  // another.
  if (DvarOn("sv_clientSideBullets", true) && IsPlayerOrActor(localClientNum, hitEntity) &&
      !(impactFlags & CG_IMPACT_FLAG_EXIT)) {
    float muzzle[3], d[3];
    if (CalcMuzzlePoint(localClientNum, shooter, muzzle, "tag_flash")) {
      Vec3Sub(hitPos, muzzle, d);
      Vec3Normalize(d);
      BulletHitImpact(localClientNum, shooter, hitEntity, def, hitPos, d, surfaceType,
                      impactFlags | CG_IMPACT_FLAG_EXIT, surfaceFlags, bone);
    }
  }
  if (surfaceType == CG_SURFACE_WATER) {
    float d[3];
    Vec3Sub(hitPos, start, d);
    Vec3Normalize(d);
    // Only a shot going down into the water adds this impact: from height 100 to a surface at 0
    // the z part is negative. One coming up from below gets just the ordinary impact that follows.
    if (d[2] < 0.0f)
      BulletHitImpact(localClientNum, shooter, hitEntity, def, hitPos, d, CG_SURFACE_WATER,
                      impactFlags | CG_IMPACT_FLAG_EXIT, surfaceFlags, bone);
  }
  BulletHitImpact(localClientNum, shooter, hitEntity, def, hitPos, normal, surfaceType, impactFlags, surfaceFlags,
                  bone);
}

// Shows the impact alone: the final false leaves out the tracer and the fly-by.
void CG_BulletImpactEffect(int localClientNum, int shooter, int hitEntity, int weapon, const float *hitPos,
                           const float *normal, int surfaceType, int impactFlags, int surfaceFlags, int bone) {
  BulletHitImpact(localClientNum, shooter, hitEntity, WeaponOrNone(weapon), hitPos, normal, surfaceType, impactFlags,
                  surfaceFlags, bone, false);
}

void CG_BulletHitClientEvent(int event, int surfaceType, int localClientNum, int shooter, int weapon,
                             const float *, const float *hitPos, int) {
  int s = ClampSurface(surfaceType);
  // Flesh is swapped for the player entry after clamping, so bad surface numbers stay at 0. This
  // path plays a sound and the flight effects but no impact effect; events other than the two
  // sizes get the flight effects alone.
  if (s == CG_SURFACE_FLESH) s = 29;  // "player"
  if (event == EV_BULLET_HIT_CLIENT_SMALL)
    CG_PlaySoundAlias(cg_mediaSounds.bullet[CG_SND_BULLET_SMALL][s], kWorldEntity, hitPos);
  else if (event == EV_BULLET_HIT_CLIENT_LARGE)
    CG_PlaySoundAlias(cg_mediaSounds.bullet[CG_SND_BULLET_LARGE][s], kWorldEntity, hitPos);
  BulletFlightEffects(WeaponOrNone(weapon), shooter, "tag_flash", localClientNum, hitPos);
}

void CG_PlayMeleeBloodEffect(int kind, const entity_state_t *es, int localClientNum) {
  // Kinds other than 1 and 2 have no tag and play nothing.
  const char *tag = kind == 1 ? "tag_knife_fx" : kind == 2 ? "tag_bayonet" : nullptr;
  if (!tag) return;
  // Either setting being off selects the bloodless effect.
  const bool blood = DvarOn("cg_blood", true) && DvarOn("cg_mature", true);
  const fx_t *effect = FX_RegisterEffect(blood ? "impacts/flesh_hit_knife_mp" : "impacts/flesh_hit_knife_noblood");
  if (effect) CG_PlayFxOnEntityTag(localClientNum, effect, kViewWeaponEntityBase + es->weapon, 0, 0);
}

void CG_PlayDogBiteEffect(int localClientNum, int victim, int bone) {
  const bool blood = DvarOn("cg_blood", true) && DvarOn("cg_mature", true);
  const fx_t *effect = FX_RegisterEffect(blood ? "impacts/fx_deathfx_dogbite" : "impacts/flesh_hit_knife_noblood");
  // The bolted effect plays out by itself; no handle is kept.
  if (effect) FX_PlayBoltedEffect(localClientNum, effect, cgArray[localClientNum].time, victim, bone);
}

// Records a projectile launch for the weapon in the client entity's state. Position and angles
// come from the drawn pose, the velocity from the event's trajectory, and the start is raised by 5
// units. A weapon without a projectile model leaves the record untouched.
void CG_MolotovFloat(const centity_t *cent, const entity_state_t *es) {
  const int weapon = cent->nextState.weapon;
  if (!BG_IsWeaponIndexValid(weapon)) return;
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (!def->projectileModel) return;
  cg_weapon_fire_record_t &r = cg_weaponFireRecord;
  ++r.launchCount;
  r.launchModel = def->projectileModel;
  Vec3Copy(cent->pose.origin, r.launchOrigin);
  r.launchOrigin[2] += 5.0f;
  AnglesToAxis(cent->pose.angles, r.launchAxis);
  Vec3Copy(es->lerp.pos.trDelta, r.launchVelocity);
  r.launchKind = 17;
}
