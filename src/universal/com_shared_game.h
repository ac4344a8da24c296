#pragma once
// Small computations that the client and the server side share: the lean offset of a view, placed
// transforms, a model-path test, the surface type table and two per-surface physics scales.
#include "universal/com_types.h"

// A placed transform: an origin and three axis rows.
struct placed_transform_t {
  vec3_t origin;
  vec3_t axis[3];
};

constexpr int SURF_TYPE_COUNT = 30;  // type numbers 1 to 30; 0 is "default"
constexpr int SURF_TYPE_SHIFT = 20;  // the type number sits in bits 20 to 24 of the surface flags

enum surface_type_t : int {
  SURF_TYPE_DEFAULT = 0,
  SURF_TYPE_BARK,
  SURF_TYPE_BRICK,
  SURF_TYPE_CARPET,
  SURF_TYPE_CLOTH,
  SURF_TYPE_CONCRETE,
  SURF_TYPE_DIRT,
  SURF_TYPE_FLESH,
  SURF_TYPE_FOLIAGE,
  SURF_TYPE_GLASS,
  SURF_TYPE_GRASS,
  SURF_TYPE_GRAVEL,
  SURF_TYPE_ICE,
  SURF_TYPE_METAL,
  SURF_TYPE_MUD,
  SURF_TYPE_PAPER,
  SURF_TYPE_PLASTER,
  SURF_TYPE_ROCK,
  SURF_TYPE_SAND,
  SURF_TYPE_SNOW,
  SURF_TYPE_WATER,
  SURF_TYPE_WOOD,
  SURF_TYPE_ASPHALT,
  SURF_TYPE_CERAMIC,
  SURF_TYPE_PLASTIC,
  SURF_TYPE_RUBBER,
  SURF_TYPE_CUSHION,
  SURF_TYPE_FRUIT,
  SURF_TYPE_PAINTEDMETAL,
  SURF_TYPE_PLAYER,
  SURF_TYPE_TALLGRASS,
};

struct surface_type_info_t {
  const char *name;
  uint8_t flag;
  int surfaceFlags;  // the type number << SURF_TYPE_SHIFT
  int contents;
};

// Row i holds type number i + 1.
extern const surface_type_info_t g_surfaceTypeInfo[SURF_TYPE_COUNT];

// Moves a view position sideways for a lean fraction from -1 to 1 (nothing when it is 0): a full lean
// moves 20 units to the side and rolls the view 16 degrees.
void Com_ApplyLeanToPosition(vec3_t position, float yaw, float lean);
// out = local placed inside parent. out may not alias either input.
void Com_TransformCompose(const placed_transform_t *parent, const placed_transform_t *local, placed_transform_t *out);
// True for "xmodel" (any ASCII case) followed by '/' or '\'.
bool Com_IsXModelPath(const char *name);
// 0 for "default", the type number of the name (any ASCII case), or -1 when none has it.
int Com_SurfaceTypeFromName(const char *name);

// The fruit density is a variable so that tuning can change it.
extern float phys_fruitDensityScale;
float Phys_SurfaceDensityScale(int surfaceType);
float Phys_SurfaceContactScale(int surfaceType);

// The process-wide permission of mature content, set at start-up (off unless allowed).
bool Com_MatureContentAllowed();
void Com_SetMatureContentAllowed(bool allowed);
