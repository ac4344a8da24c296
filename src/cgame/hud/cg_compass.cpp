// The compass's records and geometry: its dvars, the per-client records of the other players,
// vehicles, dogs and flak, the radar sweep, and the world-to-compass mapping.
#include "cgame/hud/cg_compass.h"

#include <cmath>
#include <cstring>

#include "client/client_public.h"

// Remembers, for each local client, where and when other players, vehicles, dogs and flak were
// last seen, and converts between world and map positions. CG_CompassUpdateRadar moves the sweep
// line and tests it against stored positions, while CG_CompassUpdateActors stores new positions
// and tests them against the line. An enemy's shown position, lastEnemyPos, changes through
// RadarPing or directly when the enemy fires or drives. Update times share the clock in cgArray,
// and CG_CompassRecordFresh decides whether a record still counts. CG_CompassReset returns a
// client's records to their empty state.
cg_compass_state_t cg_compassStates[CG_MAX_LOCAL_CLIENTS];

namespace {

constexpr float MAXF = DVAR_FLOAT_UNBOUNDED;
constexpr float DEG_TO_RAD = 0.0174532924f;
constexpr float RAD_TO_DEG = 57.2957795f;

enum compass_dvar_kind_t { CD_FLOAT, CD_BOOL, CD_INT, CD_VEC3 };
// One row describes one dvar of any kind. Only CD_VEC3 uses all three values; bools and ints are
// stored as floats and converted on registration, and bool rows leave the limits at 0.
struct compass_dvar_row_t {
  const char *name;
  compass_dvar_kind_t kind;
  float value[3];
  float min, max;
  uint16_t flags;
  const char *description;
};

const compass_dvar_row_t kCompassDvars[] = {
    {"compass", CD_BOOL, {1}, 0, 0, 0x1008, "Display Compass"},
    {"compassSize", CD_FLOAT, {1}, 0, MAXF, 0x1, "Scale the compass"},
    {"compassMaxRange", CD_FLOAT, {2500}, 0.0001f, MAXF, 0x1081,
     "The maximum range from the player in world space that objects will be shown on the compass"},
    {"compassMinRange", CD_FLOAT, {0.0001f}, 0.0001f, MAXF, 0x1,
     "The minimum range from the player in world space that objects will appear on the compass"},
    {"compassMinRadius", CD_FLOAT, {0.0001f}, 0.0001f, MAXF, 0x1,
     "The minimum radius from the center of the compass that objects will appear."},
    {"compassSoundPingFadeTime", CD_FLOAT, {2}, 0, 10, 0x81,
     "The time in seconds for the sound overlay on the compass to fade"},
    {"compassClampIcons", CD_BOOL, {1}, 0, 0, 0x81,
     "If true, friendlies and enemy pings clamp to the edge of the radar.  If false, they disappear off the edge."},
    {"compassFriendlyWidth", CD_FLOAT, {18.75f}, 0, MAXF, 0x1, "The size of the friendly icon on the compass"},
    {"compassFriendlyHeight", CD_FLOAT, {18.75f}, 0, MAXF, 0x1, "The size of the friendly icon on the compass"},
    {"compassPlayerWidth", CD_FLOAT, {18.75f}, 0, MAXF, 0x1, "The size of the player's icon on the compass"},
    {"compassPlayerHeight", CD_FLOAT, {18.75f}, 0, MAXF, 0x1, "The size of the player's icon on the compass"},
    {"compassCoords", CD_VEC3, {740, 3590, 400}, 0, MAXF, 0x1,
     "x = North-South coord base value, \ny = East-West coord base value, \nz = scale (game units per coord unit)"},
    {"compassECoordCutoff", CD_FLOAT, {37}, 0, MAXF, 0x1, "Left cutoff for the scrolling east-west coords"},
    {"compassRotation", CD_BOOL, {1}, 0, 0, 0x1, "Style of compass"},
    {"compassTickertapeStretch", CD_FLOAT, {0.5f}, 0.01f, 1, 0x1,
     "How far the tickertape should stretch from its center."},
    {"compassRadarPingFadeTime", CD_FLOAT, {4}, 0.01f, 60, 0x81,
     "How long an enemy is visible on the compass after it is detected by radar"},
    {"compassRadarUpdateTime", CD_FLOAT, {4}, 0.01f, 60, 0x81, "Time between radar updates"},
    {"compassRadarLineThickness", CD_FLOAT, {0.4f}, 0.01f, 10, 0x81,
     "Thickness, relative to the compass size, of the radar texture that sweeps across the map"},
    {"compassObjectiveWidth", CD_FLOAT, {20}, 0, MAXF, 0x1, "The size of the objective on the compass"},
    {"compassObjectiveHeight", CD_FLOAT, {20}, 0, MAXF, 0x1, "The size of the objective on the compass"},
    {"compassObjectiveArrowWidth", CD_FLOAT, {20}, 0, MAXF, 0x1, "The size of the objective arrow on the compass"},
    {"compassObjectiveArrowHeight", CD_FLOAT, {20}, 0, MAXF, 0x1, "The size of the objective arrow on the compass"},
    {"compassObjectiveArrowOffset", CD_FLOAT, {2}, 0, MAXF, 0x1,
     "The offset of the objective arrow inward from the edge of the compass map"},
    {"compassObjectiveArrowRotateDist", CD_FLOAT, {5}, 0, MAXF, 0x1,
     "Distance from the corner of the compass map at which the objective arrow rotates to 45 degrees"},
    {"compassObjectiveMaxRange", CD_FLOAT, {2048}, 0, MAXF, 0x1,
     "The maximum range at which an objective is visible on the compass"},
    {"compassObjectiveMinAlpha", CD_FLOAT, {1}, 0, 1, 0x1,
     "The minimum alpha for an objective at the edge of the compass"},
    {"compassObjectiveNumRings", CD_INT, {10}, 0, 20, 0x1, "The number of rings when a new objective appears"},
    {"compassObjectiveRingTime", CD_INT, {10000}, 0, 2147483647.0f, 0x1,
     "The amount of time between each ring when an objective appears"},
    {"compassObjectiveRingSize", CD_FLOAT, {80}, 0, MAXF, 0x1,
     "The maximum objective ring sige when a new objective appears on the compass"},
    {"compassObjectiveTextScale", CD_FLOAT, {0.3f}, 0.00001f, MAXF, 0x1, "Scale to apply to hud objectives"},
    {"compassObjectiveTextHeight", CD_FLOAT, {18}, 0.00001f, MAXF, 0x1, "Objective text height"},
    {"compassObjectiveDrawLines", CD_BOOL, {1}, 0, 0, 0x1,
     "Draw horizontal and vertical lines to the active target, if it is within the minimap boundries"},
    {"compassObjectiveIconWidth", CD_FLOAT, {18}, 0, MAXF, 0x1, "The size of the objective on the full map"},
    {"compassObjectiveIconHeight", CD_FLOAT, {18}, 0, MAXF, 0x1, "The size of the objective on the full map"},
    {"compassObjectiveNearbyDist", CD_FLOAT, {4}, 0.01f, MAXF, 0x1000,
     "When an objective is closer than this distance (in meters), an \"Objective Nearby\" type of indicator is "
     "shown."},
    {"compassObjectiveMinDistRange", CD_FLOAT, {1}, 0.01f, MAXF, 0x1000,
     "The distance that objective transition effects play over, centered on compassObjectiveNearbyDist."},
    {"compassObjectiveDetailDist", CD_FLOAT, {10}, 0.01f, MAXF, 0x1000,
     "When an objective is closer than this distance (in meters), the icon will not be drawn on the tickertape."},
    {"compassObjectiveMinHeight", CD_FLOAT, {-70}, -MAXF, 0, 0x1000,
     "The minimum height that an objective is considered to be on this level"},
    {"compassObjectiveMaxHeight", CD_FLOAT, {70}, 0, MAXF, 0x1000,
     "The maximum height that an objective is considered to be on this level"},
    {"compassPartialType", CD_INT, {0}, 0, 1, 0x1, "The style of compass to use 2d or 3d"},
    {"compassEnemyFootstepMaxRange", CD_FLOAT, {500}, 0, MAXF, 0x80,
     "The maximum distance at which an enemy may appear on the compass due to 'footsteps'"},
    {"compassEnemyFootstepMaxZ", CD_FLOAT, {100}, 0, MAXF, 0x80,
     "The maximum vertical distance enemy may be from the player and appear on the compass due to 'footsteps'"},
    {"compassEnemyFootstepMinSpeed", CD_FLOAT, {140}, 0, MAXF, 0x80,
     "The minimum speed an enemy must be moving to appear on the compass due to 'footsteps'"},
    {"compassEnemyFootstepEnabled", CD_BOOL, {0}, 0, 0, 0x80,
     "Enables enemies showing on the compass because of moving rapidly nearby."},
    {"compassShowEnemies", CD_BOOL, {1}, 0, 0, 0x80, "Enables enemies showing on the compass."},
    {"cg_hudMapRadarLineThickness", CD_FLOAT, {0.15f}, 0.01f, 10, 0x81,
     "Thickness, relative to the map width, of the radar texture that sweeps across the full screen map"},
    {"cg_hudMapFriendlyWidth", CD_FLOAT, {15}, 0, MAXF, 0x1, "The size of the friendly icon on the full map"},
    {"cg_hudMapFriendlyHeight", CD_FLOAT, {15}, 0, MAXF, 0x1, "The size of the friendly icon on the full map"},
    {"cg_hudMapPlayerWidth", CD_FLOAT, {20}, 0, MAXF, 0x1, "The size of the player's icon on the full map"},
    {"cg_hudMapPlayerHeight", CD_FLOAT, {20}, 0, MAXF, 0x1, "The size of the player's icon on the full map"},
    {"cg_hudMapBorderWidth", CD_FLOAT, {2}, 0, MAXF, 0x1,
     "The size of the full map's border, filled by the CG_PLAYER_FULLMAP_BORDER ownerdraw"},
};

// The fallback is used in place of the dvar's value, so the callers repeat the default from the
// table; keep the two in step.
float F(const char *name, float fallback) { return CG_HudDvarFloat(name, fallback); }

// Returns null outside 0 to COMPASS_ACTORS - 1. Callers that dereference the result directly must
// have bounded the client number beforehand.
const cg_client_info_t *ClientInfo(int localClientNum, int client) {
  if (client < 0 || client >= COMPASS_ACTORS) return nullptr;
  return &cgArray[localClientNum].animScriptData.clientInfo[client];
}
const cg_client_info_t *LocalInfo(int localClientNum) {
  return ClientInfo(localClientNum, cgArray[localClientNum].clientNum);
}
// Without client info the team is 0, which IsEnemyTeam treats as having no friends.
int LocalTeam(int localClientNum) {
  const cg_client_info_t *ci = LocalInfo(localClientNum);
  return ci ? ci->team : 0;
}
// Team 0 is at war with everybody, itself included: two players who are both on team 0 are
// enemies. Otherwise a different team number makes an enemy.
bool IsEnemyTeam(int localTeam, int team) { return localTeam == 0 || team == 0 || localTeam != team; }

// Reads the snapshot's player state, so the answer is false until a first snapshot exists.
bool RadarOn(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  return cg.snap && cg.snap->ps.radarEnabled != 0;
}

// A ping: radar and footsteps only, never on a jammer.
void RadarPing(int localClientNum, compass_actor_t &actor) {
  // Freshness is judged by the previous update, so an enemy whose record is new or has gone stale
  // is not pinged. The ping copies lastPos, freezing the position at the moment of detection while
  // lastPos may move on.
  const int now = cgArray[localClientNum].time;
  if (!CG_CompassRecordFresh(actor.lastUpdateTime, now) || (actor.perks & PERK_GPSJAMMER)) return;
  actor.lastEnemyPos[0] = actor.lastPos[0];
  actor.lastEnemyPos[1] = actor.lastPos[1];
  actor.radarPingTime = now;
}

// Tells whether an enemy gives itself away by moving fast nearby. It needs the dvar on, the local
// pm_type at 0, no quieter perk, and the enemy within both the horizontal and the vertical limit.
// It reads pos[2], so callers must pass three components.
bool FootstepDetected(int localClientNum, const compass_actor_t &actor, int client, const float *pos) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!CG_HudDvarBool("compassEnemyFootstepEnabled", false) || !cg.snap) return false;
  if (cg.snap->ps.pm_type != 0 || (actor.perks & PERK_QUIETER)) return false;
  float player[3];
  CG_CompassPlayerPos(localClientNum, player);
  const float dx = pos[0] - player[0], dy = pos[1] - player[1];
  const float range = F("compassEnemyFootstepMaxRange", 500);
  // Squared distances are compared, which avoids a square root.
  if (dx * dx + dy * dy > range * range) return false;
  const centity_t *cent = CG_GetClientEntity(localClientNum, client);
  if (!cent) return false;
  const float *from = cent->currentState.lerp.pos.trBase;
  const float *to = cent->nextState.lerp.pos.trBase;
  if (std::fabs(pos[2] - player[2]) > F("compassEnemyFootstepMaxZ", 100)) return false;
  // Speed needs two distinct snapshots; with only one there is no interval to measure over.
  if (!cg.nextSnap || cg.nextSnap == cg.snap) return false;
  const int interval = CompassTimeSince(cg.nextSnap->serverTime, cg.snap->serverTime);
  if (interval <= 0) return false;
  const float mx = to[0] - from[0], my = to[1] - from[1];
  // The interval is in milliseconds, so moving 10 units in 50 ms gives 10 / 0.05 = 200 units per
  // second, above the default threshold of 140. Only horizontal movement counts.
  const float speed = std::sqrt(mx * mx + my * my) / (static_cast<float>(interval) * 0.001f);
  return speed >= F("compassEnemyFootstepMinSpeed", 140);
}

// Stores a new position and pings an enemy that walked through the sweep line or was heard. The
// caller must set actor.enemy and actor.perks first, since both steer the tests, and must stamp
// lastUpdateTime afterwards: the freshness checks rely on the time of the previous update.
void UpdateActorPos(int localClientNum, int client, const float *pos) {
  compass_actor_t &actor = cg_compassStates[localClientNum].actors[client];
  if (actor.enemy) {
    const int now = cgArray[localClientNum].time;
    if (RadarOn(localClientNum) && CG_CompassRecordFresh(actor.lastUpdateTime, now)) {
      const float fraction = cg_compassStates[localClientNum].radarSweepFraction;
      const float before = CG_CompassSweepDistance(localClientNum, actor.lastPos, fraction);
      const float after = CG_CompassSweepDistance(localClientNum, pos, fraction);
      // The line is held still here and the actor moves; a change of sign means it passed from one
      // side to the other. CG_CompassUpdateRadar covers the reverse, a moving line over a stored
      // position.
      if ((before < 0) != (after < 0)) RadarPing(localClientNum, actor);
    }
    if (FootstepDetected(localClientNum, actor, client, pos)) RadarPing(localClientNum, actor);
  }
  // Written last because the crossing test compares with the old value. A ping raised above
  // therefore records the position from the previous update.
  actor.lastPos[0] = pos[0];
  actor.lastPos[1] = pos[1];
}

void RenewChatBlink(compass_actor_t &actor, bool chatting, int now) {
  // A running blink is not extended; only when it has ended does further chatting start another
  // 3000 ms.
  if (chatting && actor.chatBlinkEndTime <= now) actor.chatBlinkEndTime = CompassTimeAfter(now, 3000);
}

bool LivePlayer(const entity_state_t &es) {
  return es.eType == COMPASS_ET_PLAYER && !(es.lerp.eFlags & COMPASS_EF_DEAD);
}

const entity_state_t *SnapshotEntity(int localClientNum, int entityNum) {
  const cg_snapshot_t *snap = cgArray[localClientNum].snap;
  if (!snap) return nullptr;
  // The count is capped at the array's size before it is used as a loop bound.
  const int count = snap->numEntities < CG_MAX_SNAPSHOT_ENTITIES ? snap->numEntities : CG_MAX_SNAPSHOT_ENTITIES;
  for (int i = 0; i < count; ++i)
    if (snap->entities[i].number == entityNum) return &snap->entities[i];
  return nullptr;
}

// The owner word of a vehicle or a dog (low 2 bits its side).
int OwnerWord(const centity_t &cent) {
  // The word sits in a different union member for each entity type, so the type must be tested
  // before reading.
  if (cent.currentState.eType == COMPASS_ET_ACTOR) return cent.currentState.lerp.u.actor.team;
  return cent.currentState.lerp.u.vehicle.teamAndOwnerIndex;
}

void StoreTracked(compass_tracked_t &slot, int entityNum, const centity_t &cent, int now) {
  slot.entityNum = entityNum;
  slot.lastUpdateTime = now;
  slot.lastPos[0] = cent.pose.origin[0];
  slot.lastPos[1] = cent.pose.origin[1];
  slot.lastYaw = cent.pose.angles[1];
  const int word = OwnerWord(cent);
  // A word of 22 is 5 * 4 + 2, giving side 2 and owner 5.
  slot.team = word & 3;
  slot.ownerIndex = word >> 2;
}

}  // namespace

void CG_CompassRegisterDvars() {
  for (const compass_dvar_row_t &row : kCompassDvars) {
    switch (row.kind) {
      case CD_FLOAT:
        Dvar_RegisterFloat(row.name, row.value[0], row.min, row.max, row.flags, row.description);
        break;
      case CD_BOOL:
        Dvar_RegisterBool(row.name, row.value[0] != 0.0f, row.flags, row.description);
        break;
      case CD_INT:
        Dvar_RegisterInt(row.name, static_cast<int>(row.value[0]), static_cast<int>(row.min),
                         row.max >= 2147483647.0f ? 2147483647 : static_cast<int>(row.max), row.flags,
                         row.description);
        break;
      case CD_VEC3:
        Dvar_RegisterVec3(row.name, row.value[0], row.value[1], row.value[2], row.min, row.max, row.flags,
                          row.description);
        break;
    }
  }
}

void CG_CompassReset(int localClientNum) {
  // Zeroes matter as markers: entity number 0 means a free vehicle or dog slot, and update time 0
  // means never updated.
  cg_compassStates[localClientNum] = {};
  // A fixed seed, so the flak scatter repeats the same sequence after each reset.
  cg_compassStates[localClientNum].flakSeed = 0x89ABCDEFu;
}

// Time 0 means never and a time ahead of now is stale, so neither counts as fresh. The age must be
// strictly below COMPASS_FRESH_MS.
bool CG_CompassRecordFresh(int updateTime, int now) {
  return updateTime != 0 && updateTime <= now && CompassTimeSince(now, updateTime) < COMPASS_FRESH_MS;
}

// The compass is centred on the view origin, not on the origin in the player state.
void CG_CompassPlayerPos(int localClientNum, float *out) {
  const float *origin = cg_frameViews[localClientNum].viewOrigin;
  out[0] = origin[0];
  out[1] = origin[1];
  out[2] = origin[2];
}

float CG_CompassViewYaw(int localClientNum) {
  const float *forward = cg_frameViews[localClientNum].viewAxis[0];
  // Looking straight up or down leaves no horizontal direction to measure, so the yaw then comes
  // from the snapshot's view angles, or is 0 without a snapshot. The normal result is in degrees,
  // from -180 to 180.
  if (forward[0] != 0.0f || forward[1] != 0.0f) return std::atan2(forward[1], forward[0]) * RAD_TO_DEG;
  const cgame_glob_t &cg = cgArray[localClientNum];
  return cg.snap ? cg.snap->ps.viewangles[1] : 0.0f;
}

// Gives the cosine and sine of the world direction that points up on the display: the view
// direction for a rotating compass, the map's north for the full map or a fixed compass.
void CG_CompassRotation(int localClientNum, bool fullMap, float *cosSin) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!fullMap && CG_HudDvarBool("compassRotation", true)) {
    const float yaw = CG_CompassViewYaw(localClientNum) * DEG_TO_RAD;
    cosSin[0] = std::cos(yaw);
    cosSin[1] = std::sin(yaw);
  } else {
    cosSin[0] = cg.compassNorthCos;
    cosSin[1] = cg.compassNorthSin;
  }
}

// Unpacks a player squeezed into 32 bits: 6 for the client, 9 for each offset, 8 for the yaw.
// Offsets come in steps of 4 units: raw 0 is -1020, 255 is 0 and 511 is 1024. A yaw step is 360 /
// 256 degrees, so raw 64 is 90.
compass_player_info_t CG_CompassDecodePlayerInfo(int word) {
  const uint32_t bits = static_cast<uint32_t>(word);
  compass_player_info_t info{};
  info.client = static_cast<int>(bits & 63);
  info.offset[0] = static_cast<float>((bits >> 6) & 511) * 4.0f - 1020.0f;
  info.offset[1] = static_cast<float>((bits >> 15) & 511) * 4.0f - 1020.0f;
  info.yaw = static_cast<float>((bits >> 24) & 255) * 1.40625f;
  return info;
}

void CG_CompassDecodeMapPoint(int localClientNum, int word, float *out) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  // The low byte is the fraction across the map and the next byte the fraction down. Dividing by
  // 255 lets the largest value land exactly on the far edge.
  const float u = static_cast<float>(word & 255) / 255.0f * cg.compassMapWidth;
  const float v = static_cast<float>((word >> 8) & 255) / 255.0f * cg.compassMapHeight;
  const float c = cg.compassNorthCos, s = cg.compassNorthSin;
  // The map's u axis runs along (sin N, -cos N) and its v axis along (-cos N, -sin N).
  out[0] = cg.compassMapUpperLeft[0] + u * s - v * c;
  out[1] = cg.compassMapUpperLeft[1] - u * c - v * s;
}

// Signed distance from the sweep line to a position, measured along the map's u axis: positive
// while the line has yet to reach it, negative once it has passed. Callers detect a crossing by
// comparing signs, so the same map values must hold for both calls.
float CG_CompassSweepDistance(int localClientNum, const float *pos, float fraction) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  const float nx = cg.compassNorthSin, ny = -cg.compassNorthCos;
  const float maxRange = F("compassMaxRange", 2500);
  // Half the width of the thicker of the two lines, compass or full map. With the defaults the
  // compass line is 0.4 * 2500 + 2500 * 1.414, about 4536 units, so half is about 2268.
  const float half = std::fmax(F("compassRadarLineThickness", 0.4f) * maxRange + maxRange * std::sqrt(2.0f),
                               F("cg_hudMapRadarLineThickness", 0.15f) * cg.compassMapWidth) *
                     0.5f;
  const float along = pos[0] * nx + pos[1] * ny - (cg.compassMapUpperLeft[0] * nx + cg.compassMapUpperLeft[1] * ny);
  // The line's centre runs from -half at fraction 0 to the map width plus half at fraction 1, so
  // it starts and ends wholly outside the map. At fraction 0.5 it is on the map's middle.
  return along - ((2.0f * half + cg.compassMapWidth) * fraction - half);
}

// Advances the sweep by one frame and pings enemies whose stored position it passed. It depends on
// frametime, so it should run once a frame; a second call would advance the line again.
void CG_CompassUpdateRadar(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_compass_state_t &state = cg_compassStates[localClientNum];
  if (!RadarOn(localClientNum)) {
    // With the radar off the line returns to its start, so the next sweep begins at the near edge.
    state.radarSweepFraction = state.previousSweepFraction = 0.0f;
    return;
  }
  const float before = state.radarSweepFraction;
  const float period = F("compassRadarUpdateTime", 4) * 1000.0f;
  // A 50 ms frame with a 4 second period adds 0.0125. A negative frame time counts as 0, and a
  // period that is not positive is replaced by 1 ms to avoid dividing by it.
  float after = before + static_cast<float>(cg.frametime > 0 ? cg.frametime : 0) / (period > 0 ? period : 1.0f);
  // Keeps only the fraction: 0.99 + 0.0125 = 1.0025 becomes 0.0025, and after is then smaller than
  // before, which is how the wrap is recognised below.
  after -= std::floor(after);
  state.previousSweepFraction = before;
  state.radarSweepFraction = after;
  const int localTeam = LocalTeam(localClientNum);
  for (int client = 0; client < COMPASS_ACTORS; ++client) {
    if (client == cg.clientNum) continue;
    const cg_client_info_t &ci = *ClientInfo(localClientNum, client);
    if (!ci.infoValid) continue;
    compass_actor_t &actor = state.actors[client];
    actor.enemy = IsEnemyTeam(localTeam, ci.team);
    // Refreshed before the ping, because RadarPing looks here for the jammer perk.
    actor.perks = ci.perks;
    if (!actor.enemy) continue;
    const entity_state_t *es = SnapshotEntity(localClientNum, client);
    // A client the snapshot shows as dead or as something other than a player is skipped. One
    // missing from the snapshot goes on, so an enemy out of sight can still be swept at its last
    // stored position.
    if (es && !LivePlayer(*es)) continue;
    bool crossed;
    if (after >= before) {
      crossed = (CG_CompassSweepDistance(localClientNum, actor.lastPos, before) < 0) !=
                (CG_CompassSweepDistance(localClientNum, actor.lastPos, after) < 0);
    } else {
      // The line wrapped: it ran on to the far edge, then again from the near one.
      crossed = (CG_CompassSweepDistance(localClientNum, actor.lastPos, before) >= 0 &&
                 CG_CompassSweepDistance(localClientNum, actor.lastPos, 1.0f) < 0) ||
                (CG_CompassSweepDistance(localClientNum, actor.lastPos, 0.0f) >= 0 &&
                 CG_CompassSweepDistance(localClientNum, actor.lastPos, after) < 0);
    }
    if (crossed) RadarPing(localClientNum, actor);
  }
}

void CG_CompassUpdateActors(int localClientNum) {
  CG_HudRecordCall("CG_CompassUpdateActors", -1, nullptr);
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_compass_state_t &state = cg_compassStates[localClientNum];
  const int now = cg.time;
  // A record stamped ahead of now (after a time reset) counts as never updated.
  for (compass_actor_t &actor : state.actors)
    if (actor.lastUpdateTime > now) actor.lastUpdateTime = 0;
  // Nothing more is recorded without a snapshot or valid local info, or while the local player is
  // on team 3. The stamps ahead of now have already been cleared by then.
  const cg_client_info_t *local = LocalInfo(localClientNum);
  if (!cg.snap || !local || !local->infoValid || local->team == 3) return;
  const int localTeam = local->team;
  const cg_snapshot_t &snap = *cg.snap;
  const int count = snap.numEntities < CG_MAX_SNAPSHOT_ENTITIES ? snap.numEntities : CG_MAX_SNAPSHOT_ENTITIES;
  for (int i = 0; i < count; ++i) {
    const entity_state_t &es = snap.entities[i];
    // The snapshot's numbers are checked before they index a record.
    if (es.number < 0 || es.number >= COMPASS_ACTORS) continue;
    const cg_client_info_t &ci = *ClientInfo(localClientNum, es.number);
    compass_actor_t &actor = state.actors[es.number];
    // Team, squad and perks are refreshed even for a dead player; only the position and the update
    // time wait for a live one. The enemy flag and perks must be current before UpdateActorPos
    // reads them.
    actor.enemy = IsEnemyTeam(localTeam, ci.team);
    actor.squad = ci.squadID;
    actor.perks = ci.perks;
    actor.secondChance = ci.needsRevive;
    if (!LivePlayer(es)) continue;
    const float pos[2] = {es.lerp.pos.trBase[0], es.lerp.pos.trBase[1]};
    // The height is not stored, but the footstep test needs it.
    float pos3[3] = {pos[0], pos[1], es.lerp.pos.trBase[2]};
    UpdateActorPos(localClientNum, es.number, pos3);
    // Stamped after UpdateActorPos, whose freshness tests must still see the time of the previous
    // update.
    actor.lastUpdateTime = now;
    actor.lastYaw = es.lerp.apos.trBase[1];
    actor.inVehicle = (es.lerp.eFlags & COMPASS_EF_IN_VEHICLE) != 0;
    RenewChatBlink(actor, (es.lerp.eFlags & COMPASS_EF_CHAT) != 0, now);
  }
  // The player state can carry one further player packed in a word, beside the snapshot's
  // entities; 0 means there is none.
  const int word = snap.ps.iCompassPlayerInfo;
  if (word) {
    const compass_player_info_t info = CG_CompassDecodePlayerInfo(word);
    // The client number comes from six bits, 0 to 63, and is used without a range check, so
    // COMPASS_ACTORS must cover all 64.
    const cg_client_info_t &ci = *ClientInfo(localClientNum, info.client);
    compass_actor_t &actor = state.actors[info.client];
    float player[3];
    CG_CompassPlayerPos(localClientNum, player);
    // The offset is relative to the local player. The word carries no height, so the player's own
    // is used and the footstep test sees no vertical distance.
    const float pos[3] = {player[0] + info.offset[0], player[1] + info.offset[1], player[2]};
    actor.enemy = IsEnemyTeam(localTeam, ci.team);
    actor.perks = ci.perks;
    UpdateActorPos(localClientNum, info.client, pos);
    actor.lastUpdateTime = now;
    actor.lastYaw = info.yaw;
    actor.inVehicle = 0;
    RenewChatBlink(actor, (snap.ps.eFlags & COMPASS_PS_EF_CHAT) != 0, now);
  }
}

// Marks a player as firing, with firingTime set delayMs ahead of the current time. For an enemy
// the given position, which needs three components, also becomes the shown one. The record's
// lastUpdateTime is left alone, so firing does not by itself make it fresh.
void CG_CompassRegisterFiring(int localClientNum, int delayMs, int clientEntity, const float *position) {
  cgame_glob_t &cg = cgArray[localClientNum];
  if (clientEntity < 0 || clientEntity >= COMPASS_ACTORS || clientEntity == cg.clientNum) return;
  const centity_t *cent = CG_GetClientEntity(localClientNum, clientEntity);
  // A client whose entity is already a corpse is not marked.
  if (cent && cent->currentState.eType == COMPASS_ET_PLAYER_CORPSE) return;
  const cg_client_info_t &ci = *ClientInfo(localClientNum, clientEntity);
  if (ci.team == 3) return;
  const bool enemy = IsEnemyTeam(LocalTeam(localClientNum), ci.team);
  // In hardcore mode enemy fire stays off the compass unless the radar is on; friendly fire is
  // still marked.
  if (enemy && CG_HudDvarBool("ui_hud_hardcore", false) && !RadarOn(localClientNum)) return;
  compass_actor_t &actor = cg_compassStates[localClientNum].actors[clientEntity];
  actor.firingTime = CompassTimeAfter(cg.time, delayMs);
  actor.enemy = enemy;
  actor.perks = ci.perks;
  if (enemy) {
    // Must precede the two writes below: it may ping and put the older position into lastEnemyPos,
    // which the firing position then replaces. Written directly, that position does not pass
    // through the jammer test in RadarPing.
    UpdateActorPos(localClientNum, clientEntity, position);
    actor.lastEnemyPos[0] = position[0];
    actor.lastEnemyPos[1] = position[1];
  }
}

namespace {
// Seat 0 is the driver's. The first valid client attached to the vehicle there is returned, or -1
// if nobody drives.
int VehicleDriver(int localClientNum, int vehicleEntity) {
  for (int client = 0; client < COMPASS_ACTORS; ++client) {
    const cg_client_info_t &ci = *ClientInfo(localClientNum, client);
    if (ci.infoValid && ci.attachedVehEntNum == vehicleEntity && ci.attachedVehSeat == 0) return client;
  }
  return -1;
}
}  // namespace

// The shot is credited to the driver, with a lead of 50 ms where CG_CompassWeaponFired uses 200. A
// vehicle without a driver marks nobody.
void CG_CompassRegisterVehicleFiring(int localClientNum, int vehicleEntity, const float *position) {
  const int driver = VehicleDriver(localClientNum, vehicleEntity);
  if (driver >= 0) CG_CompassRegisterFiring(localClientNum, 50, driver, position);
}

// Takes the entity number first and the local client second, unlike the neighbouring functions.
// Both are ints, so the compiler does not notice a swap.
void CG_CompassUpdateVehicleDriver(int entityNum, int localClientNum) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  if (!cent || cent->currentState.eType == COMPASS_ET_VEHICLE_CORPSE) return;
  const cgame_glob_t &cg = cgArray[localClientNum];
  const int driver = VehicleDriver(localClientNum, entityNum);
  if (driver < 0 || driver == cg.clientNum) return;
  const cg_client_info_t &ci = *ClientInfo(localClientNum, driver);
  if (ci.team == 3) return;
  compass_actor_t &actor = cg_compassStates[localClientNum].actors[driver];
  actor.enemy = IsEnemyTeam(LocalTeam(localClientNum), ci.team);
  actor.perks = ci.perks;
  actor.inVehicle = 1;
  // An enemy driver takes the vehicle's position and is shown there at once, without waiting for
  // the sweep or passing the jammer test.
  if (actor.enemy) {
    UpdateActorPos(localClientNum, driver, cent->pose.origin);
    actor.lastEnemyPos[0] = cent->pose.origin[0];
    actor.lastEnemyPos[1] = cent->pose.origin[1];
  }
  // Stamped last so that the freshness tests in UpdateActorPos see the previous time.
  actor.lastUpdateTime = cg.time;
}

// Keeps one slot per vehicle. It looks for the entity's own slot, then the first free one, then
// reuses the slot updated longest ago. Searching for the entity first prevents duplicates when a
// free slot comes earlier in the array.
void CG_CompassUpdateVehicle(int localClientNum, int entityNum) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  // Entity number 0 marks a free slot, so a vehicle with that number could not be stored.
  if (!cent || entityNum <= 0 || entityNum >= CG_MAX_ENTITIES) return;
  cg_compass_state_t &state = cg_compassStates[localClientNum];
  const int now = cgArray[localClientNum].time;
  compass_tracked_t *slot = nullptr;
  for (compass_tracked_t &v : state.vehicles)
    if (v.entityNum == entityNum) slot = &v;
  if (!slot)
    for (compass_tracked_t &v : state.vehicles)
      if (!slot && v.entityNum == 0) slot = &v;
  if (!slot) {
    // The table is full: the search starts from the first slot and moves only to strictly older
    // ones, so among equal times the earliest slot is replaced.
    slot = &state.vehicles[0];
    for (compass_tracked_t &v : state.vehicles)
      if (v.lastUpdateTime < slot->lastUpdateTime) slot = &v;
    *slot = {};
  }
  StoreTracked(*slot, entityNum, *cent, now);
}

void CG_CompassUpdateDog(int localClientNum, int entityNum) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  if (!cent || entityNum <= 0 || entityNum >= CG_MAX_ENTITIES) return;
  cg_compass_state_t &state = cg_compassStates[localClientNum];
  const int now = cgArray[localClientNum].time;
  // When no dog has been updated for over a second, or the stamp lies ahead of now, the whole
  // table is emptied, so dogs from an earlier pack do not linger. The stamp is shared by all dogs:
  // one that keeps updating keeps the others' records too.
  if (CompassTimeSince(now, state.lastDogUpdateTime) > 1000 || state.lastDogUpdateTime > now)
    for (compass_tracked_t &d : state.dogs) d = {};
  state.lastDogUpdateTime = now;
  compass_tracked_t *slot = nullptr;
  for (compass_tracked_t &d : state.dogs)
    if (d.entityNum == entityNum) slot = &d;
  if (!slot)
    for (compass_tracked_t &d : state.dogs)
      if (!slot && d.entityNum == 0) slot = &d;
  // With no free slot, the dog updated longest ago gives way, as for vehicles.
  if (!slot) {
    slot = &state.dogs[0];
    for (compass_tracked_t &d : state.dogs)
      if (d.lastUpdateTime < slot->lastUpdateTime) slot = &d;
  }
  StoreTracked(*slot, entityNum, *cent, now);
}

void CG_CompassWeaponFired(int localClientNum, const entity_state_t *es, int weapon, const float *position) {
  // Weapon 0 means the caller did not name one, so the entity's own weapon is used; if that is 0
  // too, nothing is marked.
  if (weapon == 0) weapon = es->weapon;
  if (weapon == 0 || !BG_IsWeaponIndexValid(weapon)) return;
  if (es->eType == COMPASS_ET_VEHICLE) {
    // A vehicle's shot is credited to the client of the predicted player state, at that client's
    // position. CG_CompassRegisterFiring rejects the local client itself, so this matters only
    // when the predicted state belongs to someone else.
    const int follower = cgArray[localClientNum].predictedPlayerState.clientNum;
    const centity_t *cent = CG_GetClientEntity(localClientNum, follower);
    if (cent && follower >= 0 && follower < COMPASS_ACTORS && cent->nextState.eType == COMPASS_ET_PLAYER)
      CG_CompassRegisterFiring(localClientNum, 200, follower, cent->pose.origin);
  }
  if (es->eType != COMPASS_ET_PLAYER) return;
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  // Silenced weapons and weapon types 1 and 6 do not reveal the shooter.
  if (!def || def->silenced || def->weaponType == 1 || def->weaponType == 6) return;
  CG_CompassRegisterFiring(localClientNum, 200, es->number, position);
}

// Stores a flak burst at a scattered position in the first slot older than 5000 ms, or in the
// oldest one if there is none. Soon after a reset the unused slots, whose time is 0, may not pass
// the age test yet, but they are still chosen as the oldest.
void CG_CompassAddFlakPoint(int localClientNum, const float *position) {
  cg_compass_state_t &state = cg_compassStates[localClientNum];
  const int now = cgArray[localClientNum].time;
  compass_flak_t *slot = nullptr;
  for (compass_flak_t &f : state.flak)
    if (!slot && CompassTimeSince(now, f.time) > 5000) slot = &f;
  if (!slot) {
    slot = &state.flak[0];
    for (compass_flak_t &f : state.flak)
      if (f.time < slot->time) slot = &f;
  }
  // The engine's generator: 15 bits (0..32767) scaled onto [-1000, 1000).
  for (int axis = 0; axis < 2; ++axis) {
    // The state must be unsigned: the product overflows by design and wraps at 32 bits. Each axis
    // takes its own step, so x and y differ; a bits value of 16384 means no shift at all.
    state.flakSeed = state.flakSeed * 214013u + 2531011u;
    const int bits = static_cast<int>((state.flakSeed >> 16) & 0x7fff);
    slot->pos[axis] = position[axis] + static_cast<float>(bits) * (2000.0f / 32768.0f) - 1000.0f;
  }
  slot->time = now;
}

float CG_GetCompassFadeColor(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  const dvar_t *fade = Dvar_FindVar("hud_fade_compass");
  const float seconds = fade && fade->type == DVAR_TYPE_FLOAT ? fade->current.value : 0.0f;
  // The cast drops any fraction of a millisecond. A missing or non-float dvar gives a fade time of
  // 0.
  return CG_GetHudFadeColor(localClientNum, cg.hudShowTimes[HUD_GROUP_COMPASS], static_cast<int>(seconds * 1000.0f),
                            fade);
}

// Works out the rectangle to draw in and returns false when nothing would be visible. The small
// compass only scales its size and keeps its top-left corner; the full map is fitted into the
// request with the map's own proportions and then inset by the border.
bool CG_CompassCalcDimensions(int localClientNum, bool fullMap, const cg_owner_draw_t &request, compass_dims_t *out) {
  if (!fullMap) {
    const float size = F("compassSize", 1);
    out->x = request.x;
    out->y = request.y;
    out->w = request.w * size;
    out->h = request.h * size;
    // A compassSize of 0 is legal and archived: the compass is simply not drawn.
    return out->w > 0.0f && out->h > 0.0f;
  }
  // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
  // The output is not written in this case.
  if (!(request.w > 0.0f) || !(request.h > 0.0f)) return false;
  const cgame_glob_t &cg = cgArray[localClientNum];
  const float aspect = std::fabs(cg.compassMapWidth / cg.compassMapHeight);
  float w = request.w, h = request.h, x = request.x, y = request.y;
  // A square map in a 400 by 300 request has aspect 1 against 1.33, so the other branch makes it
  // 300 wide and moves x by 50. With a border of 2 the result is 296 by 296, at 52 and 2 from the
  // request's corner.
  if (aspect > w / h) {
    const float fitted = w / aspect;
    y += (h - fitted) * 0.5f;
    h = fitted;
  } else {
    const float fitted = h * aspect;
    x += (w - fitted) * 0.5f;
    w = fitted;
  }
  // Capped at a quarter of each side, so even a huge border setting leaves at least half of the
  // width and height.
  const float border = std::fmin(F("cg_hudMapBorderWidth", 2), std::fmin(w * 0.25f, h * 0.25f));
  out->x = x + border;
  out->y = y + border;
  out->w = w - 2.0f * border;
  out->h = h - 2.0f * border;
  return out->w > 0.0f && out->h > 0.0f;
}

// Converts a world position to an offset from the centre of the compass or map, with x to the
// right and y downwards, and returns true if it had to be pulled in to the edge. The full map uses
// neither playerPos nor cosSin. The unclamped output is optional and may be null.
bool CG_WorldPosToCompass(int localClientNum, float *clamped, const float *worldPos, const compass_dims_t &dims,
                          const float *playerPos, bool fullMap, const float *cosSin, float *unclamped) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  float x, y;
  if (fullMap) {
    const float dx = worldPos[0] - cg.compassMapUpperLeft[0], dy = worldPos[1] - cg.compassMapUpperLeft[1];
    const float s = cg.compassNorthSin, c = cg.compassNorthCos;
    // The inverse of the axes in CG_CompassDecodeMapPoint. With north along +y, a 2000 by 2000 map
    // and its corner at (-1000, 1000), the world origin gives 1000 / 2000 - 0.5 = 0 on both axes,
    // the centre.
    x = ((s * dx - c * dy) / cg.compassMapWidth - 0.5f) * dims.w;
    y = ((-s * dy - c * dx) / cg.compassMapHeight - 0.5f) * dims.h;
  } else {
    // The full height spans compassMaxRange, so with 2500 an object 1250 units straight ahead sits
    // exactly on the top edge. Width uses the same scale, which keeps distances undistorted.
    const float scale = dims.h / F("compassMaxRange", 2500);
    const float dx = (worldPos[0] - playerPos[0]) * scale, dy = (worldPos[1] - playerPos[1]) * scale;
    const float c = cosSin[0], s = cosSin[1];
    x = s * dx - c * dy;
    // Negated because screen y grows downwards: something straight ahead gets x = 0 and a negative
    // y, above the centre.
    y = -(c * dx + s * dy);
  }
  if (unclamped) {
    unclamped[0] = x;
    unclamped[1] = y;
  }
  bool clampedAny = false;
  const float hw = dims.w * 0.5f, hh = dims.h * 0.5f;
  if (std::fabs(x) > hw) {
    // Both coordinates shrink by the same factor, so the icon stays on its line from the centre
    // and keeps its direction. In a 100 by 100 area, (100, 50) becomes (50, 25).
    const float k = hw / std::fabs(x);
    x *= k;
    y *= k;
    clampedAny = true;
  }
  // Tested after the first step on the already reduced y, so a point outside on both axes ends up
  // inside both limits.
  if (std::fabs(y) > hh) {
    const float k = hh / std::fabs(y);
    x *= k;
    y *= k;
    clampedAny = true;
  }
  clamped[0] = x;
  clamped[1] = y;
  return clampedAny;
}

// Gives the player's place on the map as fractions from 0 to 1, measured from the upper-left
// corner. A player outside the map is moved along the line to its centre onto the edge.
void CG_CompassGetPlayerMapPos(int localClientNum, float *out) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  float player[3];
  CG_CompassPlayerPos(localClientNum, player);
  const float dx = player[0] - cg.compassMapUpperLeft[0], dy = player[1] - cg.compassMapUpperLeft[1];
  float u = (dx * cg.compassNorthSin - dy * cg.compassNorthCos) / cg.compassMapWidth - 0.5f;
  float v = (-dx * cg.compassNorthCos - dy * cg.compassNorthSin) / cg.compassMapHeight - 0.5f;
  // The limit is applied while the values are still relative to the centre: u = 1.0 and v = 0.2
  // become 0.5 and 0.1, and the final shift makes them 1.0 and 0.6.
  if (std::fabs(u) > 0.5f) {
    const float k = 0.5f / std::fabs(u);
    u *= k;
    v *= k;
  }
  if (std::fabs(v) > 0.5f) {
    const float k = 0.5f / std::fabs(v);
    u *= k;
    v *= k;
  }
  out[0] = u + 0.5f;
  out[1] = v + 0.5f;
}

// The stored position is written even when the record is stale, and only the return value tells
// whether it is current. An invalid client leaves pos untouched.
bool CG_CompassGetActorPos(int localClientNum, int client, float *pos) {
  if (client < 0 || client >= COMPASS_ACTORS) return false;
  const compass_actor_t &actor = cg_compassStates[localClientNum].actors[client];
  pos[0] = actor.lastPos[0];
  pos[1] = actor.lastPos[1];
  return CG_CompassRecordFresh(actor.lastUpdateTime, cgArray[localClientNum].time);
}
