#pragma once
// The frame's ropes: added by the client game while it builds the scene, tessellated into code
// meshes by the "fx remaining" worker command.
#include <cstdint>

struct material_t;

constexpr int GFX_MAX_ROPES = 64;
constexpr int GFX_MAX_ROPE_POINTS = 64;

struct gfx_rope_t {
  const material_t *material;
  int pointCount;  // 2 .. GFX_MAX_ROPE_POINTS
  float points[GFX_MAX_ROPE_POINTS][3];
  float width;
  float texLength;  // world units a texture repeat spans along the rope (0: the width)
  uint8_t color[4];  // red, green, blue, alpha
  uint16_t lightingValue;  // the light-grid colour index the back end lights the rope with
  uint8_t primaryLight;
};

// Adds a rope to the frame (false when the list is full or the rope has fewer than 2 points).
bool R_AddRopeToScene(const gfx_rope_t *rope);
int R_RopeCount();
// Empties the frame's rope list (the record switch).
void R_ClearRopes();
// Tessellates the frame's ropes as seen from `viewOrigin`; R_AddRopes uses the level-of-detail
// origin of the view being built.
void R_AddRopesFrom(const float viewOrigin[3]);
