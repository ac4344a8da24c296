/*
 * Picks a distance level for each LOD group of the world and turns level changes into timed fades
 * kept as one byte per surface. An update works out a target level from the view distance,
 * SetTarget begins the change, and Advance moves the fade and writes bytes through
 * R_SetWorldFadeRange. They share g_fade, and updates do nothing until R_InitWorldFade has
 * attached the world that rgWorld points to. Level 0 and level levelCount + 1 are valid states in
 * which a group shows nothing.
 */
#include "gfx/r_lod_fade.h"

#include <cmath>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_scene.h"
#include "universal/universal_public.h"

namespace {
struct lod_group_t {
  float origin[3];
  float farDist;
  uint32_t levelTable;
  uint16_t levelCount;
};

// The world is borrowed, so it must stay alive until R_ShutdownWorldFade or the next
// R_InitWorldFade. `bytes` is indexed by sorted surface number and `states` by group number.
struct world_fade_t {
  const gfx_world_t *world = nullptr;
  std::vector<uint8_t> bytes;
  std::vector<gfx_world_fade_state_t> states;
  float lastTime = -2.0f;  // so the first update takes a full step
};
world_fade_t g_fade;

float F32(const uint8_t *p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
uint32_t U32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t U16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Records are packed at 22 bytes while lod_group_t is padded to 24, so the fields are read one by
// one at their offsets. The index is not checked here and must be below the number of states.
lod_group_t Group(int index) {
  const uint8_t *p = g_fade.world->lodGroups.data() + 22 * static_cast<size_t>(index);
  lod_group_t g;
  for (int i = 0; i < 3; ++i) g.origin[i] = F32(p + 4 * i);
  g.farDist = F32(p + 12);
  g.levelTable = U32(p + 16);
  g.levelCount = U16(p + 20);
  return g;
}

// The distance table entry `entry` of a group (0 the near limit, 1..n the switches).
const uint8_t *LevelEntry(const lod_group_t &g, int entry) {
  // The table is shared by the groups and levelTable is an entry index, not a byte offset:
  // levelTable 5 with entry 2 starts at byte 84 and needs 96 bytes to be present.
  const size_t at = (static_cast<size_t>(g.levelTable) + static_cast<size_t>(entry)) * 12;
  if (at + 12 > g_fade.world->lodLevels.size()) return nullptr;
  return g_fade.world->lodLevels.data() + at;
}

// Level k (1..n) of a group is the range of its table entry k.
uint32_t LevelRange(const lod_group_t &g, int level) { return g.levelTable + static_cast<uint32_t>(level); }

bool RealLevel(const lod_group_t &g, int level) { return level >= 1 && level <= g.levelCount; }

// `fade` belongs to the level being faded, so its direction depends on the case: it rises towards
// 1 when that level appears and falls towards 0 when it disappears. currentLevel catches up with
// targetLevel only at the end, which is what stops further writes.
void Advance(gfx_world_fade_state_t &s, float step) {
  if (s.currentLevel == s.targetLevel) return;
  const lod_group_t g = Group(s.group);
  const int c = s.currentLevel, t = s.targetLevel;
  if (RealLevel(g, c) && RealLevel(g, t)) {
    // The farther level of the pair carries the fade; the nearer stays fully shown.
    if (t > c) {
      s.fade = std::fmin(1.0f, s.fade + step);
      R_SetWorldFadeRange(LevelRange(g, t), s.fade);
      if (s.fade >= 1.0f) {
        R_SetWorldFadeRange(LevelRange(g, c), 0);
        s.currentLevel = s.targetLevel;
      }
    } else {
      s.fade = std::fmax(0.0f, s.fade - step);
      R_SetWorldFadeRange(LevelRange(g, c), s.fade);
      if (s.fade <= 0.0f) {
        R_SetWorldFadeRange(LevelRange(g, c), 0);
        s.currentLevel = s.targetLevel;
      }
    }
    return;
  }
  // One side shows nothing: only the real level fades in or out.
  if (RealLevel(g, t)) {
    s.fade = std::fmin(1.0f, s.fade + step);
    R_SetWorldFadeRange(LevelRange(g, t), s.fade);
    if (s.fade >= 1.0f) s.currentLevel = s.targetLevel;
  } else if (RealLevel(g, c)) {
    s.fade = std::fmax(0.0f, s.fade - step);
    R_SetWorldFadeRange(LevelRange(g, c), s.fade);
    if (s.fade <= 0.0f) s.currentLevel = s.targetLevel;
  } else {
    s.currentLevel = s.targetLevel;
  }
}

void SetTarget(gfx_world_fade_state_t &s, int level) {
  if (level == s.targetLevel) return;
  // An unfinished change is completed first with an oversized step, so its two levels end fully
  // shown or hidden before `fade` is reused for the new pair.
  if (s.targetLevel != s.currentLevel) Advance(s, 1000.0f);
  s.currentLevel = s.targetLevel;
  s.targetLevel = static_cast<uint8_t>(level);
  const lod_group_t g = Group(s.group);
  const int c = s.currentLevel, a = level;
  // Levels that are not neighbours switch at once. Going from 1 to 3 of 4 writes 255 for level 3
  // and 0 for the rest; a target of 0 or levelCount + 1 matches no k and hides them all.
  if (std::abs(a - c) >= 2) {
    for (int k = 1; k <= g.levelCount; ++k) R_SetWorldFadeRange(LevelRange(g, k), k == a ? 1.0f : 0.0f);
    s.currentLevel = s.targetLevel;
    return;
  }
  // Moving outwards starts the new level hidden, except past the last level, where the old one has
  // to fade out and so starts at 1.
  if (a > c) {
    s.fade = a == g.levelCount + 1 ? 1.0f : 0.0f;
  } else if (c == g.levelCount + 1) {
    s.fade = 0.0f;
  } else {
    // Moving inwards, the nearer level is shown in full at once and the farther one fades away
    // over it.
    s.fade = 1.0f;
    if (RealLevel(g, a)) R_SetWorldFadeRange(LevelRange(g, a), 1.0f);
  }
}

bool DvarOn(const char *name, bool fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  if (!d) return fallback;
  return d->type == DVAR_TYPE_BOOL ? d->current.enabled : d->current.integer != 0;
}
}  // namespace

void R_SetWorldFadeRange(uint32_t range, float fade) {
  if (!g_fade.world) return;
  const std::vector<uint8_t> &levels = g_fade.world->lodLevels;
  const std::vector<uint8_t> &surfaces = g_fade.world->lodSurfaces;
  if ((static_cast<size_t>(range) + 1) * 12 > levels.size()) return;
  // The 12-byte entry that holds a switch distance at offset 0 also holds the first list index at
  // 4 and the surface count at 8.
  const uint8_t *entry = levels.data() + static_cast<size_t>(range) * 12;
  const uint32_t first = U32(entry + 4);
  const uint32_t count = U16(entry + 8);
  const uint8_t value = static_cast<uint8_t>(std::fmax(0.0f, std::fmin(1.0f, fade)) * 255.0f);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = (static_cast<size_t>(first) + i) * 4;
    if (at + 4 > surfaces.size()) return;
    uint32_t surface = U32(surfaces.data() + at);
    // The list names surfaces in map-file order; the bytes follow the sorted order.
    if (surface < g_fade.world->surfaceRemap.size()) surface = g_fade.world->surfaceRemap[surface];
    if (surface < g_fade.bytes.size()) g_fade.bytes[surface] = value;
  }
}

void R_InitWorldFade(const gfx_world_t *world) {
  // The world is set before the loop below because Group and R_SetWorldFadeRange both read it from
  // g_fade.
  g_fade.world = world;
  g_fade.bytes.clear();
  g_fade.states.clear();
  if (!world) return;
  const size_t surfaceCount = world->worldSurfaceCount > 0 ? static_cast<size_t>(world->worldSurfaceCount)
                                                           : world->surfaces.size();
  g_fade.bytes.assign(surfaceCount, 255);
  const int groupCount = static_cast<int>(world->lodGroups.size() / 22);
  g_fade.states.resize(static_cast<size_t>(groupCount));
  for (int i = 0; i < groupCount; ++i) {
    gfx_world_fade_state_t &s = g_fade.states[static_cast<size_t>(i)];
    s.fade = 0;
    s.currentLevel = 1;
    s.targetLevel = 1;
    s.group = i;
    const lod_group_t g = Group(i);
    for (int k = 2; k <= g.levelCount; ++k) R_SetWorldFadeRange(LevelRange(g, k), 0);
  }
}

void R_ShutdownWorldFade() {
  g_fade.world = nullptr;
  g_fade.bytes.clear();
  g_fade.states.clear();
}

int R_WorldFadeTargetLevel(int group, const float *o) {
  if (!g_fade.world || group < 0 || group >= static_cast<int>(g_fade.states.size())) return 1;
  if (!DvarOn("r_worldLod", true) || DvarOn("r_reflectionProbeGenerate", false)) return 1;
  const lod_group_t g = Group(group);
  const float d[3] = {o[0] - g.origin[0], o[1] - g.origin[1], o[2] - g.origin[2]};
  const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const uint8_t *nearLimit = LevelEntry(g, 0);
  if (!nearLimit || !(dist > F32(nearLimit))) return 0;
  int level = 0;
  // Entry k is the distance beyond which level k starts. With switches at 500 and 1000, a near
  // limit of 100 and farDist 2000, a distance of 700 gives 1, 1500 gives 2 and 2500 gives 3, one
  // past the last level.
  while (level < g.levelCount) {
    const uint8_t *entry = LevelEntry(g, level + 1);
    if (!entry || !(dist > F32(entry))) break;
    ++level;
  }
  if (dist > g.farDist) ++level;
  return level;
}

void R_UpdateWorldFadeAt(const float *viewOrigin, float seconds) {
  // A full fade is a step of 1, so it takes one second of scene time. Time running backwards gives
  // a step of 0 instead of reversing fades, and a long gap counts as one second.
  float step = seconds - g_fade.lastTime;
  step = step < 0 ? 0 : (step > 1 ? 1 : step);
  g_fade.lastTime = seconds;
  // A world attached without the fade set-up keeps no fade state of an older one.
  if (!g_fade.world || g_fade.world != rgWorld) return;
  for (gfx_world_fade_state_t &s : g_fade.states) {
    SetTarget(s, R_WorldFadeTargetLevel(s.group, viewOrigin));
    Advance(s, step);
  }
}

void R_UpdateWorldFade(const float *viewOrigin) { R_UpdateWorldFadeAt(viewOrigin, R_SceneFrame()->sceneTime); }

const uint8_t *R_WorldFadeBytes() {
  return g_fade.states.empty() || g_fade.world != rgWorld ? nullptr : g_fade.bytes.data();
}
const std::vector<gfx_world_fade_state_t> &R_WorldFadeStates() { return g_fade.states; }
