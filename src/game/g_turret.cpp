// Turrets: a turret entity points at one of 32 records; nobody on it, the gun drifts back to its
// rest pitch; a player who mounts it is view-locked to it, aims it within its arcs and fires it
// until he leaves.
#include "game/g_turret.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bgame/bgame_public.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

// A fixed pool: `inUse` marks a record as taken, and a turret entity points into it from spawn
// until `G_FreeTurret`.
turret_info_t turretInfo[MAX_TURRETS];

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int TURRET_THINK_MS = 50;
constexpr float TURRET_REST_SPEED = 200.0f * 0.05f;  // degrees per frame back to rest
constexpr int TURRET_CONTENTS = 0x200004;
constexpr int TURRET_REST_TRACE_MASK = 0x811;
constexpr int TURRET_REST_STEPS = 31;
constexpr float TURRET_REST_STEP = -3.0f;
constexpr int EF_TURRET_SNAP_TOGGLE = 0x2;
constexpr int EF_TELEPORT_TOGGLE = 0x2;
constexpr int MANTLE_PRONE_FLAG = 0x200;
constexpr int WEAPON_STATE_TURRET_AMMO = 27;
constexpr int STANCE_STAND = 0, STANCE_CROUCH = 1, STANCE_PRONE = 2;

// The entity must lie in `g_entities`, since its number is its distance from the start of the
// array.
int Number(const gentity *ent) { return static_cast<int>(ent - g_entities); }

// Pitch, yaw and the pitch left over beyond the server's limits, relative to the turret's own
// angles. The pointer leads into the entity state, so writing through it moves the gun.
float *GunAngles(gentity *ent) { return ent->s.lerp.u.turret.gunAngles; }

const weapon_def_t *TurretWeapon(const gentity *ent) { return BG_GetWeaponDef(ent->s.weapon); }

uint16_t SoundIndex(const snd_alias_list_t *sound) {
  if (!sound || !sound->aliasName) return 0;
  return static_cast<uint16_t>(
      G_FindConfigstringIndex(sound->aliasName, CS_SOUND_ALIASES, MAX_SOUND_ALIASES, 1, nullptr));
}

// A spawn key's number while map keys are read; the fallback otherwise or when it is absent.
float SpawnKeyFloat(const char *key, float fallback) {
  if (!level.spawnVar.spawnVarsValid) return fallback;
  const char *value = nullptr;
  if (!G_GetSpawnVarString(&level.spawnVar, key, nullptr, &value) || !value) return fallback;
  return static_cast<float>(atof(value));
}

bool HasPerkRateOfFire(const gentity *turret, const gentity *user) {
  if (turret->s.lerp.eFlags & EF_TURRET_FIXED_POSE) return false;
  if (!user || !user->client) return false;
  // The index is compared with PERK_COUNT before it is used as a shift, so a result at or past the
  // count simply means no perk.
  const int bit = BG_GetPerkIndexForName("specialty_rof");
  return bit < PERK_COUNT && (user->client->ps.perks & (1 << bit));
}

// Scales a fire time in milliseconds, rounded and never below 0. With the fallback multiplier
// 0.75, 100 becomes 75.
int RateOfFireTime(int fireTime) {
  const float multiplier = perk_weapRateMultiplier ? perk_weapRateMultiplier->current.value : 0.75f;
  return std::max(0, static_cast<int>(std::lround(static_cast<float>(fireTime) * multiplier)));
}

// A script error unwinds to the calling script; a map's turret has none, and the error would end
// the process: outside a script call it fails the level instead.
void TurretScriptError(const char *text) {
  if (Scr_FrameCount(kInst) == 0) Com_Error(ERR_DROP, "%s", text);
  Scr_Error(text, kInst, false);
}

// Gives null unless the owner handle leads to an entity that still has a client, so callers may
// use `client` on the result without a further test.
gentity *TurretUser(gentity *turret) {
  gentity *user = EntHandle_GetEnt(&turret->ownerNum);
  return user && user->client ? user : nullptr;
}

// The firing loop: on while soundTime lasts, then the stop sound once.
void FiringSoundStep(gentity *turret) {
  turret_info_t *info = turret->turret;
  // Cleared first and set again while time is left. A `soundTime` of 150 plays the loop for three
  // steps; the third brings it to 0 and adds the stop sound, and the fourth leaves the loop off.
  turret->s.loopSound = 0;
  if (info->soundTime <= 0) return;
  turret->s.loopSound = info->loopFireSound;
  info->soundTime -= TURRET_THINK_MS;
  if (info->soundTime > 0) return;
  info->soundTime = 0;
  if (info->stopFireSound) G_AddEvent(turret, EV_SOUND_ALIAS, info->stopFireSound);
}

// Without a user the gun goes back to its rest pitch and straight ahead.
void ReturnToRest(gentity *turret) {
  float *gun = GunAngles(turret);
  // The leftover pitch is folded into the main pitch first, so the drift starts from where the
  // barrel really points.
  gun[0] = AngleWrap180(gun[0] + gun[2]);
  const float pitchDelta = AngleWrap180(turret->turret->dropPitch - gun[0]);
  const float yawDelta = AngleWrap180(0.0f - gun[1]);
  // At most 10 degrees a step: a gun 25 degrees off needs three steps, of 10, 10 and 5. The
  // wrapped difference makes it turn the shorter way round.
  gun[0] += std::clamp(pitchDelta, -TURRET_REST_SPEED, TURRET_REST_SPEED);
  gun[1] += std::clamp(yawDelta, -TURRET_REST_SPEED, TURRET_REST_SPEED);
  gun[2] = 0.0f;
}

// Tries pitches of 0, -3, -6 and so on to -90, and takes the first at which the line from the aim
// tag to the butt tag is blocked. If none is blocked or a tag is missing, `dropPitch` keeps its
// earlier value.
void ComputeRestPitch(gentity *turret) {
  turret_info_t *info = turret->turret;
  float *gun = GunAngles(turret);
  // The tag matrices are posed from the entity's gun angles, so the search has to write its trial
  // pitches there. The saved angles go back at the end, whichever way the loop ends.
  const float saved[3] = {gun[0], gun[1], gun[2]};
  for (int i = 0; i < TURRET_REST_STEPS; ++i) {
    const float pitch = TURRET_REST_STEP * static_cast<float>(i);
    Vec3Set(gun, pitch, 0.0f, 0.0f);
    float aim[4][3], butt[4][3];
    if (!G_EntityTagMatrix(turret, scr_const.tag_aim, aim) || !G_EntityTagMatrix(turret, scr_const.tag_butt, butt))
      break;
    trace_t trace;
    G_PointTrace(&trace, aim[3], butt[3], Number(turret), TURRET_REST_TRACE_MASK, 0);
    if (trace.fraction < 1.0f || trace.startsolid) {
      info->dropPitch = pitch;
      break;
    }
  }
  Vec3Copy(saved, gun);
}

// Turns each arc into a centre and a half span for the player's view. With turret yaw 90 and an
// arc from -30 to 60, the range is 45 and the base 90 + 60 - 45 = 105, which allows 60 to 150.
void ApplyViewClamp(gentity *turret, player_state_t &ps) {
  const turret_info_t *info = turret->turret;
  for (int i = 0; i < 2; ++i) {
    const float range = AngleWrap360(info->arcmax[i] - info->arcmin[i]) * 0.5f;
    // An infinite arc or one that is no number (map keys) folds to no number, and a huge one to a
    // negative half span; the clamp would carry either into the user's view and delta angles for
    // good: such a view is left free.
    if (!(range >= 0.0f)) {
      ps.viewAngleClampRange[i] = 180.0f;
      ps.viewAngleClampBase[i] = AngleWrap360(turret->currentAngles[i]);
      continue;
    }
    ps.viewAngleClampRange[i] = range;
    ps.viewAngleClampBase[i] = AngleWrap360(turret->currentAngles[i] + info->arcmax[i] - range);
  }
}

// Ties player and turret together in both directions and records what `StopUsingTurret` needs to
// undo it: the player's origin and his stance. The gun takes over his view direction, held within
// the arcs.
void Mount(gentity *turret, gentity *player) {
  turret_info_t *info = turret->turret;
  player_state_t &ps = player->client->ps;
  turret->turretActive = 1;
  player->turretActive = 1;
  EntHandle_SetEnt(&turret->ownerNum, player);
  player->flags |= FL_OWNS_TURRET;
  ps.viewlocked = 1;
  ps.viewlocked_entNum = Number(turret);
  // Asks the first `UserUpdate` after mounting to flip the snap bit once.
  info->flags |= TURRET_FLAG_SNAP_ANGLES;
  Vec3Copy(ps.origin, info->userOrigin);
  turret->s.otherEntityNum = Number(player);
  player->s.otherEntityNum = Number(turret);
  info->prevStance = (ps.pm_flags & PMF_PRONE)    ? STANCE_PRONE
                     : (ps.pm_flags & PMF_DUCKED) ? STANCE_CROUCH
                                                  : STANCE_STAND;
  ps.eFlags |= EF_TURRET_STAND;
  if (info->stance == STANCE_PRONE || (ps.mantleState.flags & MANTLE_PRONE_FLAG)) ps.eFlags &= ~EF_TURRET_CROUCH;
  if (info->stance == STANCE_CROUCH) ps.eFlags &= ~EF_TURRET_PRONE;
  float *gun = GunAngles(turret);
  for (int i = 0; i < 2; ++i)
    gun[i] = std::clamp(AngleWrap180(ps.viewangles[i] - turret->currentAngles[i]), info->arcmin[i], info->arcmax[i]);
  gun[2] = 0.0f;
  ApplyViewClamp(turret, ps);
}

// The pose of the user: only for a valid animation record playing a turret pose, and only on a
// gun with "tag_weapon". The column and row choice (G_TurretPoseColumns, G_TurretPoseRows) and the
// solve from the blended delta wait for the player's turret pose animations.
void PosePlayerOnTurret(gentity *turret, gentity *user) {
  anim_script_data_t *data = G_GetAnimScriptData();
  const int clientNum = Number(user);
  if (!data || clientNum < 0 || clientNum >= MAX_CLIENTS) return;
  const cg_client_info_t &ci = data->clientInfo[clientNum];
  if (!ci.infoValid || !ci.legs.animation || !(ci.legs.animation->flags & ANIMFL_TURRETANIM)) return;
  float weapon[4][3];
  if (!G_EntityTagMatrix(turret, scr_const.tag_weapon, weapon)) {
    Com_PrintWarning(CON_CHANNEL_PLAYERWEAP,
                     "WARNING: aborting player positioning on turret since '%s' does not exist\n", "tag_weapon");
    return;
  }
}

// Fires one shot along the barrel, starts the sound time and takes ammunition where the player's
// weapon state calls for it. `UserUpdate` has already checked the fire time and the trigger.
void Shoot(gentity *turret, gentity *user) {
  turret_info_t *info = turret->turret;
  const weapon_def_t *def = TurretWeapon(turret);
  const bool rof = HasPerkRateOfFire(turret, user);
  // In 64 bits, held: the weapon's fire time may lie anywhere in the int range.
  info->soundTime = rof ? RateOfFireTime(def->fireTime) : HeldInt(3 * int64_t{def->fireTime});
  gentity *shooter = user && Number(user) != ENTITY_NONE ? user : turret;
  float flash[4][3];
  if (!G_EntityTagMatrix(turret, scr_const.tag_flash, flash))
    Com_Error(ERR_DROP, "Couldn't find %s on turret (entity %d, classname '%s').\n", "tag_flash", Number(turret),
              turret->classname ? Scr_StringIdToText(turret->classname, kInst) : "");
  weapon_aim_t aim = {};
  aim.weapDef = def;
  Vec3Copy(flash[0], aim.forward);
  // The second axis of a tag points left, so it is negated to give right.
  Vec3Scale(flash[1], -1.0f, aim.right);
  Vec3Copy(flash[2], aim.up);
  float eye[3];
  if (shooter->client) G_GetPlayerViewOrigin(&shooter->client->ps, eye);
  else Vec3Copy(flash[3], eye);
  float toMuzzle[3];
  Vec3Sub(flash[3], eye, toMuzzle);
  // The shot starts on a line from the eye along the barrel, as far out as the flash tag is. With
  // the tag 40 units from the eye, the muzzle is 40 units ahead of the eye, not at the tag itself.
  Vec3Mad(eye, Vec3Length(toMuzzle), aim.forward, aim.muzzle);
  switch (def->weaponType) {
    case WEAPTYPE_BULLET:
      Bullet_Fire(shooter, info->playerSpread, &aim, turret, level.time);
      break;
    case WEAPTYPE_GAS:
      G_FireFlameThrower(&aim, turret);
      break;
    default:
      G_FireProjectileWeapon(&aim, shooter, 0.0f, turret->s.weapon, nullptr, nullptr, nullptr);
      break;
  }
  G_AddEvent(turret, EV_FIRE_WEAPON_MG42, 0);
  if (!shooter->client) return;
  player_state_t &ps = shooter->client->ps;
  if (ps.weaponstate == WEAPON_STATE_TURRET_AMMO) {
    const weapon_def_t *own = BG_GetWeaponDef(ps.weapon);
    // A weapon of unlimited ammunition has no clip slot (-1) to pay from.
    if (own && own->clipIndex >= 0 && own->clipIndex < MAX_WEAPONS && ps.ammoclip[own->clipIndex] > 0)
      --ps.ammoclip[own->clipIndex];
  }
  // Marks a shot in the view lock; the next `UserUpdate` sets it back to 1.
  ps.viewlocked = 2;
}

// One frame of a mounted player: his view moves the gun, then the attack button and the fire time
// decide on a shot. It needs a user with a client, which `G_TurretUserFrame` ensures.
void UserUpdate(gentity *turret, gentity *user) {
  turret_info_t *info = turret->turret;
  player_state_t &ps = user->client->ps;
  ps.viewlocked = 1;
  ps.viewlocked_entNum = Number(turret);
  float *gun = GunAngles(turret);
  const float pitch = AngleWrap180(ps.viewangles[0] - turret->currentAngles[0]);
  const float clamped =
      std::clamp(pitch, -G_DvarFloat(gameDvars.g_turretServerPitchMax), G_DvarFloat(gameDvars.g_turretServerPitchMin));
  // The pitch is split at the server's limits and the rest goes to the flash tag. With both limits
  // at 10, a pitch of 25 gives 10 and 15; one of -25 gives -10 and 345, as the rest is wrapped to
  // 0 to 360.
  gun[0] = clamped;
  gun[2] = AngleWrap360(pitch - clamped);
  gun[1] = std::clamp(AngleWrap180(ps.viewangles[1] - turret->currentAngles[1]), info->arcmin[1], info->arcmax[1]);
  if (info->flags & TURRET_FLAG_SNAP_ANGLES) {
    info->flags &= ~TURRET_FLAG_SNAP_ANGLES;
    // Flipped rather than set, so that each mounting shows as a change whatever the bit was
    // before.
    turret->s.lerp.eFlags ^= EF_TURRET_SNAP_TOGGLE;
  }
  PosePlayerOnTurret(turret, user);
  ps.viewlocked = 1;
  // Cleared on every update and set again after a shot, so it marks just the frames that fired.
  turret->s.lerp.eFlags &= ~EF_FIRING;
  // Compared first: a weapon's fire time near the int's least would pass it.
  info->fireTime = info->fireTime > TURRET_THINK_MS ? info->fireTime - TURRET_THINK_MS : 0;
  const bool attack = (user->client->buttons & BUTTON_ATTACK) && !(ps.pm_flags & PMF_FROZEN);
  if (!attack) {
    // Noted before the fire time is looked at, so letting go during the wait already readies a
    // single-shot weapon for its next shot.
    info->triggerDown = 0;
    return;
  }
  if (info->fireTime) return;
  const weapon_def_t *def = TurretWeapon(turret);
  if (def->fireType == WEAPON_FIRETYPE_SINGLESHOT && info->triggerDown) return;
  // Counts down 50 per update: a fire time of 100 is 50 at the next update and 0 at the one after,
  // which may fire again.
  info->fireTime = HasPerkRateOfFire(turret, user) ? RateOfFireTime(def->fireTime) : def->fireTime;
  info->triggerDown = 1;
  Shoot(turret, user);
  turret->s.lerp.eFlags |= EF_FIRING;
}

// Brings back the stance noted by `Mount`, with its view height and event. The prone and ducked
// flags exclude each other, so setting one clears the other. TURRET_STANCE_NONE means nothing is
// left to restore, and it is set at the end so that a second call does nothing.
void RestoreStance(gentity *user, turret_info_t *info) {
  if (info->prevStance == TURRET_STANCE_NONE) return;
  player_state_t &ps = user->client->ps;
  switch (info->prevStance) {
    case STANCE_PRONE:
      ps.pm_flags = (ps.pm_flags & ~PMF_DUCKED) | PMF_PRONE;
      ps.viewHeightTarget = 11;
      G_AddEvent(user, EV_STANCE_FORCE_PRONE, 0);
      break;
    case STANCE_CROUCH:
      ps.pm_flags = (ps.pm_flags & ~PMF_PRONE) | PMF_DUCKED;
      ps.viewHeightTarget = 40;
      G_AddEvent(user, EV_STANCE_FORCE_CROUCH, 0);
      break;
    default:
      ps.pm_flags &= ~(PMF_PRONE | PMF_DUCKED);
      ps.viewHeightTarget = 60;
      G_AddEvent(user, EV_STANCE_FORCE_STAND, 0);
      break;
  }
  info->prevStance = TURRET_STANCE_NONE;
}

}  // namespace

// Frees every record at once. Pointers that entities hold into the pool are not cleared here.
void G_ClearTurrets() { std::memset(turretInfo, 0, sizeof(turretInfo)); }

void SP_turret(gentity *ent) {
  const char *weaponName = nullptr;
  if (!G_GetSpawnVarString(&level.spawnVar, "weaponinfo", "", &weaponName) || !weaponName || !weaponName[0])
    Com_Error(ERR_DROP, "no weaponinfo specified for turret");
  G_SpawnTurret(ent, weaponName);
}

// Claims a free record, loads the weapon's settings with map keys taking precedence, and leaves
// the gun to `G_TurretInitThink` for its first think. The record is emptied before use, so nothing
// of an earlier turret carries over.
void G_SpawnTurret(gentity *ent, const char *weaponName) {
  turret_info_t *info =
      std::find_if(std::begin(turretInfo), std::end(turretInfo), [](const turret_info_t &t) { return !t.inUse; });
  if (info == std::end(turretInfo))
    Com_Error(ERR_DROP, "G_SpawnTurret: max number of turrets (%d) exceeded", MAX_TURRETS);
  *info = {};
  ent->turret = info;
  info->inUse = 1;
  const int weapon = G_GetWeaponIndexForName(weaponName);
  if (!weapon) Com_Error(ERR_DROP, "bad weaponinfo '%s' specified for turret", weaponName);
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  // The name is cut to 512 characters: a missing weapon file loads the default weapon under any name
  // a map key or script gives, and a long one overran va's buffer, which dropped the server instead
  // of raising the script error.
  if (def->weaponClass != WEAPCLASS_TURRET)
    TurretScriptError(
        va("G_SpawnTurret: weapon '%.*s' isn't a turret. This usually indicates that the weapon failed to load.",
           G_SHOWN_TEXT, weaponName));
  // While the level is starting any weapon may be used; later it must already be registered.
  if (!level.initializing && !G_IsWeaponRegistered(weapon))
    TurretScriptError(va("turret '%.*s' not precached", G_SHOWN_TEXT, weaponName));
  ent->s.weapon = weapon;
  ent->s.weaponModel = 0;
  info->fireTime = 0;
  info->stance = def->stance;
  info->prevStance = TURRET_STANCE_NONE;
  info->soundTime = 0;
  info->loopFireSound = SoundIndex(def->loopFireSound);
  info->loopFireSoundPlayer = SoundIndex(def->loopFireSoundPlayer);
  info->stopFireSound = SoundIndex(def->stopFireSound);
  info->stopFireSoundPlayer = SoundIndex(def->stopFireSoundPlayer);
  // Arcs are given as positive sizes and stored as signed limits: right 45 and left 60 become -45
  // and 60. A negative size is cut to 0, so zero always lies within the limits, which the clamps
  // on the gun angles rely on.
  info->arcmin[1] = std::min(-SpawnKeyFloat("rightarc", def->rightArc), 0.0f);
  info->arcmax[1] = std::max(SpawnKeyFloat("leftarc", def->leftArc), 0.0f);
  info->arcmin[0] = std::min(-SpawnKeyFloat("toparc", def->topArc), 0.0f);
  info->arcmax[0] = std::max(SpawnKeyFloat("bottomarc", def->bottomArc), 0.0f);
  // Also the sign that no rest pitch has been found yet; `G_TurretInitThink` compares with this
  // exact value.
  info->dropPitch = -90.0f;
  if (!ent->health) ent->health = 100;
  // Held at the int's ends: a map key may lie past them, and the weapon's own damage near the end
  // rounds past it as a float.
  ent->dmg = std::max(0, TruncToIntClamped(SpawnKeyFloat("damage", static_cast<float>(def->damage))));
  info->playerSpread = std::max(0.0f, SpawnKeyFloat("playerSpread", def->playerSpread));
  info->flags = 3;
  ent->flags |= FL_SUPPORTS_LINKTO;
  ent->clipmask = 1;
  ent->contents = TURRET_CONTENTS;
  ent->svFlags = 0;
  ent->s.eType = ET_MG42;
  G_UpdateEntityDObj(ent);
  Vec3Set(ent->mins, -32.0f, -32.0f, 0.0f);
  Vec3Set(ent->maxs, 32.0f, 32.0f, 56.0f);
  trajectory_t &pos = ent->s.lerp.pos;
  pos.trType = TR_STATIONARY;
  Vec3Copy(ent->currentOrigin, pos.trBase);
  trajectory_t &apos = ent->s.lerp.apos;
  apos.trType = TR_LINEAR_STOP;  // type 3, as the clients expect of a turret's angles
  Vec3Copy(ent->currentAngles, apos.trBase);
  Vec3Clear(apos.trDelta);
  apos.trTime = 0;
  apos.trDuration = 0;
  Vec3Clear(GunAngles(ent));
  // The rest pitch is searched at the first think, 50 ms later, and not during the spawn.
  ent->handler = ENT_HANDLER_TURRET_INIT;
  ent->nextthink = level.time + TURRET_THINK_MS;
  ent->canDamage = 0;
  SV_LinkEntity(ent);
}

// Runs once: it hands over to the regular turret handler and searches the rest pitch unless one
// has been set since the spawn.
void G_TurretInitThink(gentity *ent) {
  ent->handler = ENT_HANDLER_TURRET;
  ent->nextthink = level.time + TURRET_THINK_MS;
  if (ent->turret && ent->turret->dropPitch == -90.0f) ComputeRestPitch(ent);
}

void G_TurretThink(gentity *ent) {
  ent->nextthink = level.time + TURRET_THINK_MS;
  // A turret linked to a tag has to follow its parent whether or not somebody is using it, so this
  // comes before the early return.
  if (ent->tagInfo) G_UpdateTagChild(ent);
  // With a user, `G_TurretUserFrame` moves the gun and steps the sound; going on here would step
  // the sound twice and pull the gun away from his aim.
  if (!ent->turret || TurretUser(ent)) return;
  if (G_DvarOn(gameDvars.g_UseServerTurretSound)) FiringSoundStep(ent);
  ent->s.lerp.eFlags &= ~EF_FIRING;
  ReturnToRest(ent);
}

// Mounts without further questions: the tests for arc, ground and an existing user are in
// `G_IsTurretUsable`.
void G_TurretUse(gentity *self, gentity *other, gentity *) {
  if (!self->turret || !other || !other->client) return;
  Mount(self, other);
}

// The player must have his feet on something, hold no live grenade, and stand so that the
// direction from him to the turret lies within the arc. With turret yaw 0 and an arc from -30 to
// 60, half is 45 and the centre 15, so directions from -30 to 60 pass.
bool G_IsTurretUsable(gentity *turret, gentity *player) {
  const turret_info_t *info = turret->turret;
  if (!info || turret->turretActive || !player->client) return false;
  const player_state_t &ps = player->client->ps;
  if (ps.grenadeTimeLeft || ps.groundEntityNum == ENTITY_NONE) return false;
  const float half = (std::fabs(info->arcmax[1]) + std::fabs(info->arcmin[1])) * 0.5f;
  const float centreYaw = AngleWrap180(turret->currentAngles[1] + info->arcmin[1] + half) * M_DEG2RAD;
  float toTurret[3] = {turret->currentOrigin[0] - player->currentOrigin[0],
                       turret->currentOrigin[1] - player->currentOrigin[1], 0.0f};
  Vec3Normalize(toTurret);
  // Rounding can take the product of two unit vectors slightly past 1, where acos gives no number;
  // the clamp prevents that.
  const float dot = std::clamp(toTurret[0] * std::cos(centreYaw) + toTurret[1] * std::sin(centreYaw), -1.0f, 1.0f);
  return std::acos(dot) / M_DEG2RAD <= half;
}

void G_TurretUserFrame(gentity *turret) {
  if (!turret->turret) return;
  gentity *user = TurretUser(turret);
  // A user who is no longer playing or has gone into last stand is taken off, and a turret without
  // a user has its state cleared the same way.
  if (user && user->turretActive == 1 && user->client->sess.sessionState == SESS_STATE_PLAYING &&
      user->client->ps.pm_type != PM_LASTSTAND) {
    UserUpdate(turret, user);
    if (G_DvarOn(gameDvars.g_UseServerTurretSound)) FiringSoundStep(turret);
    return;
  }
  G_ClientStopUsingTurret(turret);
}

namespace {

// Freeing a turret takes its user off without freeing it a second time.
void StopUsingTurret(gentity *turret, bool mayFree) {
  turret_info_t *info = turret->turret;
  if (!info) return;
  info->soundTime = 0;
  turret->s.loopSound = 0;
  if (gentity *user = TurretUser(turret)) {
    player_state_t &ps = user->client->ps;
    // The stance goes back before the placement, which copies the player state to the entity.
    RestoreStance(user, info);
    // The player returns to where he stood when he mounted but keeps his present view angles.
    G_PlaceClientOffMount(user, info->userOrigin, ps.viewangles);
    ps.eFlags &= ~EF_TURRET_STAND;
    ps.viewlocked = 0;
    ps.viewlocked_entNum = ENTITY_NONE;
    user->turretActive = 0;
    user->s.otherEntityNum = 0;
    Com_Printf(CON_CHANNEL_CLIENT, "G_ClientStopUsingTurret: Player %i %s is unlinking from turret.\n", Number(user),
               user->client->name);
  }
  turret->turretActive = 0;
  EntHandle_SetEnt(&turret->ownerNum, nullptr);
  info->flags &= ~TURRET_FLAG_SNAP_ANGLES;
  // A deployed turret goes away with its user. It must be the last step, and callers must not
  // count on the entity afterwards.
  if (mayFree && turret->classname && turret->classname == scr_const.deployed_turret) G_FreeEntity(turret);
}

}  // namespace

void G_ClientStopUsingTurret(gentity *turret) { StopUsingTurret(turret, true); }

// Moves a player outside normal movement: out of the world's links, to the new place, and back in
// if he was linked before. Relinking last files him under his new position.
void G_PlaceClientOffMount(gentity *ent, const float *origin, const float *angles) {
  const bool wasLinked = ent->linked != 0;
  SV_UnlinkEntity(ent);
  player_state_t &ps = ent->client->ps;
  Vec3Copy(origin, ps.origin);
  // Raised by one unit so that he does not start flush with the floor.
  ps.origin[2] += 1.0f;
  // Flipping the bit tells clients that this is a jump, not a movement to smooth over.
  ps.eFlags ^= EF_TELEPORT_TOGGLE;
  G_SetClientViewAngles(ent, angles);
  if (!ent->tagInfo) ent->currentAngles[0] = 0.0f;
  BG_PlayerStateToEntityState(&ps, &ent->s, 1, BG_SIDE_SERVER);
  Vec3Copy(ps.origin, ent->currentOrigin);
  if (wasLinked) SV_LinkEntity(ent);
}

// Takes off the user and returns the record to the pool. `mayFree` is false because the entity is
// already being freed. A second call finds no record and does nothing.
void G_FreeTurret(gentity *turret) {
  if (!turret->turret) return;
  if (TurretUser(turret)) StopUsingTurret(turret, false);
  turret->turretActive = 0;
  if (turret->turret) turret->turret->inUse = 0;
  turret->turret = nullptr;
}

void G_TurretBoneController(const gentity *self, int *partBits) {
  DObj *obj = Com_GetServerDObj(Number(self));
  if (!obj) return;
  const uint32_t *wanted = reinterpret_cast<const uint32_t *>(partBits);
  const float *gun = self->s.lerp.u.turret.gunAngles;
  const float p = gun[0] * M_DEG2RAD, y = gun[1] * M_DEG2RAD;
  const float d = self->s.lerp.u.turret.pivotOffset;
  const float aimAngles[3] = {gun[0], gun[1], 0.0f};
  // Swings the aim tag round a pivot at distance d. With d 10, level and straight it is (10, 0,
  // 0), at yaw 90 (0, 10, 0), and at pitch 90 with no yaw (0, 0, -10).
  const float aimTrans[3] = {d * std::cos(p) + d * (std::cos(y) - 1.0f) * (1.0f - 1.3f * (1.0f - std::cos(p))),
                             d * std::cos(p) * std::sin(y), -d * std::sin(p)};
  // The flash tag turns by the leftover pitch alone, so shots follow the player's full pitch
  // though the gun body stops at the server's limit.
  const float flashAngles[3] = {gun[2], 0.0f, 0.0f};
  uint8_t bone = BONE_INDEX_UNSET;
  if (DObjGetBoneIndex(obj, scr_const.tag_aim, &bone)) DObjSetBoneLocalPose(aimAngles, bone, obj, wanted, aimTrans);
  bone = BONE_INDEX_UNSET;
  if (DObjGetBoneIndex(obj, scr_const.tag_aim_animated, &bone))
    DObjSetBoneLocalPose(aimAngles, bone, obj, wanted, nullptr);
  bone = BONE_INDEX_UNSET;
  if (DObjGetBoneIndex(obj, scr_const.tag_flash, &bone)) DObjSetBoneLocalPose(flashAngles, bone, obj, wanted, nullptr);
}

// Gives a tag's axes and position in the world, with the gun angles of this moment. False, with
// `out` unwritten, means there is no model instance, no tag name or no such bone.
bool G_EntityTagMatrix(const gentity *ent, uint16_t tagName, float (*out)[3]) {
  DObj *obj = Com_GetServerDObj(Number(ent));
  if (!obj || !tagName) return false;
  uint8_t bone = BONE_INDEX_UNSET;
  if (!DObjGetBoneIndex(obj, tagName, &bone)) return false;
  uint32_t bits[4] = {};
  DObjGetHierarchyBits(bone, obj, bits);
  // Server instances keep no skeleton: the chain to the tag is posed into a buffer of this call.
  dobj_anim_mat_t mats[DOBJ_MAX_PARTS];
  dobj_anim_mat_t *saved = obj->boneMats;
  // Drops any pose already marked as done, so that the bones are worked out anew in the buffer.
  DObjClearSkeleton(obj);
  obj->boneMats = mats;
  // The controllers set the local turns of the bones, so they must run before the skeleton is
  // calculated.
  G_UpdateEntityControllers(const_cast<gentity *>(ent), bits);
  DObjCalcSkel(obj, bits);
  const dobj_anim_mat_t pose = mats[bone];
  // The buffer ends with this call: the pose is copied out first, then the skeleton is cleared and
  // the old pointer put back, so nothing refers to it later.
  DObjClearSkeleton(obj);
  obj->boneMats = saved;
  float local[4][3];
  QuatToAxis(pose.quat, local);
  Vec3Copy(pose.trans, local[3]);
  float entity[4][3];
  AnglesToAxis(ent->currentAngles, entity);
  Vec3Copy(ent->currentOrigin, entity[3]);
  MatrixMultiply43(local, entity, out);
  return true;
}

// Picks two neighbouring columns and their weights from the gun's yaw. With arcs of 45 each, 5
// columns and yaw 9, c is 54 * 4 / 90 = 2.4: column 2 weighs 0.6 and column 3 weighs 0.4.
void G_TurretPoseColumns(float rightArc, float leftArc, float gunYaw, int columns, bool fixedPose,
                         turret_pose_choice_t *out) {
  const int last = std::max(columns - 1, 0);
  float c;
  // Both arcs 0 leave no range to spread the columns over: the middle one.
  if (fixedPose || rightArc + leftArc == 0.0f) c = static_cast<float>(columns / 2);
  else
    c = std::clamp((rightArc + gunYaw) * static_cast<float>(last) / (rightArc + leftArc), 0.0f,
                   static_cast<float>(last));
  const int low = std::min(static_cast<int>(std::floor(c)), last);
  const float frac = c - static_cast<float>(low);
  out->column[0] = low;
  out->columnWeight[0] = 1.0f - frac;
  out->column[1] = std::min(low + 1, last);
  // At the last column there is no neighbour: both entries name it and the second weighs nothing.
  out->columnWeight[1] = out->column[1] == low ? 0.0f : frac;
}

// Expects the heights in falling order and blends the two rows around `height`. For 60, 40, 20 and
// a height of 45, row 0 weighs 0.25 and row 1 weighs 0.75.
void G_TurretPoseRows(const float *rowHeights, int rows, float height, turret_pose_choice_t *out) {
  int below = 0;
  while (below < rows && !(rowHeights[below] < height)) ++below;
  // Outside the table the nearest end row is used alone: for those rows 70 gives row 0 and 10
  // gives row 2.
  if (below == 0 || below == rows) {
    const int only = below == 0 ? 0 : rows - 1;
    out->row[0] = out->row[1] = only;
    out->rowWeight[0] = 1.0f;
    out->rowWeight[1] = 0.0f;
    return;
  }
  const float above = rowHeights[below - 1], under = rowHeights[below];
  const float t = above > under ? (height - under) / (above - under) : 1.0f;
  out->row[0] = below - 1;
  out->rowWeight[0] = t;
  out->row[1] = below;
  out->rowWeight[1] = 1.0f - t;
}
