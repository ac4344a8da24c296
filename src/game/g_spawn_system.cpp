// The spawn-point ranking. Influencers stay in a list sorted by the low end of their x range, so a
// point's walk starts past the influencers that end before it and stops at the first that starts
// after it.
#include "game/g_spawn_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "universal/universal_public.h"

// The one shared state of the ranking: spawn points, influencer slots, the sorted list of slot
// numbers and the arrays rebuilt from it. Whatever changes a range or the list sets prefixDirty,
// and the next scoring rebuilds those arrays before it reads them.
spawn_system_t g_spawnSystem;

namespace {

// Shared by the weapon influencers' trace and the spawn point sight check, so a change affects
// both.
constexpr int SPAWN_TRACE_MASK = 0x806833;
constexpr float SPAWN_POINT_RAISE = 35.0f;
// Added to the stored point, which already carries the 35 above. A point's sight line thus starts
// 95 over its entity's origin, while the player's end is 60 over his.
constexpr float SIGHT_EYE_HEIGHT = 60.0f;
// A variation closer to 0 than this counts as none, and no random number is drawn.
constexpr float RANDOM_VARIATION_EPSILON = 0.001f;

// The pointers stay null until RegisterSpawnDvars has run, so they are read through the
// null-checking helpers below. A null debug pointer also tells G_SpawnSystemFrame that the system
// was not started.
struct spawn_dvars_t {
  const dvar_t *debug;
  const dvar_t *debugForceScoreUpdate;
  const dvar_t *debugBestPoints;
  const dvar_t *debugPoints;
  const dvar_t *debugPointWeights;
  const dvar_t *debugInfluencers;
  const dvar_t *debugInfluencerTypes;
  const dvar_t *debugPlayer;
  const dvar_t *debugTeam;
  const dvar_t *debugSideSwitched;
  const dvar_t *debugVisibility;
  const dvar_t *debugVisibilityTime;
  const dvar_t *weaponSightCheck;
  const dvar_t *weaponPushThrough;
  const dvar_t *weaponMinLength;
  const dvar_t *weaponUpdateInterval;
  const dvar_t *friendStacking;
  const dvar_t *sightMaxDistance;
};
spawn_dvars_t s_dvars;

// Some defaults are repeated as fallbacks where the values are read (151, 0.1, 50 and 1800), so a
// changed default has to be changed there too.
void RegisterSpawnDvars() {
  constexpr uint16_t kCheat = DVAR_CHEAT;
  constexpr uint16_t kArchiveCheat = DVAR_ARCHIVE | DVAR_CHEAT;
  s_dvars.debug = Dvar_RegisterBool("spawnsystem_debug", false, kCheat, "Debug and rendering for the spawn system");
  s_dvars.debugForceScoreUpdate = Dvar_RegisterBool("spawnsystem_debug_force_score_update", true, kCheat,
                                                    "Force the scoreing to update every frame");
  s_dvars.debugBestPoints =
      Dvar_RegisterBool("spawnsystem_debug_best_points", true, kCheat, "Render best spawn point information");
  s_dvars.debugPoints = Dvar_RegisterBool("spawnsystem_debug_points", true, kCheat, "Render spawn point boxes");
  s_dvars.debugPointWeights =
      Dvar_RegisterBool("spawnsystem_debug_point_weights", true, kCheat, "Render spawn point information");
  s_dvars.debugInfluencers =
      Dvar_RegisterBool("spawnsystem_debug_influencers", true, kCheat, "Use colors to differentiate influencer types");
  s_dvars.debugInfluencerTypes =
      Dvar_RegisterBool("spawnsystem_debug_influencer_types", false, kCheat, "Render spawn influencer information");
  s_dvars.debugPlayer =
      Dvar_RegisterString("spawnsystem_debug_player", "", kCheat, "Name of player to show debug info for");
  s_dvars.debugTeam = Dvar_RegisterString("spawnsystem_debug_team", "", kCheat, "Team to show debug info for");
  s_dvars.debugSideSwitched =
      Dvar_RegisterBool("spawnsystem_debug_sideswitched", false, kCheat, "Switch to \"sideswitched\" mode");
  s_dvars.debugVisibility =
      Dvar_RegisterBool("spawnsystem_debug_visibility", true, kCheat, "Render spawn point visibility checking");
  s_dvars.debugVisibilityTime = Dvar_RegisterInt("spawnsystem_debug_visibility_time", 500, 0, 100000, kCheat,
                                                 "Length of time to render the visibility check");
  s_dvars.weaponSightCheck = Dvar_RegisterBool("spawnsystem_weapon_influencer_sight_check", true, kCheat,
                                               "Do a line of sight check on the weapon influencer");
  s_dvars.weaponPushThrough = Dvar_RegisterFloat("spawnsystem_weapon_influencer_push_through", 50.0f, -1024.0f, 1024.0f,
                                                 kCheat, "Extend the line of sight distance this much after check");
  s_dvars.weaponMinLength =
      Dvar_RegisterFloat("spawnsystem_weapon_influencer_min_length", 0.1f, 0.01f, 1.0f, kArchiveCheat,
                         "Minimum lenght the line of sight check will drop the distance to");
  s_dvars.weaponUpdateInterval = Dvar_RegisterInt("spawnsystem_weapon_influencer_update_interval", 151, 0, 5000,
                                                  kArchiveCheat, "How often to update the sight check in milliseconds");
  s_dvars.friendStacking = Dvar_RegisterBool("spawnsystem_friend_influencer_stacking", false, kCheat,
                                             "Combine all friendly player influencers");
  s_dvars.sightMaxDistance = Dvar_RegisterFloat("spawnsystem_sight_check_max_distance", 1800.0f, 1500.0f, 3500.0f, 0,
                                                "Max distance for the line of sight check");
}

// Gives the bit used in the team masks: team 2 is 4. The team must not be negative.
int TeamBit(int team) { return 1 << team; }

// Dvar reads that hold before the system was started (a frame without a game start).
bool On(const dvar_t *d) { return d && d->current.enabled; }
float Value(const dvar_t *d, float fallback) { return d ? d->current.value : fallback; }
int Integer(const dvar_t *d, int fallback) { return d ? d->current.integer : fallback; }
const char *Text(const dvar_t *d) { return d && d->current.string ? d->current.string : ""; }

// Hamilton product a * b of quaternions stored (x, y, z, w).
void QuatMultiply(const float *a, const float *b, float *out) {
  // The output must not be one of the inputs: out[0] is written before the later components read
  // a[0] and b[0] again.
  out[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  out[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  out[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  out[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

void QuatNormalize(float *q) {
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // A zero quaternion is left as it is, since dividing by its length would fill it with values
  // that are no numbers.
  if (length <= 0.0f) return;
  for (int i = 0; i < 4; ++i) q[i] /= length;
}

// The extent is worked out anew for a cylinder because its length can change while it is attached.
// With length 200 and radius 50 the centre lies 100 along the axis and the extent is 150. The
// length may be negative, hence the absolute value.
void UpdateCentre(spawn_influencer_t *inf) {
  if (inf->shape != SPAWN_SHAPE_CYLINDER) {
    Vec3Copy(inf->origin, inf->centre);
    return;
  }
  Vec3Mad(inf->origin, inf->length * 0.5f, inf->up, inf->centre);
  inf->extent = std::fabs(inf->length) * 0.5f + inf->radius;
}

// The x range is taken about the centre: a cylinder reaches length / 2 + radius from its midpoint,
// not from its start.
void UpdateXRange(spawn_influencer_t *inf) {
  // Needs the centre and extent that UpdateCentre has just set. It does not move the slot within
  // the list, so the order can be stale until the next SortInfluencerList.
  const float x = inf->shape == SPAWN_SHAPE_CYLINDER ? inf->centre[0] : inf->origin[0];
  inf->minX = x - inf->extent;
  inf->maxX = x + inf->extent;
  g_spawnSystem.prefixDirty = true;
}

// The creation axes are kept in the followed entity's frame.
void UpdateAttachedAxes(spawn_influencer_t *inf, const gentity *ent) {
  const float *angles = ent->currentAngles;
  // A weapon influencer on a client follows where the player looks; the others follow the entity's
  // own angles.
  if (inf->type == SPAWN_INFLUENCER_WEAPON && ent->client) angles = ent->client->ps.viewangles;
  float axis[3][3];
  AnglesToAxis(angles, axis);
  float e[4];
  AxisToQuat(axis, e);
  float q[4];
  // The stored orientation is only read, never overwritten, so rounding does not build up from
  // frame to frame.
  QuatMultiply(e, inf->orientation, q);
  QuatNormalize(q);
  UnitQuatToAxis(q, axis);
  Vec3Copy(axis[0], inf->forward);
  Vec3Copy(axis[2], inf->up);
}

// The vehicles' record does not carry a speed yet: a vehicle counts as standing.
float VehicleSpeed(const gentity *) { return 0.0f; }

void UpdateAttachedLength(spawn_influencer_t *inf, const gentity *ent) {
  if (inf->type == SPAWN_INFLUENCER_VEHICLE) {
    const float speed = VehicleSpeed(ent);
    // A negative speed turns the length negative, which puts the cylinder behind its origin along
    // the axis. At the speed 0 that VehicleSpeed returns, a radius of 100 gives a length of 50.
    inf->length = inf->radius * 0.5f;
    if (speed < -0.001f) inf->length = -inf->length;
    inf->length += inf->baseLength * speed;
    return;
  }
  // Other types keep the length they were created with, and so does a weapon influencer while the
  // sight check is off.
  if (inf->type != SPAWN_INFLUENCER_WEAPON || !On(s_dvars.weaponSightCheck)) return;
  // Between two checks the last length stays in force. The stored time starts at 0, so the first
  // trace waits until the level time has passed the interval.
  if (level.time - inf->lastSightUpdate <= Integer(s_dvars.weaponUpdateInterval, 151)) return;
  float end[3];
  // Traces the full base length rather than the shortened one, so the cylinder can grow again when
  // the way is clear.
  Vec3Mad(inf->origin, inf->baseLength, inf->up, end);
  trace_t trace;
  G_PointTrace(&trace, inf->origin, end, static_cast<int>(ent - g_entities), SPAWN_TRACE_MASK, 0);
  // A trace blocked right at its start gets a length of 1, without the push-through added.
  if (trace.fraction < 0.001f) {
    inf->length = 1.0f;
  } else {
    // With base length 1000 and the default settings, a fraction of 0.4 gives 400 + 50 = 450. A
    // fraction of 0.05 is raised to 0.1 and gives 150, and 0.98 would give 1030 but is held to
    // 1000.
    const float scaled = inf->baseLength * std::max(trace.fraction, Value(s_dvars.weaponMinLength, 0.1f)) +
                         Value(s_dvars.weaponPushThrough, 50.0f);
    inf->length = std::min(inf->baseLength, scaled);
  }
  inf->lastSightUpdate = level.time;
}

// The order matters: the trace runs along the new up axis, and the centre depends on both that
// axis and the new length.
void UpdateAttachedCylinder(spawn_influencer_t *inf, const gentity *ent) {
  UpdateAttachedAxes(inf, ent);
  UpdateAttachedLength(inf, ent);
  UpdateCentre(inf);
}

// The slot's minX must be set already, and the slot must not be in the list yet. It goes behind
// entries with an equal minX.
void InsertSorted(int slot) {
  spawn_system_t &sys = g_spawnSystem;
  const float minX = sys.influencers[slot].minX;
  int at = 0;
  while (at < sys.sortedCount && sys.influencers[sys.sortedInfluencers[at]].minX <= minX) ++at;
  // The two ranges overlap, which memmove allows and memcpy does not.
  std::memmove(&sys.sortedInfluencers[at + 1], &sys.sortedInfluencers[at],
               sizeof(int) * static_cast<size_t>(sys.sortedCount - at));
  sys.sortedInfluencers[at] = slot;
  ++sys.sortedCount;
  sys.prefixDirty = true;
}

void SortInfluencerList() {
  spawn_system_t &sys = g_spawnSystem;
  // Nearly sorted from frame to frame: an insertion sort does little work.
  for (int i = 1; i < sys.sortedCount; ++i) {
    // The slot is held aside while larger neighbours shift up by one. With minX values 10, 30, 20
    // only the last entry moves, by one place. The strict comparison keeps equal entries in their
    // order.
    const int slot = sys.sortedInfluencers[i];
    const float minX = sys.influencers[slot].minX;
    int j = i;
    while (j > 0 && sys.influencers[sys.sortedInfluencers[j - 1]].minX > minX) {
      sys.sortedInfluencers[j] = sys.sortedInfluencers[j - 1];
      --j;
    }
    sys.sortedInfluencers[j] = slot;
  }
  sys.prefixDirty = true;
}

// Copies what the walk needs into flat arrays in list order, so most influencers can be rejected
// without being touched. It must run again after any change to the list or a range.
void RebuildPrefix() {
  spawn_system_t &sys = g_spawnSystem;
  float running = -INFINITY;
  for (int i = 0; i < sys.sortedCount; ++i) {
    const spawn_influencer_t &inf = sys.influencers[sys.sortedInfluencers[i]];
    const float y = inf.shape == SPAWN_SHAPE_CYLINDER ? inf.centre[1] : inf.origin[1];
    sys.sweep[i] = {inf.minX, inf.maxX, y, inf.extent};
    // Each entry holds the largest maxX up to and including its own, so the array never falls and
    // can be searched by halves. Ends of 50, 20, 80 give 50, 50, 80, and a point at x 60 starts at
    // the third entry.
    running = std::max(running, inf.maxX);
    sys.sweepMaxXPrefix[i] = running;
  }
  sys.prefixDirty = false;
}

// The list entry goes first, since the cleared slot may be handed out again. The handle is
// released before the memset, which would otherwise wipe it without letting go of the entity.
void FreeInfluencer(spawn_influencer_t *inf) {
  G_RemoveInfluencerFromList(inf);
  EntHandle_SetEnt(&inf->entity, nullptr);
  std::memset(inf, 0, sizeof(*inf));
}

// Takes the lowest free slot but does not list it: the caller must set the axes, the centre and
// the x range and then call InsertSorted. With no slot left it raises a drop error.
int AllocInfluencer(int type, int shape, const float *origin, float radius, float length, float score, int curve,
                    int teamMask, int entityNum, int timeout) {
  spawn_system_t &sys = g_spawnSystem;
  int slot = 0;
  while (slot < MAX_SPAWN_INFLUENCERS && sys.influencers[slot].inUse) ++slot;
  if (slot == MAX_SPAWN_INFLUENCERS) Com_Error(ERR_DROP, "No more free spawn influencers");
  spawn_influencer_t *inf = &sys.influencers[slot];
  std::memset(inf, 0, sizeof(*inf));
  inf->inUse = 1;
  inf->active = 1;
  inf->type = type;
  inf->shape = shape;
  Vec3Copy(origin, inf->origin);
  inf->radius = radius;
  inf->length = length;
  inf->baseLength = length;
  inf->score = score;
  inf->curve = curve;
  // A mask of 0 means every team, so an influencer can not be made for nobody.
  inf->teamMask = teamMask ? teamMask : SPAWN_TEAM_MASK_ALL;
  // The world, the none number and numbers out of range leave the handle empty, and the influencer
  // then stays where it was placed.
  if (entityNum != ENTITY_WORLD && entityNum != ENTITY_NONE && entityNum >= 0 && entityNum < GENTITY_COUNT)
    EntHandle_SetEnt(&inf->entity, &g_entities[entityNum]);
  // A timeout of 0 means no expiry. The sum is taken in 64 bits so a huge timeout can not overflow
  // before it is brought back to an int.
  inf->expireTime = timeout ? HeldInt(int64_t{level.time} + timeout) : 0;
  inf->extent = shape == SPAWN_SHAPE_CYLINDER ? length * 0.5f + radius : radius;
  return slot;
}

// Combines the values of the influencers over a point. sums[1] holds the player values that add up;
// the largest positive player value is kept apart.
struct point_sums_t {
  float sums[SPAWN_INFLUENCER_TYPE_COUNT] = {};
  float bestFriend = 0.0f;

  // Unless stacking is on, only the best positive player value counts, while all the negative ones
  // add up. Player values 10, 6 and -4 total 6, or 12 with stacking.
  void Add(int type, float value, bool stacking) {
    if (type == SPAWN_INFLUENCER_PLAYER) {
      if (stacking || value <= 0.0f) sums[type] += value;
      else bestFriend = std::max(bestFriend, value);
    } else if (type == SPAWN_INFLUENCER_LARGEST) {
      // Keeps the value of greatest size with its sign: 5 and -8 leave -8.
      if (std::fabs(value) > std::fabs(sums[type])) sums[type] = value;
    } else if (type >= 0 && type < SPAWN_INFLUENCER_TYPE_COUNT) {
      sums[type] += value;
    }
  }
  float Total() const {
    float total = 0.0f;
    for (float s : sums) total += s;
    return total + bestFriend;
  }
};

float RandomTerm() {
  const float v = g_spawnSystem.randomVariation;
  if (v > -RANDOM_VARIATION_EPSILON && v < RANDOM_VARIATION_EPSILON) return 0.0f;
  // A linear congruential step. From a 32-bit seed the shift leaves 15 bits, 0 to 32767, so a
  // variation of 10 adds from 0 to just under 10.
  com_randomSeed = com_randomSeed * 214013u + 2531011u;
  return static_cast<float>(com_randomSeed >> 17) * v / 32768.0f;
}

// An influencer counts when it is active, affects the team and does not belong to the excluded
// player. A handle of 0 excludes nobody.
bool Counts(const spawn_influencer_t &inf, int influencerBit, int excludedHandle) {
  return inf.active && (inf.teamMask & influencerBit) && !(excludedHandle && inf.entity.number == excludedHandle);
}

float ScorePointSorted(spawn_point_t *point, int team, int influencerTeam, int excludedPlayer) {
  spawn_system_t &sys = g_spawnSystem;
  if (sys.prefixDirty) RebuildPrefix();
  const int bit = TeamBit(influencerTeam);
  // Handle numbers are the entity number plus one, so that 0 can mean no entity: player 5 is
  // excluded as 6.
  const int excludedHandle = excludedPlayer == ENTITY_NONE ? 0 : excludedPlayer + 1;
  const float px = point->origin[0];
  const bool stacking = On(s_dvars.friendStacking);
  const float py = point->origin[1];
  // The head of the list whose x ranges all end before the point is skipped at once.
  const int start = static_cast<int>(std::lower_bound(sys.sweepMaxXPrefix, sys.sweepMaxXPrefix + sys.sortedCount, px) -
                                     sys.sweepMaxXPrefix);
  point_sums_t sums;
  for (int i = start; i < sys.sortedCount; ++i) {
    const spawn_system_t::sweep_entry_t &range = sys.sweep[i];
    if (px < range.minX) {
      // Later entries start no earlier, so none of them can reach the point once an influencer
      // that counts starts beyond it. One that does not count is merely stepped over.
      if (Counts(sys.influencers[sys.sortedInfluencers[i]], bit, excludedHandle)) break;
      continue;
    }
    // Nothing reaches farther than its extent from its centre, in y as in x.
    if (px > range.maxX || std::fabs(py - range.centreY) > range.extent) continue;
    const spawn_influencer_t &inf = sys.influencers[sys.sortedInfluencers[i]];
    if (!Counts(inf, bit, excludedHandle)) continue;
    sums.Add(inf.type, G_InfluencerValueAtPoint(&inf, point->origin), stacking);
  }
  // The score is also stored in the point, because the sort reads it from there.
  point->score[team] = point->baseWeight[team] + RandomTerm() + sums.Total();
  return point->score[team];
}

// The team picks the points and receives the scores, while the influencer team picks which
// influencers act on them. The two differ when sides are switched. A team out of range gives 0.
int SortForTeam(int team, int influencerTeam, int player) {
  spawn_system_t &sys = g_spawnSystem;
  if (team < 0 || team >= SPAWN_TEAM_COUNT) return 0;
  spawn_team_list_t &list = sys.teams[team];
  // The script values belong to the player last ranked for, so they are cleared when another one
  // is ranked.
  if (player != list.lastScoredPlayer) list.scriptValues[0] = list.scriptValues[1] = 0;
  const int bit = TeamBit(team);
  list.count = 0;
  for (int i = 0; i < sys.pointCount; ++i) {
    if (!(sys.points[i].teamMask & bit)) continue;
    ScorePointSorted(&sys.points[i], team, influencerTeam, player);
    // Only indices are sorted, so the points keep their places.
    list.sorted[list.count++] = i;
  }
  // The highest score comes first. std::sort does not keep the order of equal scores.
  std::sort(list.sorted, list.sorted + list.count,
            [&](int a, int b) { return sys.points[a].score[team] > sys.points[b].score[team]; });
  list.lastScoredPlayer = player;
  return list.count;
}

// An empty or unknown name gives -1, which leaves DebugStep showing all teams.
int TeamFromName(const char *name) {
  if (!I_stricmp(name, "allies")) return TEAM_ALLIES;
  if (!I_stricmp(name, "axis")) return TEAM_AXIS;
  if (!I_stricmp(name, "free")) return TEAM_FREE;
  return -1;
}

// The debug step's scoring: the shown teams are sorted every frame. The drawing itself waits for
// the game's debug-drawing helpers.
void DebugStep() {
  if (!On(s_dvars.debug)) return;
  int pointMask = SPAWN_TEAM_MASK_ALL;
  int excluded = ENTITY_NONE;
  const bool switched = On(s_dvars.debugSideSwitched);
  const int namedTeam = TeamFromName(Text(s_dvars.debugTeam));
  if (namedTeam >= 0) {
    pointMask = TeamBit(namedTeam);
    if (switched && namedTeam == TEAM_ALLIES) pointMask = TeamBit(TEAM_AXIS);
    else if (switched && namedTeam == TEAM_AXIS) pointMask = TeamBit(TEAM_ALLIES);
  }
  const char *playerName = Text(s_dvars.debugPlayer);
  // A connected player of this name overrides the team chosen above, and his own influencers are
  // left out of the scores.
  if (playerName[0]) {
    for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
      const gclient_t *client = g_entities[i].client;
      if (!client || client->connected != CON_CONNECTED || I_stricmp(client->name, playerName)) continue;
      const int team = client->sess.sessionTeam;
      pointMask = team >= 0 && team < SPAWN_TEAM_COUNT ? TeamBit(team) : 0;
      if (switched) pointMask = team == TEAM_AXIS ? TeamBit(TEAM_ALLIES) : TeamBit(TEAM_AXIS);
      excluded = i;
      break;
    }
  }
  if (!On(s_dvars.debugForceScoreUpdate)) return;
  for (int team = 0; team < SPAWN_TEAM_COUNT; ++team) {
    if (!(pointMask & TeamBit(team))) continue;
    int influencerTeam = team;
    // Undoes the swap made in the point mask: with sides switched, naming allies ranks the axis
    // points against the influencers that act on allies.
    if (switched && team == TEAM_AXIS) influencerTeam = TEAM_ALLIES;
    else if (switched && team == TEAM_ALLIES) influencerTeam = TEAM_AXIS;
    // Writes the same lists and scores as the public sort calls, so a debug frame replaces the
    // ranking made before it.
    SortForTeam(team, influencerTeam, excluded);
  }
}

}  // namespace

void G_SpawnSystemInit() {
  RegisterSpawnDvars();
  spawn_system_t &sys = g_spawnSystem;
  // The entity pool (and its handles) was reset before this; the old handles are dropped as they are.
  std::memset(&sys, 0, sizeof(sys));
  // No ordinary level time equals -1, so the first frame sorts the list.
  sys.lastSortTime = -1;
  // The zero left by the memset would mean client 0 and not nobody.
  for (spawn_team_list_t &list : sys.teams) list.lastScoredPlayer = ENTITY_NONE;
}

// An entity has one point however many teams use it; a second team only adds its bit. The position
// is copied here and does not follow the entity later. A full table gives false.
bool G_AddSpawnPoint(gentity *ent, int team) {
  spawn_system_t &sys = g_spawnSystem;
  const int number = static_cast<int>(ent - g_entities);
  for (int i = 0; i < sys.pointCount; ++i) {
    if (sys.points[i].entityNum != number) continue;
    sys.points[i].teamMask |= TeamBit(team);
    return true;
  }
  if (sys.pointCount == MAX_SPAWN_POINTS) return false;
  spawn_point_t &point = sys.points[sys.pointCount++];
  point = {};
  Vec3Copy(ent->currentOrigin, point.origin);
  point.origin[2] += SPAWN_POINT_RAISE;
  point.entityNum = number;
  point.teamMask = TeamBit(team);
  return true;
}

void G_ClearSpawnPointBaseWeights(int teamMask) {
  spawn_system_t &sys = g_spawnSystem;
  for (int i = 0; i < sys.pointCount; ++i)
    for (int team = 0; team < SPAWN_TEAM_COUNT; ++team)
      if (teamMask & TeamBit(team)) sys.points[i].baseWeight[team] = 0.0f;
}

void G_SetSpawnPointBaseWeights(const float *position, float angle, float weight, int teamMask) {
  spawn_system_t &sys = g_spawnSystem;
  // The angle is the half-width of a cone in degrees: 60 gives 0.5, so the position must lie
  // within 60 degrees of the way the point faces.
  const float cosAngle = std::cos(angle * M_DEG2RAD);
  for (int i = 0; i < sys.pointCount; ++i) {
    spawn_point_t &point = sys.points[i];
    float dir[3];
    Vec3Sub(position, point.origin, dir);
    Vec3Normalize(dir);
    const gentity &ent = g_entities[point.entityNum];
    // Roll is left out because it does not turn the forward direction.
    const float angles[3] = {ent.currentAngles[0], ent.currentAngles[1], 0.0f};
    float forward[3];
    AnglesToVectors(angles, forward, nullptr, nullptr);
    // Points facing away are set to 0 rather than skipped, so a later call for the same teams
    // replaces the earlier weights and does not add to them.
    const float value = Vec3Dot(dir, forward) < cosAngle ? 0.0f : weight;
    for (int team = 0; team < SPAWN_TEAM_COUNT; ++team)
      if (teamMask & TeamBit(team)) point.baseWeight[team] = value;
  }
}

int G_AddSphereInfluencer(int type, const float *origin, float radius, float score, int curve, int teamMask,
                          int entityNum, int timeout) {
  const int slot =
      AllocInfluencer(type, SPAWN_SHAPE_SPHERE, origin, radius, 0.0f, score, curve, teamMask, entityNum, timeout);
  spawn_influencer_t *inf = &g_spawnSystem.influencers[slot];
  Vec3Set(inf->forward, 1.0f, 0.0f, 0.0f);
  Vec3Set(inf->up, 0.0f, 0.0f, 1.0f);
  // With the other three components zeroed by the allocation, this is the quaternion for no
  // rotation.
  inf->orientation[3] = 1.0f;
  UpdateCentre(inf);
  // The x range must be set before the insert, which places the slot by its minX.
  UpdateXRange(inf);
  InsertSorted(slot);
  return slot;
}

int G_AddCylinderInfluencer(int type, const float *origin, const float *forward, const float *up, float radius,
                            float length, float score, int curve, int teamMask, int entityNum, int timeout) {
  const int slot =
      AllocInfluencer(type, SPAWN_SHAPE_CYLINDER, origin, radius, length, score, curve, teamMask, entityNum, timeout);
  spawn_influencer_t *inf = &g_spawnSystem.influencers[slot];
  Vec3Copy(forward, inf->forward);
  Vec3Copy(up, inf->up);
  float axis[3][3];
  Vec3Copy(forward, axis[0]);
  // Up crossed with forward gives the left axis: (0, 0, 1) and (1, 0, 0) give (0, 1, 0). Forward
  // and up should be unit vectors at right angles, so that the three axes form a rotation.
  Vec3Cross(up, forward, axis[1]);
  Vec3Copy(up, axis[2]);
  AxisToQuat(axis, inf->orientation);
  // An attached cylinder takes the entity's rotation at once, but keeps the origin passed in until
  // the next G_SpawnSystemFrame moves it.
  if (const gentity *ent = EntHandle_GetEnt(&inf->entity)) {
    UpdateAttachedAxes(inf, ent);
    UpdateAttachedLength(inf, ent);
  }
  UpdateCentre(inf);
  UpdateXRange(inf);
  InsertSorted(slot);
  return slot;
}

// Closes the gap so the remaining slots stay sorted. A slot that is not listed changes nothing,
// and the influencer itself is not freed.
void G_RemoveInfluencerFromList(spawn_influencer_t *influencer) {
  spawn_system_t &sys = g_spawnSystem;
  const int slot = static_cast<int>(influencer - sys.influencers);
  for (int i = 0; i < sys.sortedCount; ++i) {
    if (sys.sortedInfluencers[i] != slot) continue;
    std::memmove(&sys.sortedInfluencers[i], &sys.sortedInfluencers[i + 1],
                 sizeof(int) * static_cast<size_t>(sys.sortedCount - i - 1));
    --sys.sortedCount;
    sys.prefixDirty = true;
    return;
  }
}

// Must run while the handles still resolve to this entity. The entity must not be null, since
// unattached influencers would then match.
void G_RemoveEntityInfluencers(gentity *ent) {
  for (spawn_influencer_t &inf : g_spawnSystem.influencers) {
    if (!inf.inUse || EntHandle_GetEnt(&inf.entity) != ent) continue;
    if (inf.expireTime > level.time) EntHandle_SetEnt(&inf.entity, nullptr);  // stays where it was until it ends
    else FreeInfluencer(&inf);
  }
}

// Expired influencers go first so they are neither moved nor sorted. The others then follow their
// entities, and the list is put in order before anything is scored.
void G_SpawnSystemFrame() {
  if (!s_dvars.debug) return;  // not started: nothing to keep up
  spawn_system_t &sys = g_spawnSystem;
  // The comparison is strict: an influencer due at 5000 still counts in the frame at 5000 and goes
  // in the next one.
  for (spawn_influencer_t &inf : sys.influencers)
    if (inf.inUse && inf.expireTime && inf.expireTime < level.time) FreeInfluencer(&inf);
  for (spawn_influencer_t &inf : sys.influencers) {
    if (!inf.inUse) continue;
    const gentity *ent = EntHandle_GetEnt(&inf.entity);
    if (!ent) continue;
    Vec3Copy(ent->currentOrigin, inf.origin);
    if (inf.type == SPAWN_INFLUENCER_WEAPON && ent->client) inf.origin[2] += ent->client->ps.viewHeightCurrent;
    if (inf.shape == SPAWN_SHAPE_CYLINDER) UpdateAttachedCylinder(&inf, ent);
    else UpdateCentre(&inf);
    // An inactive influencer still follows its entity, but its x range and its place in the list
    // stay as they were.
    if (inf.active) UpdateXRange(&inf);
  }
  // Sorts at most once for each level time, even if the frame is run again at the same time.
  if (sys.lastSortTime != level.time) {
    SortInfluencerList();
    sys.lastSortTime = level.time;
  }
  DebugStep();
}

float G_InfluencerValueAtPoint(const spawn_influencer_t *inf, const float *point) {
  const float r2 = inf->radius * inf->radius;
  float d2;
  if (inf->shape == SPAWN_SHAPE_CYLINDER) {
    float u[3];
    Vec3NormalizeTo(inf->up, u);
    float q[3];
    Vec3Sub(point, inf->centre, q);
    // This is the distance along the axis from the centre. For an offset of (3, 4, 10) and a
    // vertical axis it is 10, and 125 - 100 leaves 25, a distance of 5 from the axis. Points at or
    // beyond half the length get nothing.
    const float a = std::fabs(Vec3Dot(q, u));
    if (a >= std::fabs(inf->length) * 0.5f) return 0.0f;
    d2 = Vec3Dot(q, q) - a * a;
  } else {
    float q[3];
    Vec3Sub(point, inf->origin, q);
    d2 = Vec3Dot(q, q);
  }
  // The negated test also turns away a zero radius and values that are no numbers, so the division
  // below is never by zero.
  if (!(d2 < r2)) return 0.0f;
  // This is the ratio of squared distances, so halfway out it is 0.25. There the linear curve
  // gives 0.75 of the score, the rising one 0.25, and the signed one 0, having run from minus the
  // score at the centre towards plus the score at the rim.
  const float x = d2 / r2;
  switch (inf->curve) {
    case SPAWN_CURVE_LINEAR:
      return inf->score * (1.0f - x);
    case SPAWN_CURVE_RISING:
      return inf->score * x;
    case SPAWN_CURVE_SIGNED:
      return inf->score * (2.0f * std::sqrt(x) - 1.0f);
    default:
      return inf->score;
  }
}

// Scores without the sorted list, by asking every slot in use, and overwrites the stored score as
// the sorted walk does. With a random variation set, each call draws its own number, so the two
// ways can differ by that term.
float G_ScoreSpawnPointBruteForce(spawn_point_t *point, int team, int influencerTeam, int excludedPlayer) {
  const int bit = TeamBit(influencerTeam);
  const int excludedHandle = excludedPlayer == ENTITY_NONE ? 0 : excludedPlayer + 1;
  const bool stacking = On(s_dvars.friendStacking);
  point_sums_t sums;
  for (const spawn_influencer_t &inf : g_spawnSystem.influencers)
    if (inf.inUse && Counts(inf, bit, excludedHandle))
      sums.Add(inf.type, G_InfluencerValueAtPoint(&inf, point->origin), stacking);
  point->score[team] = point->baseWeight[team] + RandomTerm() + sums.Total();
  return point->score[team];
}

int G_SortSpawnPointsForTeam(int team, int influencerTeam) { return SortForTeam(team, influencerTeam, ENTITY_NONE); }

// The player's own influencers are left out of the scores.
int G_SortSpawnPointsForPlayer(gentity *player, int team, int influencerTeam) {
  return SortForTeam(team, influencerTeam, static_cast<int>(player - g_entities));
}

// The team is the one whose players may see the point, and the first clear line gives true. The
// last parameter is not read.
bool G_IsSpawnPointVisible(const spawn_point_t *point, const float *angles, int team, int ignoredPlayer, bool) {
  float f[3];
  AnglesToVectors(angles, f, nullptr, nullptr);
  const float maxDistance = Value(s_dvars.sightMaxDistance, 1800.0f);
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
    const gentity &ent = g_entities[i];
    const gclient_t *client = ent.client;
    if (i == ignoredPlayer || !ent.inuse || !client || client->connected != CON_CONNECTED ||
        client->sess.sessionState != SESS_STATE_PLAYING || client->sess.sessionTeam != team)
      continue;
    // The height is dropped, so both the distance limit and the facing tests are horizontal.
    float offset[3] = {ent.currentOrigin[0] - point->origin[0], ent.currentOrigin[1] - point->origin[1], 0.0f};
    if (Vec3Dot(offset, offset) > maxDistance * maxDistance) continue;
    Vec3Normalize(offset);
    float playerForward[3];
    AnglesToVectors(client->ps.viewangles, playerForward, nullptr, nullptr);
    // The offset runs from the point to the player, so a player looking at the point gives a
    // negative product with his own view. He is skipped only if he is outside the point's front,
    // about 78 degrees to either side, and is also not looking towards it.
    if (Vec3Dot(offset, f) < 0.2f && Vec3Dot(offset, playerForward) > -0.2f) continue;
    float from[3] = {point->origin[0], point->origin[1], point->origin[2] + SIGHT_EYE_HEIGHT};
    float to[3] = {ent.currentOrigin[0], ent.currentOrigin[1], ent.currentOrigin[2] + SIGHT_EYE_HEIGHT};
    if (G_SightTrace(from, to, i, ENTITY_NONE, SPAWN_TRACE_MASK)) return true;
  }
  return false;
}

void G_SetSpawnDebugSideSwitch(bool enable) {
  const dvar_t *dvar = s_dvars.debugSideSwitched;
  // Before registration the pointer is null, and the value is then set by name instead.
  if (dvar && dvar->type == DVAR_TYPE_BOOL) Dvar_SetBool(dvar, enable);
  else Dvar_SetFromStringByName("spawnsystem_debug_sideswitched", enable ? "1" : "0");
}
