#pragma once
// What the game's combat code shares inside the game folder, and the calls into code whose work is
// not built yet (their least forms live in g_combat_least.cpp).
#include "game/game_public.h"

// Means of death, in the order of their script names (G_MeansOfDeathString).
enum meansOfDeath_t : int {
  MOD_UNKNOWN,
  MOD_PISTOL_BULLET,
  MOD_RIFLE_BULLET,
  MOD_GRENADE,
  MOD_GRENADE_SPLASH,
  MOD_PROJECTILE,
  MOD_PROJECTILE_SPLASH,
  MOD_MELEE,
  MOD_BAYONET,
  MOD_HEAD_SHOT,
  MOD_CRUSH,
  MOD_TELEFRAG,
  MOD_FALLING,
  MOD_SUICIDE,
  MOD_TRIGGER_HURT,
  MOD_EXPLOSIVE,
  MOD_IMPACT,
  MOD_BURNED,
  MOD_HIT_BY_OBJECT,
  MOD_DROWN,
  MOD_COUNT
};
// Damage flags: radius damage (kept from a destructible's pieces), and what radius damage adds.
constexpr int DAMAGE_RADIUS = 0x1;
constexpr int DAMAGE_NO_ARMOR = 0x4;
// Player state bits the damage code reads.
constexpr int WEAPFLAG_OFFHAND_GRENADE = 0x2;
constexpr int STAT_DEAD_YAW = 1;

// Both players, and the first on a team (not free) that the second shares.
bool G_OnSameTeam(const gentity *a, const gentity *b);

// Whether an actor is alive (actors are not built: every actor counts as alive).
bool G_ActorIsAlive(const gentity *ent);
// The vehicle code's verdict whether a hit came from underneath (0 or 1).
int G_VehicleHitFromUnderneath(const gentity *ent, const float *point, int meansOfDeath);
// The pieces of a destructible take a direct hit; returns the damage left for the entity.
int G_DestructibleDamage(gentity *ent, const float *point, const float *dir, int damage, int meansOfDeath,
                         int modelIndex);
// The world's dynamic entities take radius damage.
void G_DynEntRadiusDamage(const float *origin, float radius, float coneAngleCos, const float *coneDirection,
                          float innerDamage, float outerDamage);
// The AI is told that the sentient died.
void G_SentientDied(sentient_t *sentient);
// A player in a vehicle leaves it.
void G_VehicleUnlinkPlayer(gentity *player, const char *caller);
// The death animation of a player: its duration, -1 when there is none.
int G_PlayerDeathAnimation(gentity *player);
// Launches a grenade (the missile code); returns the entity.
gentity *G_FireGrenade(gentity *parent, const float *start, const float *dir, int weapon, uint8_t weaponModel, int spin,
                       int fuseTime);
// The player animation's last-stand condition takes the value.
void G_SetLastStandAnimCondition(gentity *player, int value);

// ---- weapon firing ----
// The aim of one shot.
struct weapon_aim_t {
  float forward[3];
  float right[3];
  float up[3];
  float muzzle[3];
  const weapon_def_t *weapDef;
};
// The bullets of one shot (the firer's number is the one the bullets pass; the game time seeds
// the spread and dates the shot for rewinding).
void Bullet_Fire(gentity *attacker, float spread, const weapon_aim_t *aim, gentity *firer, int gameTime);
// Fires a rocket (the missile code); returns the entity.
gentity *G_FireRocket(const float *start, const float *dir, int weapon, gentity *owner, const float *addVelocity,
                      gentity *target, const float *targetOffset);
// Starts or feeds a flame stream (players, turrets, vehicles); the per-frame feed of a player's.
void G_FireFlameThrower(const weapon_aim_t *aim, gentity *ent);
void G_UpdatePlayerFlameStream(const weapon_aim_t *aim, gentity *ent);
// A missile launched with the given velocity by the missile code (null while it is not built).
gentity *G_LaunchMissile(gentity *parent, int weapon, const float *start, const float *dir, const float *velocity,
                         const float *targetOffset);
// The same spread as G_FireProjectileWeapon, launched with a velocity (vehicles); no push-back.
gentity *G_FireProjectileWeaponWithVelocity(const weapon_aim_t *aim, float spreadAngle, int weapon, gentity *parent,
                                            const float *velocity, const float *targetOffset);
// The napalm blobs of a napalm explosion.
void G_SpawnNapalmBlobs(int count, gentity *missile);
// Throws the player's offhand grenade (or a thrown-back frag grenade).
gentity *G_ThrowOffhandGrenade(gentity *player);
// The gunner weapon of a vehicle seat (1 to 4) from the vehicle's definition (0 while vehicles
// are not built).
int G_VehicleSeatGunnerWeapon(const gentity *vehicle, int seat);
// The weapon a player in a vehicle uses from its seat, 0 when none.
int G_GetVehicleSeatWeapon(const player_state_t *ps);
void G_CalcPlayerAim(weapon_aim_t *aim, gentity *ent);
bool G_IsEnemyPlayer(const gentity *ent, const gentity *attacker);
// A projectile with spread through the missile code; a firing player is pushed back.
gentity *G_FireProjectileWeapon(const weapon_aim_t *aim, gentity *attacker, float spreadAngle, int weapon,
                                const float *addVelocity, gentity *target, const float *targetOffset);
// Throws a grenade-type weapon (projectile: the launched grenade of a projectile weapon, without
// the forward term, spin or fuse).
gentity *G_ThrowGrenade(const weapon_aim_t *aim, gentity *thrower, int weapon, uint8_t viewModel, bool projectile);
// The fast inverse square root the clients use too.
float G_FastInvSqrt(float x);

// ---- bullets ----
struct bullet_shot_t {
  int shooterEntNum;
  int passEntNum;
  float damageScale;
  int meansOfDeath;
  float shotStart[3];
  float start[3];
  float end[3];
  float dir[3];
};
struct bullet_hit_t {
  trace_t trace;
  gentity *hitEntity;
  float hitPoint[3];
  uint8_t hitSelf;
  int penetrationSurface;
};
struct antilag_saved_t {
  float origins[CLIENT_SLOT_COUNT][3];
  uint8_t moved[CLIENT_SLOT_COUNT];  // 1 relinked in full, 2 moved for the shot alone
};
// Where a shot's traces run: every segment from start to a point within halfSize of end.
struct antilag_corridor_t {
  float start[3];
  float end[3];
  float halfSize[3];
};
// Off, every shot rewinds every player and relinks each in full, as a reference for the shots
// that move only the players their corridor can reach.
extern bool g_antilagCulls;
int Bullet_DamageAtDistance(const weapon_def_t *def, const bullet_hit_t *hit, const bullet_shot_t *shot);
// One located trace of the bullet; false when it hit nothing. A hit without a surface type takes
// the last one (the surface the bullet is inside).
bool Bullet_TraceSegment(bullet_hit_t *hit, const bullet_shot_t *shot, const weapon_def_t *def, gentity *attacker,
                         int lastSurfaceType);
// One hit: AI, damage triggers, the impact event (when makeImpact), dynamic entities, G_Damage.
void Bullet_ApplyHit(const bullet_shot_t *shot, const bullet_hit_t *hit, int weapon, gentity *attacker, int dflags,
                     int gameTime, bool makeImpact);
// The impact event clients see when they do not draw bullets themselves (null when none is made).
gentity *Bullet_MakeImpactEvent(const bullet_hit_t *hit, const bullet_shot_t *shot, int weapon, int flags);
void Bullet_AlertAI(const bullet_shot_t *shot, const bullet_hit_t *hit, const weapon_def_t *def, gentity *attacker);
void Bullet_FireStraight(bullet_shot_t *shot, int weapon, gentity *attacker, int gameTime);
void Bullet_FireThrough(bullet_shot_t *shot, int weapon, gentity *attacker, int gameTime);
// Whether a shot of that game time is rewound: more than one server frame and at most 400 ms back.
bool G_AntilagRewinds(int gameTime);
void G_RewindClientsForShot(int gameTime, antilag_saved_t *store);
// The rewind of a shot with that corridor: players traces in it can reach neither where they
// stand nor anywhere the window's archive saw them stay put, the others move for the shot alone.
void G_RewindClientsForShot(int gameTime, const antilag_corridor_t *corridor, antilag_saved_t *store);
void G_RestoreRewoundClients(const antilag_saved_t *store);
