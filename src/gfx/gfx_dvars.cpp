// The renderer's settings: the table of dvars with their types, defaults, domains, flags and texts,
// registered in one pass, and the worker-thread switches sized by the machine.
#include <cfloat>
#include <cstring>
#include <iterator>
#include <thread>

#include "gfx/gfx_device.h"
#include "gfx/gfx_dvar_rows.h"
#include "gfx/gfx_world.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
// The enum lists in this block end in nullptr, since Dvar_RegisterEnum gets the pointer with no
// length. An entry's position is its value: r_aaAlpha has value 1 in kRows, so it starts at
// "dither (fast)". Inserting or reordering entries changes what a row's default means unless the
// row changes too.
const char *kRAaalphaNames[] = {"off", "dither (fast)", "supersample (nice)", nullptr};
// Value 0, the row's default, is "auto"; the fixed shapes start at 1.
const char *kRAspectratioNames[] = {"auto", "standard", "wide 16:10", "wide 16:9", nullptr};
// Holds the same entries in the same order as the list for r_rendererInUse, so an index means the
// same renderer in both dvars. Change the two together.
const char *kRRendererpreferenceNames[] = {"Shader model 2.0", "Shader model 3.0", "Default", nullptr};
const char *kRRendererinuseNames[] = {"Shader model 2.0", "Shader model 3.0", "Default", nullptr};
// The r_gpuSync row starts at index 1, "adaptive", not at "off".
const char *kRGpusyncNames[] = {"off", "adaptive", "aggressive", nullptr};
// Index 0 leaves the filter mode alone and is the default. In the map replacement lists below,
// "Unchanged" is index 1 instead, so the numbers can't be carried over.
const char *kRTexfiltermipmodeNames[] = {"Unchanged", "Force Trilinear", "Force Bilinear", "Force Mipmaps Off",
                                         nullptr};
// Index 1, "Unchanged", is the default; 0, 2 and 3 replace the map. "Gray" is accepted too,
// although the row's description speaks of black and white.
const char *kRLightmapNames[] = {"Black", "Unchanged", "White", "Gray", nullptr};
const char *kRColormapNames[] = {"Black", "Unchanged", "White", "Gray", nullptr};
// Two entries are enough here, but "Unchanged" stays at index 1 so that the value 1 means the same
// for r_lightMap, r_colorMap, r_normalMap and r_specularMap.
const char *kRNormalmapNames[] = {"Flat", "Unchanged", nullptr};
const char *kRSpecularmapNames[] = {"Black", "Unchanged", "White", "Gray", nullptr};
// Index 0 is "none", the default, so the debugging output is off until a later entry is picked.
const char *kRDebugshaderNames[] = {"none", "normal", "basisTangent", "basisBinormal", "basisNormal", nullptr};
// The default is index 2, "blink"; index 0 is "never".
const char *kRClearNames[] = {"never", "dev-only blink", "blink", "steady", "fog color", nullptr};
// Indexes 0 to 3 run from the "high" level to the "lowest". "none" comes last, so the row's
// default must be 4 and not 0 to leave the level of detail unforced.
const char *kRForcelodNames[] = {"high", "medium", "low", "lowest", "none", nullptr};
const char *kRShowpixelcostNames[] = {"off", "timing", "use depth", "ignore depth", nullptr};

// In registration order; the window position and full-screen rows come first.
const gfx_dvar_row_t kRows[] = {
    {"vid_xpos", GFX_DVAR_INT, 3, -4096, 4096, nullptr, DVAR_ARCHIVE, "Game window horizontal position"},
    {"vid_ypos", GFX_DVAR_INT, 22, -4096, 4096, nullptr, DVAR_ARCHIVE, "game window vertical position"},
    {"r_fullscreen", GFX_DVAR_BOOL, 1, 0, 0, nullptr, DVAR_ARCHIVE | DVAR_LATCH, "Display game full screen"},
    {"r_aaSamples", GFX_DVAR_INT, 1, 1, 16, nullptr, DVAR_ARCHIVE | DVAR_LATCH,
     "Anti-aliasing sample count; 1 disables anti-aliasing"},
    {"r_aaAlpha", GFX_DVAR_ENUM, 1, 0, 0, kRAaalphaNames, DVAR_ARCHIVE, "Transparency anti-aliasing method"},
    {"r_vsync", GFX_DVAR_BOOL, 1, 0, 0, nullptr, DVAR_ARCHIVE | DVAR_LATCH,
     "Enable v-sync before drawing the next frame to avoid 'tearing' artifacts."},
    {"r_aspectRatio", GFX_DVAR_ENUM, 0, 0, 0, kRAspectratioNames, DVAR_ARCHIVE | DVAR_LATCH,
     "Screen aspect ratio.  Most widescreen monitors are 16:10 instead of 16:9."},
    {"r_customMode", GFX_DVAR_STRING, 0, 0, 0, nullptr, DVAR_ARCHIVE | DVAR_LATCH,
     "Special resolution mode for the remote debugger"},
    {"r_monitor", GFX_DVAR_INT, 0, 0, 8, nullptr, DVAR_ARCHIVE | DVAR_LATCH,
     "Index of the monitor to use in a multi monitor system; 0 picks automatically."},
    {"r_gamma", GFX_DVAR_FLOAT, 0.9, 0.5, 3, nullptr, DVAR_ARCHIVE, "Gamma value"},
    {"r_ignorehwgamma", GFX_DVAR_BOOL, 0, 0, 0, nullptr, DVAR_ARCHIVE | DVAR_LATCH, "Ignore hardware gamma"},
    {"r_rendererPreference", GFX_DVAR_ENUM, 2, 0, 0, kRRendererpreferenceNames, DVAR_ARCHIVE | DVAR_LATCH,
     "Preferred renderer; unsupported renderers will never be used."},
    {"r_rendererInUse", GFX_DVAR_ENUM, 2, 0, 0, kRRendererinuseNames, DVAR_ROM, "The renderer currently used"},
    {"r_loadForRenderer", GFX_DVAR_BOOL, 1, 0, 0, nullptr, DVAR_LATCH,
     "Set to false to disable dx allocations (for dedicated server mode)"},
    {"r_multiGpu", GFX_DVAR_BOOL, 0, 0, 0, nullptr, DVAR_ARCHIVE, "Use multiple GPUs"},
    {"r_gpuSync", GFX_DVAR_ENUM, 1, 0, 0, kRGpusyncNames, 0,
     "GPU synchronization type (used to improve mouse responsiveness)"},
    {"r_scaleViewport", GFX_DVAR_FLOAT, 1, 0, 1, nullptr, DVAR_CHEAT,
     "Scale 3D viewports by this fraction.  Use this to see if framerate is pixel shader bound."},
    {"r_resampleScene", GFX_DVAR_BOOL, 1, 0, 0, nullptr, DVAR_CHEAT,
     "Upscale the frame buffer with sharpen filter and color correction."},
    {"r_norefresh", GFX_DVAR_BOOL, 0, 0, 0, nullptr, DVAR_CHEAT, "Skips all rendering.  Useful for benchmarking."},
    {"r_smp_backend", GFX_DVAR_BOOL, 1, 0, 0, nullptr, 0, "Process renderer back end in a separate thread"},
    {"r_smp_worker", GFX_DVAR_BOOL, 1, 0, 0, nullptr, 0, "Process renderer front end in a separate thread"},
    {"r_sse_skinning", GFX_DVAR_BOOL, 1, 0, 0, nullptr, 0, "Use Streaming SIMD Extensions for skinning"},
    {"r_skinCache", GFX_DVAR_BOOL, 1, 0, 0, nullptr, 0, "Enable cache for vertices of animated models"},
    {"r_fastSkin", GFX_DVAR_BOOL, 0, 0, 0, nullptr, DVAR_ARCHIVE, "Enable fast model skinning"},
    {"r_smc_enable", GFX_DVAR_BOOL, 1, 0, 0, nullptr, 0, "Enable static model cache"},
    {"r_pretess", GFX_DVAR_BOOL, 1, 0, 0, nullptr, 0, "Batch surfaces to reduce primitive count"},
    {"r_texFilterAnisoMax", GFX_DVAR_INT, 16, 1, 16, nullptr, DVAR_ARCHIVE,
     "Maximum anisotropy to use for texture filtering"},
    {"r_texFilterAnisoMin", GFX_DVAR_INT, 1, 1, 16, nullptr, DVAR_ARCHIVE,
     "Minimum anisotropy to use for texture filtering (overridden by max)"},
    {"r_texFilterDisable", GFX_DVAR_BOOL, 0, 0, 0, nullptr, DVAR_CHEAT,
     "Disables all texture filtering (uses nearest only.)"},
    {"r_texFilterMipMode", GFX_DVAR_ENUM, 0, 0, 0, kRTexfiltermipmodeNames, DVAR_ARCHIVE,
     "Forces all mipmaps to use a particular blend between levels (or disables mipping.)"},
    {"r_texFilterMipBias", GFX_DVAR_FLOAT, 0, -16, 15.99, nullptr, DVAR_CHEAT, "Change the mipmap bias"},
    {"r_picmip_manual", GFX_DVAR_BOOL, 0, 0, 0, nullptr, DVAR_ARCHIVE,
     "If 0, picmip is set automatically.  If 1, picmip is set based on the other r_picmip dvars."},
    {"r_picmip", GFX_DVAR_INT, 0, 0, 3, nullptr, DVAR_ARCHIVE,
     "Picmip level of color maps.  If r_picmip_manual is 0, this is read-only."},
    {"r_picmip_bump", GFX_DVAR_INT, 0, 0, 3, nullptr, DVAR_ARCHIVE,
     "Picmip level of normal maps.  If r_picmip_manual is 0, this is read-only."},
    {"r_picmip_spec", GFX_DVAR_INT, 0, 0, 3, nullptr, DVAR_ARCHIVE,
     "Picmip level of specular maps.  If r_picmip_manual is 0, this is read-only."},
    {"r_picmip_water", GFX_DVAR_INT, 0, 0, 1, nullptr, DVAR_ARCHIVE | DVAR_LATCH, "Picmip level of water maps."},
    {"r_detail", GFX_DVAR_BOOL, 1, 0, 0, nullptr, 0, "Allows shaders to use detail textures"},
    {"r_normal", GFX_DVAR_BOOL, 1, 0, 0, nullptr, 0, "Allows shaders to use normal maps"},
    {"r_specular", GFX_DVAR_BOOL, 1, 0, 0, nullptr, 0, "Allows shaders to use phong specular lighting"},
    {"r_envMapSpecular", GFX_DVAR_BOOL, 1, 0, 0, nullptr, 0, "Enables environment map specular lighting"},
    {"r_useLayeredMaterials", GFX_DVAR_BOOL, 0, 0, 0, nullptr, DVAR_LATCH,
     "Set to true to use layered materials on shader model 3 hardware"},
    {"r_modelVertColor", GFX_DVAR_BOOL, 1, 0, 0, nullptr, DVAR_LATCH | DVAR_CHEAT,
     "Set to 0 to replace all model vertex colors with white when loaded"},
    {"r_lightMap", GFX_DVAR_ENUM, 1, 0, 0, kRLightmapNames, DVAR_CHEAT,
     "Replace all lightmaps with pure black or pure white"},
    {"r_colorMap", GFX_DVAR_ENUM, 1, 0, 0, kRColormapNames, DVAR_CHEAT,
     "Replace all color maps with pure black or pure white"},
    {"r_normalMap", GFX_DVAR_ENUM, 1, 0, 0, kRNormalmapNames, DVAR_CHEAT,
     "Replace all normal maps with a flat normal map"},
    {"r_specularMap", GFX_DVAR_ENUM, 1, 0, 0, kRSpecularmapNames, DVAR_CHEAT,
     "Replace all specular maps with pure black (off) or pure white (super shiny)"},
    {"r_debugShader", GFX_DVAR_ENUM, 0, 0, 0, kRDebugshaderNames, DVAR_CHEAT, "Enable shader debugging information"},
    {"r_fullbright", GFX_DVAR_BOOL, 0, 0, 0, nullptr, DVAR_CHEAT, "Toggles rendering without lighting"},
    {"r_znear", GFX_DVAR_FLOAT, 4, 0.001, 10000, nullptr, DVAR_CHEAT,
     "Things closer than this aren't drawn.  Reducing this increases z-fighting in the distance."},
    {"r_znear_depthhack", GFX_DVAR_FLOAT, 0.1, 0.001, 16, nullptr, DVAR_CHEAT, "Viewmodel near clip plane"},
    {"r_zfar", GFX_DVAR_FLOAT, 0, 0, FLT_MAX, nullptr, DVAR_CHEAT,
     "Change the distance at which culling fog reaches 100% opacity; 0 is off"},
    {"r_fog", GFX_DVAR_BOOL, 1, 0, 0, nullptr, DVAR_CHEAT, "Set to 0 to disable fog"},
    {"r_polygonOffsetScale", GFX_DVAR_FLOAT, -1, -4, 0, nullptr, DVAR_ARCHIVE,
     "Offset scale for decal polygons; bigger values z-fight less but poke through walls more"},
    {"r_polygonOffsetBias", GFX_DVAR_FLOAT, -1, -16, 0, nullptr, DVAR_ARCHIVE,
     "Offset bias for decal polygons; bigger values z-fight less but poke through walls more"},
    {"r_floatz", GFX_DVAR_BOOL, 1, 0, 0, nullptr, DVAR_LATCH,
     "Allocate a float z buffer (required for effects such as floatz, dof, and laser light)"},
    {"r_zFeather", GFX_DVAR_BOOL, 1, 0, 0, nullptr, DVAR_CHEAT,
     "Enable z feathering (fixes particles clipping into geometry)"},
    {"r_depthPrepass", GFX_DVAR_BOOL, 0, 0, 0, nullptr, DVAR_ARCHIVE,
     "Enable depth prepass (usually improves performance)"},
    {"r_clear", GFX_DVAR_ENUM, 2, 0, 0, kRClearNames, 0, "Controls how the color buffer is cleared"},
    {"r_clearColor", GFX_DVAR_COLOR, 0, 0, 0, nullptr, 0,
     "Color to clear the screen to when clearing the frame buffer"},
    {"r_dlightLimit", GFX_DVAR_INT, 4, 0, 4, nullptr, 0, "Maximum number of dynamic lights drawn simultaneously"},
    {"r_dobjLimit", GFX_DVAR_INT, 512, 0, 1024, nullptr, DVAR_CHEAT, "Maximum number of DObjs drawn simultaneously"},
    {"r_modelLimit", GFX_DVAR_INT, 1024, 0, 1024, nullptr, DVAR_CHEAT, "Maximum number of models drawn simultaneously"},
    {"r_brushLimit", GFX_DVAR_INT, 512, 0, 1024, nullptr, DVAR_CHEAT, "Maximum number of brushes drawn simultaneously"},
    {"r_forceLod", GFX_DVAR_ENUM, 4, 0, 0, kRForcelodNames, DVAR_CHEAT, "Force all level of detail to this level"},
    {"r_showPixelCost", GFX_DVAR_ENUM, 0, 0, 0, kRShowpixelcostNames, DVAR_CHEAT,
     "Shows how expensive it is to draw every pixel on the screen"},
    {"r_logFile", GFX_DVAR_INT, 0, 0, 2147483647, nullptr, 0,
     "Write all graphics hardware calls for this many frames to a logfile"},
    {"r_warningRepeatDelay", GFX_DVAR_FLOAT, 5, 0, 30, nullptr, 0,
     "Seconds before a per-frame warning may be shown again"},
    {"sm_enable", GFX_DVAR_BOOL, 1, 0, 0, nullptr, 0, "Enable shadow mapping"},
    {"sm_maxLights", GFX_DVAR_INT, 4, 0, 4, nullptr, DVAR_ARCHIVE,
     "Limits how many primary lights can have shadow maps"},
    {"sc_enable", GFX_DVAR_BOOL, 0, 0, 0, nullptr, 0, "Enable shadow cookies"},
    {"sc_count", GFX_DVAR_INT, 24, 0, 24, nullptr, DVAR_CHEAT, "Number of shadow cookies"},
    {"r_glow", GFX_DVAR_BOOL, 1, 0, 0, nullptr, DVAR_CHEAT, "Enable glow."},
    {"r_dof_enable", GFX_DVAR_BOOL, 1, 0, 0, nullptr, DVAR_ARCHIVE, "Enable the depth of field effect"},
    {"r_motionblur_enable", GFX_DVAR_BOOL, 0, 0, 0, nullptr, DVAR_ARCHIVE | 0x1000, "Enable the motion blur effect"},
};
}  // namespace

// Picks the default number of worker threads from the number of logical CPUs. Up to 4 CPUs give 2,
// 5 to 10 give the count less two, and more give 8: 4 gives 2, 6 gives 4, 10 gives 8 and 16 gives
// 8. Zero or a negative count also gives 2. The result thus stays within 2 to 8, the domain
// R_RegisterDvars gives r_smp_worker_threads; change both together.
int R_DefaultWorkerThreadCount(int logicalCpus) {
  if (logicalCpus <= 4) return 2;
  if (logicalCpus <= 10) return logicalCpus - 2;
  return 8;
}

int R_LogicalCpuCount() {
  // The standard lets hardware_concurrency() return 0 when the count can't be determined. That
  // case is reported as one CPU, so callers get at least 1.
  unsigned n = std::thread::hardware_concurrency();
  return n ? static_cast<int>(n) : 1;
}

// The dvars registered by name: the rows, the settings their readers define, the worker count and
// the three engine dvars registered again with the renderer's texts.
int R_DvarTableCount() { return static_cast<int>(std::size(kRows)) + R_ReaderDvarCount() + 1 + 3; }

// Turns one row into the Dvar_Register call for its kind. Which fields are read depends on the
// kind, so unused ones can stay 0 or nullptr in the table. There is no default case: a new kind
// needs its own case here, or its rows register nothing.
void R_RegisterDvarRow(const gfx_dvar_row_t &row) {
  switch (row.kind) {
    case GFX_DVAR_BOOL:
      // Nonzero means true. min and max are not read, which is why bool rows carry 0, 0 there.
      Dvar_RegisterBool(row.name, row.value != 0, row.flags, row.description);
      break;
    case GFX_DVAR_INT:
      // The row stores numbers as double, which holds every 32-bit int exactly. The upper bound
      // 2147483647 of r_logFile comes back unchanged, where a float field would have rounded it up
      // out of int range.
      Dvar_RegisterInt(row.name, static_cast<int>(row.value), static_cast<int>(row.min), static_cast<int>(row.max),
                       row.flags, row.description);
      break;
    case GFX_DVAR_FLOAT:
      // Narrowing to float rounds to the nearest value, so 15.99 becomes the closest float.
      // FLT_MAX, the upper bound of r_zfar, survives the trip through double exactly.
      Dvar_RegisterFloat(row.name, static_cast<float>(row.value), static_cast<float>(row.min),
                         static_cast<float>(row.max), row.flags, row.description);
      break;
    case GFX_DVAR_ENUM:
      // The value is an index into names and must be below the number of entries before the
      // nullptr; nothing here checks it. min and max are ignored.
      Dvar_RegisterEnum(row.name, row.names, static_cast<int>(row.value), row.flags, row.description);
      break;
    case GFX_DVAR_STRING:
      // The value field is a number and can't hold text, so the default is fixed here and the
      // row's value, min and max are not read.
      Dvar_RegisterString(row.name, "", row.flags, row.description);
      break;
    case GFX_DVAR_COLOR:
      // All four components default to 0 whatever the row says. A colour with another default
      // can't be expressed by this row type; gfx_dvar_vector_row_t carries component values.
      Dvar_RegisterColor(row.name, 0, 0, 0, 0, row.flags, row.description);
      break;
  }
}

// Registers the table in order, then the readers' dvars, then the worker switches and last the
// engine dvars. Other dvars are looked up by name on the way, so r_reflectionProbeGenerate and
// sys_smp_allowed take effect here only if they are registered by the time they are looked up.
void R_RegisterDvars() {
  for (const gfx_dvar_row_t &row : kRows) {
    R_RegisterDvarRow(row);
    // Matches a single row. The override has to follow R_RegisterDvarRow, because it finds r_gamma
    // by name and needs the dvar to exist.
    if (std::strcmp(row.name, "r_gamma") == 0) {
      // Probe generation needs the neutral gamma.
      const dvar_t *probes = Dvar_FindVar("r_reflectionProbeGenerate");
      // The tests run left to right: the pointer is checked before its type, and the type before
      // current.enabled, since current also holds values of other types. If the probe dvar is
      // missing, not a bool or off, or on a dedicated server, r_gamma keeps what registration gave
      // it.
      if (!Com_IsDedicated() && probes && probes->type == DVAR_TYPE_BOOL && probes->current.enabled)
        Dvar_SetFloatFromSource(Dvar_FindVar("r_gamma"), 0.9f, DVAR_SOURCE_INTERNAL);
    }
  }
  // R_DvarTableCount takes the number of these from R_ReaderDvarCount(), so that count and this
  // call must stay in step.
  R_RegisterReaderDvars();
  // Kept apart from the dvar's current value, because the loop below compares the two. With 8
  // logical CPUs it is 6.
  const int workerDefault = R_DefaultWorkerThreadCount(R_Platform().logicalCpuCount());
  // The maximum of 8 matches the size of workerNames and the bound in the loop; raising it means
  // extending all three.
  const dvar_t *workers = Dvar_RegisterInt("r_smp_worker_threads", workerDefault, 2, 8, 0, "Number of worker threads");
  const dvar_t *smp = Dvar_FindVar("sys_smp_allowed");
  // A missing dvar or one of another type counts as not allowed, which makes all the switches
  // registered below disabled ones.
  const bool smpAllowed = smp && smp->type == DVAR_TYPE_BOOL && smp->current.enabled;
  // Indexed by worker number, so the order must follow the digits in the names.
  static const char *const workerNames[8] = {"r_smp_worker_thread0", "r_smp_worker_thread1", "r_smp_worker_thread2",
                                             "r_smp_worker_thread3", "r_smp_worker_thread4", "r_smp_worker_thread5",
                                             "r_smp_worker_thread6", "r_smp_worker_thread7"};
  // Runs up to the current setting, which may differ from the default; i < 8 keeps the index
  // inside workerNames whatever the setting. Switches beyond the setting are not registered at
  // all.
  for (int i = 0; i < workers->current.integer && i < 8; ++i) {
    // A worker is enabled only if its number is below the machine's default and threading is
    // allowed. With 6 CPUs the default is 4, so a setting of 6 registers workers 0 to 3 as true
    // and 4 and 5 as false and read-only.
    if (i < workerDefault && smpAllowed) Dvar_RegisterBool(workerNames[i], true, DVAR_EXTERNAL, "Enable worker thread");
    else
      Dvar_RegisterBool(workerNames[i], false, DVAR_ROM, "Worker thread always disabled; not enough hardware threads");
  }
  // This and the next two calls are the 3 in R_DvarTableCount; adding or removing one means
  // changing that number.
  Dvar_RegisterInt("developer", 0, 0, 2, 0, "Enable development environment");
  // Registered with DVAR_ROM, unlike the dvars on either side of it, which have no flags.
  Dvar_RegisterBool("sv_cheats", false, DVAR_ROM | DVAR_SYSTEMINFO, "Allow server side cheats");
  Dvar_RegisterBool("com_statmon", false, 0, "Draw stats monitor");
}
