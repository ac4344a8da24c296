#pragma once
// Native record of weapon definitions and their flame tables (real pointers where the stream
// holds 4-byte codes, so each is larger than its stream image; `raw` keeps the plain fields at
// their stream offsets, where the shared game rules read them).
#include <cstdint>

struct material_t;
struct XModel;
struct fx_t;
struct snd_alias_list_t;

// Stream image 476 bytes: 424 name, 428..456 eight materials, 460..472 four sounds.
struct flame_table_t {
  const char *name;
  material_t *fire, *smoke, *heat, *drips, *streamFuel, *streamFuel2, *streamFlame, *streamFlame2;
  snd_alias_list_t *flameOffLoopSound, *flameIgniteSound, *flameOnLoopSound, *flameCooldownSound;
  uint8_t raw[476];
};

constexpr int WEAPON_GUN_MODEL_COUNT = 16;
constexpr int WEAPON_ANIM_COUNT = 35;
constexpr int WEAPON_HIDE_TAG_COUNT = 8;
constexpr int WEAPON_NOTETRACK_SOUND_COUNT = 20;
constexpr int WEAPON_SOUND_COUNT = 59;
constexpr int WEAPON_BOUNCE_SOUND_COUNT = 31;

// Stream image 2476 bytes; members in walk order.
struct weapon_def_t {
  const char *name;
  const char *displayName;
  const char *AIOverlayDescription;
  XModel *gunModel[WEAPON_GUN_MODEL_COUNT];
  XModel *handModel;
  // Entry 0 has no key; 1 to 34 are idleAnim, emptyIdleAnim, fireAnim ... adsDownAnim.
  const char *animNames[WEAPON_ANIM_COUNT];
  const char *modeName;
  uint16_t hideTags[WEAPON_HIDE_TAG_COUNT];
  uint16_t notetrackSoundMapKeys[WEAPON_NOTETRACK_SOUND_COUNT];
  uint16_t notetrackSoundMapValues[WEAPON_NOTETRACK_SOUND_COUNT];
  fx_t *viewFlashEffect;
  fx_t *worldFlashEffect;
  // pickupSound, pickupSoundPlayer, ... overheatSoundPlayer: the 4-byte members 388 to 620.
  snd_alias_list_t *sounds[WEAPON_SOUND_COUNT];
  snd_alias_list_t **bounceSound;  // 31 entries
  const char *standMountedWeapdef;
  const char *crouchMountedWeapdef;
  const char *proneMountedWeapdef;
  fx_t *viewShellEjectEffect;
  fx_t *worldShellEjectEffect;
  fx_t *viewLastShotEjectEffect;
  fx_t *worldLastShotEjectEffect;
  material_t *reticleCenter;
  material_t *reticleSide;
  XModel *worldModel[WEAPON_GUN_MODEL_COUNT];
  XModel *worldClipModel;
  XModel *rocketModel;
  XModel *knifeModel;
  XModel *worldKnifeModel;
  XModel *mountedModel;
  material_t *hudIcon;
  material_t *ammoCounterIcon;
  const char *ammoName;
  const char *clipName;
  const char *sharedAmmoCapName;
  material_t *adsOverlayShader;
  material_t *adsOverlayShaderLowRes;
  material_t *killIcon;
  material_t *dpadIcon;
  const char *altWeapon;
  XModel *projectileModel;
  fx_t *projExplosionEffect;
  fx_t *projDudEffect;
  snd_alias_list_t *projExplosionSound;
  snd_alias_list_t *projDudSound;
  snd_alias_list_t *mortarShellSound;
  snd_alias_list_t *tankShellSound;
  fx_t *projTrailEffect;
  fx_t *projIgnitionEffect;
  snd_alias_list_t *projIgnitionSound;
  const char *aiVsAiAccuracyGraph;
  const float *aiVsAiAccuracyKnots;  // pairs of floats
  const float *aiVsAiAccuracyKnotsB;
  const char *aiVsPlayerAccuracyGraph;
  const float *aiVsPlayerAccuracyKnots;
  const float *aiVsPlayerAccuracyKnotsB;
  int aiVsAiAccuracyKnotCount;
  int aiVsPlayerAccuracyKnotCount;
  const char *useHintString;
  const char *dropHintString;
  const char *script;
  const char *fireRumble;
  const char *meleeImpactRumble;
  const char *flameTableFirstPerson;
  const char *flameTableThirdPerson;
  flame_table_t *flameTableFirstPersonDef;
  flame_table_t *flameTableThirdPersonDef;
  fx_t *tagFx_preparationEffect;
  fx_t *tagFlash_preparationEffect;
  uint8_t raw[2476];
};
