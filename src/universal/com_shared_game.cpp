/*
 * Apart from phys_fruitDensityScale, which can change at run time, results here depend only on the
 * arguments and constant data. Surface type numbers link the table, the name lookup and the two
 * physics scales: a name becomes a number through its row, and that number selects a scale. The
 * lean and transform functions write into storage the caller provides.
 */
#include "universal/com_shared_game.h"

#include <strings.h>
#include <cmath>

// Row order must follow surface_type_t, because the name lookup derives the number from the row
// index, not from surfaceFlags. "brick" is row 1, so type 2, with flags 2 << 20 = 0x200000.
const surface_type_info_t g_surfaceTypeInfo[SURF_TYPE_COUNT] = {
    {"bark", 0, SURF_TYPE_BARK << SURF_TYPE_SHIFT, 0},
    {"brick", 0, SURF_TYPE_BRICK << SURF_TYPE_SHIFT, 0},
    {"carpet", 0, SURF_TYPE_CARPET << SURF_TYPE_SHIFT, 0},
    {"cloth", 0, SURF_TYPE_CLOTH << SURF_TYPE_SHIFT, 0},
    {"concrete", 0, SURF_TYPE_CONCRETE << SURF_TYPE_SHIFT, 0},
    {"dirt", 0, SURF_TYPE_DIRT << SURF_TYPE_SHIFT, 0},
    {"flesh", 0, SURF_TYPE_FLESH << SURF_TYPE_SHIFT, 0},
    {"foliage", 1, SURF_TYPE_FOLIAGE << SURF_TYPE_SHIFT, 0x2},
    {"glass", 1, SURF_TYPE_GLASS << SURF_TYPE_SHIFT, 0x10},
    {"grass", 0, SURF_TYPE_GRASS << SURF_TYPE_SHIFT, 0},
    {"gravel", 0, SURF_TYPE_GRAVEL << SURF_TYPE_SHIFT, 0},
    {"ice", 0, SURF_TYPE_ICE << SURF_TYPE_SHIFT, 0},
    {"metal", 0, SURF_TYPE_METAL << SURF_TYPE_SHIFT, 0},
    {"mud", 0, SURF_TYPE_MUD << SURF_TYPE_SHIFT, 0},
    {"paper", 0, SURF_TYPE_PAPER << SURF_TYPE_SHIFT, 0},
    {"plaster", 0, SURF_TYPE_PLASTER << SURF_TYPE_SHIFT, 0},
    {"rock", 0, SURF_TYPE_ROCK << SURF_TYPE_SHIFT, 0},
    {"sand", 0, SURF_TYPE_SAND << SURF_TYPE_SHIFT, 0},
    {"snow", 0, SURF_TYPE_SNOW << SURF_TYPE_SHIFT, 0},
    {"water", 1, SURF_TYPE_WATER << SURF_TYPE_SHIFT, 0x20},
    {"wood", 0, SURF_TYPE_WOOD << SURF_TYPE_SHIFT, 0},
    {"asphalt", 0, SURF_TYPE_ASPHALT << SURF_TYPE_SHIFT, 0},
    {"ceramic", 0, SURF_TYPE_CERAMIC << SURF_TYPE_SHIFT, 0},
    {"plastic", 0, SURF_TYPE_PLASTIC << SURF_TYPE_SHIFT, 0},
    {"rubber", 0, SURF_TYPE_RUBBER << SURF_TYPE_SHIFT, 0},
    {"cushion", 0, SURF_TYPE_CUSHION << SURF_TYPE_SHIFT, 0},
    {"fruit", 0, SURF_TYPE_FRUIT << SURF_TYPE_SHIFT, 0},
    {"paintedmetal", 0, SURF_TYPE_PAINTEDMETAL << SURF_TYPE_SHIFT, 0},
    {"player", 0, SURF_TYPE_PLAYER << SURF_TYPE_SHIFT, 0},
    {"tallgrass", 0, SURF_TYPE_TALLGRASS << SURF_TYPE_SHIFT, 0},
};

void Com_ApplyLeanToPosition(vec3_t position, float yaw, float lean) {
  if (lean == 0.0f) return;
  // fabsf keeps the curve odd and flattens it towards full lean: 0.5 gives 0.75 (15 units, 12
  // degrees), -0.5 gives -0.75.
  const float eased = lean * (2.0f - fabsf(lean));
  constexpr float degToRad = static_cast<float>(M_PI / 180.0);
  const float roll = 16.0f * eased * degToRad;
  const float yawRad = yaw * degToRad;
  // The right vector of the angles (pitch 0, yaw, roll).
  const float right[3] = {cosf(roll) * sinf(yawRad), -cosf(roll) * cosf(yawRad), -sinf(roll)};
  const float distance = 20.0f * eased;
  // Roll and distance share the lean's sign, so z drops for either side: a full lean moves about
  // 19.2 units sideways and 5.5 down.
  for (int k = 0; k < 3; ++k) position[k] += right[k] * distance;
}

void Com_TransformCompose(const placed_transform_t *parent, const placed_transform_t *local, placed_transform_t *out) {
  for (int k = 0; k < 3; ++k) {
    // Components are written while later ones still read the inputs' origins, hence the ban on
    // aliasing.
    out->origin[k] = parent->origin[k] + local->origin[0] * parent->axis[0][k] + local->origin[1] * parent->axis[1][k] +
                     local->origin[2] * parent->axis[2][k];
  }
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      out->axis[i][k] = local->axis[i][0] * parent->axis[0][k] + local->axis[i][1] * parent->axis[1][k] +
                        local->axis[i][2] * parent->axis[2][k];
    }
  }
}

bool Com_IsXModelPath(const char *name) {
  // A shorter name already fails the prefix compare at its terminator, so name[6] is read only
  // when it exists; plain "xmodel" ends there and yields false.
  return !strncasecmp(name, "xmodel", 6) && (name[6] == '/' || name[6] == '\\');
}

int Com_SurfaceTypeFromName(const char *name) {
  // Type 0 has no table row, so its name is matched separately.
  if (!strcasecmp(name, "default")) return SURF_TYPE_DEFAULT;
  for (int i = 0; i < SURF_TYPE_COUNT; ++i)
    if (!strcasecmp(name, g_surfaceTypeInfo[i].name)) return i + 1;
  return -1;
}

float phys_fruitDensityScale = 0.15f;

float Phys_SurfaceDensityScale(int surfaceType) {
  switch (surfaceType) {
    case SURF_TYPE_PLASTER:
      return 0.3f;
    case SURF_TYPE_WOOD:
      return 0.5f;
    case SURF_TYPE_PLASTIC:
      return 0.25f;
    case SURF_TYPE_RUBBER:
      return 0.6f;
    case SURF_TYPE_CUSHION:
      return 0.2f;
    case SURF_TYPE_FRUIT:
      return phys_fruitDensityScale;
    // Unlisted numbers, including the lookup's -1, leave the density unscaled.
    default:
      return 1.0f;
  }
}

float Phys_SurfaceContactScale(int surfaceType) {
  switch (surfaceType) {
    case SURF_TYPE_ICE:
      return 0.4f;
    case SURF_TYPE_MUD:
      return 0.7f;
    case SURF_TYPE_SNOW:
      return 0.5f;
    default:
      return 1.0f;
  }
}
