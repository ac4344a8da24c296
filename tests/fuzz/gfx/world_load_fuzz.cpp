// Fuzz target: the renderer's load of a map. A tiny valid collision world stays fixed; the input
// edits the renderer's lumps of a small valid world (patches of a few bytes, or whole lumps
// replaced). Every refusal must be an engine error, never a crash, a hang or a read outside a lump;
// every accepted map also runs one view's visibility, the view's world and static-model draw
// surfaces and the walk over them on the null device.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "fixtures/map_fixture.h"
#include "gfx/world_fixture.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_scene.h"
#include "gfx/r_visibility.h"
#include "gfx/r_world_load.h"
#include "gfx/r_world_surfaces.h"
#include "gfx/rb_draw_surf_list.h"

namespace {
const uint32_t kLumps[] = {1,  2,  3,  9,  10, 11, 12, 13, 19, 24, 25, 26, 28,
                           37, 39, 41, 42, 44, 45, 59, 60, 61, 62, 63, 64, 70};
constexpr size_t kLumpCount = sizeof(kLumps) / sizeof(kLumps[0]);

std::string g_osPath;
mapwriter::MapDescription g_desc;
std::vector<mapwriter::BspLump> g_base;
worldfix::Materials *g_materials;
worldfix::Models *g_models;
std::unique_ptr<GpuInstance> g_instance;
std::unique_ptr<GpuDevice> g_device;
gfx_cmd_buf_state_t *g_state;
gfx_cmd_buf_source_state_t *g_source;

// The view's lists walked with the lit technique: every run is drawn or skipped, never read past.
void DrawView() {
  gfx_frame_surfaces_t *surfaces = R_FrameSurfaces();
  R_ResetFrameSurfaces(surfaces);
  R_InitDrawSurfLists();
  R_AddWorldSurfaces(static_cast<gfx_view_info_t *>(nullptr));
  R_AddStaticModelSurfacesMainView(nullptr);
  R_MergeDrawSurfLists(0, 3);
  rb_draw_list_t list{};
  list.drawSurfs = surfaces->drawSurfs;
  list.count = static_cast<uint32_t>(surfaces->drawSurfCount);
  list.techType = TECHNIQUE_LIT;
  R_InitCmdBufSourceState(g_source);
  RB_DrawSurfList(nullptr, list, g_source, g_state);
}

std::vector<uint8_t> U16s(std::initializer_list<uint32_t> v) {
  std::vector<uint8_t> out;
  for (uint32_t x : v) out.push_back(static_cast<uint8_t>(x)), out.push_back(static_cast<uint8_t>(x >> 8));
  return out;
}

void BuildBase() {
  g_desc.materials = {{"floor", 0, 1}, {"wall", 0, 1}};
  g_desc.world = {{{-256, -256, -16}, {256, 256, 0}, 0, {}}, {{-16, -256, 0}, {16, 0, 128}, 1, {}}};
  g_desc.entities = {{{{"classname", "worldspawn"}, {"ambient", "0.2"}, {"sunlight", "1"}}},
                     {{{"classname", "misc_model"}, {"model", "crate"}, {"origin", "10 10 0"}}},
                     {{{"classname", "misc_model"}, {"model", "crate"}, {"origin", "-10 10 0"}, {"gndLt", "FF8040FF"}}}};
  worldfix::RendererLumps r;
  r.surfaces = {worldfix::Quad(0, -256, -256, 0, 256, 0), worldfix::Quad(1, 0, -256, 256, 256, 0),
                worldfix::Quad(0, -16, -16, 16, 16, 64)};
  r.surfaces[1].lightmap = 0;
  r.cells.resize(2);
  r.cells[0].mins = {-256, -256, -16};
  r.cells[0].maxs = {0, 256, 128};
  r.cells[1].mins = {0, -256, -16};
  r.cells[1].maxs = {256, 256, 128};
  r.cells[0].portalCount = 1;
  r.cells[1].firstPortal = 1;
  r.cells[1].portalCount = 1;
  r.portals = {{0, 1, 0, 3}, {0, 0, 0, 3}};
  r.portalVerts = {{0, 0, 0}, {0, 64, 0}, {0, 0, 64}};
  r.probeCount = 1;
  // A light grid of one row: three columns, two heights, four entries.
  std::vector<uint8_t> header = U16s({5, 0, 0, 5, 3, 1, 0, 0, 1, 0, 0});
  std::vector<uint8_t> rows = U16s({0, 3, 0, 2, 0, 0});
  for (uint8_t b : {1, 0, 2, 2, 0, 0, 0, 0}) rows.push_back(b);
  r.extra = {{2, std::vector<uint8_t>(16, 0)}, {3, std::vector<uint8_t>(168, 9)}, {44, header}, {45, rows},
             {62, {0, 1}}, {63, std::vector<uint8_t>(76, 0)}, {70, std::vector<uint8_t>(32, 1)}};
  g_base = worldfix::Lumps(g_desc, r);
  // The single lightmap is left out: the load fills it with 255 instead of reading 3 MB.
  for (mapwriter::BspLump &l : g_base)
    if (l.id == 1) l.bytes.clear();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Sys_InitMainThread();
  Dvar_RegisterBool("useFastFile", false, 0, "Load from fast files");
  static fixtures::GameFiles *files = new fixtures::GameFiles;  // kept for the whole run
  vkfixture::RemoveTreeAtExit(files->box.root);
  g_osPath = "maps/mp/fuzz_world.d3dbsp";
  g_materials = new worldfix::Materials;
  g_materials->Install();
  g_models = new worldfix::Models;
  g_models->Add("crate", {-8, -8, 0}, {8, 8, 16});
  g_models->Install();
  BuildBase();
  // Never destroyed: the device outlives this function's statics and logs its own release at exit.
  static gpu_null_script_t *script = new gpu_null_script_t;
  g_instance = Gpu_CreateNullInstance(script);
  gpu_device_params_t params;
  params.width = 64;
  params.height = 64;
  g_instance->CreateDevice(params, &g_device);
  g_state = new gfx_cmd_buf_state_t{};
  g_source = new gfx_cmd_buf_source_state_t{};
  R_InitSamplerStates();
  R_InitDeviceState(g_state, g_device.get());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<mapwriter::BspLump> lumps = g_base;
  auto lumpFor = [&](uint32_t id) -> std::vector<uint8_t> & {
    for (mapwriter::BspLump &l : lumps)
      if (l.id == id) return l.bytes;
    lumps.push_back({id, {}});
    return lumps.back().bytes;
  };
  // Edits: a selector byte, then either a whole lump (top bit set: a 16-bit length and the bytes)
  // or a patch of up to eight bytes at a 16-bit offset.
  size_t at = 0;
  while (at < size) {
    const uint8_t selector = data[at++];
    std::vector<uint8_t> &lump = lumpFor(kLumps[(selector & 0x7F) % kLumpCount]);
    if (at + 2 > size) break;
    const size_t value = data[at] | static_cast<size_t>(data[at + 1]) << 8;
    at += 2;
    if (selector & 0x80) {
      const size_t length = std::min(value, size - at);
      lump.assign(data + at, data + at + length);
      at += length;
    } else {
      const size_t length = std::min<size_t>(8, size - at);
      if (value + length > lump.size()) lump.resize(value + length, 0);
      if (length) std::memcpy(lump.data() + value, data + at, length);
      at += length;
    }
  }
  volatile uint32_t sink = 0;
  try {
    CM_Unload();
    worldfix::LoadMapFile(g_osPath, mapwriter::AssembleBsp(31, lumps));
    gfx_world_t *w = R_LoadBspWorld(g_osPath.c_str());
    sink = sink + static_cast<uint32_t>(w->surfaces.size() + w->cellTree.size());
    const float point[3] = {1, 2, 3};
    sink = sink + static_cast<uint32_t>(R_CellForPointInWorld(*w, point));
    // One view's visibility: the walk through the map's cells and portals and the cell passes.
    rgWorld = w;
    R_BuildSunCasterBits();
    R_ClearEntityVisibility();
    gfx_view_def_t def{};
    def.tanHalfFovX = 1.0f;
    def.tanHalfFovY = 0.75f;
    def.vieworg[0] = -100, def.vieworg[1] = 10, def.vieworg[2] = 48;
    def.viewaxis[0][0] = def.viewaxis[1][1] = def.viewaxis[2][2] = 1;
    def.width = 640, def.height = 480;
    gfx_view_parms_t parms;
    R_SetupViewParms(&def, &parms);
    R_SetupViewFrustum(0, &parms);
    R_CullWorldForView(nullptr, R_CellForPoint(parms.origin));
    R_WaitWorkerCmds();
    sink = sink + static_cast<uint32_t>(R_VisibleCellBits().size());
    R_UpdateWorldSurfaceKeys();
    if (g_device) DrawView();
  } catch (const com_error_exception_t &) {
    Com_ResetErrorState();
  }
  rgWorld = nullptr;
  R_ResetVisibility();
  R_FreeLoadedWorld();
  Com_CleanupBsp();
  return 0;
}
