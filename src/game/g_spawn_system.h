#pragma once
// The spawn-point ranking: points with per-team base weights, influencers (spheres and cylinders
// that add score to the points inside them), scoring and sorting per team, the visibility test and
// the per-frame upkeep of moving influencers. Teams: 0 free, 1 axis, 2 allies; mask bits 1, 2, 4.
#include "game/game_public.h"

constexpr int MAX_SPAWN_POINTS = 200;
constexpr int MAX_SPAWN_INFLUENCERS = 456;
constexpr int SPAWN_TEAM_COUNT = 3;
constexpr int SPAWN_TEAM_MASK_ALL = 7;

enum spawn_influencer_type_t : int {
  SPAWN_INFLUENCER_GENERAL = 0,
  SPAWN_INFLUENCER_PLAYER = 1,
  SPAWN_INFLUENCER_WEAPON = 2,
  SPAWN_INFLUENCER_DOG = 3,
  SPAWN_INFLUENCER_VEHICLE = 4,
  SPAWN_INFLUENCER_SQUAD = 5,
  SPAWN_INFLUENCER_LARGEST = 6,  // only the value of largest magnitude counts
  SPAWN_INFLUENCER_TYPE_COUNT = 7,
};

enum spawn_influencer_shape_t : int { SPAWN_SHAPE_SPHERE = 0, SPAWN_SHAPE_CYLINDER = 1 };

// Falloff of an influencer's score with x = squared distance / squared radius.
enum spawn_influencer_curve_t : int {
  SPAWN_CURVE_CONSTANT = 0,
  SPAWN_CURVE_LINEAR = 1,  // full at the centre, 0 at the rim
  SPAWN_CURVE_RISING = 2,  // 0 at the centre, full at the rim
  SPAWN_CURVE_SIGNED = 3,  // -score at the centre, 0 at half the radius, +score at the rim
};

struct spawn_point_t {
  vec3_t origin;  // the spawn entity's origin raised by 35 units
  float score[SPAWN_TEAM_COUNT];
  float baseWeight[SPAWN_TEAM_COUNT];
  int entityNum;
  int teamMask;
};

struct spawn_influencer_t {
  uint8_t inUse;
  uint8_t active;
  int type;
  int shape;
  int expireTime;  // 0: never
  int teamMask;
  ent_handle_t entity;
  float extent;  // half-size along x: radius, or length / 2 + radius
  float minX;
  float maxX;
  float radius;
  float length;
  vec3_t origin;
  vec3_t forward;
  vec3_t up;
  float orientation[4];  // unit quaternion (x, y, z, w) of the creation axes
  vec3_t centre;
  float baseLength;
  int lastSightUpdate;
  float score;
  int curve;
};

struct spawn_team_list_t {
  int sorted[MAX_SPAWN_POINTS];
  int count;
  int scriptValues[2];  // the script built-ins' two integers, reset when the scored player changes
  int lastScoredPlayer;
};

struct spawn_system_t {
  spawn_point_t points[MAX_SPAWN_POINTS];
  int pointCount;
  spawn_influencer_t influencers[MAX_SPAWN_INFLUENCERS];
  // Influencer slots in use, by minX ascending.
  int sortedInfluencers[MAX_SPAWN_INFLUENCERS];
  int sortedCount;
  // A compact copy of the sorted list's ranges for the scoring walk, with the running maximum of
  // maxX: a point skips the head whose ranges all end before it. Rebuilt when the list changed.
  struct sweep_entry_t {
    float minX;
    float maxX;
    float centreY;
    float extent;
  } sweep[MAX_SPAWN_INFLUENCERS];
  float sweepMaxXPrefix[MAX_SPAWN_INFLUENCERS];
  bool prefixDirty;
  int lastSortTime;
  spawn_team_list_t teams[SPAWN_TEAM_COUNT];
  float randomVariation;
};

extern spawn_system_t g_spawnSystem;

void G_SpawnSystemInit();
void G_SpawnSystemFrame();
bool G_AddSpawnPoint(gentity *ent, int team);
void G_ClearSpawnPointBaseWeights(int teamMask);
void G_SetSpawnPointBaseWeights(const float *position, float angle, float weight, int teamMask);
int G_AddSphereInfluencer(int type, const float *origin, float radius, float score, int curve, int teamMask,
                          int entityNum, int timeout);
int G_AddCylinderInfluencer(int type, const float *origin, const float *forward, const float *up, float radius,
                            float length, float score, int curve, int teamMask, int entityNum, int timeout);
void G_RemoveInfluencerFromList(spawn_influencer_t *influencer);
void G_RemoveEntityInfluencers(gentity *ent);
int G_SortSpawnPointsForTeam(int team, int influencerTeam);
int G_SortSpawnPointsForPlayer(gentity *player, int team, int influencerTeam);
bool G_IsSpawnPointVisible(const spawn_point_t *point, const float *angles, int team, int ignoredPlayer, bool debug);
void G_SetSpawnDebugSideSwitch(bool enable);

// An influencer's value at a point (0 outside it).
float G_InfluencerValueAtPoint(const spawn_influencer_t *influencer, const float *point);
// The score of one point for a team: every in-use influencer checked, in slot order, with the same
// combination and random term as the sorted walk. The reference the sweep is measured against.
float G_ScoreSpawnPointBruteForce(spawn_point_t *point, int team, int influencerTeam, int excludedPlayer);
