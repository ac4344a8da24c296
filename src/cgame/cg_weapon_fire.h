#pragma once
// Weapon fire and bullet hits on the client: brass, tracers and their beams, the impact effect and
// sound of a hit, and the fly-by of a bullet that passed.
#include "cgame/cg_local.h"
#include "sound/sound_public.h"

struct fx_t;
struct XModel;
struct snd_alias_list_t;
struct weapon_def_t;

// Impact flags of a hit, as the server's events carry them.
constexpr int CG_IMPACT_FLAG_HEAD = 0x1;
constexpr int CG_IMPACT_FLAG_FATAL = 0x2;
constexpr int CG_IMPACT_FLAG_EXIT = 0x4;
constexpr int CG_IMPACT_FLAG_UNDERWATER = 0x8;
constexpr int CG_IMPACT_FLAG_VEHICLE_ARMOR = 0x10;
constexpr int CG_IMPACT_FLAG_VEHICLE_LOCOMOTION = 0x20;
constexpr int CG_SURFACE_FLESH = 7;
constexpr int CG_SURFACE_WATER = 20;

// Whether the entity is the local client's own player (first person, its own client number).
bool CG_IsOwnPlayer(int localClientNum, int entityNum);
// The impact record's effect and the alias table's sound for a weapon's hit on a surface.
void CG_GetImpactEffectAndSound(int localClientNum, const weapon_def_t *weapDef, int surfaceType, int impactFlags,
                                const fx_t **effect, snd_alias_list_t **sound);
void CG_EjectWeaponBrass(int weapon, int event, int localClientNum, const entity_state_t *es);
bool CG_ShouldDrawTracer(int localClientNum, int shooter);
// A tracer from start to end leaving at the client-game time (less a part of a frame).
void CG_SpawnBulletTracer(int localClientNum, const float *start, const float *end);
void CG_ScaleTracerWidths(const float *viewOrigin, const float *nearPoint, const float *farPoint, float *nearWidth,
                          float *farWidth);
// The pose the view weapon's model is drawn with this frame (its tags are read through it).
void CG_ViewWeaponPose(int localClientNum, cpose_t *pose);
bool CalcMuzzlePoint(int localClientNum, int entityNum, float *out, const char *tag);
void CG_GetEntityEyeOrigin(int localClientNum, int entityNum, float *out);
void CG_BulletHitEvent(const float *hitPos, int localClientNum, int shooter, int hitEntity, int weapon,
                       const float *start, const float *normal, int surfaceType, int impactFlags, int damage,
                       int surfaceFlags, int bone);
// The impact effect, sound and mark of a hit the client's own bullets found (their tracers and
// fly-bys are drawn with the bullet).
void CG_BulletImpactEffect(int localClientNum, int shooter, int hitEntity, int weapon, const float *hitPos,
                           const float *normal, int surfaceType, int impactFlags, int surfaceFlags, int bone);
void CG_BulletHitClientEvent(int event, int surfaceType, int localClientNum, int shooter, int weapon,
                             const float *start, const float *hitPos, int damage);
void CG_PlayMeleeBloodEffect(int kind, const entity_state_t *es, int localClientNum);
void CG_PlayDogBiteEffect(int localClientNum, int victim, int bone);
void CG_MolotovFloat(const centity_t *cent, const entity_state_t *es);

// The client vehicle flag that lets a vehicle's shots push its hull.
constexpr uint32_t CG_CLIENT_VEHICLE_FIRE_PUSH = 0x10;
// A vehicle's shot from the tag: a client vehicle with the push flag, a body and the tag on its
// model is pushed back along the tag's forward axis by a projectile weapon.
void CG_VehicleFireRecoil(int localClientNum, centity_t *cent, const char *tag);
// What the fire path asked of services that have no log of their own (tests read it).
struct cg_weapon_fire_record_t {
  int brassCount;
  char brassTag[32];
  int brassEntity;
  const fx_t *brassEffect;
  int whizbyCount;
  float whizbyStart[3];
  float whizbyEnd[3];
  int whizbyShooter;
  int recoilCount;
  const fx_t *turretFlash;
  int fireSoundCount;
  snd_weapon_fire_t fireSound;
  int compassCount;
  // The foliage the shot disturbs: the renderer has no foliage to bend yet.
  int foliageCount;
  float foliageRadius;
  float foliageOrigin[3];
  // Models launched as client dynamic entities, which the world objects do not make yet.
  int launchCount;
  const XModel *launchModel;
  float launchOrigin[3];
  float launchAxis[3][3];
  float launchVelocity[3];
  int launchKind;
  // The push a vehicle's shot gives its hull, for the client vehicle physics (which has no body yet).
  int vehiclePushCount;
  int vehiclePushEntity;
  float vehiclePushForce[3];
  float vehiclePushPoint[3];
};
extern cg_weapon_fire_record_t cg_weaponFireRecord;
