// How far a bullet goes through a surface: one depth per penetration class and surface type, read
// once from "info/bullet_penetration_mp" and shared by the server's and the client's bullet code.
#include <cstdio>
#include <cstring>

#include "bgame/bg_weapons_local.h"

float bg_penetrationDepthTable[BG_PENETRATE_TYPE_COUNT][BG_SURF_TYPE_COUNT];
bool bg_penetrationTableLoaded;

namespace {
void Along(const float *from, float scale, const float *dir, float *out) {
  for (int i = 0; i < 3; ++i) out[i] = from[i] + scale * dir[i];
}

constexpr const char *kClassNames[BG_PENETRATE_TYPE_COUNT] = {nullptr, "small", "medium", "large"};
constexpr int KEY_LIMIT = 256;
}  // namespace

void BG_LoadPenetrationTable() {
  if (bg_penetrationTableLoaded) return;
  char buffer[MAX_INFO_STRING_FILE];
  const char *text =
      Com_LoadInfoString("info/bullet_penetration_mp", "bullet penetration table", "BULLET_PEN_TABLE", buffer);
  std::memset(bg_penetrationDepthTable, 0, sizeof(bg_penetrationDepthTable));
  char keys[BG_SURF_TYPE_COUNT][KEY_LIMIT];
  info_field_t fields[BG_SURF_TYPE_COUNT];
  for (int row = 1; row < BG_PENETRATE_TYPE_COUNT; ++row) {
    for (int s = 0; s < BG_SURF_TYPE_COUNT; ++s) {
      const char *surface = BG_GetSurfaceTypeName(s);
      const int length = std::snprintf(keys[s], KEY_LIMIT, "%s_%s", kClassNames[row], surface);
      if (length < 0 || length >= KEY_LIMIT)
        Com_Error(ERR_DROP, "Bullet penetration table param name [%s_%s] is to long.", kClassNames[row], surface);
      fields[s] = {keys[s], static_cast<int>(s * sizeof(float)), IFT_FLOAT};
    }
    if (!Info_ParseFields(bg_penetrationDepthTable[row], fields, BG_SURF_TYPE_COUNT, text, IFT_LOADER_FIRST, nullptr,
                          nullptr))
      Com_Error(ERR_DROP, "Error parsing bullet penetration table [%s].\n", kClassNames[row]);
  }
  bg_penetrationTableLoaded = true;
}

float BG_GetSurfacePenetrationDepth(const weapon_def_t *wd, int surfaceType) {
  // Surface types past the table count as "default", as the movement rules read them.
  if (surfaceType <= 0 || surfaceType >= BG_SURF_TYPE_COUNT) return 0.0f;
  const int row = wd->penetrateType;
  if (row <= 0 || row >= BG_PENETRATE_TYPE_COUNT) return 0.0f;
  return bg_penetrationDepthTable[row][surfaceType];
}

bool BG_AdvanceBulletThroughSurface(bg_bullet_t *bullet, const bg_bullet_hit_t *hit, float depth) {
  const int hitType = hit->trace.hitType;
  if (hitType == TRACE_HITTYPE_ENTITY) bullet->hitEntNum = hit->trace.hitId;
  // A trace that hit something but no entity hit the world; dynamic entities count as the world.
  else if (hitType == TRACE_HITTYPE_DYNENT_MODEL || hitType == TRACE_HITTYPE_DYNENT_BRUSH || hit->trace.fraction < 1.0f)
    bullet->hitEntNum = ENTITYNUM_WORLD;
  else bullet->hitEntNum = ENTITYNUM_NONE;
  if (bullet->hitEntNum == ENTITYNUM_WORLD && depth > 0.0f) {
    const float c = -(bullet->dir[0] * hit->trace.normal[0] + bullet->dir[1] * hit->trace.normal[1] +
                      bullet->dir[2] * hit->trace.normal[2]);
    // Too glancing a hit: the bullet stops inside, well past the surface.
    if (c < 0.125f) {
      Along(hit->position, depth * 8.0f, bullet->dir, bullet->start);
      return false;
    }
    Along(hit->position, depth / c, bullet->dir, bullet->start);
    return true;
  }
  Along(hit->position, 0.0f, bullet->dir, bullet->start);
  return true;
}
