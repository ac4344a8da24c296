// Damage and death: the one entry of every hit, radius damage with its line-of-sight samples, the
// flash-bang notification, the death of a player and the grenades dropped with it.
#include <bit>
#include <cstdint>
#include <cstring>

#include "bgame/bgame_public.h"
#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

// Hits on players, actors and vehicles pass through a route that filters them, works out the
// weapon and hands them to a script callback, leaving health alone. Other entities lose health
// inside G_Damage, which notifies script and then runs their pain or die handler. Radius damage
// collects entities in a box, weighs them by distance and by clear sight samples, and feeds them
// back into G_Damage. player_die turns a living player into a corpse in a fixed order, since later
// steps read state that earlier ones set. Script notifies push their values first and then state
// how many there are, so pushes and counts must change together.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kRadiusContents = 0x802013;
constexpr int kFlashContents = 0x801;
constexpr int kCorpseContents = 0x4000000;
// Direct hits reach the pieces of a destructible only while its health is at least this; below it
// they count as 0.
constexpr int kDestructiblePiecesHealth = 200;
// The square root of 2. The entity query box is wider than the blast, and the exact distance test
// comes later.
constexpr float kRadiusBoxScale = 1.4142135f;
// A bit position in ps.perks, so the mask is 1 << 7, or 128.
constexpr int PERK_GRENADE_PULL_DEATH = 7;
constexpr int FL_LIVE_GRENADE_DROP = 0x8000;

int EntityNumber(const gentity *ent) { return static_cast<int>(ent - g_entities); }

gentity *WorldEntity() { return &g_entities[ENTITYNUM_WORLD]; }

// The weapon a hit is dealt with: the caller's, else the inflictor's, else the attacker's.
int ResolveWeapon(int weapon, const gentity *inflictor, const gentity *attacker) {
  // -1 alone means that no weapon was given. A 0 counts as an answer and is returned as it is.
  if (weapon != -1) return weapon;
  if (inflictor) return G_WeaponOfEntity(inflictor);
  if (attacker) return G_WeaponOfEntity(attacker);
  return 0;
}

// Held at the int's ends: the multipliers come from a weapon file or the hit-location table and may
// be any float, and a script's damage reaches the int's end, whose float is past it already.
int ScaledPlayerDamage(int damage, int meansOfDeath, int weapon, int hitLoc) {
  // Melee ignores the hit location. Otherwise 40 damage at a scale of 1.4 becomes 56.
  if (meansOfDeath != MOD_MELEE)
    damage = TruncToIntClamped(static_cast<float>(damage) * G_HitLocationDamageScale(weapon, hitLoc));
  // A hit that got this far costs at least 1, even where the location's scale is 0.
  return damage < 1 ? 1 : damage;
}

// Health is not touched here: the script callback receives the scaled damage. Hits below 1 are
// dropped before scaling, so the floor in ScaledPlayerDamage cannot bring them back.
void DamageRouteToPlayer(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                         int damage, int dflags, int meansOfDeath, int weapon, int hitLoc, int timeOffset) {
  const gclient_t *client = targ->client;
  if (!targ->canDamage || damage < 1 || client->noclip || client->ufo || client->connected != CON_CONNECTED ||
      client->ps.pm_type == PM_DEAD)
    return;
  // Must come before the scaling, because the hit-location scale depends on the weapon and -1 is
  // not a weapon index.
  weapon = ResolveWeapon(weapon, inflictor, attacker);
  damage = ScaledPlayerDamage(damage, meansOfDeath, weapon, hitLoc);
  GScr_RunPlayerDamageCallback(targ, inflictor, attacker, damage, dflags, meansOfDeath, weapon, point, dir, hitLoc,
                               timeOffset);
}

// The same path as for players, with the same location scaling, but the target only has to be a
// living actor.
void DamageRouteToActor(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                        int damage, int dflags, int meansOfDeath, int weapon, int hitLoc, int timeOffset) {
  if (!targ->canDamage || damage < 1 || !G_ActorIsAlive(targ)) return;
  weapon = ResolveWeapon(weapon, inflictor, attacker);
  damage = ScaledPlayerDamage(damage, meansOfDeath, weapon, hitLoc);
  GScr_RunActorDamageCallback(targ, inflictor, attacker, damage, dflags, meansOfDeath, weapon, point, dir, hitLoc,
                              timeOffset);
}

// Vehicles get the damage unscaled by hit location. The callback also receives the struck model
// and part, which the player and actor routes don't carry.
void DamageRouteToVehicle(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                          int damage, int dflags, int meansOfDeath, int weapon, int hitLoc, int modelIndex,
                          int partName, int timeOffset) {
  if (!targ->canDamage || damage < 1 || targ->health < 1) return;
  weapon = ResolveWeapon(weapon, inflictor, attacker);
  const int underneath = G_VehicleHitFromUnderneath(targ, point, meansOfDeath);
  GScr_RunVehicleDamageCallback(targ, inflictor, attacker, damage, dflags, meansOfDeath, weapon, point, dir, hitLoc,
                                underneath, timeOffset, modelIndex, partName);
}

// Pushes one value in either case, which keeps the argument count of the notify fixed.
void PushStringIdOrEmpty(uint16_t id) {
  if (id) Scr_PushStringId(kInst, id);
  else Scr_PushString(kInst, "");
}

// The five sample points of a player: the middle of eye and feet, then left and right of it a
// little above and below, across the line to the explosion.
int PlayerSamplePoints(const gentity *targ, const float *origin, float (*points)[3]) {
  float view[3];
  G_GetPlayerViewOrigin(&targ->client->ps, view);
  const float *feet = targ->currentOrigin;
  // Half the height from feet to eye. With the eye 60 above the feet the middle lies at 30, and
  // the outer samples at 0 and 60.
  const float half = (view[2] - feet[2]) * 0.5f;
  float mid[3];
  Vec3Lerp(view, feet, 0.5f, mid);
  // Flattened to the horizontal, so that the side vector is level and the samples spread across
  // the blast's line of sight.
  float dir[3] = {origin[0] - feet[0], origin[1] - feet[1], 0.0f};
  Vec3Normalize(dir);
  // The direction turned by a quarter turn and made 15 units long: a blast along +x puts the
  // samples at 15 units on either side in y.
  const float side[3] = {-dir[1] * 15.0f, dir[0] * 15.0f, 0.0f};
  Vec3Copy(mid, points[0]);
  const float sideSign[4] = {1, 1, -1, -1};
  const float upSign[4] = {1, -1, 1, -1};
  for (int i = 0; i < 4; ++i) {
    Vec3Mad(mid, sideSign[i], side, points[i + 1]);
    points[i + 1][2] += upSign[i] * half;
  }
  return 5;
}

// The five sample points of any other entity: the box centre and the corners of the box's outline
// as seen from the explosion.
int BoxSamplePoints(const gentity *targ, const float *origin, float (*points)[3]) {
  float mins[3], maxs[3];
  Vec3Copy(targ->absmin, mins);
  Vec3Copy(targ->absmax, maxs);
  // A script model with a cached model is measured by that model's bounds, moved to the entity's
  // origin, instead of by its linked box.
  if (targ->classname == scr_const.script_model && targ->model && g_cachedModels[targ->model]) {
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    XModelGetBounds(g_cachedModels[targ->model], axis, mins, maxs);
    Vec3Add(mins, targ->currentOrigin, mins);
    Vec3Add(maxs, targ->currentOrigin, maxs);
  }
  float mid[3], halfSize[3];
  Vec3Lerp(mins, maxs, 0.5f, mid);
  Vec3Sub(maxs, mid, halfSize);
  float dir[3];
  Vec3Sub(origin, mid, dir);
  Vec3Normalize(dir);
  // With the blast almost straight above or below, the horizontal part is too short to give a side
  // axis, so +x stands in for the direction.
  if (dir[0] * dir[0] + dir[1] * dir[1] < 0.001f) Vec3Set(dir, 1, 0, 0);
  float sideAxis[3] = {-dir[1], dir[0], 0.0f};
  Vec3Normalize(sideAxis);
  float upAxis[3];
  Vec3Cross(dir, sideAxis, upAxis);
  float side = 0.0f, up = 0.0f;
  // Projects the half box on both axes, which gives its outline's extent from this direction. For
  // half sizes 10, 20, 30 and a blast along +x, side is 20 and up is 30.
  for (int i = 0; i < 3; ++i) {
    side += FloatAbs(halfSize[i] * sideAxis[i]);
    up += FloatAbs(halfSize[i] * upAxis[i]);
  }
  Vec3Copy(mid, points[0]);
  const float sideSign[4] = {1, 1, -1, -1};
  const float upSign[4] = {1, -1, 1, -1};
  for (int i = 0; i < 4; ++i) {
    Vec3Mad(mid, sideSign[i] * side, sideAxis, points[i + 1]);
    Vec3Mad(points[i + 1], upSign[i] * up, upAxis, points[i + 1]);
  }
  return 5;
}

}  // namespace

// The clients compute the same figure, so it is this exact approximation.
float G_FastInvSqrt(float x) {
  // A first estimate from the float's bits, refined by one Newton step. For 4 the estimate is
  // about 0.483 and the result about 0.499. The input must be above zero, which G_FlashbangBlast
  // checks before calling.
  const float half = 0.5f * x;
  const float y = std::bit_cast<float>(0x5F3759DF - (std::bit_cast<int32_t>(x) >> 1));
  return y * (1.5f - half * y * y);
}

// ---- means of death -----------------------------------------------------------------------------

uint16_t G_MeansOfDeathString(int meansOfDeath) {
  // Indexed by the MOD_ constants, so the rows must keep their order. A constant added without a
  // row would yield 0, the same answer as an index out of range.
  const uint16_t names[MOD_COUNT] = {
      scr_const.MOD_UNKNOWN,           scr_const.MOD_PISTOL_BULLET,  scr_const.MOD_RIFLE_BULLET,
      scr_const.MOD_GRENADE,           scr_const.MOD_GRENADE_SPLASH, scr_const.MOD_PROJECTILE,
      scr_const.MOD_PROJECTILE_SPLASH, scr_const.MOD_MELEE,          scr_const.MOD_BAYONET,
      scr_const.MOD_HEAD_SHOT,         scr_const.MOD_CRUSH,          scr_const.MOD_TELEFRAG,
      scr_const.MOD_FALLING,           scr_const.MOD_SUICIDE,        scr_const.MOD_TRIGGER_HURT,
      scr_const.MOD_EXPLOSIVE,         scr_const.MOD_IMPACT,         scr_const.MOD_BURNED,
      scr_const.MOD_HIT_BY_OBJECT,     scr_const.MOD_DROWN,
  };
  return meansOfDeath >= 0 && meansOfDeath < MOD_COUNT ? names[meansOfDeath] : 0;
}

// Searches the table above by string id, so both directions share one list. A name that isn't
// found raises a script parameter error.
int G_MeansOfDeathFromString(unsigned int paramIndex) {
  const uint16_t id = Scr_GetStringId(kInst, paramIndex);
  for (int i = 0; i < MOD_COUNT; ++i)
    if (G_MeansOfDeathString(i) == id) return i;
  Scr_ParamErrorF(paramIndex, kInst, "Unknown means of death \"%s\"\n", Scr_StringIdToText(id, kInst));
  return 0;
}

// Pushes one value on every path, undefined for an unknown team, because G_FlashbangBlast counts
// it among its four arguments.
void AddScrTeamName(int team) {
  switch (team) {
    case TEAM_FREE:
      Scr_PushStringId(kInst, scr_const.free);
      return;
    case TEAM_AXIS:
      Scr_PushStringId(kInst, scr_const.axis);
      return;
    case TEAM_ALLIES:
      Scr_PushStringId(kInst, scr_const.allies);
      return;
    case TEAM_SPECTATOR:
      Scr_PushStringId(kInst, scr_const.spectator);
      return;
    default:
      Com_Printf(CON_CHANNEL_SERVER, "AddScrTeamName(): Unhandled team name %i.\n", team);
      Scr_PushUndefined(kInst);
  }
}

// Players on TEAM_FREE are never on the same team, not even with each other, so G_RadiusDamage
// counts them as enemies.
bool G_OnSameTeam(const gentity *a, const gentity *b) {
  return a->client && b->client && a->client->sess.sessionTeam != TEAM_FREE &&
         a->client->sess.sessionTeam == b->client->sess.sessionTeam;
}

// ---- weapons and distances ------------------------------------------------------------------------

float G_HitLocationDamageScale(int weapon, int hitLoc) {
  // A location outside the table is read as entry 0, which keeps both lookups below in bounds.
  if (hitLoc < 0 || hitLoc >= HITLOC_COUNT) hitLoc = 0;
  if (weapon != 0) {
    const weapon_def_t *def = BG_GetWeaponDef(weapon);
    // Bullet weapons carry their own scales. The fields from locNone on are read as an array, so
    // they must stay adjacent and in hit-location order.
    if (def && def->weaponType == WEAPTYPE_BULLET) return (&def->locNone)[hitLoc];
  }
  return hitLocationScale[hitLoc];
}

// The order matters: a player on a turret is credited with the turret's weapon whatever is in
// hand, and an offhand grenade goes before the held weapon.
int G_WeaponOfEntity(const gentity *ent) {
  if (!ent->client) return ent->s.weapon;
  const player_state_t &ps = ent->client->ps;
  if (ps.eFlags & EF_TURRET) return g_entities[ps.viewlocked_entNum].s.weapon;
  if (ps.weapFlags & WEAPFLAG_OFFHAND_GRENADE) {
    // A grenade thrown back has an owner recorded and counts as a frag grenade, whatever the
    // player's own offhand is.
    if (ps.throwBackGrenadeOwner != ENTITYNUM_NONE) return G_GetWeaponIndexForName("frag_grenade_mp");
    return ps.offHandIndex;
  }
  return ps.weapon;
}

// Brush models are measured to the nearest point of their box, since their origin may lie far from
// their surface. With x from 0 to 100, a point at 130 is 30 away on that axis; a point inside
// gives 0.
float G_DistanceSquaredToEntity(const gentity *ent, const float *point) {
  if (!ent->bmodel) return Vec3DistanceSq(ent->currentOrigin, point);
  float d[3];
  for (int i = 0; i < 3; ++i) {
    if (point[i] < ent->absmin[i]) d[i] = ent->absmin[i] - point[i];
    else if (point[i] > ent->absmax[i]) d[i] = point[i] - ent->absmax[i];
    else d[i] = 0.0f;
  }
  return Vec3LengthSq(d);
}

float G_DistanceToEntity(const gentity *ent, const float *point) {
  return FloatSqrt(G_DistanceSquaredToEntity(ent, point));
}

// ---- the single entry of every hit -----------------------------------------------------------------

void G_SendDamageNotify(uint16_t notify, gentity *targ, gentity *attacker, const float *dir, const float *point,
                        int damage, int meansOfDeath, int modelIndex, int dflags, uint16_t partName) {
  const float zero[3] = {0, 0, 0};
  uint16_t modelName = 0, tagName = 0;
  // modelIndex counts attached models from 1, so index 1 reads slot 0, while 0 means none.
  // Destructibles send neither model nor tag name.
  if (modelIndex > 0 && modelIndex <= MAX_ATTACHED_MODELS && !targ->destructible) {
    const uint16_t slot = targ->attachModelNames[modelIndex - 1];
    if (slot) modelName = SV_GetConfigstringConst(CS_MODELS + slot);
    tagName = targ->attachTagNames[modelIndex - 1];
  }
  Scr_PushInt(kInst, dflags);
  PushStringIdOrEmpty(partName);
  PushStringIdOrEmpty(tagName);
  PushStringIdOrEmpty(modelName);
  const uint16_t mod = G_MeansOfDeathString(meansOfDeath);
  // An unknown means of death still pushes a string, so the nine values announced below are always
  // there.
  if (mod) Scr_PushStringId(kInst, mod);
  else Scr_PushString(kInst, "badMOD");
  Scr_PushVector(kInst, point ? point : zero);
  Scr_PushVector(kInst, dir ? dir : zero);
  Scr_PushEntityOrUndefined(attacker);
  Scr_PushInt(kInst, damage);
  Scr_NotifyEntity(targ, notify, 9);
}

// Picks the path by target: client first, then actor, then vehicle. These return at once, so the
// god and demigod flags, the health change and the handlers below apply only to other entities.
void G_Damage(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point, int damage,
              int dflags, int meansOfDeath, int weapon, int hitLoc, int modelIndex, uint16_t partName, int timeOffset) {
  if (targ->client) {
    DamageRouteToPlayer(targ, inflictor, attacker, dir, point, damage, dflags, meansOfDeath, weapon, hitLoc,
                        timeOffset);
    return;
  }
  if (targ->actor) {
    DamageRouteToActor(targ, inflictor, attacker, dir, point, damage, dflags, meansOfDeath, weapon, hitLoc, timeOffset);
    return;
  }
  if (targ->vehicle) {
    DamageRouteToVehicle(targ, inflictor, attacker, dir, point, damage, dflags, meansOfDeath, weapon, hitLoc,
                         modelIndex, partName, timeOffset);
    return;
  }
  if (!targ->canDamage) return;
  // From here on both are real entities, which the weapon lookup and the handlers can read without
  // a null check.
  if (!inflictor) inflictor = WorldEntity();
  if (!attacker) attacker = WorldEntity();
  if (weapon == -1) weapon = G_WeaponOfEntity(inflictor);
  // The pain and die operations get a unit direction; a missing one counts as zero.
  float localDir[3] = {0, 0, 0};
  if (dir) Vec3NormalizeTo(dir, localDir);
  if (targ->flags & FL_GOD) return;
  // Unlike the player, actor and vehicle routes, which drop such hits, this path raises them to 1.
  // The demigod limit below may cut damage again: 80 against 50 health becomes 49 and leaves 1.
  if (damage < 1) damage = 1;
  // Health and damage in 64 bits: a script's health or damage, or a weapon file's, lies anywhere in
  // the int range.
  if ((targ->flags & FL_DEMIGOD) && int64_t{targ->health} - damage < 1) damage = HeldInt(int64_t{targ->health} - 1);
  if (gameDvars.g_debugDamage && gameDvars.g_debugDamage->current.enabled)
    Com_Printf(CON_CHANNEL_SERVER, "target:%i health:%i damage:%i\n", EntityNumber(targ), targ->health, damage);
  if (targ->destructible) {
    // Melee has no effect on a destructible: the return also skips the notify and the handlers.
    if (meansOfDeath == MOD_MELEE) return;
    // Radius damage keeps its full amount, while a direct hit is replaced by what
    // G_DestructibleDamage returns. Damage can be 0 here only when the demigod limit met a health
    // of 1.
    if (damage != 0 && !(dflags & DAMAGE_RADIUS)) {
      damage = targ->health >= kDestructiblePiecesHealth
                   ? G_DestructibleDamage(targ, point, dir, damage, meansOfDeath, modelIndex)
                   : 0;
    }
  }
  targ->health = HeldInt(int64_t{targ->health} - damage);
  // Sent after the subtraction and also for a damage of 0, so script hears of hits that cost
  // nothing.
  G_SendDamageNotify(scr_const.damage, targ, attacker, dir, point, damage, meansOfDeath, modelIndex, dflags, partName);
  const entity_handler_t *handler = G_GetEntityHandler(targ);
  if (targ->health <= 0) {
    // Bounds the health that the die handler sees, however large the hit was.
    if (targ->health < -999) targ->health = -999;
    Scr_PushEntityOrUndefined(attacker);
    Scr_NotifyEntity(targ, scr_const.death, 1);
    if (handler->die)
      handler->die(targ, inflictor, attacker, damage, meansOfDeath, weapon, localDir, hitLoc, timeOffset);
  } else if (handler->pain) {
    handler->pain(targ, attacker, damage, point, meansOfDeath, localDir, hitLoc, weapon);
  }
}

// For callers without model or part information: both are passed as 0, which the notify sends as
// empty strings.
void G_Damage(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point, int damage,
              int dflags, int meansOfDeath, int weapon, int hitLoc, int timeOffset) {
  G_Damage(targ, inflictor, attacker, dir, point, damage, dflags, meansOfDeath, weapon, hitLoc, 0, 0, timeOffset);
}

// ---- radius damage -------------------------------------------------------------------------------

float G_CanRadiusDamage(const gentity *targ, const gentity *inflictor, const float *origin, float coneAngleCos,
                        const float *coneDirection, int contentMask) {
  float points[5][3];
  const int count = targ->client ? PlayerSamplePoints(targ, origin, points) : BoxSamplePoints(targ, origin, points);
  // A cosine of -1 or a null direction means a full sphere. Otherwise coneDirection must have unit
  // length, as its dot product is compared with a cosine: 0.5 admits samples within 60 degrees of
  // the axis.
  const bool cone = coneAngleCos != -1.0f && coneDirection;
  const int targNum = EntityNumber(targ);
  const int inflictorNum = inflictor ? EntityNumber(inflictor) : ENTITYNUM_NONE;
  int clear = 0;
  for (int i = 0; i < count; ++i) {
    if (cone) {
      float toPoint[3];
      Vec3Sub(points[i], origin, toPoint);
      Vec3Normalize(toPoint);
      if (Vec3Dot(toPoint, coneDirection) < coneAngleCos) continue;
    }
    if (!G_SightTrace(origin, points[i], targNum, inflictorNum, contentMask)) continue;
    if (!targ->client) return 1.0f;
    ++clear;
  }
  if (clear >= 4) return 1.0f;
  return static_cast<float>(clear) * 0.33333334f;
}

// Returns 1 if the blast reached a living enemy player of an attacking client, else 0. Without an
// attacker nothing is damaged, dynamic entities included.
int G_RadiusDamage(const float *origin, gentity *inflictor, gentity *attacker, float innerDamage, float outerDamage,
                   float radius, float coneAngleCos, const float *coneDirection, gentity *ignore, int meansOfDeath,
                   int weapon) {
  if (!attacker) return 0;
  if (radius < 1.0f) radius = 1.0f;
  float mins[3], maxs[3];
  for (int i = 0; i < 3; ++i) {
    mins[i] = origin[i] - radius * kRadiusBoxScale;
    maxs[i] = origin[i] + radius * kRadiusBoxScale;
  }
  int list[GENTITY_COUNT];
  const int count = SV_AreaEntities(mins, maxs, list, GENTITY_COUNT, -1);
  int hitEnemy = 0;
  for (int n = 0; n < count; ++n) {
    gentity *ent = &g_entities[list[n]];
    // The list was gathered before any damage was dealt, so canDamage is read afresh for each
    // entity as its turn comes.
    if (ent == ignore || !ent->canDamage) continue;
    if (ent->client && level.playersIgnoreRadiusDamage) continue;
    const float distSq = G_DistanceSquaredToEntity(ent, origin);
    if (distSq >= radius * radius) continue;
    // Falls linearly from innerDamage at the centre to outerDamage at the rim. With 300 inside, 50
    // outside and a radius of 200, a distance of 50 gives 50 + 250 * 0.75 = 237.5.
    const float points = outerDamage + (innerDamage - outerDamage) * (1.0f - FloatSqrt(distSq) / radius);
    // A script's damages may be any float: the points converted within the int's range.
    if (ent->vehicle) {
      // Vehicles skip the sight samples here. The callback gets the points by distance alone,
      // along with the blast's own values.
      GScr_RunVehicleRadiusDamageCallback(ent, inflictor, attacker, TruncToIntClamped(points), innerDamage, outerDamage,
                                          meansOfDeath, weapon, origin, radius, coneAngleCos, coneDirection);
      continue;
    }
    const float scale = G_CanRadiusDamage(ent, inflictor, origin, coneAngleCos, coneDirection, kRadiusContents);
    if (scale <= 0.0f) continue;
    // Judged before G_Damage, so a player killed by this very blast still counts as a living
    // enemy.
    if (ent->client && ent != attacker && attacker->client && ent->client->ps.pm_type < PM_DEAD &&
        !G_OnSameTeam(ent, attacker))
      hitEnemy = 1;
    float dir[3];
    Vec3Sub(ent->currentOrigin, origin, dir);
    // Raises the direction, so that targets level with the blast are pushed upward as well as
    // away.
    dir[2] += 24.0f;
    // The conversion drops fractions: 0.8 becomes 0, which a player's route ignores and other
    // entities take as 1. DAMAGE_RADIUS lets destructibles keep the amount.
    G_Damage(ent, inflictor, attacker, dir, origin, TruncToIntClamped(scale * points), DAMAGE_RADIUS | DAMAGE_NO_ARMOR,
             meansOfDeath, weapon, 0, 0, 0, 0);
  }
  G_DynEntRadiusDamage(origin, radius, coneAngleCos, coneDirection, innerDamage, outerDamage);
  return hitEnemy;
}

// Damages nobody: each player in reach who has at least one clear sample gets a notify with the
// strength, the facing, the attacker and the team.
void G_FlashbangBlast(const float *origin, float outerRadius, float innerRadius, gentity *attacker, int team) {
  if (innerRadius < 1.0f) innerRadius = 1.0f;
  if (outerRadius < innerRadius) outerRadius = innerRadius;
  float mins[3], maxs[3];
  for (int i = 0; i < 3; ++i) {
    mins[i] = origin[i] - outerRadius * kRadiusBoxScale;
    maxs[i] = origin[i] + outerRadius * kRadiusBoxScale;
  }
  int list[GENTITY_COUNT];
  const int count = SV_AreaEntities(mins, maxs, list, GENTITY_COUNT, -1);
  for (int n = 0; n < count; ++n) {
    gentity *ent = &g_entities[list[n]];
    if (!ent->client || !ent->canDamage) continue;
    const float dist = G_DistanceToEntity(ent, origin);
    if (dist > outerRadius) continue;
    if (G_CanRadiusDamage(ent, attacker, origin, -1.0f, nullptr, kFlashContents) <= 0.0f) continue;
    // Full strength up to innerRadius, then a linear fall to 0. With radii of 100 and 300, a
    // distance of 200 gives 0.5. Equal radii cannot divide by zero, as a distance past both has
    // already been skipped.
    const float scale = dist <= innerRadius ? 1.0f : 1.0f - (dist - innerRadius) / (outerRadius - innerRadius);
    const player_state_t &ps = ent->client->ps;
    const float viewAngles[3] = {ps.viewangles[0], ps.viewangles[1], 0.0f};
    float forward[3];
    AnglesToVectors(viewAngles, forward, nullptr, nullptr);
    float toBlast[3];
    const float eye[3] = {ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
    Vec3Sub(origin, eye, toBlast);
    const float lengthSq = Vec3LengthSq(toBlast);
    // A blast exactly at the eye has no direction. The vector stays zero and facing comes out as
    // 0.5.
    if (lengthSq > 0.0f) Vec3Scale(toBlast, G_FastInvSqrt(lengthSq), toBlast);
    // Maps the cosine from -1..1 to 0..1: 1 looking at the blast, 0.5 side on, 0 looking away.
    const float facing = (Vec3Dot(forward, toBlast) + 1.0f) * 0.5f;
    AddScrTeamName(team);
    Scr_PushEntityOrUndefined(attacker);
    Scr_PushFloat(kInst, facing);
    Scr_PushFloat(kInst, scale);
    Scr_NotifyEntity(ent, scr_const.flashbang, 4);
  }
}

// ---- the death of a player --------------------------------------------------------------------------

void G_DropLiveGrenadesOnDeath(gentity *self, int meansOfDeath) {
  player_state_t &ps = self->client->ps;
  auto drop = [&](int weapon, int fuse) -> gentity * {
    float velocity[3];
    // Each axis gets its own random speed: a Com_Rand of 16384 gives 0 and one of 24576 gives 80.
    for (float &v : velocity) v = (static_cast<float>(Com_Rand()) * (1.0f / 16384.0f) - 1.0f) * 160.0f;
    float start[3];
    Vec3Copy(self->currentOrigin, start);
    start[2] += 40.0f;
    const uint8_t model = weapon >= 0 && weapon < MAX_WEAPONS ? ps.weaponModels[weapon] : 0;
    return G_FireGrenade(self, start, velocity, weapon, model, 1, fuse);
  };
  // The time left becomes the fuse, so a grenade cooked before death goes off when it would have
  // in the hand.
  if (ps.grenadeTimeLeft) {
    int weapon = ps.weapon;
    // Follows the same order as G_WeaponOfEntity: thrown-back grenade, then offhand, then the held
    // weapon.
    if (ps.throwBackGrenadeOwner != ENTITYNUM_NONE) weapon = G_GetWeaponIndexForName("frag_grenade_mp");
    else if (ps.weapFlags & WEAPFLAG_OFFHAND_GRENADE) weapon = ps.offHandIndex;
    const weapon_def_t *def = BG_GetWeaponDef(weapon);
    if (!def || !def->internalName || std::strcmp(def->internalName, "satchel_charge_mp") != 0)
      drop(weapon, ps.grenadeTimeLeft);
  }
  // Placed after the first drop: a suicide still lets go of a live grenade but earns none from the
  // perk.
  if (meansOfDeath == MOD_SUICIDE) return;
  if (!(ps.perks & (1 << PERK_GRENADE_PULL_DEATH)) || (ps.eFlags & EF_VEHICLE)) return;
  const char *name = perk_grenadeDeath ? perk_grenadeDeath->current.string : "";
  // With no dvar or no name the weapon stays 0, so no definition is found and nothing is dropped.
  const int weapon = name && name[0] ? G_GetWeaponIndexForName(name) : 0;
  const weapon_def_t *def = weapon ? BG_GetWeaponDef(weapon) : nullptr;
  if (!def) return;
  // Only the perk's grenade carries this flag; the one dropped from the hand does not.
  if (gentity *grenade = drop(weapon, def->fuseTime)) grenade->flags |= FL_LIVE_GRENADE_DROP;
  G_SetLastStandAnimCondition(self, 2);
}

void player_die(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                const float *dir, int hitLoc, int timeOffset) {
  gclient_t *client = self->client;
  player_state_t &ps = client->ps;
  // Without a server DObj the call ends before anything has changed, so the player stays as he
  // was.
  if (!Com_GetServerDObj(EntityNumber(self))) return;
  // Admits only living movement types. As the type becomes a dead one below, a second call for the
  // same death stops here.
  if (ps.pm_type != PM_NORMAL && ps.pm_type != PM_NORMAL_LINKED && ps.pm_type != PM_LASTSTAND) return;
  if (ps.otherFlags & 0x2) return;
  if (ps.eFlags & EF_TURRET) {
    gentity *turret = &g_entities[ps.viewlocked_entNum];
    if (turret->turret) G_ClientStopUsingTurret(turret);
  }
  // Credits the gunner instead of the gun, so the notifies, the killed callback and the dead
  // player's yaw below all use the owner.
  if (attacker && attacker->s.eType == ET_MG42 && EntHandle_IsDefined(&attacker->ownerNum))
    attacker = EntHandle_GetEnt(&attacker->ownerNum);
  // Must run early, while ps still describes the grenade in the hand.
  if (!(ps.eFlags & EF_VEHICLE)) G_DropLiveGrenadesOnDeath(self, meansOfDeath);
  Scr_PushInt(kInst, ps.poisoned);
  Scr_PushInt(kInst, ps.visionSetLerpRatio > 0.001f ? 1 : 0);
  Scr_PushEntityOrUndefined(attacker);
  const uint16_t flared = Scr_InternString("flared_or_tabuned_death", kInst, 0);
  Scr_NotifyEntity(self, flared, 3);
  // Gives back the reference taken by interning the name, once the notify has used it.
  Scr_RemoveRefToString(flared, kInst);
  Scr_PushEntityOrUndefined(attacker);
  Scr_NotifyEntity(self, scr_const.death, 1);
  // Set before the killed callback, so script finds the player already dead. A linked player stays
  // linked in death.
  ps.pm_type = ps.pm_type == PM_NORMAL_LINKED ? PM_DEAD_LINKED : PM_DEAD;
  const int deathAnimDuration = G_PlayerDeathAnimation(self);
  ps.stats[STAT_HEALTH] = 0;
  GScr_RunPlayerKilledCallback(self, inflictor, attacker, damage, meansOfDeath, weapon, dir, hitLoc, timeOffset,
                               deathAnimDuration);
  // Spectators following this player are released. Index i names the same player in level.clients
  // and g_entities.
  for (int i = 0; i < level.maxclients; ++i) {
    gclient_t *other = &level.clients[i];
    if (other->connected == CON_CONNECTED && other->sess.sessionState == SESS_STATE_SPECTATOR &&
        other->sess.followClient == EntityNumber(self))
      StopFollowing(&g_entities[i]);
  }
  self->canDamage = 1;
  // Further hits on the corpse end in the player route, which rejects PM_DEAD.
  self->contents = kCorpseContents;
  self->currentAngles[2] = 0.0f;
  // The dead look toward the killer, else toward what killed them, else where they looked.
  const gentity *toward = attacker && attacker != self     ? attacker
                          : inflictor && inflictor != self ? inflictor
                                                           : nullptr;
  float yaw = self->currentAngles[1];
  if (toward) {
    float dir[3];
    Vec3Sub(toward->currentOrigin, self->currentOrigin, dir);
    yaw = VectorToYaw(dir);
  }
  // Stored as a whole number of degrees, so 123.9 becomes 123.
  ps.stats[STAT_DEAD_YAW] = static_cast<int>(yaw);
  Vec3Copy(self->currentAngles, ps.viewangles);
  self->s.loopSound = 0;
  if (self->sentient) G_SentientDied(self->sentient);
  if (ps.eFlags & EF_VEHICLE) G_VehicleUnlinkPlayer(self, "player_die");
  // Unlinked before the box is lowered and linked again after, so that area queries find the
  // corpse by its new height.
  SV_UnlinkEntity(self);
  self->maxs[2] = 30.0f;
  SV_LinkEntity(self);
  self->health = 0;
  // Later events for this entity go to the dead client's handlers.
  self->handler = ENT_HANDLER_CLIENT_DEAD;
}
