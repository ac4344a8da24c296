// The scene's per-frame work over a generated open grid of 64 cells (4,224 world surfaces of 40
// materials, 1,024 static models, 64 animated models of four surfaces; half the grid in view), on
// one thread and with four workers, against the plain form: every surface and model tested against
// the frustum one by one, a key each, and the standard sort. Both forms see the same surfaces and
// models (checked before timing). The back end walks each frame's lists and submits every draw to
// the null device (its log off), with copies of the content's floor and model materials, so the
// figures cover cull, generate, sort, merge, walk and submit; the plain form walks its keys through
// the same back end and state cache, one draw a surface. Also the world attach's sun caster rows of
// the same grid.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cm_bench_files.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cull.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_image.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_material.h"
#include "gfx/r_scene.h"
#include "gfx/r_visibility.h"
#include "gfx/r_warnings.h"
#include "gfx/r_workers.h"
#include "gfx/rb_tess.h"
#include "gfx/r_world_load.h"
#include "mapwriter/mapwriter.h"

namespace {
constexpr int kGrid = 8;             // cells a side
constexpr float kCell = 512;         // units a cell
constexpr int kMaterials = 40;
constexpr int kCratesPerCell = 10;   // six faces each, over a floor
constexpr int kModelsPerSide = 4;    // static models a cell side (16 a cell, 1,024 in all)

// The benchmark's materials: copies of two of the content's own (the world's floor and the
// models' test material), sharing their techniques, shaders and state, each under its own name and
// sort number. The world's (the load asks for "wc/" and the map's name) sort by their number, the
// models' after them.
class Materials {
 public:
  void SetPatterns(const material_t *world, const material_t *model) {
    world_ = world;
    model_ = model;
  }
  material_t *Get(const std::string &name) {
    std::unique_ptr<Entry> &m = all_[name];
    if (m) return &m->material;
    m = std::make_unique<Entry>();
    m->name = name;
    const size_t number = name.find("bench/m");
    const bool world = number != std::string::npos;
    m->index = world ? static_cast<uint32_t>(atoi(name.c_str() + number + 7)) : kMaterials + models_++;
    m->material = *(world ? world_ : model_);
    m->material.name = m->name.c_str();
    m->material.raw[MTL_RAW_FLAGS] |= MTL_FLAG_SHADOW_CASTER;
    // The pattern's key with this material's sort number and the shadow casters' bit.
    const uint64_t pattern = Material_KeyTemplate(world ? world_ : model_);
    Material_SetKeyTemplate(&m->material, R_SetDrawSurfField(pattern, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS,
                                                             m->index) |
                                              1u << 20);
    return &m->material;
  }
  // The back end finds a key's material by its sort number.
  void Publish() {
    sorted_.assign(kMaterials + models_, nullptr);
    for (auto &entry : all_) sorted_[entry.second->index] = &entry.second->material;
    for (material_t *&m : sorted_)
      if (!m) m = const_cast<material_t *>(world_);
    Material_SetSortedMaterials(sorted_.data(), static_cast<int>(sorted_.size()));
  }

 private:
  struct Entry {
    std::string name;
    uint32_t index = 0;
    material_t material{};
  };
  const material_t *world_ = nullptr, *model_ = nullptr;
  uint32_t models_ = 0;
  std::map<std::string, std::unique_ptr<Entry>> all_;
  std::vector<material_t *> sorted_;
};

// A static model: a 16-unit box of two surfaces (its top and a side), each of two triangles.
struct BoxModel {
  GfxPackedVertex verts[8]{};
  uint16_t tris[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  XSurface surfaces[2]{};
  material_t *materials[2] = {};
  XModel model{};
  explicit BoxModel(material_t *top, material_t *side) {
    const float corners[8][3] = {{-8, -8, 16}, {8, -8, 16}, {8, 8, 16}, {-8, 8, 16},
                                 {-8, -8, 0},  {8, -8, 0},  {8, -8, 16}, {-8, -8, 16}};
    for (int i = 0; i < 8; ++i) memcpy(verts[i].xyz, corners[i], sizeof(corners[i]));
    for (int s = 0; s < 2; ++s) {
      surfaces[s].vertCount = 4;
      surfaces[s].triCount = 2;
      surfaces[s].verts = verts + 4 * s;
      surfaces[s].triIndices = tris + 6 * s;
    }
    materials[0] = top, materials[1] = side;
    model.name = "bench_box";
    model.numSurfaces = 2;
    model.surfaces = surfaces;
    model.materials = materials;
    model.numLods = 1;
    model.lods[0].dist = 1e9f;
    model.lods[0].numSurfaces = 2;
    model.flags = 1;
    model.radius = 14;
    model.mins[0] = model.mins[1] = -8, model.maxs[0] = model.maxs[1] = 8, model.maxs[2] = 16;
  }
};

// An animated model of two bones and four surfaces: two skinned to bone 1, two rigid on bone 0;
// each a triangle in a 16-unit box.
struct AnimatedModel {
  XModel model{};
  XSurface surfaces[4]{};
  material_t *materials[4] = {};
  GfxPackedVertex verts[4][3]{};
  uint16_t blend[3] = {64, 64, 64};  // one influence each: bone 1
  uint16_t tri[3] = {0, 1, 2};
  XRigidVertList rigid{0, 3, 0, 1, nullptr};
  XModelBoneVolume volumes[2]{};
  dobj_anim_mat_t basePose[2]{};
  explicit AnimatedModel(material_t *skinned, material_t *rigidMaterial) {
    model.name = "bench_animated";
    model.numBones = 2;
    model.numSurfaces = 4;
    model.numLods = 1;
    model.lods[0].dist = 1e9f;
    model.lods[0].numSurfaces = 4;
    model.lods[0].partBits[0] = 0xC0000000u;
    model.surfaces = surfaces;
    model.materials = materials;
    model.boneVolumes = volumes;
    model.basePose = basePose;
    model.radius = 14;
    for (int b = 0; b < 2; ++b) {
      basePose[b].quat[3] = 1;
      basePose[b].transWeight = 2;
      for (int i = 0; i < 3; ++i) volumes[b].mins[i] = -8, volumes[b].maxs[i] = 8;
    }
    for (int s = 0; s < 4; ++s) {
      const float corners[3][3] = {{-8, 0, 0}, {8, 0, 0}, {0, 0, 16}};
      for (int v = 0; v < 3; ++v) memcpy(verts[s][v].xyz, corners[v], sizeof(corners[v]));
      surfaces[s].vertCount = 3;
      surfaces[s].verts = verts[s];
      surfaces[s].triCount = 1;
      surfaces[s].triIndices = tri;
      if (s < 2) {
        surfaces[s].deformed = 1;
        surfaces[s].blendInfo.counts[0] = 3;
        surfaces[s].blendInfo.blendData = blend;
        surfaces[s].partBits[0] = 0x40000000u;  // bone 1
        materials[s] = skinned;
      } else {
        surfaces[s].numRigidLists = 1;
        surfaces[s].rigidLists = &rigid;
        surfaces[s].partBits[0] = 0x80000000u;  // bone 0
        materials[s] = rigidMaterial;
      }
    }
  }
};

// An instance of it as the model hooks see it: where it stands and its bones (both at rest).
struct AnimatedInstance {
  float origin[3] = {};
  XModel *models[1] = {};
  uint32_t hidden[4] = {};
  dobj_anim_mat_t mats[2] = {};
};
bool DescribeInstance(const DObj *obj, gfx_dobj_desc_t *out) {
  const AnimatedInstance *d = reinterpret_cast<const AnimatedInstance *>(obj);
  out->modelCount = 1;
  out->models = d->models;
  out->boneCount = 2;
  out->hiddenParts = d->hidden;
  out->hasAnimTree = true;
  out->radius = 14;
  return true;
}
const dobj_anim_mat_t *InstanceSkeleton(DObj *obj, const uint32_t *, const void *) {
  return reinterpret_cast<AnimatedInstance *>(obj)->mats;
}
void InstancePlacement(const void *placement, float *origin, float *angles) {
  memcpy(origin, placement, 3 * sizeof(float));
  memset(angles, 0, 3 * sizeof(float));
}

std::string MaterialName(int i) { return "bench/m" + std::to_string(i); }
// The map lists its surfaces cell by cell and each cell's tree names a range of them; the world
// load sorts surfaces by material, so materials rise with the brushes' order to keep the ranges.
int BrushMaterial(int brush) { return brush * kMaterials / (kGrid * kGrid * (1 + kCratesPerCell)); }

mapwriter::MapDescription OpenGrid() {
  mapwriter::MapDescription d;
  for (int i = 0; i < kMaterials; ++i) d.materials.push_back({MaterialName(i), 0, 1});
  d.entities = {{{{"classname", "worldspawn"}}}};
  d.renderer = true;
  int brush = 0;
  for (int cy = 0; cy < kGrid; ++cy)
    for (int cx = 0; cx < kGrid; ++cx) {
      const float x0 = cx * kCell, y0 = cy * kCell;
      // Floors stop short of the cell's walls: a face on a wall would belong to the first cell
      // holding its centre, out of its brush's order.
      d.world.push_back({{x0 + 1, y0 + 1, -16}, {x0 + kCell - 1, y0 + kCell - 1, 0}, BrushMaterial(brush++), {}});
      for (int k = 0; k < kCratesPerCell; ++k) {
        // Crates along the cell's diagonal band, clear of the static models' squares' centres.
        const float ox = x0 + 24 + 46 * k, oy = y0 + 40 + 40 * (k % 5);
        d.world.push_back({{ox, oy, 8}, {ox + 24, oy + 24, 40}, BrushMaterial(brush++), {}});
      }
      for (int my = 0; my < kModelsPerSide; ++my)
        for (int mx = 0; mx < kModelsPerSide; ++mx) {
          const float step = kCell / kModelsPerSide;
          const std::string origin = std::to_string(x0 + step * (mx + 0.5f)) + " " +
                                     std::to_string(y0 + step * (my + 0.5f)) + " 0";
          d.entities.push_back({{{"classname", "misc_model"}, {"model", "bench_box"}, {"origin", origin}}});
        }
      d.cells.push_back({{x0, y0, -16}, {x0 + kCell, y0 + kCell, 256}});
    }
  // Every neighbour open to the next: whole walls as portals.
  for (int cy = 0; cy < kGrid; ++cy)
    for (int cx = 0; cx < kGrid; ++cx) {
      const int c = cy * kGrid + cx;
      const float x0 = cx * kCell, y0 = cy * kCell;
      if (cx + 1 < kGrid) d.portals.push_back({c, c + 1, {x0 + kCell, y0, -16}, {x0 + kCell, y0 + kCell, 256}});
      if (cy + 1 < kGrid) d.portals.push_back({c, c + kGrid, {x0, y0 + kCell, -16}, {x0 + kCell, y0 + kCell, 256}});
    }
  return d;
}

// From the middle of the grid's west edge looking east, half as wide as deep: the view's wedge
// covers half the grid.
gfx_view_def_t HalfGridView() {
  gfx_view_def_t def{};
  def.tanHalfFovX = 0.5f;
  def.tanHalfFovY = 0.375f;
  def.vieworg[0] = 1, def.vieworg[1] = kGrid * kCell / 2, def.vieworg[2] = 64;
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  memcpy(def.viewaxis, axis, sizeof(axis));
  def.width = 640, def.height = 480;
  return def;
}

void SetBool(const char *name, bool value) {
  if (!Dvar_FindVar(name)) Dvar_RegisterBool(name, value, 0, "bench");
  Dvar_SetBoolByName(name, value);
}

// The loaded grid, once per program.
struct Grid {
  cm_bench::GameFiles files{"/tmp/vk_bench_models_XXXXXX", nullptr,
                            (std::string(VK_GAME_DIR) + "/main/vk_00.vkd").c_str()};
  // The null device the back end walks and submits to (its log off: nothing reads it).
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
  std::unique_ptr<r_gpu_texture_device_t> textures;
  std::unique_ptr<image_file_source_t> imageSource;
  gpu_image_t target = 0;
  Materials materials;
  std::unique_ptr<BoxModel> box;
  gfx_world_t *world = nullptr;
  gfx_view_def_t view = HalfGridView();
  bool (*savedIsDefault)(const XModel *) = nullptr;
  std::unique_ptr<AnimatedModel> animated;
  std::vector<AnimatedInstance> instances;  // one a cell, at its middle
  gfx_model_hooks_t savedModelHooks = gfx_model_hooks;

  Grid() {
    R_ResetPlatform();
    R_Platform().logicalCpuCount = [] { return 1; };
    R_RegisterDvars();
    SetBool("sys_smp_allowed", false);
    SetBool("r_smp_worker", false);  // every worker command runs on the caller
    R_ResetFrameWarnings();
    R_SetWarningFrame(1);
    R_InitWorkerCmdQueues();
    R_InitDrawSurfLists();
    R_ResetViewFrusta();
    R_AllocEntityVisibility();
    StartDevice();
    box = std::make_unique<BoxModel>(materials.Get("bench/model_top"), materials.Get("bench/model_side"));
    animated = std::make_unique<AnimatedModel>(materials.Get("bench/animated_skinned"), materials.Get("bench/animated_rigid"));
    instances.resize(kGrid * kGrid);
    for (int c = 0; c < kGrid * kGrid; ++c) {
      AnimatedInstance &d = instances[static_cast<size_t>(c)];
      d.origin[0] = (c % kGrid + 0.5f) * kCell, d.origin[1] = (c / kGrid + 0.5f) * kCell + 64;
      d.models[0] = &animated->model;
      for (dobj_anim_mat_t &m : d.mats) m.quat[3] = 1, m.transWeight = 2;
    }
    gfx_model_hooks = {DescribeInstance, InstanceSkeleton, nullptr, InstancePlacement, nullptr};
    R_SetWorldMaterialLoader([this](const char *name) { return materials.Get(name); });
    R_SetWorldModelLoader([this](const char *name) -> XModel * {
      return strcmp(name, "bench_box") == 0 ? &box->model : nullptr;
    });
    savedIsDefault = gfx_world_hooks.modelIsDefault;
    gfx_world_hooks.modelIsDefault = [](const XModel *) { return false; };
    const std::string path = "maps/mp/bench_grid.d3dbsp";
    std::string error;
    std::filesystem::create_directories(files.maps + "maps/mp");
    if (!mapwriter::WriteFile(files.maps + path, mapwriter::BuildMap(OpenGrid()), &error)) {
      fprintf(stderr, "the grid's map: %s\n", error.c_str());
      abort();
    }
    Com_LoadBsp(path.c_str());
    uint32_t checksum = 0;
    CM_LoadMap(path.c_str(), &checksum);
    Com_LoadWorldFromBsp(path.c_str());
    world = R_LoadBspWorld(path.c_str());
    // The whole attach a map load runs, the sun caster rows of the open grid included.
    R_AttachWorld(world, nullptr);
    // The map writer gives each cell one cull group over all its surfaces, which would mark a
    // cell's every surface once any of it shows: the cells' trees alone decide here, surface by
    // surface, as the frustum does in the plain form.
    for (gfx_world_cell_t &cell : world->cells) cell.cullGroupCount = 0;
    R_ClearEntityVisibility();
    materials.Publish();
    Material_ClearMaterialsChanged();
  }
  // The device becomes the renderer's, with the built-in images, a frame buffer of the view's size
  // and the content's materials whose techniques the benchmark's share.
  void StartDevice() {
    script.keepLog = false;
    for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
    instance = Gpu_CreateNullInstance(&script);
    gpu_device_params_t params;
    params.width = 640;
    params.height = 480;
    std::unique_ptr<GpuDevice> device;
    if (instance->CreateDevice(params, &device) != GPU_OK) {
      fprintf(stderr, "no null device\n");
      abort();
    }
    vidConfig.displayWidth = 640;
    vidConfig.displayHeight = 480;
    dx.device = std::move(device);
    // The renderer's table of device shaders is made on first use; made now, before the grid is
    // complete, it outlives the grid's tear-down at exit (statics go in the reverse order).
    R_ReleaseDeviceShaders(dx.device.get());
    Dvar_SetBoolByName("useFastFile", false);
    R_SetFileReader(nullptr);
    Material_SetShaderCacheRoot(files.root + "/shader_cache");
    R_ResetImageGlobals();
    imageSource = Image_FileSystemSource(FS_THREAD_MAIN);
    textures = std::make_unique<r_gpu_texture_device_t>(dx.device.get());
    imageGlobals.device = textures.get();
    imageGlobals.source = imageSource.get();
    R_InitBuiltinImages(imageSource.get());
    if (dx.device->CreateImage(640, 480, GPU_FORMAT_RGBA8, 1, &target) != GPU_OK) {
      fprintf(stderr, "no frame buffer on the null device\n");
      abort();
    }
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER] = {nullptr, target, 0, 640, 480, false, false};
    gfxRenderTargets[R_RENDERTARGET_SCENE] = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
    R_StartMaterialSystem();
    const material_t *floor = Material_Register("wc/floor", 9);
    const material_t *model = Material_Register("mc/test_model", 9);
    if (!floor || !floor->techniqueSet || !model || !model->techniqueSet) {
      fprintf(stderr, "the content's floor and model materials did not load\n");
      for (const std::string &line : R_MaterialLog()) fprintf(stderr, "%s", line.c_str());
      abort();
    }
    R_SortMaterials();
    materials.SetPatterns(floor, model);
    R_InitModelLighting();
    R_CreateModelLightingImage();
    // The lighting mode and technique types a device's start sets up.
    dx.multiSampleType = 0;
    R_SetupTechniqueTypeTable();
  }
  void StopDevice() {
    dx.device->WaitIdle();
    R_ReleaseDeviceShaders(dx.device.get());
    dx.device->DestroyImage(target);
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER] = {};
    gfxRenderTargets[R_RENDERTARGET_SCENE] = {};
    R_ShutdownModelLighting();
    Material_SetSortedMaterials(nullptr, 0);
    Material_Shutdown();
    R_ResetImageGlobals();
    imageGlobals.device = nullptr;
    imageGlobals.source = nullptr;
    R_CreateModelLightingImage();
    textures.reset();
    dx.device.reset();
    instance.reset();
  }
  ~Grid() {
    R_WaitWorkerCmds();
    rgWorld = nullptr;
    R_ResetVisibility();
    R_FreeEntityVisibility();
    R_ResetViewFrusta();
    R_FreeLoadedWorld();
    CM_Unload();
    Com_CleanupBsp();
    R_SetWorldMaterialLoader(nullptr);
    R_SetWorldModelLoader(nullptr);
    gfx_world_hooks.modelIsDefault = savedIsDefault;
    gfx_model_hooks = savedModelHooks;
    StopDevice();
  }
};

Grid &TheGrid() {
  static Grid grid;
  return grid;
}

// What a frame drew: its draw keys (the merged lists), the draws the walk issued and those the
// device took.
struct FrameCounts {
  int keys = 0, draws = 0, deviceDraws = 0;
};
// The draws the device took since the last frame (with its log off it keeps no record of them).
int TakeDeviceDraws(Grid &grid) {
  const int n = static_cast<int>(grid.script.drawCalls);
  grid.script.drawCalls = 0;
  return n;
}

// One frame of the scene: cull by cell and tree node, generate, sort and merge the draw lists;
// then the back end walks the lists and submits each run to the null device. `view` receives the
// scene's view as the back end takes it.
FrameCounts SceneFrame(Grid &grid, bool entities = true, gfx_view_info_t *view = nullptr) {
  FrameCounts counts;
  rb_tessStats = {};
  R_BeginFrame();
  R_ClearScene(0);
  int entnum = 0;
  for (AnimatedInstance &d : grid.instances)
    if (entities) R_AddDObjToScene(d.origin, 0, 0, 0, reinterpret_cast<const DObj *>(&d), entnum++, nullptr, 0, 0, -1);
  R_BeginScene(&grid.view);
  R_RenderSceneRegistered(&grid.view, 0);
  for (const gfx_draw_list_info_t &list : R_SceneViews()[0].drawLists) counts.keys += list.drawSurfCount;
  if (view) *view = R_SceneViews()[0];
  R_EndFrame();
  // The back end takes the frame on this thread; the front end's next frame starts from the other
  // frame's records.
  R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
  counts.draws = rb_tessStats.draws;
  counts.deviceDraws = TakeDeviceDraws(grid);
  return counts;
}

// The plain form: every surface and model tested against the view's own frustum one by one, a
// key each with a record of its one surface (world triangles; static models by the in-memory
// routine, one instance a record), the standard sort; then the same back end walks the keys in one
// lit list through the same state cache and device, one draw a surface. The animated models are
// culled, keyed and sorted but neither skinned nor drawn (their records belong to the scene's
// skinning).
struct PlainFrame {
  std::vector<gfx_draw_surf_t> keys, entityKeys;
  int surfaces = 0, models = 0, entities = 0;
  std::unique_ptr<gfx_frame_surfaces_t> records = std::make_unique<gfx_frame_surfaces_t>();
  gfx_view_info_t view{};
  gfx_backend_frame_t frame;
  uint32_t used = 0;
  // A record's words, then the 0 that ends the routine's run; its offset (the key's object field).
  uint32_t Record(std::initializer_list<uint32_t> words) {
    const uint32_t at = used;
    for (uint32_t w : words) records->surfData[used++] = w;
    records->surfData[used++] = 0;
    return at;
  }
};
void PlainForm(const Grid &grid, const gfx_view_frustum_t &frustum, PlainFrame *out, bool entities = true) {
  const gfx_world_t &world = *grid.world;
  out->keys.clear();
  out->entityKeys.clear();
  out->used = 0;
  out->surfaces = out->models = out->entities = 0;
  for (int i = 0; i < world.worldSurfaceCount; ++i) {
    float box[6];
    R_SurfaceBounds(world.surfaces[static_cast<size_t>(i)], box, box + 3);
    if (R_CullBoxWithPlanes(frustum.planeCount, box, frustum.planes)) continue;
    gfx_draw_surf_t key = R_SetDrawSurfField(world.bspDrawSurfs[static_cast<size_t>(i)], DRAWSURF_SURF_TYPE_SHIFT,
                                             DRAWSURF_SURF_TYPE_BITS, GFX_SURF_TRIANGLES);
    key = R_SetDrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS,
                             out->Record({1, static_cast<uint32_t>(i)}));
    out->keys.push_back(key);
    ++out->surfaces;
  }
  for (size_t i = 0; i < world.staticModelInsts.size(); ++i) {
    const gfx_static_model_inst_t &inst = world.staticModelInsts[i];
    float box[6];
    memcpy(box, inst.mins, sizeof(inst.mins));
    memcpy(box + 3, inst.maxs, sizeof(inst.maxs));
    if (R_CullBoxWithPlanes(frustum.planeCount, box, frustum.planes)) continue;
    const XModel *model = world.staticModelDrawInsts[i].model;
    for (int s = 0; s < model->lods[0].numSurfaces; ++s) {
      gfx_draw_surf_t key = R_SetDrawSurfField(Material_KeyTemplate(model->materials[s]), DRAWSURF_SURF_TYPE_SHIFT,
                                               DRAWSURF_SURF_TYPE_BITS, GFX_SURF_SMODEL_SKINNED);
      key = R_SetDrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS,
                               out->Record({1, static_cast<uint32_t>(s), static_cast<uint32_t>(i)}));
      out->keys.push_back(key);
    }
    ++out->models;
  }
  for (size_t i = 0; entities && i < grid.instances.size(); ++i) {
    const AnimatedInstance &d = grid.instances[i];
    const XModelBoneVolume &volume = d.models[0]->boneVolumes[0];
    float box[6];
    for (int k = 0; k < 3; ++k) box[k] = d.origin[k] + volume.mins[k], box[k + 3] = d.origin[k] + volume.maxs[k];
    if (R_CullBoxWithPlanes(frustum.planeCount, box, frustum.planes)) continue;
    const XModel &model = *d.models[0];
    for (int s = 0; s < model.lods[0].numSurfaces; ++s)
      out->entityKeys.push_back(Material_KeyTemplate(model.materials[s]) | static_cast<uint32_t>(i));
    ++out->entities;
  }
  std::sort(out->keys.begin(), out->keys.end());
  std::sort(out->entityKeys.begin(), out->entityKeys.end());
}
// The plain form's keys walked and submitted: the scene's view with one lit list of them.
FrameCounts PlainWalk(Grid &grid, PlainFrame *plain, const gfx_view_info_t &sceneView) {
  FrameCounts counts;
  rb_tessStats = {};
  const int count = static_cast<int>(std::min<size_t>(plain->keys.size(), GFX_MAX_DRAWSURFS));
  std::copy(plain->keys.begin(), plain->keys.begin() + count, plain->records->drawSurfs);
  plain->records->drawSurfCount = count;
  plain->view = sceneView;
  plain->view.frame = &plain->frame;
  for (gfx_draw_list_info_t &list : plain->view.drawLists) list.drawSurfCount = 0;
  gfx_draw_list_info_t &lit = plain->view.drawLists[GFX_LIST_LIT];
  lit.firstDrawSurf = 0;
  lit.drawSurfCount = count;
  lit.viewInfo = &plain->view;
  plain->frame.surfaces = plain->records.get();
  plain->frame.sceneViews = &plain->view;
  plain->frame.viewInfoCount = 1;
  plain->frame.issueFlags = R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT;
  RB_BeginFrame(&plain->frame);
  RB_ExecuteFrameCommands();
  dx.device->Present();
  counts.keys = count;
  counts.draws = rb_tessStats.draws;
  counts.deviceDraws = TakeDeviceDraws(grid);
  return counts;
}

// The surfaces and models the scene marked visible in its camera view.
int MarkedSurfaces(const gfx_world_t &world) {
  int n = 0;
  for (int i = 0; i < world.worldSurfaceCount; ++i) n += world.surfaceVisData[0][static_cast<size_t>(i)] != 0;
  return n;
}
int MarkedModels(const gfx_world_t &world) {
  int n = 0;
  for (size_t i = 0; i < world.staticModelInsts.size(); ++i) n += world.staticModelVisData[0][i] != 0;
  return n;
}

void BM_SceneFrame(benchmark::State &state) {
  Grid &grid = TheGrid();
  // The animated models' surfaces are keys of their own: the keys they add are four a model in view.
  const FrameCounts without = SceneFrame(grid, false);
  const int withoutEntities = without.keys;
  auto view = std::make_unique<gfx_view_info_t>();
  FrameCounts counts = SceneFrame(grid, true, view.get());
  auto plain = std::make_unique<PlainFrame>();
  PlainForm(grid, R_ViewFrustum(0, 0), plain.get());
  const int surfaces = MarkedSurfaces(*grid.world), models = MarkedModels(*grid.world);
  const int entityKeys = counts.keys - withoutEntities;
  if (surfaces != plain->surfaces || models != plain->models || entityKeys != 4 * plain->entities) {
    state.SkipWithError(("the forms disagree: surfaces " + std::to_string(surfaces) + " / " +
                         std::to_string(plain->surfaces) + ", models " + std::to_string(models) + " / " +
                         std::to_string(plain->models) + ", animated-model keys " + std::to_string(entityKeys) +
                         " / " + std::to_string(4 * plain->entities))
                            .c_str());
    return;
  }
  // Both walks must reach the device: the plain one with a draw for every key at least, the scene
  // with one more for every animated-model surface in view.
  const FrameCounts plainCounts = PlainWalk(grid, plain.get(), *view);
  if (counts.deviceDraws == 0 || plainCounts.deviceDraws < plainCounts.keys ||
      counts.deviceDraws - without.deviceDraws != 4 * plain->entities) {
    state.SkipWithError(("the walks did not draw: scene " + std::to_string(counts.deviceDraws) + " (" +
                         std::to_string(without.deviceDraws) + " without the animated models), plain " +
                         std::to_string(plainCounts.deviceDraws) + " for " + std::to_string(plainCounts.keys) +
                         " keys")
                            .c_str());
    return;
  }
  const bool animated = state.range(0) != 0;
  for (auto _ : state) {
    counts = SceneFrame(grid, animated);
    benchmark::DoNotOptimize(counts);
  }
  state.counters["world_surfaces"] = grid.world->worldSurfaceCount;
  state.counters["static_models"] = static_cast<double>(grid.world->staticModelInsts.size());
  state.counters["visible_surfaces"] = surfaces;
  state.counters["visible_models"] = models;
  state.counters["animated_models"] = animated ? static_cast<double>(grid.instances.size()) : 0;
  state.counters["visible_animated"] = animated ? plain->entities : 0;
  state.counters["draw_keys"] = counts.keys;
  state.counters["draws"] = counts.draws;
  state.counters["device_draws"] = counts.deviceDraws;
  state.counters["materials"] = kMaterials + 2;
  state.counters["lightmaps"] = static_cast<double>(grid.world->lightmaps.size());
}
// Argument 1: with the animated models (skinned on the CPU each frame); 0: the world and the
// static models alone.
BENCHMARK(BM_SceneFrame)->Arg(1)->Arg(0);

void BM_PlainFrameReference(benchmark::State &state) {
  Grid &grid = TheGrid();
  auto view = std::make_unique<gfx_view_info_t>();
  SceneFrame(grid, true, view.get());
  const gfx_view_frustum_t frustum = R_ViewFrustum(0, 0);
  auto plain = std::make_unique<PlainFrame>();
  FrameCounts counts;
  for (auto _ : state) {
    PlainForm(grid, frustum, plain.get(), state.range(0) != 0);
    counts = PlainWalk(grid, plain.get(), *view);
    benchmark::DoNotOptimize(counts);
  }
  state.counters["visible_surfaces"] = plain->surfaces;
  state.counters["visible_models"] = plain->models;
  state.counters["visible_animated"] = plain->entities;
  state.counters["draw_keys"] = static_cast<double>(plain->keys.size() + plain->entityKeys.size());
  state.counters["draws"] = counts.draws;
  state.counters["device_draws"] = counts.deviceDraws;
}
BENCHMARK(BM_PlainFrameReference)->Arg(1)->Arg(0);

// The scene's frame again with four worker threads taking the cell commands.
void BM_SceneFrameFourWorkers(benchmark::State &state) {
  Grid &grid = TheGrid();
  SetBool("sys_smp_allowed", true);
  SetBool("r_smp_worker", true);
  bool started = true;
  for (int i = 0; i < 4 && started; ++i) {
    started = R_CreateWorkerThread(i);
    if (started) R_ResumeWorkerThread(i);
  }
  FrameCounts counts;
  if (!started) {
    state.SkipWithError("a worker thread did not start");
  } else {
    for (auto _ : state) {
      counts = SceneFrame(grid);
      benchmark::DoNotOptimize(counts);
    }
    R_WaitWorkerCmds();
  }
  for (int i = 0; i < WORKER_THREAD_MAX; ++i) {
    R_SuspendWorkerThread(i);
    if (Sys_ThreadExists(THREAD_WORKER0 + i)) Sys_StopThread(THREAD_WORKER0 + i);
  }
  SetBool("r_smp_worker", false);
  SetBool("sys_smp_allowed", false);
  state.counters["draw_keys"] = counts.keys;
  state.counters["device_draws"] = counts.deviceDraws;
  state.counters["visible_surfaces"] = MarkedSurfaces(*grid.world);
}
BENCHMARK(BM_SceneFrameFourWorkers)->UseRealTime();

// The attach's sun caster rows of the open grid: one portal walk from every cell along the sun.
void BM_SunCasterBits(benchmark::State &state) {
  Grid &grid = TheGrid();
  rgWorld = grid.world;
  for (auto _ : state) {
    R_BuildSunCasterBits();
    benchmark::DoNotOptimize(grid.world->cellCasterBits.data());
  }
  state.counters["cells"] = static_cast<double>(grid.world->cells.size());
}
BENCHMARK(BM_SunCasterBits)->Unit(benchmark::kMicrosecond);
}  // namespace
