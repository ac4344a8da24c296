#pragma once
// Bullets the client traces itself when the server leaves impacts to the clients: each shot of a
// fire event rebuilt with the server's seeded spread, traced through the client's world and
// entities, with its tracer, fly-by, impacts and the entry and exit impacts of penetrations.
#include "cgame/cg_local.h"

struct weapon_def_t;

// One bullet handed from the shot to its traces.
struct cg_bullet_t {
  int ignoreHitNum;  // 1022
  int firingEntity;  // the traces skip it
  float power;       // 1 at the muzzle, less after each surface it went through
  int bulletKind;    // 2 rifle bullet, else 1
  vec3_t start;
  vec3_t end;
  vec3_t dir;
};

// One traced segment of a bullet.
struct cg_bullet_trace_t {
  trace_t trace;
  vec3_t hitPos;
  int hitEntity;  // 1022 the world or a dynamic entity, 1023 none
  bool hitSelf;
  int surfaceType;
};

float CG_GetSpreadRandom(int *seed);
void CG_RandomBulletDir(int *seed, float *x, float *y);
// The view origin of a player state; false when it had to fall back (a vehicle without its tag).
bool CG_GetPlayerViewOrigin(int localClientNum, const player_state_t *ps, float *origin);
bool CG_BulletTrace(int localClientNum, const cg_bullet_t *bullet, cg_bullet_trace_t *out, int defaultSurface);
void CG_BulletImpacts(int localClientNum, cg_bullet_t *bullet, int weapon, const float *tracerStart, bool tracer,
                      bool local);
// Every bullet of one shot from the origin along the axis (forward, right, up) within the spread
// (degrees): bullet i takes the seed + i, as the server's bullets do.
void CG_DrawBulletShots(int localClientNum, int weapon, int firingEntity, int seed, const float *origin,
                        const float (*axis)[3], float spread, const float *tracerStart, bool tracer, bool local);
// The limit on the prints a server's shots can cause starts again (each client-game start).
void CG_ResetBulletImpactPrints();
void CG_DrawBulletImpacts(int localClientNum, const centity_t *cent, int weapon, const char *tag,
                          const player_state_t *ps, int event, bool local);

// What the client's own bullets did, for the tests: every impact drawn and where each bullet
// stopped (its last hit, or its far end when it hit nothing more).
struct cg_bullet_impact_record_t {
  static constexpr int kMaxImpacts = 64;
  static constexpr int kMaxBullets = 32;
  int impactCount;
  struct {
    int bullet;
    vec3_t position;
    int surfaceType;
    int flags;
  } impacts[kMaxImpacts];
  int bulletCount;
  vec3_t bulletEnds[kMaxBullets];
  int tracerCount;
};
extern cg_bullet_impact_record_t cg_bulletImpactRecord;
