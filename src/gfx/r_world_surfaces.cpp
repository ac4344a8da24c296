// World and static-model draw surfaces of a view: the world's surfaces in the order of its stages,
// one record per run of equal keys, and the visible static models in buckets that turn many
// instances of one model surface into one draw surface.
#include "gfx/r_world_surfaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_lod_fade.h"
#include "gfx/r_material.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_scene.h"
#include "gfx/r_smodel_cache.h"
#include "gfx/r_warnings.h"
#include "universal/universal_public.h"

namespace {
bool DvarOn(const char *name) { return R_DvarInt(name, 0) != 0; }

// Two bits per instance: the level the main view chose.
uint32_t g_smodelLods[GFX_STATIC_MODEL_TABLE_MAX / 16];

// Sixteen instances share a word, so the old pair of bits is cleared before the new level goes in.
// Instance 37 at level 2 lands in word 2 at shift 10. Only levels 0 to 3 survive the mask, and
// R_StaticModelLod unpacks with the same arithmetic.
void SetSmodelLod(int instance, int lod) {
  uint32_t &word = g_smodelLods[instance >> 4];
  const int shift = (instance & 15) * 2;
  word = (word & ~(3u << shift)) | (static_cast<uint32_t>(lod & 3) << shift);
}

// One partial list with its writer and its run in the surface data stream.
struct ListWriter {
  // The run starts with no words left and no run of its own, so the first Alloc has to obtain
  // space in the surface data stream through R_AllocDrawSurf.
  int index = 0;
  gfx_draw_surf_list_t list{};
  gfx_draw_surf_run_t run{0, 0, DRAWSURF_NO_RUN};

  void Begin(int listIndex, int capacity) {
    index = listIndex;
    list = R_BeginDrawSurfList(listIndex);
    // A negative capacity keeps the partial list's own size. Otherwise the end is pulled in, never
    // pushed out, so a capacity larger than the room left has no effect.
    if (capacity >= 0 && list.end - list.current > capacity) list.end = list.current + capacity;
  }
  // Room for `words` words under `key`, or null when the surface is dropped.
  uint32_t *Alloc(gfx_draw_surf_t key, uint32_t words) {
    if (!R_AllocDrawSurf(&run, &list, key, words)) return nullptr;
    uint32_t *out = R_FrameSurfaces()->surfData + run.current;
    // The write position and the words left move together by the size requested. The caller must
    // fill exactly that many words, since the next record of this writer starts right behind them.
    run.current += words;
    run.wordsLeft -= words;
    return out;
  }
  // Closes the run in the data stream, then hands the list back under the index given to Begin.
  // Pending surfaces must be written before this call.
  void End() {
    R_EndDrawSurfRun(&run);
    R_EndDrawSurfList(index, list);
  }
};

// 16-bit indices two to a word, the last word padded with 0.
void PackIndices(uint32_t *out, const uint16_t *indices, int count) {
  // Indices 5, 9, 12 become the words 0x00090005 and 0x0000000C. The test on i + 1 keeps an odd
  // count from reading past the input, so a record needs (count + 1) / 2 words for its indices.
  for (int i = 0; i < count; i += 2)
    out[i / 2] = indices[i] | (i + 1 < count ? static_cast<uint32_t>(indices[i + 1]) << 16 : 0u);
}

// Writes the plain record: the surface count, then the packed surface indices. Three surfaces take
// 1 + 2 = 3 words. An empty run writes nothing, which lets the walks make their final flush
// without a test.
void WriteTriangles(ListWriter *writer, gfx_draw_surf_t key, const uint16_t *surfaces, int count) {
  if (count == 0) return;
  const uint32_t words = 1 + static_cast<uint32_t>(count + 1) / 2;
  uint32_t *out = writer->Alloc(key, words);
  if (!out) return;
  out[0] = static_cast<uint32_t>(count);
  PackIndices(out + 1, surfaces, count);
}

// A surface whose triangles lie inside the world's index and vertex arrays.
bool SurfaceDrawable(const gfx_world_t &world, const gfx_surface_t &s) {
  const int base = R_SurfaceI32(s, GFX_SURFACE_BASE_INDEX), tris = R_SurfaceU16(s, GFX_SURFACE_TRI_COUNT);
  const int firstVertex = R_SurfaceI32(s, GFX_SURFACE_FIRST_VERTEX);
  if (base < 0 || tris == 0 || firstVertex < 0 || static_cast<size_t>(base) + tris * 3u > world.indices.size())
    return false;
  // Each index is relative to the surface's first vertex, so the sum is what must stay below the
  // vertex count. The range check above has to come first, because this loop reads the index
  // array.
  for (int i = 0; i < tris * 3; ++i)
    if (static_cast<size_t>(firstVertex) + world.indices[static_cast<size_t>(base + i)] >= world.vertices.size())
      return false;
  return true;
}

// With r_pretess: the run's indices, rebased onto the world's vertices, are copied into the frame's
// pre-tessellated index store, and one record holds the groups of surfaces that share their
// lightmap and reflection probe: {group count, first index in the store, then per group its first
// surface and (high half) its triangle count}. False when nothing could be copied (no surface to
// draw, more vertices than 16-bit indices reach, or no room left): the plain record is written.
bool WritePreTessTriangles(ListWriter *writer, const gfx_world_t &world, gfx_draw_surf_t key,
                           const uint16_t *surfaces, int count) {
  // The store holds 16-bit indices. With at most 0x10000 vertices, the highest rebased index is
  // 0xFFFF and the narrowing cast in the copy below loses nothing.
  if (count == 0 || world.vertices.size() > 0x10000) return false;
  // A surface opens at most one group, so an array of the run limit is enough as long as count
  // stays within GFX_SURFACE_RUN_MAX.
  uint32_t groups[GFX_SURFACE_RUN_MAX];
  int groupCount = 0, lightmap = -1, probe = -1;
  uint32_t total = 0;
  for (int k = 0; k < count; ++k) {
    const gfx_surface_t &s = world.surfaces[surfaces[k]];
    if (!SurfaceDrawable(world, s)) continue;
    const uint32_t tris = R_SurfaceU16(s, GFX_SURFACE_TRI_COUNT);
    const int lm = s.raw[GFX_SURFACE_LIGHTMAP_INDEX], pr = s.raw[GFX_SURFACE_PROBE_INDEX];
    // A new group also starts when the triangle sum would leave its 16 bits, since a carry out of
    // the high half would be lost. With equal lightmap and probe, surface 7 with 10 triangles
    // followed by surface 8 with 20 gives one group, 0x001E0007.
    if (groupCount == 0 || lm != lightmap || pr != probe || (groups[groupCount - 1] >> 16) + tris > 0xFFFF) {
      groups[groupCount++] = surfaces[k];
      lightmap = lm;
      probe = pr;
    }
    groups[groupCount - 1] += tris << 16;
    total += tris * 3;
  }
  if (groupCount == 0) return false;
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  // Taken only when it fits, so that the count never passes the store (workers fill it at once).
  uint32_t first = frame->preTessIndexCount.load();
  do {
    // Testing first against the store size before subtracting keeps the unsigned difference from
    // wrapping. When the exchange fails, it reloads first with the current count, so the room is
    // checked again before the next attempt.
    if (first > GFX_PRETESS_INDICES || total > GFX_PRETESS_INDICES - first) return false;
  } while (!frame->preTessIndexCount.compare_exchange_weak(first, first + total));
  uint16_t *out = frame->preTessIndices + first;
  // This pass must skip exactly the surfaces the counting pass skipped. Otherwise the number of
  // indices written would differ from the total reserved, and the group triangle counts would no
  // longer match the store.
  for (int k = 0; k < count; ++k) {
    const gfx_surface_t &s = world.surfaces[surfaces[k]];
    if (!SurfaceDrawable(world, s)) continue;
    const int base = R_SurfaceI32(s, GFX_SURFACE_BASE_INDEX), tris = R_SurfaceU16(s, GFX_SURFACE_TRI_COUNT);
    const int firstVertex = R_SurfaceI32(s, GFX_SURFACE_FIRST_VERTEX);
    for (int i = 0; i < tris * 3; ++i)
      *out++ = static_cast<uint16_t>(firstVertex + world.indices[static_cast<size_t>(base + i)]);
  }
  // The surface type changes only now, once the indices are in place. On the earlier false returns
  // the caller's key is still the one for a plain record.
  key = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_TRIANGLES_PRETESS);
  uint32_t *record = writer->Alloc(key, 2 + static_cast<uint32_t>(groupCount));
  // Returning true keeps WriteRun from trying a plain record for the same surfaces. The indices
  // already reserved in the store stay taken.
  if (!record) return true;  // dropped like any surface without room in the stream
  record[0] = static_cast<uint32_t>(groupCount);
  record[1] = first;
  std::memcpy(record + 2, groups, sizeof(uint32_t) * static_cast<size_t>(groupCount));
  return true;
}

void WriteRun(ListWriter *writer, const gfx_world_t &world, bool preTess, gfx_draw_surf_t key,
              const uint16_t *surfaces, int count) {
  // The pre-tessellated form is tried first, and a false result falls through to the plain record,
  // so a run is written in one form or the other.
  if (preTess && WritePreTessTriangles(writer, world, key, surfaces, count)) return;
  WriteTriangles(writer, key, surfaces, count);
}

// The walk over a stage shared by the plain and the faded forms: `keyOf` gives a surface's key, or
// false when the surface is not drawn.
template <typename KeyOf>
void AddSurfaceRange(const gfx_world_t &world, const uint8_t *visible, int list, int first, int end, int capacity,
                     KeyOf &&keyOf) {
  ListWriter writer;
  writer.Begin(list, capacity);
  const int count = static_cast<int>(std::min(world.surfaces.size(), world.bspDrawSurfs.size()));
  first = std::max(first, 0);
  // Surface indices are stored in 16 bits, so the walk stops at 0x10000. It also stops where
  // either the surfaces or their keys run out. The visible array must cover the range that
  // remains.
  end = std::min({end, count, 0x10000});
  uint16_t pending[GFX_SURFACE_RUN_MAX];
  int pendingCount = 0;
  gfx_draw_surf_t pendingKey = 0;
  const bool preTess = DvarOn("r_pretess");
  // A null visible array skips the walk, but the list is still begun and ended, so it is handed
  // back without surfaces.
  for (int i = first; visible && i < end; ++i) {
    if (!visible[i]) continue;
    gfx_draw_surf_t key;
    if (!keyOf(i, &key)) continue;
    // The pending run is written when the key changes or the run is full. Hidden surfaces are
    // skipped before this test and do not break a run: with keys A, B, A and the B hidden, both A
    // surfaces share one record.
    if (pendingCount && (key != pendingKey || pendingCount == GFX_SURFACE_RUN_MAX)) {
      WriteRun(&writer, world, preTess, pendingKey, pending, pendingCount);
      pendingCount = 0;
    }
    pendingKey = key;
    pending[pendingCount++] = static_cast<uint16_t>(i);
  }
  // The last run has no following key to trigger it and is written here, before the writer closes.
  // If nothing was visible the count is 0 and no record results.
  WriteRun(&writer, world, preTess, pendingKey, pending, pendingCount);
  writer.End();
}

// ---- Static models ----
constexpr int kBucketTypes = 4;  // rigid, pre-tessellated, cached, skinned

// Holds instance numbers, or cache handles for the cached type, until Flush turns them into
// records. Add flushes on reaching the limit, so there is room for one more entry on entry to Add.
struct Bucket {
  uint16_t indices[GFX_SURFACE_RUN_MAX];
  int count = 0;
};

// Collects instances by surface type and level while the shared fields below stay the same. The
// records are built from those fields at flush time, so FlushAll must run before one that affects
// the key or the model changes.
struct SmodelPass {
  gfx_world_t *world;
  ListWriter writers[3];  // lit, decal, emissive
  Bucket buckets[kBucketTypes][XMODEL_MAX_LODS];
  // What the buckets' instances share.
  const XModel *model = nullptr;
  int modelInstance = 0;  // one instance of `model`: cached records name the model through it
  uint8_t probe = 0, primaryLight = 0;
  bool small = false;
  bool charred = false;
  bool shadow = false;  // a shadow pass: one list, the casting surfaces, the material's own key

  void WriteRecord(int region, gfx_draw_surf_t key, int type, int lod, int surface, const uint16_t *indices,
                   int count) {
    const uint32_t words = 2 + static_cast<uint32_t>(count + 1) / 2;
    key = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, static_cast<uint32_t>(type));
    uint32_t *out = writers[region].Alloc(key, words);
    if (!out) return;
    // The level sits above the count in the header word: five instances at level 2 give
    // 0x20000005, and the record takes 2 + 3 = 5 words.
    out[0] = static_cast<uint32_t>(count) | static_cast<uint32_t>(lod) << SMODEL_RECORD_LOD_SHIFT;
    out[1] = static_cast<uint32_t>(surface);
    // Cached records hold cache handles, not instances.
    if (type == GFX_SURF_SMODEL_CACHED) out[1] |= static_cast<uint32_t>(modelInstance) << 16;
    PackIndices(out + 2, indices, count);
  }

  // Writes one record per drawable surface of the level, with the same index list repeated in
  // each. A bucket with entries requires `model` to be set. The bucket is emptied even if some
  // records found no room.
  void Flush(int typeSlot, int lod) {
    Bucket &bucket = buckets[typeSlot][lod];
    if (bucket.count == 0) return;
    const XModelLod &level = model->lods[lod];
    for (int s = 0; s < level.numSurfaces; ++s) {
      const int surface = level.firstSurface + s;
      // A level's surfaces are consecutive in the model, so the first one past the end finishes
      // the loop. A missing material skips just its own surface.
      if (surface >= model->numSurfaces || !model->materials) break;
      const material_t *material = model->materials[surface];
      if (!material) continue;
      // A shadow pass uses writer 0 alone and leaves the material's key as it is apart from the
      // surface type, so the light, probe, prepass and charred fields of the pass play no part.
      if (shadow) {
        if (Material_Flags(material) & MTL_FLAG_SHADOW_CASTER)
          WriteRecord(0, Material_KeyTemplate(material), GFX_SURF_SMODEL_RIGID + typeSlot, lod, surface,
                      bucket.indices, bucket.count);
        continue;
      }
      const int region = R_MaterialCameraRegion(material);
      // Region 3 must be dropped here, because the region indexes the three writers.
      if (region == 3 || (Material_Flags(material) & MTL_GAME_FLAG_NO_SMODEL)) continue;
      gfx_draw_surf_t key = Material_KeyTemplate(material);
      key = R_SetDrawSurfField(key, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, primaryLight);
      key = R_SetDrawSurfField(key, DRAWSURF_REFLECTION_PROBE_SHIFT, DRAWSURF_REFLECTION_PROBE_BITS, probe);
      if (small) key = R_SetDrawSurfField(key, DRAWSURF_PREPASS_SHIFT, DRAWSURF_PREPASS_BITS, 3);
      // The bit is set or cleared explicitly, so the result does not depend on what the material's
      // key template carried.
      key = charred ? key | DRAWSURF_CHARRED_BIT : key & ~DRAWSURF_CHARRED_BIT;
      WriteRecord(region, key, GFX_SURF_SMODEL_RIGID + typeSlot, lod, surface, bucket.indices, bucket.count);
    }
    bucket.count = 0;
  }
  void FlushAll() {
    // Before the first instance there is no model and the buckets are empty, so the first change
    // of state in a pass passes through here without effect.
    if (!model) return;
    for (int t = 0; t < kBucketTypes; ++t)
      for (int l = 0; l < XMODEL_MAX_LODS; ++l) Flush(t, l);
  }
  void Add(int typeSlot, int lod, uint16_t index) {
    Bucket &bucket = buckets[typeSlot][lod];
    bucket.indices[bucket.count++] = index;
    // Flushing as soon as the bucket is full, rather than on the next Add, keeps the write above
    // inside the array.
    if (bucket.count == GFX_SURFACE_RUN_MAX) Flush(typeSlot, lod);
  }
};

// One deformed surface is enough to send the whole level to the skinned type, since the type is
// chosen per instance and level, not per surface.
bool SurfaceNeedsCpuSkinning(const XModel &model, int lod) {
  const XModelLod &level = model.lods[lod];
  for (int s = 0; s < level.numSurfaces; ++s) {
    const int surface = level.firstSurface + s;
    if (surface < model.numSurfaces && model.surfaces && model.surfaces[surface].deformed) return true;
  }
  return false;
}
}  // namespace

// The region is the low two bits of the lighting class, which limits the result to 0 through 3.
int R_MaterialCameraRegion(const material_t *material) { return Material_LightingClass(material) & 3; }

void R_AddWorldSurfaces(const gfx_world_t &world, const uint8_t *visible, int list, int first, int end, int capacity) {
  AddSurfaceRange(world, visible, list, first, end, capacity, [&](int i, gfx_draw_surf_t *key) {
    *key = world.bspDrawSurfs[static_cast<size_t>(i)];
    return true;
  });
}

int R_AddWorldSurfaceRuns(const gfx_world_t &world, const uint16_t *surfaces, int count, gfx_draw_surf_t *out,
                          int capacity) {
  ListWriter writer;
  // The writer works directly on the caller's array rather than on a partial list, so Begin and
  // End are not used and just the data run is closed at the end. A negative capacity counts as 0.
  writer.list = {out, out + std::max(capacity, 0)};
  uint16_t pending[GFX_SURFACE_RUN_MAX];
  int pendingCount = 0;
  gfx_draw_surf_t pendingKey = 0;
  for (int k = 0; k < count; ++k) {
    // An index without a key is skipped and does not split the run around it.
    if (surfaces[k] >= world.bspDrawSurfs.size()) continue;
    const gfx_draw_surf_t key = world.bspDrawSurfs[surfaces[k]];
    if (pendingCount && (key != pendingKey || pendingCount == GFX_SURFACE_RUN_MAX)) {
      WriteTriangles(&writer, pendingKey, pending, pendingCount);
      pendingCount = 0;
    }
    pendingKey = key;
    pending[pendingCount++] = surfaces[k];
  }
  WriteTriangles(&writer, pendingKey, pending, pendingCount);
  R_EndDrawSurfRun(&writer.run);
  return static_cast<int>(writer.list.current - out);
}

void R_AddWorldSurfacesFaded(const gfx_world_t &world, const uint8_t *visible, const uint8_t *fadeBytes, int list,
                             int first, int end, int capacity, uint32_t usedPrimaryLights[8]) {
  AddSurfaceRange(world, visible, list, first, end, capacity, [&](int i, gfx_draw_surf_t *key) {
    // Without fade bytes the surfaces count as unfaded and keep the world's key.
    const uint8_t fade = fadeBytes ? fadeBytes[i] : 255;
    if (fade == 0) return false;
    *key = world.bspDrawSurfs[static_cast<size_t>(i)];
    if (fade != 255) {
      // A fade of 200 gives level 12, 254 gives 15, and 5 would give 0 but is raised to 1.
      const uint32_t level = std::max(1, fade / 16);
      *key = R_SetDrawSurfField(*key, DRAWSURF_FADE_SHIFT, DRAWSURF_FADE_BITS, level);
      *key = R_SetDrawSurfField(*key, DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS,
                                GFX_FADED_PRIMARY_SORT);
    }
    const uint32_t light = R_DrawSurfField(*key, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS);
    // One bit per light across eight 32-bit words: light 37 sets bit 5 of word 1. Bits are added
    // to what is there, so the lit and decal passes can share one array.
    usedPrimaryLights[light >> 5] |= 1u << (light & 31);
    return true;
  });
  // Rewritten fade and sort fields can put keys out of the world's order, hence the sort. It reads
  // the partial list's count, so it must follow the walk, which ends the list.
  R_SortDrawSurfs(gfx_draw_surf_partial_lists.count[list].load(), gfx_draw_surf_partial_lists.buffer[list]);
}

void R_AddWorldSurfaces(gfx_view_info_t *view) {
  const gfx_world_t *world = rgWorld;
  if (!world) return;
  const std::vector<uint8_t> &vis = world->surfaceVisData[0];
  const int visCount = static_cast<int>(vis.size());
  const uint8_t *visible = vis.empty() ? nullptr : vis.data();
  // Clamping the end to the visibility bytes keeps the walk from reading beyond them when the
  // array is shorter than the stage.
  const auto stage = [&](int list, int first, int end) {
    R_AddWorldSurfaces(*world, visible, list, first, std::min(end, visCount), -1);
  };
  // Lit views of a world with distance levels take the fade bytes of its groups.
  const uint8_t *fadeBytes = R_WorldFadeBytes();
  if (fadeBytes && !DvarOn("r_fullbright")) {
    // The primary lights of the surfaces in view are the view's visible lights.
    uint32_t scratch[8] = {};
    // The faded walk marks lights unconditionally, so a call without a view gets a scratch array
    // to write into.
    uint32_t *usedPrimaryLights = view ? view->visiblePrimaryLights : scratch;
    R_AddWorldSurfacesFaded(*world, visible, fadeBytes, GFX_LIST_WORLD_LIT, world->litSurfsBegin,
                            std::min(world->litSurfsEnd, visCount), 8192, usedPrimaryLights);
    R_AddWorldSurfacesFaded(*world, visible, fadeBytes, GFX_LIST_WORLD_DECAL, world->highSortLitSurfsBegin,
                            std::min(world->highSortLitSurfsEnd, visCount), 512, usedPrimaryLights);
    stage(GFX_LIST_WORLD_EMISSIVE, world->emissiveSurfsBegin, world->emissiveSurfsEnd);
    return;
  }
  stage(GFX_LIST_WORLD_LIT, world->litSurfsBegin, world->litSurfsEnd);
  stage(GFX_LIST_WORLD_DECAL, world->highSortLitSurfsBegin, world->highSortLitSurfsEnd);
  stage(GFX_LIST_WORLD_EMISSIVE, world->emissiveSurfsBegin, world->emissiveSurfsEnd);
  // The primary lights of the lit surfaces in view are the view's visible lights, as above.
  if (!view || !visible) return;
  // The range runs from the start of the lit surfaces to the later of the two stage ends, so one
  // loop covers both stages. It is also clamped to the visibility bytes and the keys, both of
  // which are indexed below.
  const int end = std::min({world->highSortLitSurfsEnd > world->litSurfsEnd ? world->highSortLitSurfsEnd : world->litSurfsEnd,
                            visCount, static_cast<int>(world->bspDrawSurfs.size())});
  for (int i = std::max(world->litSurfsBegin, 0); i < end; ++i) {
    if (!visible[i]) continue;
    const uint32_t light =
        R_DrawSurfField(world->bspDrawSurfs[static_cast<size_t>(i)], DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS);
    view->visiblePrimaryLights[light >> 5] |= 1u << (light & 31);
  }
}

// Category 0 and categories below the range stay, those at or above `upper` go, and those between
// are dropped in growing proportion. With a range of 2 to 6 and category 3, value 0x00070000 gives
// 7 % 4 = 3, which is above 1, so the instance stays.
bool R_StaticModelThinned(int category, int lower, int upper, uint32_t value) {
  if (category == 0 || category < lower) return false;
  // This return also protects the remainder below: past it, lower <= category < upper, so the
  // divisor is at least 1.
  if (category >= upper) return true;
  // Signed value, arithmetic shift and a remainder with the dividend's sign: a negative one thins.
  const int32_t r = (static_cast<int32_t>(value) >> 16) % (upper - lower);
  return r <= category - lower;
}

smodel_surf_type_settings_t R_StaticModelSurfTypeSettings() {
  smodel_surf_type_settings_t settings;
  settings.cache = DvarOn("r_smc_enable") && !R_DvarInt("r_gfxopt_dynamic_foliage", 1);
  settings.fastFile = DvarOn("useFastFile");
  return settings;
}

uint32_t R_GetStaticModelSurfType(const gfx_world_t &world, int lod, int instance) {
  return R_GetStaticModelSurfType(world, lod, instance, R_StaticModelSurfTypeSettings());
}

uint32_t R_GetStaticModelSurfType(const gfx_world_t &world, int lod, int instance,
                                  const smodel_surf_type_settings_t &settings) {
  const XModel *model = world.staticModelDrawInsts[static_cast<size_t>(instance)].model;
  // The cached vertices carry the model's lighting block: a new block invalidates them first.
  R_SetStaticModelCacheLighting(instance, R_StaticModelLightingHandle(instance));
  // Group and handle both use 0 for none, so the group is shifted down by one for the cache call.
  // Without a group or a handle the instance falls through to the rigid or skinned type, so a full
  // cache does not lose it.
  if (model && settings.cache) {
    const smc_lod_assignment_t assignment = R_StaticModelCacheAssignment(model, lod);
    const uint16_t handle = assignment.group ? R_CacheStaticModel(assignment.group - 1, instance, lod) : 0;
    if (handle) return static_cast<uint32_t>(GFX_SURF_SMODEL_CACHED) | static_cast<uint32_t>(handle) << 16;
  }
  int type = GFX_SURF_SMODEL_RIGID;
  if (!settings.fastFile || (model && SurfaceNeedsCpuSkinning(*model, lod))) type = GFX_SURF_SMODEL_SKINNED;
  return static_cast<uint32_t>(type) | static_cast<uint32_t>(instance & 0xFFFF) << 16;
}

int R_StaticModelLod(int instance) {
  if (instance < 0 || instance >= GFX_STATIC_MODEL_TABLE_MAX) return 0;
  return static_cast<int>(g_smodelLods[instance >> 4] >> ((instance & 15) * 2)) & 3;
}

void R_AddStaticModelSurfaces(gfx_world_t *world, uint8_t *visible, const gfx_smodel_view_parms_t &parms) {
  // The pass object is one static shared between calls, so two calls must not overlap. The shadow
  // version keeps one per thread instead.
  static SmodelPass pass;  // large: the buckets of one pass
  pass = SmodelPass{};
  pass.world = world;
  pass.writers[0].Begin(GFX_LIST_SMODEL_LIT, -1);
  pass.writers[1].Begin(GFX_LIST_SMODEL_DECAL, -1);
  pass.writers[2].Begin(GFX_LIST_SMODEL_EMISSIVE, -1);
  const bool warm = DvarOn("r_warm_static");
  const bool charred = DvarOn("r_use_separate_char_tech") && DvarOn("r_swrk_override_enable") &&
                       R_DvarFloat("r_swrk_override_characterCharredAmount", 0) > 0;
  const smodel_surf_type_settings_t surfTypeSettings = R_StaticModelSurfTypeSettings();
  const int count = std::min(static_cast<int>(world->staticModelDrawInsts.size()), GFX_STATIC_MODEL_TABLE_MAX);
  uint32_t random = 12345;
  // The random value advances in the loop header, so skipped instances step it too and an
  // instance's value depends on its index alone. The shadow walk uses the same start and step, so
  // with the same range the same instances are thinned.
  for (int i = 0; i < count; ++i, random += 1103515245u) {
    if (!visible[i] && !warm) continue;
    const gfx_static_model_draw_inst_t &inst = world->staticModelDrawInsts[static_cast<size_t>(i)];
    const bool thinned = R_StaticModelThinned(inst.flags >> 4, parms.thinLower, parms.thinUpper, random);
    float delta[3];
    for (int k = 0; k < 3; ++k) delta[k] = parms.origin[k] - inst.origin[k];
    const float d = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]) * parms.lodScale +
                    parms.lodBias;
    // The distance test is written as a negated less-than, so a NaN distance also rejects the
    // instance. Warming bypasses both this and the size test.
    if (!warm && (thinned || !(d < inst.cullDist))) {
      visible[i] = 0;
      continue;
    }
    const XModel *model = inst.model;
    bool small = false;
    if (!warm && model) {
      // The projected radius is compared with two distance thresholds. For radius 50, scale 2 and
      // projection factor 1 it is 100. At distance 300, a cull factor of 0.2 gives 60 and keeps
      // the instance, and a prepass factor of 0.4 gives 120 and marks it small.
      const float radius = model->radius * inst.scale * parms.projectionFactor;
      if (parms.cullFactor * d > radius) {
        visible[i] = 0;
        continue;
      }
      small = parms.prepassFactor * d > radius;
    }
    if (!model) continue;
    int lod = -1;
    const int levels = std::min<int>(model->numLods, XMODEL_MAX_LODS);
    // Dividing by the scale lets larger instances hold their detail farther out: distance 600 at
    // scale 2 chooses the level for 300. The first level whose distance lies beyond that wins, so
    // levels are expected from near to far.
    const float lodDistance = inst.scale > 0 ? d / inst.scale : d;
    for (int l = 0; l < levels && lod < 0; ++l)
      if (model->lods[l].dist > lodDistance) lod = l;
    if (lod < 0 && warm && levels > 0) lod = 0;
    if (lod < 0) {
      visible[i] = 0;
      continue;
    }
    SetSmodelLod(i, lod);
    // This must come before the surface type is chosen, because that step reads the instance's
    // lighting handle and passes it to the model cache.
    if (!R_AllocStaticModelLighting(i)) {
      R_WarnOncePerFrame(R_WARN_TOO_MANY_STATIC_MODELS);
      continue;
    }
    const uint32_t surfType = R_GetStaticModelSurfType(*world, lod, i, surfTypeSettings);
    if (model != pass.model || inst.reflectionProbeIndex != pass.probe || inst.primaryLightIndex != pass.primaryLight ||
        small != pass.small) {
      // The flush has to precede the assignments below, since the waiting instances are written
      // with the old model, probe, light and size. Neighbouring instances that share these values
      // therefore end up in fewer records.
      pass.FlushAll();
      pass.model = model;
      pass.modelInstance = i;
      pass.probe = inst.reflectionProbeIndex;
      pass.primaryLight = inst.primaryLightIndex;
      pass.small = small;
    }
    pass.charred = charred;
    // The bucket slot is the type's offset from the rigid type, so the surface types must stay
    // consecutive in the order of the buckets. The high half is the instance, or the cache handle
    // for the cached type.
    pass.Add(static_cast<int>(surfType & 0xFFFF) - GFX_SURF_SMODEL_RIGID, lod, static_cast<uint16_t>(surfType >> 16));
  }
  // Partly filled buckets are still waiting after the loop and must be written before the writers
  // close.
  pass.FlushAll();
  for (ListWriter &writer : pass.writers) writer.End();
}

// Uses the same distance and level rules as the main view, but without the size test. The visible
// bytes are left unchanged and the chosen level is not stored, so R_StaticModelLod keeps reporting
// the main view's choice.
void R_AddStaticModelShadowSurfaces(gfx_world_t *world, const uint8_t *visible, const gfx_smodel_view_parms_t &parms,
                                    int list, int capacity) {
  static thread_local SmodelPass pass;  // large: the buckets of one pass
  pass = SmodelPass{};
  pass.world = world;
  pass.shadow = true;
  pass.writers[0].Begin(list, capacity);
  const bool fastFile = DvarOn("useFastFile");
  const int count = std::min(static_cast<int>(world->staticModelDrawInsts.size()), GFX_STATIC_MODEL_TABLE_MAX);
  uint32_t random = 12345;
  for (int i = 0; visible && i < count; ++i, random += 1103515245u) {
    if (!visible[i]) continue;
    const gfx_static_model_draw_inst_t &inst = world->staticModelDrawInsts[static_cast<size_t>(i)];
    if (inst.flags & 1) continue;  // kept out of the shadow passes
    if (R_StaticModelThinned(inst.flags >> 4, parms.thinLower, parms.thinUpper, random)) continue;
    float delta[3];
    for (int k = 0; k < 3; ++k) delta[k] = parms.origin[k] - inst.origin[k];
    const float d = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]) * parms.lodScale +
                    parms.lodBias;
    const XModel *model = inst.model;
    if (!(d < inst.cullDist) || !model) continue;
    int lod = -1;
    const int levels = std::min<int>(model->numLods, XMODEL_MAX_LODS);
    const float lodDistance = inst.scale > 0 ? d / inst.scale : d;
    for (int l = 0; l < levels && lod < 0; ++l)
      if (model->lods[l].dist > lodDistance) lod = l;
    if (lod < 0) continue;
    // The cache's vertices carry the lighting of the main view's instances: a caster draws its own.
    const int type = !fastFile || SurfaceNeedsCpuSkinning(*model, lod) ? GFX_SURF_SMODEL_SKINNED : GFX_SURF_SMODEL_RIGID;
    // Shadow keys come from the material alone, so a change of probe or light does not need a
    // flush and just a new model does.
    if (model != pass.model) {
      pass.FlushAll();
      pass.model = model;
      pass.modelInstance = i;
    }
    pass.Add(type - GFX_SURF_SMODEL_RIGID, lod, static_cast<uint16_t>(i));
  }
  pass.FlushAll();
  pass.writers[0].End();
}

gfx_smodel_view_parms_t R_StaticModelViewParms(const gfx_view_info_t *view) {
  // A null view or a client number out of range falls back to the parameters of client 0.
  const int client = view && view->localClientNum >= 0 && view->localClientNum < GFX_MAX_LOCAL_CLIENTS
                         ? view->localClientNum
                         : 0;
  const gfx_lod_parms_t &lod = rg_lodParms[client];
  gfx_smodel_view_parms_t parms{};
  std::memcpy(parms.origin, lod.origin, sizeof(parms.origin));
  parms.lodScale = lod.rigidScale;
  parms.lodBias = lod.rigidBias;
  parms.cullFactor = lod.sizeCullFactor;
  parms.prepassFactor = lod.prepassSizeCullFactor;
  parms.projectionFactor = lod.projectionFactor;
  parms.thinLower = static_cast<int>(lod.cosmeticCullMin);
  parms.thinUpper = static_cast<int>(lod.cosmeticCullMax);
  return parms;
}

void R_AddStaticModelSurfacesSunShadow(int partition, const gfx_view_info_t *view) {
  gfx_world_t *world = rgWorld;
  if (!world || partition < 0 || partition > 1 || world->staticModelDrawInsts.empty()) return;
  const std::vector<uint8_t> &vis = world->staticModelVisData[partition + 1];
  // The walk reads one byte per instance, so a visibility array shorter than the instance table
  // draws nothing. Entry 0 belongs to the main view, hence partition + 1.
  if (vis.size() < world->staticModelDrawInsts.size()) return;
  static const int kCapacity[2] = {4096, 8192};
  R_AddStaticModelShadowSurfaces(world, vis.data(), R_StaticModelViewParms(view), 20 + 4 * partition,
                                 kCapacity[partition]);
}

void R_AddStaticModelSurfacesMainView(gfx_view_info_t *view) {
  gfx_world_t *world = rgWorld;
  if (!world || world->staticModelDrawInsts.empty()) return;
  // Taken by mutable reference because the pass clears the bytes of instances it rejects. Code
  // that reads this array afterwards sees the reduced set.
  std::vector<uint8_t> &vis = world->staticModelVisData[0];
  if (vis.size() < world->staticModelDrawInsts.size()) return;
  R_AddStaticModelSurfaces(world, vis.data(), R_StaticModelViewParms(view));
}
