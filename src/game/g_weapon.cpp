// Weapon firing on the server: a player's fire event becomes the shot its weapon describes, with
// the aim and spread it uses, the spread and push-back of projectiles, grenade throws, the heat of
// overheating weapons and the two weapon server commands.
#include <cmath>
#include <cstdio>

#include "bgame/bgame_public.h"
#include "game/g_combat_local.h"
#include "game/g_frame_steps.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "worldobjects/worldobjects_public.h"

namespace {

// Turns a player's fire event into a shot and keeps the weapon state around it. FireWeapon builds
// an aim record from the view, works out the spread and branches on the weapon type to bullets,
// grenades, rockets or flames; offhand throws reuse the same aim and grenade code. Flames work
// differently: the stream gets one input per call and reaches entities through the hook table
// here. Weapon heat, the two client commands and the lookup of the weapon in use by seat, turret
// or hand stand apart from firing.
constexpr float kProjectilePushBack = 64.0f;
constexpr int FL_GRENADE_PROJECTILE = 0x20000;
constexpr int WEAPON_STATE_FIRING = 5;

// A point of the unit disk by two rand() draws (angle, then radius: not area-uniform, as the
// clients draw it), scaled into the spread cone.
void SpreadDirection(const weapon_aim_t *aim, float spreadAngle, float *dir) {
  // Radius of the spread disk 16 units ahead of the muzzle, so the angle is measured from the
  // centre line to the edge. At 45 degrees the radius is 16, and a full draw to the side leaves at
  // 45 degrees.
  const float s = std::tan(spreadAngle * static_cast<float>(M_PI) / 180.0f) * 16.0f;
  const float angle = static_cast<float>(Com_Rand()) * 360.0f / 32768.0f * static_cast<float>(M_PI) / 180.0f;
  const float radius = static_cast<float>(Com_Rand()) / 32768.0f;
  const float r = std::cos(angle) * radius * s;
  const float u = std::sin(angle) * radius * s;
  for (int i = 0; i < 3; ++i) dir[i] = aim->forward[i] * 16.0f + aim->right[i] * r + aim->up[i] * u;
  Vec3Normalize(dir);
}

void SendWeaponCommand(char letter, int weapon, int clientNum) {
  const dvar_t *maxClients = Dvar_FindVar("sv_maxclients");
  const int count = maxClients ? maxClients->current.integer : 0;
  // -1 passes as everyone; any other number must be a slot below sv_maxclients. Without that dvar
  // the count is 0 and only -1 gets through.
  if (clientNum != -1 && (clientNum < 0 || clientNum >= count)) return;
  char text[32];
  snprintf(text, sizeof(text), "%c %i", letter, weapon);
  SV_GameSendServerCommand(clientNum, SV_CMD_RELIABLE, text);
}

}  // namespace

// Needs an entity with a client, and leaves weapDef for the caller to set.
void G_CalcPlayerAim(weapon_aim_t *aim, gentity *ent) {
  const gclient_t *client = ent->client;
  const float angles[3] = {client->ps.viewangles[0], client->ps.viewangles[1], client->ps.viewangles[2]};
  AnglesToVectors(angles, aim->forward, aim->right, aim->up);
  G_GetPlayerViewOrigin(&client->ps, aim->muzzle);
}

// Both must be players, so an attacker without a client, such as the world, gives false before the
// team test.
bool G_IsEnemyPlayer(const gentity *ent, const gentity *attacker) {
  return ent->canDamage && ent != attacker && ent->client && attacker->client && ent->client->ps.pm_type < PM_DEAD &&
         !G_OnSameTeam(ent, attacker);
}

gentity *G_FireProjectileWeapon(const weapon_aim_t *aim, gentity *attacker, float spreadAngle, int weapon,
                                const float *addVelocity, gentity *target, const float *targetOffset) {
  float dir[3];
  SpreadDirection(aim, spreadAngle, dir);
  gentity *rocket = G_FireRocket(aim->muzzle, dir, weapon, attacker, addVelocity, target, targetOffset);
  if (attacker->client) {
    // The launcher kicks the shooter back; it never lifts him.
    float *velocity = attacker->client->ps.velocity;
    // The kick follows the aim, not the spread direction of the rocket: a level shot along +x
    // takes 64 off the x velocity.
    velocity[0] -= aim->forward[0] * kProjectilePushBack;
    velocity[1] -= aim->forward[1] * kProjectilePushBack;
    // Aiming up with a forward z of 0.5 takes 32 off the vertical speed; aiming down leaves it as
    // it is.
    if (aim->forward[2] > 0.0f) velocity[2] -= aim->forward[2] * kProjectilePushBack;
  }
  return rocket;
}

gentity *G_ThrowGrenade(const weapon_aim_t *aim, gentity *thrower, int weapon, uint8_t viewModel, bool projectile) {
  const weapon_def_t *def = aim->weapDef;
  float velocity[3];
  Vec3Scale(aim->forward, static_cast<float>(def->projectileSpeed), velocity);
  // Added to world z whatever the pitch, so even a level throw rises at first.
  velocity[2] += static_cast<float>(def->projectileSpeedUp);
  // The extra forward speed is purely horizontal and not weakened by pitch: aimed 60 degrees up,
  // the flat part has length 0.5 but is scaled back to the full amount.
  if (!projectile && def->projectileSpeedForward) {
    float flat[2] = {aim->forward[0], aim->forward[1]};
    const float lengthSq = flat[0] * flat[0] + flat[1] * flat[1];
    // A throw straight up or down has no horizontal direction, and the inverse root of zero must
    // not be taken.
    if (lengthSq > 0.0f) {
      const float scale = G_FastInvSqrt(lengthSq) * static_cast<float>(def->projectileSpeedForward);
      velocity[0] += flat[0] * scale;
      velocity[1] += flat[1] * scale;
    }
  }
  // Launched grenades get a fuse of 0; thrown ones use the player's or the AI's fuse time,
  // depending on whether the thrower has a client.
  const int fuse = projectile ? 0 : thrower->client ? def->fuseTime : def->aifuseTime;
  gentity *grenade = G_FireGrenade(thrower, aim->muzzle, velocity, weapon, viewModel, projectile ? 0 : 1, fuse);
  if (!grenade) return nullptr;
  if (thrower->client) {
    // The thrower's own speed along the throw carries the grenade.
    float along[3];
    Vec3NormalizeTo(velocity, along);
    // Only the part of the motion along the throw counts. For a throw along +x by a player moving
    // (200, 50, 0) it is 200 and the sideways 50 is dropped; moving backwards makes it negative
    // and slows the grenade.
    const float carried = Vec3Dot(along, thrower->client->ps.velocity);
    // Added to the finished entity's trajectory, so G_FireGrenade itself sees the speed without
    // the thrower's motion.
    Vec3Mad(grenade->s.lerp.pos.trDelta, carried, along, grenade->s.lerp.pos.trDelta);
  }
  if (projectile) grenade->flags |= FL_GRENADE_PROJECTILE;
  return grenade;
}

void FireWeapon(gentity *ent, int gameTime) {
  gclient_t *client = ent->client;
  const player_state_t &ps = client->ps;
  // Tested before the notification, so scripts hear no "weapon_fired" from a player on an active
  // turret.
  if ((ps.eFlags & EF_TURRET) && ent->turretActive) return;
  Scr_NotifyEntity(ent, scr_const.weapon_fired, 0);
  const int weapon = ent->s.weapon;
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (!def) return;
  weapon_aim_t aim;
  aim.weapDef = def;
  G_CalcPlayerAim(&aim, ent);
  float minSpread, maxSpread;
  BG_GetWeaponSpread(&ps, def, &minSpread, &maxSpread);
  // Fully raised sights replace the lower bound alone; the upper one stays as BG_GetWeaponSpread
  // gave it.
  if (ps.fWeaponPosFrac == 1.0f) minSpread = def->adsSpread;
  // aimSpreadScale runs from 0 (steady) to 255 (widest): with bounds 2 and 6, 0 gives 2, 127.5
  // gives 4 and 255 gives 6.
  const float spread = minSpread + (maxSpread - minSpread) * (ps.aimSpreadScale / 255.0f);
  switch (def->weaponType) {
    case WEAPTYPE_BULLET:
      Bullet_Fire(ent, spread, &aim, ent, gameTime);
      return;
    case WEAPTYPE_GRENADE:
    case WEAPTYPE_MINE:
      G_ThrowGrenade(&aim, ent, weapon, static_cast<uint8_t>(ent->s.weaponModel), false);
      return;
    case WEAPTYPE_PROJECTILE:
      // A grenade-class launcher goes through the throw code as a projectile: no extra forward
      // speed, no fuse, no random spread and no push-back.
      if (def->weaponClass == WEAPCLASS_GRENADE) G_ThrowGrenade(&aim, ent, weapon, 0, true);
      else G_FireProjectileWeapon(&aim, ent, spread, weapon, nullptr, nullptr, nullptr);
      return;
    case WEAPTYPE_GAS:
      G_FireFlameThrower(&aim, ent);
      return;
    default:
      // A fire event of a type without a firing path (binoculars, a bomb) comes from the client's
      // state; one player must not end the map with it.
      Com_PrintWarning(CON_CHANNEL_SERVER, "Unknown weapon type %i for %s\n", def->weaponType,
                       def->internalName ? def->internalName : "");
  }
}

void G_UpdateWeaponHeat(gentity *ent) {
  player_state_t &ps = ent->client->ps;
  int dt = level.time - level.previousTime;
  // A clock that stepped back must neither cool a firing weapon nor heat an idle one.
  if (dt < 0) dt = 0;
  // Also protects the modulo below from a zero divisor.
  if (bg_numWeapons <= 0) return;
  // The walk begins at the held weapon and wraps round: with 5 weapons and number 3 held it goes
  // 3, 4, 5, 1, 2. An invalid held weapon starts it at 1.
  const int first = ps.weapon > 0 && ps.weapon <= bg_numWeapons ? ps.weapon : 1;
  for (int n = 0; n < bg_numWeapons; ++n) {
    const int weapon = (first - 1 + n) % bg_numWeapons + 1;
    const weapon_def_t *def = BG_GetWeaponDef(weapon);
    if (!def || !def->overheatWeapon || !BG_PlayerHasWeaponChecked(weapon, &ps)) continue;
    float &heat = ps.heatpercent[weapon];
    const bool firing = weapon == ps.weapon && ps.weaponstate == WEAPON_STATE_FIRING;
    if (firing) {
      // Rates are per second and dt is in milliseconds: a rate of 20 over 50 ms adds 1 point of
      // heat.
      heat += static_cast<float>(dt) * def->overheatRate * 0.001f;
      if (heat >= 100.0f) {
        heat = 100.0f;
        ps.overheat[weapon] = 1;
      }
    }
    // With coolWhileFiring both steps run in the same frame, so the net change is the difference
    // of the two rates.
    if (!firing || def->coolWhileFiring) {
      heat -= static_cast<float>(dt) * def->cooldownRate * 0.001f;
      if (heat < 0.0f) heat = 0.0f;
      // The overheat mark set at 100 stays until the heat has fallen to overheatEndVal, so with an
      // end value of 80 the weapon remains overheated between 100 and 80.
      if (def->overheatEndVal >= heat) ps.overheat[weapon] = 0;
    }
  }
}

void G_SendSelectWeaponCommand(int weapon, int clientNum) { SendWeaponCommand('a', weapon, clientNum); }

void G_SendOffhandWeaponCommand(int weapon, int clientNum) { SendWeaponCommand('C', weapon, clientNum); }

namespace {

constexpr int kSeatCount = 4;

// How the flames reach the game's entities: the area query, the entity facts they read, a
// segment against an entity's box, the damage triggers and the damage itself.
int FlameEntitiesInBox(const float *mins, const float *maxs, int *list, int maxCount) {
  return SV_AreaEntities(mins, maxs, list, maxCount, 0x2C0EC33);
}

// On false the info is left unwritten, so the caller has to look at the result first.
bool FlameEntityInfo(int entityNum, flame_entity_info_t *info) {
  if (entityNum < 0 || entityNum >= GENTITY_COUNT) return false;
  const gentity &ent = g_entities[entityNum];
  if (!ent.inuse) return false;
  info->hasClient = ent.client != nullptr;
  info->damageTrigger = ent.classname == scr_const.trigger_damage;
  Vec3Copy(ent.absmin, info->absMins);
  Vec3Copy(ent.absmax, info->absMaxs);
  return true;
}

// The segment enters the entity where it enters its absolute box, once the server's entity test
// says the entity's shape is hit at all.
void FlameClipToEntity(int entityNum, const float *start, const float *end, trace_t *trace) {
  const float noBox[3] = {};
  if (!SV_BoxTraceHitsEntity(start, end, noBox, noBox, entityNum, -1)) return;
  const gentity &ent = g_entities[entityNum];
  // The box is entered at the last of the face planes the segment must cross: with x reached at
  // 0.2 and y at 0.5 the entry is 0.5 and the normal lies on y. A start inside the box keeps 0 and
  // a zero normal.
  float enter = 0.0f;
  int axis = -1;
  float sign = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float d = end[i] - start[i];
    // An axis counts only when the start lies outside the box on it and the segment moves toward
    // it, which also keeps d from being zero in the division.
    if (start[i] < ent.absmin[i] && d > 0.0f) {
      const float f = (ent.absmin[i] - start[i]) / d;
      if (f > enter) enter = f, axis = i, sign = -1.0f;
    } else if (start[i] > ent.absmax[i] && d < 0.0f) {
      const float f = (ent.absmax[i] - start[i]) / d;
      if (f > enter) enter = f, axis = i, sign = 1.0f;
    }
  }
  // The trace carries the nearest hit so far, so an entity farther along leaves it untouched.
  if (enter >= trace->fraction) return;
  trace->fraction = enter;
  Vec3Clear(trace->normal);
  if (axis >= 0) trace->normal[axis] = sign;
  trace->hitType = TRACE_HITTYPE_ENTITY;
  trace->hitId = static_cast<uint16_t>(entityNum);
}

void FlameTriggerHit(int trigger, int attacker, int damage, const float *point, const float *velocity) {
  G_FlameTriggerDamage(&g_entities[trigger], &g_entities[attacker], damage, point, velocity);
}

void FlameDamage(int target, int attacker, const float *point, int damage, const trace_t *trace) {
  const float dir[3] = {0, 1, 0};
  gentity *owner = &g_entities[attacker];
  // The flame's owner is both inflictor and attacker; weapon -1 makes G_Damage take the
  // inflictor's weapon. The hit location, model index and part name come from the trace.
  G_Damage(&g_entities[target], owner, owner, dir, point, damage, 0, MOD_BURNED, -1, trace->partGroup,
           trace->modelIndex, trace->partName, 0);
}

// Filled by position, so the order must match the fields of flame_server_hooks_t.
const flame_server_hooks_t kFlameServerHooks = {FlameEntitiesInBox, FlameEntityInfo, FlameClipToEntity,
                                                FlameTriggerHit, FlameDamage};

// The flame stream input of one frame for the entity.
void FeedFlameStream(const weapon_aim_t *aim, gentity *ent, bool on) {
  const weapon_def_t *def = aim->weapDef;
  flame_stream_input_t input{};
  input.on = on;
  const float axis[3][3] = {{aim->forward[0], aim->forward[1], aim->forward[2]},
                            {aim->right[0], aim->right[1], aim->right[2]},
                            {aim->up[0], aim->up[1], aim->up[2]}};
  AxisToAngles(axis, input.angles);
  Vec3Copy(aim->muzzle, input.muzzle);
  Vec3Set(input.scale, 1, 1, 1);
  Vec3Copy(ent->currentOrigin, input.origin);
  input.table = def->flameTableThirdPersonDef;
  input.damage = def->damage;
  input.damageDuration = def->damageDuration;
  input.damageInterval = def->damageInterval;
  input.time = level.time;
  // Set before the update, so the stream has these functions when it looks for entities.
  Flame_SetServerHooks(&kFlameServerHooks);
  Flame_UpdateServerStream(static_cast<int>(ent - g_entities), &input);
}

}  // namespace

void G_FireFlameThrower(const weapon_aim_t *aim, gentity *ent) {
  bool on;
  if (ent->client) {
    const int eFlags = ent->client->ps.eFlags;
    on = (eFlags & EF_FIRING) && !(eFlags & EF_TURRET);
  } else {
    // Without a client there is no player state to read the trigger from, so the bit is stored on
    // the entity. G_UpdatePlayerFlameStream reads it back and keeps the stream on while it is set.
    ent->s.lerp.eFlags |= EF_FIRING;
    on = true;
  }
  FeedFlameStream(aim, ent, on);
}

// Feeds the stream with the trigger released as well, so it also learns that the fire has stopped;
// it does not set the firing bit itself.
void G_UpdatePlayerFlameStream(const weapon_aim_t *aim, gentity *ent) {
  bool on;
  if (ent - g_entities < CLIENT_SLOT_COUNT && ent->client) {
    const int eFlags = ent->client->ps.eFlags;
    on = (eFlags & EF_FIRING) && !(eFlags & EF_TURRET);
  } else {
    on = (ent->s.lerp.eFlags & EF_FIRING) != 0;
  }
  FeedFlameStream(aim, ent, on);
}

// Shares the spread with G_FireProjectileWeapon but takes the launch velocity from the caller and
// gives no push-back.
gentity *G_FireProjectileWeaponWithVelocity(const weapon_aim_t *aim, float spreadAngle, int weapon, gentity *parent,
                                            const float *velocity, const float *targetOffset) {
  float dir[3];
  SpreadDirection(aim, spreadAngle, dir);
  return G_LaunchMissile(parent, weapon, aim->muzzle, dir, velocity, targetOffset);
}

void G_SpawnNapalmBlobs(int count, gentity *missile) {
  if (count <= 0) return;
  // Index 0 means the name is not registered; the blobs are then skipped.
  const int weapon = G_GetWeaponIndexForName("napalmblob_mp");
  const weapon_def_t *def = weapon ? BG_GetWeaponDef(weapon) : nullptr;
  if (!def) return;
  float forward[3];
  AnglesToVectors(missile->currentAngles, forward, nullptr, nullptr);
  // Thrown back against the missile's flight: x and y reversed, z the sine of the pitch.
  const float dir[3] = {-forward[0], -forward[1], -forward[2]};
  gentity *owner = EntHandle_GetEnt(&missile->parent);
  // Blob speeds lie between an eighth and a quarter of the weapon's speed: for 800, from 100 to
  // just under 200.
  const float low = static_cast<float>(def->projectileSpeed) / 8.0f;
  for (int n = 0; n < count; ++n) {
    float start[3];
    // Scatters the start within 36 units of the missile on each axis; a draw of 16384 gives 0.
    for (float &offset : start) offset = static_cast<float>(Com_Rand()) * 72.0f / 32768.0f - 36.0f;
    Vec3Add(start, missile->currentOrigin, start);
    const float speed = low + static_cast<float>(Com_Rand()) * low / 32768.0f;
    float velocity[3];
    Vec3Scale(dir, speed, velocity);
    velocity[2] += static_cast<float>(def->projectileSpeedUp);
    gentity *blob = G_FireGrenade(owner ? owner : missile, start, velocity, weapon, 0, 0, 0);
    // With the parent gone the missile only stood in as thrower, so the blob's links to it are cut
    // again.
    if (blob && !owner) {
      EntHandle_SetEnt(&blob->ownerNum, nullptr);
      EntHandle_SetEnt(&blob->parent, nullptr);
    }
  }
}

gentity *G_ThrowOffhandGrenade(gentity *player) {
  const player_state_t &ps = player->client->ps;
  int weapon = ps.offHandIndex;
  // A grenade being thrown back is thrown as a frag, whatever the player's own offhand weapon is.
  if (ps.throwBackGrenadeOwner != ENTITYNUM_NONE) weapon = G_GetWeaponIndexForName("frag_grenade_mp");
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  // Weapon 0 is refused even if it has a definition, and before it is used to index weaponModels.
  if (!weapon || !def) return nullptr;
  weapon_aim_t aim;
  aim.weapDef = def;
  G_CalcPlayerAim(&aim, player);
  return G_ThrowGrenade(&aim, player, weapon, ps.weaponModels[weapon], false);
}

// Returns 0 when the player has no seat weapon, which lets G_GetPlayerCurrentWeapon go on to the
// turret and the held weapon.
int G_GetVehicleSeatWeapon(const player_state_t *ps) {
  if (!(ps->eFlags & EF_VEHICLE) || ps->viewlocked_entNum == ENTITYNUM_NONE) return 0;
  const gentity *vehicle = &g_entities[ps->viewlocked_entNum];
  // Position 0 uses the vehicle's own weapon, 1 to 4 the gunner weapons; position 5 or a negative
  // one gives 0.
  if (ps->vehiclePos == 0) return vehicle->s.weapon;
  if (ps->vehiclePos >= 1 && ps->vehiclePos <= kSeatCount) return G_VehicleSeatGunnerWeapon(vehicle, ps->vehiclePos);
  return 0;
}

int G_GetPlayerCurrentWeapon(const player_state_t *ps, int) {
  // The seat comes first and the turret second; the held weapon is the fallback, also for a rider
  // whose seat has no weapon.
  if (const int seat = G_GetVehicleSeatWeapon(ps)) return seat;
  if ((ps->eFlags & EF_TURRET) && ps->viewlocked && ps->viewlocked_entNum != ENTITYNUM_NONE)
    return g_entities[ps->viewlocked_entNum].s.weapon;
  return BG_GetHeldWeapon(ps);
}
