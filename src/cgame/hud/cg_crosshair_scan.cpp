// The crosshair scan: once a frame the player under the crosshair is looked for along the view,
// marked in the predicted player state as friend or enemy for the crosshair's colour, and kept as
// the crosshair target with the times it was first and last seen, which the names fade by.
#include <algorithm>
#include <cstdint>

#include "cgame/hud/cg_hud_local.h"
#include "cgame/hud/cg_scoreboard.h"
#include "gfx/gfx_public.h"

namespace {

// Once a frame the view is traced twice, the second trace ending where the first one stopped, and
// the entity hit is turned into a client number. That client sets the friend or enemy bit in the
// predicted player state and, when smoke does not hide it, becomes the stored target. The early
// returns split the result: a frame may set a mark without refreshing the target. Both traces, the
// smoke test and the cull go through one replaceable table of functions.
constexpr int WEAPFLAG_FRIEND = 0x8;
constexpr int WEAPFLAG_ENEMY = 0x10;
constexpr int PERK_BIT_CROSSHAIR_FLASH = 24;
constexpr int SCAN_CONTENTS = 0x280b001;
constexpr float SCAN_RANGE = 8192.0f;
constexpr int TEAM_SPECTATOR = 3;
constexpr int MAX_CLIENTS_HUD = 64;
constexpr float SMOKE_HIDES_BELOW = 0.2f;

void DefaultTrace(trace_t *results, const float *start, const float *end, int passEntityNum, int contentMask,
                  bool models, const cg_trace_skip_t *skip) {
  static const float zero[3] = {0, 0, 0};
  CG_TraceWorldAndEntities(results, start, zero, zero, end, passEntityNum, contentMask, models, models, false, 0, 0,
                           skip);
}

float NoSmoke(int, const float *, const float *) { return 1.0f; }

bool DefaultCull(int localClientNum, const float *point, float margin) {
  return R_CullPointAndRadius(localClientNum, point, margin);
}

const cg_client_info_t *Info(int lc, int client) {
  if (client < 0 || client >= MAX_CLIENTS_HUD) return nullptr;
  return &cgArray[lc].animScriptData.clientInfo[client];
}

// The sum is made in 64 bits, so a late start time plus a long duration cannot overflow. A
// shellshock whose screenType is 0 does not hide anything.
bool ShellshockHidesHud(int lc) {
  const cgame_glob_t &cg = cgArray[lc];
  return cg.shellshockParams && int64_t{cg.shellshockStartTime} + cg.shellshockDuration - cg.time > 0 &&
         cg.shellshockParams->screenType != 0;
}

// The entity a trace stopped on: a hit entity, the world for the world's dynamic pieces, else none.
int HitEntity(const trace_t &trace) {
  if (trace.hitType == TRACE_HITTYPE_ENTITY) return trace.hitId;
  if (trace.hitType == TRACE_HITTYPE_DYNENT_MODEL || trace.hitType == TRACE_HITTYPE_DYNENT_BRUSH)
    return ENTITYNUM_WORLD;
  return ENTITYNUM_NONE;
}

}  // namespace

cg_crosshair_scan_services_t cg_crosshairScanServices = {DefaultTrace, NoSmoke, DefaultCull};

// Only seat 0 counts as the driver; passengers of the same vehicle are passed over. The loop stays
// inside the range Info accepts, which is why its pointer is dereferenced unchecked.
int CG_GetVehicleDriver(int localClientNum, int entityNum) {
  for (int client = 0; client < MAX_CLIENTS_HUD; ++client) {
    const cg_client_info_t &ci = *Info(localClientNum, client);
    if (ci.infoValid && ci.attachedVehEntNum == entityNum && ci.attachedVehSeat == 0) return client;
  }
  return ENTITYNUM_NONE;
}

bool CG_IsFollowedClient(const cg_snapshot_t *snap, int client) {
  return snap && (snap->ps.otherFlags & 0x6) && snap->ps.clientNum == client;
}

// The name must have been in view for at least fadeIn before it shows at all, then it fades
// linearly from the last sighting. Last seen 600 ms ago with fadeOut 1500 gives 900 / 1500 = 0.6.
float CG_NameFadeAlpha(int now, int firstSeen, int lastSeen, int fadeIn, int fadeOut) {
  const int64_t sinceLast = int64_t{now} - lastSeen;
  if (sinceLast >= fadeOut || int64_t{lastSeen} - firstSeen < fadeIn) return 0.0f;
  return static_cast<float>(fadeOut - sinceLast) / static_cast<float>(fadeOut);
}

void CG_ScanForCrosshairEntity(int localClientNum) {
  CG_HudRecordCall("CG_ScanForCrosshairEntity", -1, nullptr);
  const int lc = localClientNum;
  cgame_glob_t &cg = cgArray[lc];
  player_state_t &ps = cg.predictedPlayerState;
  // Both marks are cleared before any early return, so last frame's colour cannot linger when the
  // scan stops early.
  ps.weapFlags &= ~(WEAPFLAG_FRIEND | WEAPFLAG_ENEMY);
  int fadeOutLimit = CG_HudDvarInt("cg_friendlyNameFadeOut", 1500);
  if (!cg.snap || ShellshockHidesHud(lc)) return;
  // The scan goes on if the perk bit is set or the vision set ratio is below 0.25; one of the two
  // is enough.
  if (!(cg.snap->ps.perks & (1 << PERK_BIT_CROSSHAIR_FLASH)) && !(cg.snap->ps.visionSetLerpRatio < 0.25f)) return;

  const cg_frame_view_t &view = cg_frameViews[lc];
  float start[3], end[3];
  for (int i = 0; i < 3; ++i) {
    start[i] = view.viewOrigin[i];
    end[i] = start[i] + SCAN_RANGE * view.viewAxis[0][i];
  }
  const int self = cg.snap->ps.clientNum;
  const cg_client_info_t *me = Info(lc, self);
  cg_trace_skip_t skip{self, ENTITYNUM_NONE, -1, 1, 0};
  const cg_trace_skip_t *skipRide = nullptr;
  if (me && me->attachedVehEntNum != ENTITYNUM_NONE) {
    // The ridden vehicle is not what the rider looks at.
    skip.baseEntity = me->attachedVehEntNum;
    skipRide = &skip;
    // A driver whose fWeaponPosFrac is not 1 starts the trace 5% along the line, about 410 units
    // ahead for the full 8192 range.
    if (me->attachedVehSeat == 0 && ps.fWeaponPosFrac != 1.0f)
      for (int i = 0; i < 3; ++i) start[i] += (end[i] - start[i]) * 0.05f;
  }
  trace_t first{}, second{};
  cg_crosshairScanServices.trace(&first, start, end, self, SCAN_CONTENTS, false, skipRide);
  float stop[3];
  for (int i = 0; i < 3; ++i) stop[i] = start[i] + (end[i] - start[i]) * first.fraction;
  // The second pass, with models on, runs only as far as the first hit, so a model behind that
  // surface cannot be picked.
  cg_crosshairScanServices.trace(&second, start, stop, self, SCAN_CONTENTS, true, skipRide);
  const bool useSecond = second.fraction < 1.0f;
  const trace_t &hit = useSecond ? second : first;
  // A fraction is relative to its own trace's end. If the first stops at 0.5 and the second at
  // 0.25, the hit lies at an eighth of the full line, so stop must be used and not end.
  const float *traceEnd = useSecond ? stop : end;
  float point[3];
  for (int i = 0; i < 3; ++i) point[i] = start[i] + (traceEnd[i] - start[i]) * hit.fraction;

  const int entityNum = HitEntity(hit);
  int target = entityNum;
  const centity_t *cent = entityNum < CG_MAX_ENTITIES ? CG_GetClientEntity(lc, entityNum) : nullptr;
  // A vehicle stands for its driver; one without a driver yields ENTITYNUM_NONE.
  if (cent && cent->nextState.eType == ET_VEHICLE) target = CG_GetVehicleDriver(lc, entityNum);
  if (target < 0 || target >= MAX_CLIENTS_HUD) return;

  const int localTeam = me ? me->team : 0;
  if (localTeam != TEAM_SPECTATOR) {
    const int targetTeam = Info(lc, target)->team;
    // Team 0 never counts as friendly, so two players both on team 0 are marked as enemies to each
    // other.
    if (targetTeam && targetTeam == localTeam) {
      ps.weapFlags |= WEAPFLAG_FRIEND;
    } else {
      const int weapon = CG_GetPlayerCurrentWeapon(&ps, lc);
      const weapon_def_t *wd =
          weapon > 0 && weapon <= bg_numWeapons && weapon < MAX_WEAPONS ? BG_GetWeaponDef(weapon) : nullptr;
      const float range = wd ? wd->enemyCrosshairRange : 0.0f;
      const float *origin = cent ? cent->pose.origin : point;
      float d2 = 0;
      for (int i = 0; i < 3; ++i) d2 += (origin[i] - start[i]) * (origin[i] - start[i]);
      // An enemy beyond the weapon's range gets neither mark nor target. Without a valid weapon
      // the range is 0, which rejects any enemy not exactly at the start point.
      if (d2 > range * range) return;
      ps.weapFlags |= WEAPFLAG_ENEMY;
      fadeOutLimit = CG_HudDvarInt("cg_enemyNameFadeOut", 250);
    }
  }
  // Smoke is tested after the marks are set, so a hidden player still colours the crosshair but
  // does not refresh the name times.
  if (cg_crosshairScanServices.smokeVisibility(lc, start, point) < SMOKE_HIDES_BELOW) return;
  cg_hud_view_t &v = cg_hudView[lc];
  // The first-seen time restarts for a new target or after a gap longer than the limit. With 1500,
  // a friend lost for 1200 ms keeps the old time, while one lost for 1600 ms starts again.
  if (v.crosshairClientNum != target || int64_t{cg.time} - v.crosshairClientLastTime > fadeOutLimit) {
    v.crosshairClientNum = target;
    v.crosshairClientTime = cg.time;
  }
  v.crosshairClientLastTime = cg.time;
}
