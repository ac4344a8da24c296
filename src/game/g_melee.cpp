// Melee: a fan of five short traces in front of the attacker (one when the fan has no size), with
// two edge traces between the far corners, the other players rewound to the moment of the swing.
#include "game/g_melee.h"

#include "game/g_client_local.h"
#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {
constexpr int MELEE_CONTENTS = 0x280E893;
constexpr int SURF_MELEE_THROUGH = 0x10;  // surfaces a swing passes, as bullets do
constexpr int MELEE_DEBUG_FRAMES = 200;
constexpr int MELEE_KIND_KNIFE = 1;
constexpr int MELEE_KIND_BAYONET = 2;
constexpr int MELEE_KIND_ACTOR = 3;
constexpr int MELEE_EXTRA_DAMAGE_ROLL = 5;
// The hit priorities of located traces for weapons without rifle bullets (none last).
constexpr uint8_t kMeleePriority[19] = {1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0};
// (right, up) multiples of (width, height) of the five trace ends.
constexpr float kFan[5][2] = {{0, 0}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

// A server without the dvar counts as not hardcore.
bool Hardcore() {
  const dvar_t *hardcore = Dvar_FindVar("scr_hardcore");
  return hardcore && hardcore->current.integer;
}

// The zero extents make this a line trace, not a box sweep. The attacker is left out so that a ray
// starting at his eye does not end on himself.
void Trace(trace_t *tr, const float *start, const float *end, const gentity *attacker) {
  trace_skip_params_t skip;
  SV_SetupTraceSkipParams(&skip, attacker->s.number);
  skip.skipParent = 1;  // the attacker's owner too
  const float zero[3] = {0, 0, 0};
  SV_Trace(tr, start, zero, zero, end, &skip, MELEE_CONTENTS, 1, kMeleePriority, 1);
}

void DrawTrace(const float *start, const float *end, bool hit) {
  if (!G_DvarOn(gameDvars.melee_debug)) return;
  static const float kMiss[4] = {1, 0, 0, 1};
  static const float kHit[4] = {0, 1, 0, 1};
  G_DebugLineWithDuration(start, end, hit ? kHit : kMiss, 1, MELEE_DEBUG_FRAMES);
}

// The order of the tests decides: an actor counts as one whatever he holds, and a knife model
// comes before a bayonet. The number goes to clients as the blood event's parameter, with 0 for
// other weapons.
int MeleeKind(const gentity *attacker, const weapon_def_t *weapDef) {
  if (attacker->actor) return MELEE_KIND_ACTOR;
  if (weapDef->knifeModel) return MELEE_KIND_KNIFE;
  if (weapDef->bayonet) return MELEE_KIND_BAYONET;
  return 0;
}

// Team 0 is no team, so two players on it are not mates, and in hardcore no one is. G_MeleeHit
// uses the answer just to hold back the blood event; G_Damage is still called for a mate.
bool SameTeamPlayer(const gentity *attacker, const gentity *target) {
  if (!attacker->client || !target->client) return false;
  const int team = target->client->sess.sessionTeam;
  return team != 0 && team == attacker->client->sess.sessionTeam && !Hardcore();
}
}  // namespace

// The rays go from the muzzle, centre first, and the first hit ends the search, so the centre wins
// over the corners. On false, the trace and the point hold the last miss and mean nothing to the
// caller.
bool G_MeleeTrace(const weapon_aim_t *aim, gentity *attacker, int damage, float range, float width, float height,
                  trace_t *trace, float *hitPoint) {
  // One positive size is enough for all five rays; the single ray needs both at zero or less.
  const int count = width <= 0.0f && height <= 0.0f ? 1 : 5;
  float ends[5][3];
  for (int k = 0; k < count; ++k) {
    // With range 64 and width and height 10, ray 1 ends 64 units ahead, 10 right and 10 up, so a
    // corner ray is about 65.5 units long, a little more than the range.
    Vec3Mad(aim->muzzle, range, aim->forward, ends[k]);
    Vec3Mad(ends[k], kFan[k][0] * width, aim->right, ends[k]);
    Vec3Mad(ends[k], kFan[k][1] * height, aim->up, ends[k]);
    Trace(trace, aim->muzzle, ends[k], attacker);
    if (k == 0) G_CheckHitTriggerDamage(attacker, aim->muzzle, ends[k], damage, MOD_MELEE);
    Vec3Lerp(aim->muzzle, ends[k], trace->fraction, hitPoint);
    // A surface that swings pass counts as a miss for this ray, and the search goes on with the
    // next one.
    const bool hit = trace->fraction < 1.0f && !(trace->surfaceFlags & SURF_MELEE_THROUGH);
    DrawTrace(aim->muzzle, hit ? hitPoint : ends[k], hit);
    if (hit) return true;
  }
  // With a single ray the corner ends were not filled in, so the edges below cannot be traced.
  if (count == 1) return false;
  // A thin target between the corner rays: the edges joining the far corners.
  const int edges[2][2] = {{1, 2}, {3, 4}};
  // The pairs index the fan: 1 to 2 is the top edge from right to left, 3 to 4 the bottom one.
  for (const auto &edge : edges) {
    const float *start = ends[edge[0]], *end = ends[edge[1]];
    Trace(trace, start, end, attacker);
    Vec3Lerp(start, end, trace->fraction, hitPoint);
    // An edge starts at a far corner that may lie inside a wall, so a trace that starts in solid
    // is not taken as a hit. The rays from the muzzle have no such test.
    const bool hit = trace->fraction < 1.0f && !trace->startsolid && !(trace->surfaceFlags & SURF_MELEE_THROUGH);
    DrawTrace(start, hit ? hitPoint : end, hit);
    if (hit) return true;
  }
  return false;
}

gentity *G_MeleeHit(const weapon_aim_t *aim, gentity *attacker, float range, float width, float height) {
  const weapon_def_t *weapDef = aim->weapDef;
  if (!weapDef) return nullptr;
  const int damage = weapDef->meleeDamage;
  trace_t tr;
  float hitPoint[3];
  if (!G_MeleeTrace(aim, attacker, damage, range, width, height, &tr, hitPoint)) return nullptr;

  int targetNum = ENTITYNUM_NONE;
  if (tr.hitType == TRACE_HITTYPE_ENTITY) targetNum = tr.hitId;
  else if (tr.hitType == TRACE_HITTYPE_DYNENT_MODEL || tr.hitType == TRACE_HITTYPE_DYNENT_BRUSH)
    targetNum = ENTITYNUM_WORLD;
  gentity *target = targetNum < GENTITY_COUNT ? &g_entities[targetNum] : nullptr;

  const bool living = target && (target->client || target->sentient);
  if (attacker->client && living && !SameTeamPlayer(attacker, target))
    G_AddEvent(attacker, EV_MELEE_BLOOD, static_cast<unsigned int>(MeleeKind(attacker, weapDef)));

  const bool struck = target && (target->client || target->actor);
  gentity *event = G_TempEntity(hitPoint, struck ? EV_MELEE_HIT : EV_MELEE_MISS);
  event->s.otherEntityNum = targetNum;
  // A player's knife gives 1 and his other weapons 0; an actor's swing overwrites this below and
  // also sends the bone that was hit.
  event->s.eventParm = attacker->client && weapDef->knifeModel ? 1 : 0;
  if (attacker->actor) {
    event->s.eventParm = MELEE_KIND_ACTOR;
    event->s.un1.value = tr.partBone;
  }
  event->s.weapon = attacker->s.weapon;
  event->s.weaponModel = attacker->s.weaponModel;

  // The events above are sent for the world and for things that take no damage too; just the
  // damage is limited to the rest.
  if (target && targetNum != ENTITYNUM_WORLD && target->canDamage) {
    // The weapon file's melee damage is any int: the roll on top is held at the int's end.
    const int extra = Com_Rand() % MELEE_EXTRA_DAMAGE_ROLL;
    G_Damage(target, attacker, attacker, aim->forward, hitPoint, HeldInt(int64_t{damage} + extra), 0,
             weapDef->bayonet == 1 ? MOD_BAYONET : MOD_MELEE, -1, tr.partGroup, tr.modelIndex, tr.partName, 0);
  }
  return target;
}

gentity *G_MeleeWithRewind(int gameTime, gentity *attacker, const weapon_aim_t *aim, float range, float width,
                           float height) {
  // The rewind and the restore must stay paired. G_MeleeHit returns early on a miss, so it is
  // called as a whole between them; a return added here would leave the other players in the past.
  antilag_saved_t saved;
  G_RewindClientsForShot(gameTime, &saved);
  gentity *target = G_MeleeHit(aim, attacker, range, width, height);
  G_RestoreRewoundClients(&saved);
  return target;
}

void G_PlayerMelee(gentity *ent, int gameTime) {
  if (!ent->client || ent->turretActive) return;
  player_state_t &ps = ent->client->ps;
  weapon_aim_t aim{};
  aim.weapDef = BG_GetWeaponDef(ps.weapon);
  G_GetPlayerViewOrigin(&ps, aim.muzzle);
  AnglesToVectors(ps.viewangles, aim.forward, aim.right, aim.up);
  // Without a weapon definition the knife's reach is chosen, but G_MeleeHit then returns null
  // before it traces.
  const float range = aim.weapDef && aim.weapDef->bayonet == 1 ? G_DvarFloatByName("player_bayonetRange", 85.0f)
                                                                : G_DvarFloatByName("player_meleeRange", 64.0f);
  G_MeleeWithRewind(gameTime, ent, &aim, range, G_DvarFloatByName("player_meleeWidth", 10.0f),
                    G_DvarFloatByName("player_meleeHeight", 10.0f));
}
