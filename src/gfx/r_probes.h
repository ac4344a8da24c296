#pragma once
// Reflection probes: the colour-correction table from "reflections/reflections.csv", the probe
// texel conversion, the nearest probe of a cell and the bookkeeping of probe generation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct gfx_world_t;

constexpr int COLOR_CORRECTION_NAME_MAX = 64;  // with the NUL
constexpr int COLOR_CORRECTION_MAX_ENTRIES = 1024;
constexpr int PROBE_FACE_SIZE = 64;
// A probe's texels: the 64 x 64 top level of the six faces, then each face's levels 32 down to 1.
constexpr int PROBE_TOP_TEXELS = PROBE_FACE_SIZE * PROBE_FACE_SIZE;
constexpr int PROBE_LOWER_TEXELS_PER_FACE = 1365;  // 32 x 32 down to 1 x 1
constexpr int PROBE_TEXEL_COUNT = (PROBE_TOP_TEXELS + PROBE_LOWER_TEXELS_PER_FACE) * 6;
constexpr int PROBE_TEXEL_BYTES = PROBE_TEXEL_COUNT * 4;
constexpr int PROBE_RECORD_BYTES = 12 + 64 + PROBE_TEXEL_BYTES;
constexpr int PROBE_GENERATE_BSP_VERSION = 31;
static_assert(PROBE_TEXEL_BYTES == 131064 && PROBE_RECORD_BYTES == 131140, "the map file's probe record");

struct gfx_color_correction_t {
  char name[COLOR_CORRECTION_NAME_MAX];
  float blackLevel;
  float whiteLevel;
  float gamma;
  float saturation;
  float range;  // whiteLevel - blackLevel
};

void R_ReflectionProbeRegisterDvars();

// Reads the table from a file's text (not NUL-terminated) into `out` (cleared first); prints the
// errors as it goes. A table left empty gets the single "default" entry.
void R_ParseColorCorrectionData(const char *fileName, const char *text, size_t size,
                                std::vector<gfx_color_correction_t> *out);
// Loads "reflections/reflections.csv" through the file system into the program's table.
void R_LoadColorCorrectionData();
// Forgets the loaded table, so the next probe build reads the file again (tests, map restarts).
void R_ClearColorCorrectionData();
const std::vector<gfx_color_correction_t> &R_ColorCorrectionTable();
// The entry named (case-insensitively; "default" for an empty name), else the first entry.
const gfx_color_correction_t &R_FindColorCorrection(const char *name);

// One texel (blue, green, red, alpha bytes) through an entry: a colour times a multiplier of up
// to 4 kept in the alpha.
void R_ConvertProbeTexel(const uint8_t *in, const gfx_color_correction_t &cc, uint8_t *out);
// All 32,766 texels of a probe (PROBE_TEXEL_BYTES each way).
void R_ConvertProbeTexels(const uint8_t *in, const gfx_color_correction_t &cc, uint8_t *out);
// Converts every probe of the world through its entry into `images` (one PROBE_TEXEL_BYTES block
// per probe), loading the table first when none is loaded.
void R_BuildReflectionProbeImages(const gfx_world_t &world, std::vector<std::vector<uint8_t>> *images);
// The index into the world's probes of the cell's probe nearest to the point; 0 for none.
int R_NearestCellReflectionProbe(const float *point, const gfx_world_t &world, int cell);

// A probe record of the map file (PROBE_RECORD_BYTES).
struct probe_record_t {
  float origin[3];
  char colorCorrection[64];
  std::vector<uint8_t> texels;
};
// Generation's first steps for each probe: the origin from the caller, the colour-correction
// name from the map's record of the same index; the texels kept from the record with exactly that
// origin unless `regenerateAll`. Returns which probes need rendering.
std::vector<bool> R_PlanReflectionProbes(const float (*origins)[3], int count,
                                         const std::vector<probe_record_t> &mapRecords, bool regenerateAll,
                                         std::vector<probe_record_t> *out);
// The text that stops generation on a map of another version; empty for the right one.
std::string R_ReflectionProbeVersionError(int version);

// The byte offset, in a probe's texels, of level `level` (0: 64 x 64, 6: 1 x 1) of cube face `face`.
size_t R_ProbeLevelOffset(int face, int level);
// The cube images "*reflection_probe%i" of the world's probes (probe 0 the default one), from
// their texels through the colour correction; none without the image system's device.
void R_RegisterReflectionProbeImages(gfx_world_t *world);

// ---- Generation ----
struct gfx_view_def_t;
class GpuDevice;
constexpr int PROBE_FACE_VIEW_SIZE = 258;  // the 256 captured pixels and one of border
// The view of face 1-6 of a probe at `origin`: a 258 x 258 rectangle whose inner 256 pixels see 90
// degrees along the face's axes. Other fields are left as they are.
void R_ReflectionProbeFaceView(const float origin[3], int face, gfx_view_def_t *view);
// The probe records of a whole version-31 map file's probe lump; false for a damaged directory or a
// lump that is not whole records.
bool R_ReadMapProbeRecords(const uint8_t *bsp, size_t size, std::vector<probe_record_t> *out);
// The map file with its probe lump replaced by `probes` (every other lump kept in order); false,
// with the reason, for another version or a damaged directory.
bool R_MapWithProbeLump(const uint8_t *bsp, size_t size, const std::vector<probe_record_t> &probes,
                        std::vector<uint8_t> *out, std::string *error);
// Writes a generated map file into the per-user folder: whole into "<name>.tmp" first, then renamed
// over `mapName`, so a failed write leaves the previous file; the installed or archived map is never
// written. False with a message when the name is not a safe relative path or the write fails.
bool R_WriteGeneratedMap(const char *mapName, const std::vector<uint8_t> &bytes);
// Renders one face view (the scene through the frame's capture of the back buffer).
typedef void (*probe_face_render_t)(const gfx_view_def_t &view, void *data);
// Generation: reads `mapName` (version 31, else fatal), keeps or renders each probe at `origins`
// (six faces through `render`, each read back from the device's back buffer), writes the probe lump
// into the per-user copy of the map and, with a world, uploads the new texels into its probes'
// images. False, with a message, when the map cannot be read, a face cannot be captured or the copy
// cannot be written.
bool R_GenerateReflectionProbes(GpuDevice *device, const float (*origins)[3], int count, const char *mapName,
                                probe_face_render_t render, void *data, gfx_world_t *world);
