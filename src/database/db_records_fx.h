#pragma once
// Native records of effects and impact-effect tables (real pointers where the stream holds
// 4-byte codes, so each is larger than its stream image; `raw` keeps the plain fields).
#include <cstdint>

struct material_t;
struct XModel;
struct fx_t;

// One visual, by the element's type: 6 a model, 11 an effect (by name), 9 a sound name, 7 and 8
// nothing, any other a material.
union fx_elem_visual_t {
  const void *anonymous;
  material_t *material;
  XModel *model;
  fx_t *effectDef;
  const char *soundName;
};
// Stream image 8 bytes: two materials.
struct fx_elem_mark_visual_t {
  material_t *materials[2];
};

// Stream image 28 bytes: 12 vertCount, 16 verts (20 bytes each), 20 indCount, 24 inds.
struct fx_trail_def_t {
  uint32_t vertCount;
  const uint8_t *verts;
  uint32_t indCount;
  const uint16_t *inds;
  uint8_t raw[28];
};

constexpr uint8_t FX_ELEM_TYPE_MODEL = 6;
constexpr uint8_t FX_ELEM_TYPE_OMNI_LIGHT = 7;
constexpr uint8_t FX_ELEM_TYPE_SPOT_LIGHT = 8;
constexpr uint8_t FX_ELEM_TYPE_SOUND = 9;
constexpr uint8_t FX_ELEM_TYPE_DECAL = 10;
constexpr uint8_t FX_ELEM_TYPE_RUNNER = 11;

// Stream image 256 bytes: 180..183 type and counts, 184 velSamples (96 bytes each),
// 188 angleSamples (48 bytes each), 192 visuals, 220/224/228 effects by name, 248 trailDef.
struct fx_elem_def_t {
  uint8_t elemType;
  uint8_t visualCount;
  uint8_t velSampleCount;
  uint8_t angleSampleCount;
  const uint8_t *velSamples;    // velSampleCount + 1
  const uint8_t *angleSamples;  // angleSampleCount + 1
  union {
    fx_elem_visual_t instance;  // visualCount 0 or 1
    fx_elem_visual_t *array;
    fx_elem_mark_visual_t *markArray;  // decals
  } visuals;
  fx_t *effectOnImpact;
  fx_t *effectOnDeath;
  fx_t *effectEmitted;
  fx_trail_def_t *trailDef;
  uint8_t raw[256];
};

// Stream image 36 bytes: 0 name, 16/20/24 element counts, 32 elemDefs.
struct fx_t {
  const char *name;
  int loopingElemCount;
  int oneShotElemCount;
  int emittedElemCount;
  fx_elem_def_t *elemDefs;
  uint8_t raw[36];
};

// Stream image 8 bytes: 0 name, 4 table (16 entries of 35 effects).
constexpr int IMPACT_FX_ENTRY_COUNT = 16;
constexpr int IMPACT_FX_EFFECT_COUNT = 35;
struct impact_fx_entry_t {
  fx_t *effects[IMPACT_FX_EFFECT_COUNT];
};
struct impact_fx_t {
  const char *name;
  impact_fx_entry_t *table;
};
