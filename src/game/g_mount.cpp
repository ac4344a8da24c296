// Weapon mounting: a mountable weapon set up on a ledge or on the ground becomes a deployed turret
// that the player then uses; the ledge's near face, far side and top are found by traces around
// the mount spot the movement code picked.
#include <algorithm>
#include <cmath>

#include "cgame/cgame_public.h"
#include "game/g_client_local.h"
#include "game/g_melee.h"
#include "game/g_turret.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

namespace {
constexpr int LEDGE_POINT_CONTENTS = 0x280E833;
constexpr int LEDGE_BOX_CONTENTS = 0x1;
constexpr int LEDGE_BOX_CONTENTS_WATER = 0x40;
constexpr int HEIGHT_BOX_CONTENTS = 0x41;
constexpr float SEARCH_BEYOND = 13.0f;
constexpr float BACK_OFF = 8.0f;
constexpr float STAND_HEIGHT = 40.0f;
constexpr float CROUCH_HEIGHT = 20.0f;
constexpr int DEBUG_FRAMES = 100;
constexpr int PMF_MOUNT_DEPLOYING = 0x800;  // pm_flags while a weapon is being deployed
constexpr int WEAPONSTATE_DEPLOYING = 26;

enum class LedgeHit { NONE, POINT, BOX };

// Looked up by name at each call; a dvar that does not exist counts as off.
int DebugMounting() {
  const dvar_t *d = Dvar_FindVar("cg_debugMounting");
  return d ? d->current.integer : 0;
}

// A trace with the mount's debug line (green when it hit).
void MountTrace(trace_t *tr, const float *start, const float *mins, const float *maxs, const float *end, int pass,
                int contents, bool located) {
  // The point trace ignores mins and maxs, so callers that ask for it pass zero vectors.
  if (located) G_LocationalTrace(tr, start, end, pass, contents, 0);
  else G_Trace(tr, start, mins, maxs, end, pass, contents, 0, 0);
  if (!DebugMounting()) return;
  static const float kMiss[4] = {1, 0, 0, 1};
  static const float kHit[4] = {0, 1, 0, 1};
  const bool hit = tr->fraction < 1.0f;
  CG_DebugLine(start, end, hit ? kHit : kMiss, 0, DEBUG_FRAMES);
}

// A fraction of 0 is refused as well: a trace that is stopped at its very start gives no distance
// to a face.
bool Hit(const trace_t &tr) { return tr.fraction > 0.0f && tr.fraction < 1.0f; }

float HorizontalDistance(const float *a, const float *b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1];
  return std::sqrt(dx * dx + dy * dy);
}

// The mounted turret weapon for the height of the turret above the feet, or 0 when the weapon
// names none that can serve (missing, not a turret, not registered): a warning, never an error.
int MountedWeapon(const weapon_def_t *wd, float height, int *stance) {
  int weapon = wd->proneMountedIndex;
  const char *name = wd->proneMountedWeapdef;
  *stance = 2;
  // Heights are measured from the feet: 45 takes the standing weapon, 32 the crouched one, 12 the
  // prone one. Exactly 40 still counts as crouched and exactly 20 as prone.
  if (height > STAND_HEIGHT) {
    weapon = wd->standMountedIndex;
    name = wd->standMountedWeapdef;
    *stance = 0;
  } else if (height > CROUCH_HEIGHT) {
    weapon = wd->crouchMountedIndex;
    name = wd->crouchMountedWeapdef;
    *stance = 1;
  }
  const weapon_def_t *mounted = weapon > 0 && weapon < bg_numWeapons ? BG_GetWeaponDef(weapon) : nullptr;
  if (!mounted || mounted->weaponClass != WEAPCLASS_TURRET || !G_IsWeaponRegistered(weapon)) {
    Com_PrintWarning(CON_CHANNEL_PLAYERWEAP, "WARNING: '%s' can not be mounted: '%s' is not a turret weapon\n",
                     wd->internalName ? wd->internalName : "", name && name[0] ? name : "<none>");
    return 0;
  }
  return weapon;
}

// Asked before G_Spawn, so that no entity is created for which there is no turret record left.
bool TurretRecordFree() {
  return std::any_of(std::begin(turretInfo), std::end(turretInfo), [](const turret_info_t &t) { return !t.inUse; });
}
}  // namespace

// True when another connected player within 128 units (16384 is its square) is on a turret or
// deploying a weapon. The given player must have a client, as it is read without a test.
bool G_IsMountBlockedByNearbyPlayer(const gentity *player) {
  for (int i = 0; i < level.maxclients && i < MAX_CLIENTS; ++i) {
    const gentity &other = g_entities[i];
    if (&other == player || !other.client || other.client->connected != CON_CONNECTED) continue;
    if (Vec3DistanceSq(other.client->ps.origin, player->client->ps.origin) > 16384.0f) continue;
    const player_state_t &ps = other.client->ps;
    if (other.turretActive || (ps.pm_flags & PMF_MOUNT_DEPLOYING) || ps.weaponstate == WEAPONSTATE_DEPLOYING)
      return true;
  }
  return false;
}

// All searching and refusing happens before the turret is spawned, so an early return leaves the
// world as it was. The order is face, far side, height, weapon, turret record; the weapon depends
// on the height found.
void G_MountWeapon(gentity *ent) {
  gclient_t *client = ent->client;
  if (!client) return;
  player_state_t &ps = client->ps;
  const weapon_def_t *wd = BG_GetWeaponDef(ps.weapon);
  if (ent->turretActive || client->lastStand || ps.groundEntityNum == ENTITYNUM_NONE || ps.velocity[2] < 0.0f ||
      !wd || !wd->mountableWeapon)
    return;
  const int pass = ent->s.number;
  const float *mount = ps.mountPos;
  const float yawRad = ps.mountYaw * static_cast<float>(M_PI / 180.0);
  const float forward[3] = {std::cos(yawRad), std::sin(yawRad), 0.0f};
  // The search line runs equally far to both sides of the mount spot. A player standing 30 units
  // straight behind it gives d = 43, so the line starts 13 units behind him and is 86 long.
  const float d = HorizontalDistance(ps.origin, mount) + SEARCH_BEYOND;
  float a[3], b[3];
  Vec3Mad(mount, -d, forward, a);
  Vec3Mad(mount, d, forward, b);
  float backOff = BACK_OFF;

  // The ledge's near face: a point trace at the mount height, else a thin box just below it.
  const float zero[3] = {0, 0, 0};
  const float thinMins[3] = {-0.1f, -0.1f, 0}, thinMaxs[3] = {0.1f, 0.1f, 24};
  trace_t tr;
  LedgeHit ledge = LedgeHit::NONE;
  int boxContents = LEDGE_BOX_CONTENTS;
  MountTrace(&tr, a, zero, zero, b, pass, LEDGE_POINT_CONTENTS, true);
  if (Hit(tr)) {
    ledge = LedgeHit::POINT;
  } else {
    // The thin box rises 24 units from its base, so lowering the line by 12 centres the box on the
    // mount height. The ends stay lowered, which is why place takes its height from the mount
    // again.
    a[2] -= 12.0f;
    b[2] -= 12.0f;
    for (int contents : {LEDGE_BOX_CONTENTS, LEDGE_BOX_CONTENTS_WATER}) {
      MountTrace(&tr, a, thinMins, thinMaxs, b, pass, contents, false);
      if (Hit(tr)) {
        ledge = LedgeHit::BOX;
        // Remembered so that the trace from the far side looks for the same kind of surface as the
        // one that found the face.
        boxContents = contents;
        break;
      }
    }
  }
  float place[3];
  if (ledge != LedgeHit::NONE) {
    // With d = 43 and a fraction of 0.4 the face is 34.4 units from a, which is 8.6 units short of
    // the mount spot.
    Vec3Mad(a, Vec3Distance(b, a) * tr.fraction, forward, place);
    place[2] = mount[2];
    // The far side of a thin ledge keeps the turret from hanging over it.
    trace_t back;
    float start[3];
    Vec3Copy(b, start);
    if (ledge == LedgeHit::POINT) {
      MountTrace(&back, start, zero, zero, a, pass, LEDGE_POINT_CONTENTS, true);
      // The far end may itself lie inside something solid, so a second trace starts 8 units
      // further out.
      if (!Hit(back)) {
        Vec3Mad(mount, d + 8.0f, forward, start);
        MountTrace(&back, start, zero, zero, a, pass, LEDGE_POINT_CONTENTS, true);
      }
    } else {
      MountTrace(&back, start, thinMins, thinMaxs, a, pass, boxContents, false);
    }
    if (Hit(back)) {
      float far[3];
      // The back trace runs from start toward a, so what is left of its fraction gives the
      // distance from a.
      Vec3Mad(a, Vec3Distance(start, a) * (1.0f - back.fraction), forward, far);
      const float width = HorizontalDistance(far, place);
      // Shortens the step in from the face on ledges narrower than 8 units: a width of 4.5 gives
      // (1 - 3.5 / 7) * 8 = 4, and a width of 1 or less gives 0.
      if (width < BACK_OFF) backOff = (1.0f - std::min(1.0f, (BACK_OFF - width) / 7.0f)) * BACK_OFF;
    }
  } else {
    // With no ledge the turret goes on the ground a little past the mount spot; the full backOff
    // is still added below unless the large box is needed.
    Vec3Mad(mount, 4.0f, forward, place);
  }

  // The height at the placement: the top of the ledge or the ground.
  float top[3], bottom[3];
  Vec3Copy(place, top);
  Vec3Copy(place, bottom);
  top[2] += ledge == LedgeHit::POINT ? 30.0f : 12.0f;
  bottom[2] -= 12.0f;
  float height = mount[2];
  bool found = false;
  if (ledge == LedgeHit::POINT) {
    MountTrace(&tr, top, zero, zero, bottom, pass, LEDGE_POINT_CONTENTS, true);
    // Unlike in Hit, a fraction of 0 is accepted here. On a miss the start drops from 30 to 12
    // units above the place, the same as for the other ledge kinds.
    found = tr.fraction < 1.0f;
    if (!found) top[2] -= 18.0f;
  }
  if (!found) {
    const float smallMins[3] = {-4, -4, 0}, smallMaxs[3] = {4, 4, 8};
    MountTrace(&tr, top, smallMins, smallMaxs, bottom, pass, HEIGHT_BOX_CONTENTS, false);
    found = tr.fraction < 1.0f;
  }
  if (!found) {
    const float bigMins[3] = {-12, -12, 0}, bigMaxs[3] = {12, 12, 24};
    MountTrace(&tr, top, bigMins, bigMaxs, bottom, pass, HEIGHT_BOX_CONTENTS, false);
    found = tr.fraction < 1.0f;
    // Where only the large box is left to try, the turret is set at the place itself, whether or
    // not that box finds something.
    backOff = 0.0f;
  }
  // Both boxes have their base at height 0, so the trace end is the surface height: from 12 above
  // to 12 below, a fraction of 0.25 is 6 above. If nothing was found the mount height stays.
  if (found) height = top[2] + (bottom[2] - top[2]) * tr.fraction;
  float turretPos[3];
  Vec3Mad(place, backOff, forward, turretPos);
  turretPos[2] = height;

  int stance = 0;
  const int weapon = MountedWeapon(wd, turretPos[2] - ps.origin[2], &stance);
  if (!weapon) return;
  if (!TurretRecordFree()) {
    Com_PrintWarning(CON_CHANNEL_PLAYERWEAP, "WARNING: no free turret to mount '%s' on\n", wd->internalName);
    return;
  }
  if (DebugMounting()) {
    static const float kPlace[4] = {1, 1, 0, 1};
    CG_DebugStar(place, DEBUG_FRAMES, kPlace);
    CG_DebugStar(turretPos, DEBUG_FRAMES, kPlace);
  }

  gentity *turret = G_Spawn();
  Scr_SetStringSlot(SCRIPTINSTANCE_SERVER, scr_const.deployed_turret, &turret->classname);
  G_SetOrigin(turret, turretPos);
  const float angles[3] = {0.0f, ps.mountYaw, 0.0f};
  G_SetAngle(turret, angles);
  const weapon_def_t *mounted = BG_GetWeaponDef(weapon);
  if (mounted->worldModel[0] && mounted->worldModel[0]->name) G_SetModel(turret, mounted->worldModel[0]->name);
  G_SpawnTurret(turret, mounted->internalName);
  // Stance 0, standing, is not written, so the value G_SpawnTurret left stays in that case.
  if (stance) turret->turret->stance = stance;
  Vec3Copy(angles, turret->currentAngles);
  Vec3Copy(angles, turret->s.lerp.apos.trBase);
  if (DebugMounting()) {
    static const float kTurret[4] = {0, 1, 1, 1};
    CG_DebugBox(turret->currentOrigin, turret->mins, turret->maxs, ps.mountYaw, kTurret, 0, DEBUG_FRAMES);
  }
  // Must come last: the player takes the turret over only when its model, record, stance and
  // angles are set.
  G_TurretUse(turret, ent, ent);
}
