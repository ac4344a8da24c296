#pragma once
// What the missile flight and the missile guidance share inside the game folder.
#include "game/game_public.h"

// Entity flags of missiles.
constexpr int FL_MISSILE_DESTABILIZING = 0x10000;
constexpr int FL_MISSILE_STABLE = 0x20000;

// lerp.eFlags bits of missiles.
constexpr int EF_MISSILE_NODRAW = 0x20;
constexpr int EF_MISSILE_ROCKET = 0x400;
constexpr int EF_MISSILE_BOUNCE = 0x1000000;

// guidedMissileType values.
enum missile_guidance_t : int {
  MISSILE_GUIDANCE_NONE = 0,
  MISSILE_GUIDANCE_SIDEWINDER = 1,
  MISSILE_GUIDANCE_HELLFIRE = 2,
  MISSILE_GUIDANCE_JAVELIN = 3,
  MISSILE_GUIDANCE_BALLISTIC = 4,
};

// Steering integrates with this step whatever the real frame length.
constexpr float MISSILE_STEER_STEP = 0.05f;
constexpr int MISSILE_ATTRACTOR_COUNT = 32;

// A slot of the level's attractor table (entity number 1023: a fixed point).
struct missile_attractor_t {
  uint8_t inUse;
  uint8_t attractor;  // 1 attractor, 0 repulsor
  int entityNum;
  vec3_t origin;
  float strength;
  float maxDist;
};
extern missile_attractor_t missileAttractors[MISSILE_ATTRACTOR_COUNT];

// Where the missile is this frame; false when it was removed (it left the world or its next
// position is not finite).
bool G_MissileNextPosition(gentity *ent, float *out);
// The destabilization and attractor step of unguided, unstable projectiles in free flight.
void G_MissileDestabilize(gentity *ent);
// Removes a missile that left the world (or cannot be placed): the message, "death", freed.
void G_RemoveLostMissile(gentity *ent);
// Launches a missile with a given velocity (script bombs, vehicle projectiles).
gentity *G_LaunchMissile(gentity *parent, int weapon, const float *start, const float *dir, const float *velocity,
                         const float *targetOffset);
