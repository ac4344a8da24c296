/*
 * Turns the reflection probes stored in a map into colour-corrected cube images, and can render
 * those probes afresh and write them back into the map file. For display, a table read from a text
 * file supplies each probe's correction, its raw texels are converted, and the result becomes one
 * image per probe. Generation reads the map, keeps the texels of probes that have not moved,
 * renders the others face by face, rebuilds the file around a new probe lump and refreshes the
 * loaded world. The correction table is shared state, loaded on first use and kept until cleared.
 */
#include "gfx/r_probes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "database/database_public.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cubemap_shot.h"
#include "gfx/r_image.h"
#include "universal/universal_public.h"

namespace {

constexpr const char *kColorCorrectionFile = "reflections/reflections.csv";
constexpr const char *kColumns[5] = {"name", "black_level", "white_level", "gamma", "saturation"};
constexpr size_t kFieldMax = 63;  // a field longer than this is cut (names) or refused (numbers)

std::vector<gfx_color_correction_t> g_table;
// Kept apart from g_table being non-empty, because a lookup before loading may already have put
// the default entry there.
bool g_tableLoaded;

// The neutral entry: levels 0 to 1, gamma 1 and saturation 1 leave a texel's colour unchanged
// before it is packed.
gfx_color_correction_t DefaultEntry() {
  gfx_color_correction_t entry{};
  I_strncpyz(entry.name, "default", sizeof(entry.name));
  entry.blackLevel = 0;
  entry.whiteLevel = 1;
  entry.gamma = 1;
  entry.saturation = 1;
  entry.range = 1;
  return entry;
}

// One line's fields, each cut to kFieldMax characters; `cut` tells which were longer.
struct Line {
  std::vector<std::string> fields;
  std::vector<bool> cut;
};

// Gives at least one field, even for an empty line, and an empty field for each doubled or
// trailing comma. Trimming '\r' from the end lets files with CRLF line ends parse alike.
Line SplitLine(const char *begin, const char *end) {
  Line line;
  const char *p = begin;
  while (true) {
    const char *comma = static_cast<const char *>(memchr(p, ',', static_cast<size_t>(end - p)));
    const char *fieldEnd = comma ? comma : end;
    const char *a = p, *b = fieldEnd;
    while (a < b && (*a == ' ' || *a == '\t')) ++a;
    while (b > a && (b[-1] == ' ' || b[-1] == '\t' || b[-1] == '\r')) --b;
    const size_t length = static_cast<size_t>(b - a);
    line.fields.emplace_back(a, length < kFieldMax ? length : kFieldMax);
    // Measured after trimming, so padding alone does not mark a field as cut.
    line.cut.push_back(length > kFieldMax);
    if (!comma) break;
    p = comma + 1;
  }
  return line;
}

// Reads a leading number and ignores text after it, so "1.5x" gives 1.5. On failure `value` is
// left untouched.
bool ParseNumber(const std::string &field, float *value) {
  if (field.empty()) return false;
  char *end = nullptr;
  const float v = std::strtof(field.c_str(), &end);
  if (end == field.c_str()) return false;
  *value = v;
  return true;
}

// fmin and fmax prefer the operand that is a number, so a NaN comes out as `hi`.
float Clamp(float v, float lo, float hi) { return std::fmax(lo, std::fmin(hi, v)); }

}  // namespace

void R_ReflectionProbeRegisterDvars() {
  Dvar_RegisterBool("r_reflectionProbeGenerate", false, 0, "Generate cube maps for reflection probes.");
  Dvar_RegisterBool("r_reflectionProbeRegenerateAll", false, 0, "Regenerate cube maps for all reflection probes.");
  Dvar_RegisterBool("r_reflectionProbeGenerateExit", false, 0, "Exit when done generating reflection cubes.");
}

// Replaces `out` and never leaves it empty: null text, a wrong header or a file with no complete
// line all end with the default entry alone. Lookups rely on this when they fall back to entry 0.
void R_ParseColorCorrectionData(const char *fileName, const char *text, size_t size,
                                std::vector<gfx_color_correction_t> *out) {
  out->clear();
  const char *p = text, *end = text ? text + size : text;
  bool header = true;
  while (p && p < end) {
    const char *newline = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const char *lineEnd = newline ? newline : end;
    const Line line = SplitLine(p, lineEnd);
    // Moved on before the line is examined, so each `continue` below already stands at the next
    // line.
    p = newline ? newline + 1 : end;
    if (header) {
      header = false;
      bool good = true;
      // The first five columns must match in order, ignoring case; extra ones are accepted. The
      // first mismatch is reported and rejects the whole file, since the values could not be told
      // apart.
      for (int c = 0; c < 5 && good; ++c) {
        const std::string found = c < static_cast<int>(line.fields.size()) ? line.fields[c] : std::string();
        if (I_stricmp(found.c_str(), kColumns[c]) != 0) {
          Com_PrintError(CON_CHANNEL_GFX,
                         "\x15R_ParseColorCorrectionData: file '%s' column header %d was '%s' instead of '%s'\n",
                         fileName, c, found.c_str(), kColumns[c]);
          good = false;
        }
      }
      if (!good) break;
      continue;
    }
    if (line.fields.size() == 1 && line.fields[0].empty()) continue;  // a blank line
    gfx_color_correction_t entry{};
    float values[4];
    bool complete = line.fields.size() >= 5 && !line.fields[0].empty();
    // `complete` is tested first in each round, so fields 1 to 4 are indexed only when the line
    // has them.
    for (int k = 0; k < 4 && complete; ++k) complete = !line.cut[k + 1] && ParseNumber(line.fields[k + 1], &values[k]);
    if (!complete) continue;  // a line missing a field gives no entry
    // Only complete lines reach this test, so blank or partial ones do not use up the limit.
    if (static_cast<int>(out->size()) >= COLOR_CORRECTION_MAX_ENTRIES) {
      Com_PrintError(CON_CHANNEL_GFX,
                     "\x15R_ParseColorCorrectionData: file '%s' max color correction entires [%d] exceeded.  Ignoring "
                     "the rest of the file '%s'\n",
                     fileName, COLOR_CORRECTION_MAX_ENTRIES, fileName);
      break;
    }
    if (line.cut[0]) {
      Com_PrintError(CON_CHANNEL_GFX,
                     "\x15R_ParseColorCorrectionData: file '%s' truncating name because '%s' is too longer than %d.\n",
                     fileName, line.fields[0].c_str(), COLOR_CORRECTION_NAME_MAX);
    }
    I_strncpyz(entry.name, line.fields[0].c_str(), sizeof(entry.name));
    entry.blackLevel = values[0];
    entry.whiteLevel = values[1];
    entry.gamma = values[2];
    entry.saturation = values[3];
    // Stored once as the divisor used for every channel in R_ConvertProbeTexel.
    entry.range = entry.whiteLevel - entry.blackLevel;
    out->push_back(entry);
  }
  if (out->empty()) out->push_back(DefaultEntry());
}

// A missing file also counts as loaded: the default entry stands in, and the read is not repeated
// for each build until R_ClearColorCorrectionData resets the flag.
void R_LoadColorCorrectionData() {
  void *buffer = nullptr;
  const int size = FS_ReadFile(kColorCorrectionFile, &buffer);
  if (size < 0 || !buffer) {
    Com_PrintError(CON_CHANNEL_GFX, "\x15R_LoadColorCorrectionData: failed to open '%s'\n", kColorCorrectionFile);
    g_table.assign(1, DefaultEntry());
  } else {
    R_ParseColorCorrectionData(kColorCorrectionFile, static_cast<const char *>(buffer), static_cast<size_t>(size),
                               &g_table);
    FS_FreeFile(buffer);
  }
  g_tableLoaded = true;
}

void R_ClearColorCorrectionData() {
  g_table.clear();
  g_tableLoaded = false;
}

// Fills an empty table on the spot, so callers may use element 0 without a check. The reference
// shows the live table, so entries taken from it do not outlast a reload or clear.
const std::vector<gfx_color_correction_t> &R_ColorCorrectionTable() {
  if (g_table.empty()) g_table.assign(1, DefaultEntry());
  return g_table;
}

// Matches without regard to case, and the first of duplicate names wins. An unknown name is
// reported and gets the table's first entry, whatever that is called; a null or empty name looks
// for "default".
const gfx_color_correction_t &R_FindColorCorrection(const char *name) {
  const std::vector<gfx_color_correction_t> &table = R_ColorCorrectionTable();
  const char *wanted = name && name[0] ? name : "default";
  for (const gfx_color_correction_t &entry : table)
    if (I_stricmp(entry.name, wanted) == 0) return entry;
  Com_PrintError(CON_CHANNEL_GFX,
                 "\x15R_FindColorCorrectionData: failed to find color correction entry '%s'.  Using '%s' instead.\n",
                 wanted, table[0].name);
  return table[0];
}

// Applies levels, gamma and saturation, then packs the colour as three bytes relative to a shared
// multiplier held in the fourth. With the default entry, white (255, 255, 255) gives x = 1 and m =
// 1, stored as 255, 255, 255, 63. The input's fourth byte is not read.
void R_ConvertProbeTexel(const uint8_t *in, const gfx_color_correction_t &cc, uint8_t *out) {
  float x[3];
  for (int c = 0; c < 3; ++c) {
    const float v = (in[c] / 255.0f - cc.blackLevel) / cc.range;
    // Values under the black level become 0; raising a negative number to a fractional power would
    // give NaN.
    x[c] = v >= 0.0f ? std::pow(v, cc.gamma) : 0.0f;
  }
  // Bytes are blue, green, red.
  const float luminance = 0.114f * x[0] + 0.587f * x[1] + 0.299f * x[2];
  // The multiplier starts above zero, so black divides cleanly and is stored as 0, 0, 0, 6.
  float m = 0.1f;
  for (float &channel : x) {
    // fmin also turns a degenerate entry's infinities and NaNs into the limit, keeping the casts
    // below defined.
    channel = std::fmin(4.0f, luminance * (1.0f - cc.saturation) + channel * cc.saturation);
    // Saturation above 1 can push a channel below zero: luminance 0.5, channel 0 and saturation 2
    // give -0.5.
    if (!(channel >= 0.0f)) channel = 0.0f;
    m = std::fmax(m, channel);
  }
  for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(Clamp(x[c] / m, 0.0f, 1.0f) * 255.0f);
  // 63.75 is 255 / 4, so the largest multiplier, 4, just fills the byte.
  out[3] = static_cast<uint8_t>(m * 63.75f);
}

void R_ConvertProbeTexels(const uint8_t *in, const gfx_color_correction_t &cc, uint8_t *out) {
  for (int t = 0; t < PROBE_TEXEL_COUNT; ++t) R_ConvertProbeTexel(in + 4 * t, cc, out + 4 * t);
}

void R_BuildReflectionProbeImages(const gfx_world_t &world, std::vector<std::vector<uint8_t>> *images) {
  if (!g_tableLoaded) R_LoadColorCorrectionData();
  // One zeroed block per probe keeps image indices equal to probe indices, even for probes skipped
  // below.
  images->assign(world.reflectionProbes.size(), std::vector<uint8_t>(PROBE_TEXEL_BYTES, 0));
  for (size_t p = 0; p < world.reflectionProbes.size(); ++p) {
    const gfx_world_probe_t &probe = world.reflectionProbes[p];
    char name[COLOR_CORRECTION_NAME_MAX];
    memcpy(name, probe.colorCorrection, sizeof(name));
    // The copied name may fill its array without a terminator, so one is forced before it is used
    // as a string.
    name[sizeof(name) - 1] = 0;
    // A probe with too few texels keeps its zeroed block, because the conversion reads a full
    // block without checking.
    if (probe.texels.size() < static_cast<size_t>(PROBE_TEXEL_BYTES)) continue;
    R_ConvertProbeTexels(probe.texels.data(), R_FindColorCorrection(name), (*images)[p].data());
  }
}

// Compares squared distances, which order the same as real ones and need no root. Index 0 is the
// answer for a cell out of range or one that lists no usable probe; on a tie the earlier probe in
// the cell's list stays.
int R_NearestCellReflectionProbe(const float *point, const gfx_world_t &world, int cell) {
  if (cell < 0 || cell >= static_cast<int>(world.cells.size())) return 0;
  int best = 0;
  float bestDist = 0;
  bool found = false;
  for (uint8_t index : world.cells[cell].reflectionProbes) {
    // Indices past the world's probe list are passed over instead of being read.
    if (index >= world.reflectionProbes.size()) continue;
    const float *o = world.reflectionProbes[index].origin;
    const float d[3] = {point[0] - o[0], point[1] - o[1], point[2] - o[2]};
    const float dist = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!found || dist < bestDist) {
      best = index;
      bestDist = dist;
      found = true;
    }
  }
  return best;
}

// Decides which probes need rendering and fills `out` with one record per origin. True in the
// result means render; false means the map's stored texels were carried over. Map records past
// `count` that match no origin are dropped.
std::vector<bool> R_PlanReflectionProbes(const float (*origins)[3], int count,
                                         const std::vector<probe_record_t> &mapRecords, bool regenerateAll,
                                         std::vector<probe_record_t> *out) {
  std::vector<bool> render(static_cast<size_t>(count > 0 ? count : 0), true);
  out->assign(render.size(), probe_record_t{});
  for (size_t i = 0; i < render.size(); ++i) {
    probe_record_t &probe = (*out)[i];
    memcpy(probe.origin, origins[i], sizeof(probe.origin));
    // The correction name follows the probe's position in the list, while texels below are matched
    // by origin, so reordered probes can still keep their texels.
    if (i < mapRecords.size()) {
      memcpy(probe.colorCorrection, mapRecords[i].colorCorrection, sizeof(probe.colorCorrection));
      probe.colorCorrection[sizeof(probe.colorCorrection) - 1] = 0;
    }
    probe.texels.assign(PROBE_TEXEL_BYTES, 0);
    // The texels stay zeroed and the probe stays marked for rendering.
    if (regenerateAll) continue;
    for (const probe_record_t &record : mapRecords) {
      // Exact comparison on purpose: a probe moved by any amount sees a different view and must be
      // rendered again.
      if (record.origin[0] != probe.origin[0] || record.origin[1] != probe.origin[1] ||
          record.origin[2] != probe.origin[2])
        continue;
      // A record without a whole texel block has nothing to keep.
      if (record.texels.size() != static_cast<size_t>(PROBE_TEXEL_BYTES)) continue;
      probe.texels = record.texels;
      render[i] = false;
      break;
    }
  }
  return render;
}

std::string R_ReflectionProbeVersionError(int version) {
  // An empty string means the version is accepted.
  if (version == PROBE_GENERATE_BSP_VERSION) return std::string();
  char text[256];
  snprintf(text, sizeof(text),
           "You can only generate reflections for BSP version %i, but the BSP is version %i.  You need to recompile the "
           "map.",
           PROBE_GENERATE_BSP_VERSION, version);
  return text;
}

// Top levels of all six faces come first, followed by each face's smaller levels as one run. Face
// 2, level 2 therefore starts after six top levels, two faces' worth of lower levels and face 2's
// own level 1.
size_t R_ProbeLevelOffset(int face, int level) {
  constexpr size_t kTopBytes = static_cast<size_t>(PROBE_TOP_TEXELS) * 4;
  if (level <= 0) return static_cast<size_t>(face) * kTopBytes;
  size_t offset = 6 * kTopBytes + static_cast<size_t>(face) * PROBE_LOWER_TEXELS_PER_FACE * 4;
  for (int l = 1; l < level; ++l) offset += static_cast<size_t>(PROBE_FACE_SIZE >> l) * (PROBE_FACE_SIZE >> l) * 4;
  return offset;
}

void R_RegisterReflectionProbeImages(gfx_world_t *world) {
  // Cleared before the early return, so without a device no probe keeps a pointer from an earlier
  // registration.
  for (gfx_world_probe_t &probe : world->reflectionProbes) probe.image = nullptr;
  if (!imageGlobals.device) return;
  std::vector<std::vector<uint8_t>> images;
  R_BuildReflectionProbeImages(*world, &images);
  for (size_t p = 0; p < world->reflectionProbes.size(); ++p) {
    char name[64];
    snprintf(name, sizeof(name), "*reflection_probe%i", static_cast<int>(p));
    gfx_image_t *image = Image_Alloc(name, IMAGE_TRACK_RAW, 0, 0);
    if (!image) continue;
    probe_cube_t cube;
    // Moving the block is fine here because each images[p] is used once.
    cube.data = std::move(images[p]);
    for (int face = 0; face < CUBEMAP_SHOT_FACES; ++face)
      for (int level = 0; level < PROBE_LEVELS; ++level) cube.levelOffsets[face][level] = R_ProbeLevelOffset(face, level);
    if (!R_CreateProbeCubeImage(image, cube, PROBE_LEVELS))
      Com_PrintWarning(CON_CHANNEL_GFX, "The cube image of reflection probe %i could not be made\n", static_cast<int>(p));
    world->reflectionProbes[p].image = image;
  }
}

// ---- Generation ----

namespace {
constexpr uint32_t kProbeLump = 41;

// Assembled byte by byte, low byte first, so the result depends neither on alignment nor on the
// host's byte order.
uint32_t ReadU32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void PutU32(std::vector<uint8_t> *out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// `bytes` is borrowed, from the file buffer or from a replacement block, and must not outlive it.
struct lump_t {
  uint32_t id, length;
  const uint8_t *bytes;
};
// The lumps of a file with a directory, each checked to lie inside the file.
bool ReadDirectory(const uint8_t *bsp, size_t size, std::vector<lump_t> *lumps, std::string *error) {
  // The fixed part is 12 bytes: identifier, version and lump count, then 8 bytes per directory
  // entry.
  if (size < 12 || ReadU32(bsp) != BSP_IDENT) {
    *error = "not a map file";
    return false;
  }
  const uint32_t count = ReadU32(bsp + 8);
  // 64-bit, so a huge count cannot wrap round and pass the size test.
  uint64_t offset = 12 + 8 * uint64_t{count};
  if (count > static_cast<uint32_t>(BSP_MAX_DIRECTORY_LUMPS) || offset > size) {
    *error = "the map file's lump directory is damaged";
    return false;
  }
  lumps->clear();
  for (uint32_t i = 0; i < count; ++i) {
    // The directory holds only id and length; each position follows from the lengths before it,
    // which is why the entries must be walked in order.
    const uint32_t id = ReadU32(bsp + 12 + 8 * i), length = ReadU32(bsp + 16 + 8 * i);
    if (offset + length > size) {
      *error = "a lump of the map file extends past its end";
      return false;
    }
    lumps->push_back({id, length, bsp + offset});
    // Lumps start on 4-byte steps: a length of 5 advances by 8. Only the real length is checked
    // above, so the last lump's padding may be absent.
    offset += (uint64_t{length} + 3) & ~uint64_t{3};
  }
  return true;
}
}  // namespace

void R_ReflectionProbeFaceView(const float origin[3], int face, gfx_view_def_t *view) {
  // forward, left, up of faces 1-6
  static const float kAxes[6][3][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
      {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  // Faces are numbered from 1; numbers outside 1 to 6 use the nearest valid face.
  const int f = face < 1 ? 0 : face > 6 ? 5 : face - 1;
  memcpy(view->vieworg, origin, sizeof(view->vieworg));
  memcpy(view->viewaxis, kAxes[f], sizeof(view->viewaxis));
  // 90 degrees over the inner 256 pixels: one pixel of border on each side.
  view->tanHalfFovX = view->tanHalfFovY = 1.0078125f;
  view->x = view->y = 0;
  view->width = view->height = PROBE_FACE_VIEW_SIZE;
}

// A map without a probe lump succeeds with no records. On false, `out` may hold records from an
// earlier lump, so the caller should discard it.
bool R_ReadMapProbeRecords(const uint8_t *bsp, size_t size, std::vector<probe_record_t> *out) {
  std::vector<lump_t> lumps;
  std::string error;
  out->clear();
  if (!ReadDirectory(bsp, size, &lumps, &error)) return false;
  for (const lump_t &lump : lumps) {
    if (lump.id != kProbeLump) continue;
    // A length that is not a whole number of records means the layout is not the one read here.
    if (lump.length % PROBE_RECORD_BYTES) return false;
    for (uint32_t at = 0; at < lump.length; at += PROBE_RECORD_BYTES) {
      probe_record_t record;
      // Each record is a 12-byte origin, a name up to byte 76, then the texels. The floats are
      // copied because the file gives no alignment promise for them.
      memcpy(record.origin, lump.bytes + at, sizeof(record.origin));
      memcpy(record.colorCorrection, lump.bytes + at + 12, sizeof(record.colorCorrection));
      record.colorCorrection[sizeof(record.colorCorrection) - 1] = 0;
      record.texels.assign(lump.bytes + at + 76, lump.bytes + at + PROBE_RECORD_BYTES);
      out->push_back(std::move(record));
    }
  }
  return true;
}

// Rebuilds the whole file instead of patching it, since a probe lump of another length shifts
// every lump after it. The other lumps keep their order and bytes. Nothing is put in `out` unless
// the directory and the version are accepted.
bool R_MapWithProbeLump(const uint8_t *bsp, size_t size, const std::vector<probe_record_t> &probes,
                        std::vector<uint8_t> *out, std::string *error) {
  std::vector<lump_t> lumps;
  if (!ReadDirectory(bsp, size, &lumps, error)) return false;
  if (ReadU32(bsp + 4) != PROBE_GENERATE_BSP_VERSION) {
    *error = R_ReflectionProbeVersionError(static_cast<int>(ReadU32(bsp + 4)));
    return false;
  }
  std::vector<uint8_t> lump;
  lump.reserve(probes.size() * PROBE_RECORD_BYTES);
  for (const probe_record_t &probe : probes) {
    const uint8_t *origin = reinterpret_cast<const uint8_t *>(probe.origin);
    lump.insert(lump.end(), origin, origin + 12);
    // At most 63 characters are copied into a zeroed array, so the stored name always ends in a
    // zero.
    char name[64] = {};
    memcpy(name, probe.colorCorrection, sizeof(name) - 1);
    lump.insert(lump.end(), name, name + 64);
    std::vector<uint8_t> texels = probe.texels;
    // Forced to the exact block size: one short record would misplace all records behind it.
    texels.resize(PROBE_TEXEL_BYTES, 0);
    lump.insert(lump.end(), texels.begin(), texels.end());
  }
  bool listed = false;
  for (lump_t &l : lumps) {
    if (l.id != kProbeLump) continue;
    l.length = static_cast<uint32_t>(lump.size());
    // Points into the local `lump`, which must not change or go away until the copy loop below has
    // finished.
    l.bytes = lump.data();
    listed = true;
  }
  if (!listed) lumps.push_back({kProbeLump, static_cast<uint32_t>(lump.size()), lump.data()});
  out->clear();
  PutU32(out, BSP_IDENT);
  PutU32(out, PROBE_GENERATE_BSP_VERSION);
  PutU32(out, static_cast<uint32_t>(lumps.size()));
  // All entries are written before any data, and they carry the unpadded lengths that
  // ReadDirectory expects.
  for (const lump_t &l : lumps) PutU32(out, l.id), PutU32(out, l.length);
  for (const lump_t &l : lumps) {
    out->insert(out->end(), l.bytes, l.bytes + l.length);
    // Pads with zeros to the step ReadDirectory uses. The header and directory are already a
    // multiple of 4 bytes long, so padding the total size aligns each lump.
    out->resize((out->size() + 3) & ~size_t{3}, 0);
  }
  return true;
}

// Both the final and the temporary name must pass the path check and resolve to system paths
// before anything is opened.
bool R_WriteGeneratedMap(const char *mapName, const std::vector<uint8_t> &bytes) {
  const std::string temporary = std::string(mapName) + ".tmp";
  char temporaryPath[MAX_OSPATH], finalPath[MAX_OSPATH];
  if (!mapName[0] || !FS_IsSafeRelativePath(mapName) || !FS_IsSafeRelativePath(temporary.c_str()) ||
      !FS_LocalAppDataOSPath((std::string(fs_gamedir) + "/" + temporary).c_str(), temporaryPath) ||
      !FS_LocalAppDataOSPath((std::string(fs_gamedir) + "/" + mapName).c_str(), finalPath)) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: can't write the reflections into '%s': not a safe file name\n", mapName);
    return false;
  }
  // Whole into the temporary file first: a failed write leaves the previous copy as it was.
  bool ok = bytes.size() <= static_cast<size_t>(INT32_MAX);
  if (ok) {
    const fs_handle_t f = FS_FOpenFileWrite(temporary.c_str(), true);
    // A short write counts as failure, just like a file that did not open.
    ok = f && FS_Write(bytes.data(), static_cast<int>(bytes.size()), f) == static_cast<int>(bytes.size());
    // Closed before the rename, so the data is handed over and no handle to the temporary file
    // stays open.
    if (f) FS_FCloseFile(f);
  }
  if (ok) ok = rename(temporaryPath, finalPath) == 0;
  if (!ok) {
    remove(temporaryPath);
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: couldn't write the reflections into '%s'\n", mapName);
  }
  return ok;
}

bool R_GenerateReflectionProbes(GpuDevice *device, const float (*origins)[3], int count, const char *mapName,
                                probe_face_render_t render, void *data, gfx_world_t *world) {
  void *file = nullptr;
  const int size = FS_ReadFile(mapName, &file);
  if (size < 0 || !file) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: couldn't read '%s' to generate its reflections\n", mapName);
    return false;
  }
  // `bsp` and the lumps read from it point into this buffer, so it is held until the function
  // returns, whichever return is taken.
  const std::unique_ptr<void, void (*)(void *)> held(file, FS_FreeFile);
  // However generation ends, no cube-map shot is left going on for the frames after it.
  struct shot_end_t {
    ~shot_end_t() { R_CubemapShotEnd(); }
  } shotEnd;
  const uint8_t *bsp = static_cast<const uint8_t *>(file);
  // A file too short to hold a version counts as version 0.
  const uint32_t version = size >= 8 ? ReadU32(bsp + 4) : 0;
  if (version != PROBE_GENERATE_BSP_VERSION)
    Com_Error(ERR_FATAL, "%s", R_ReflectionProbeVersionError(static_cast<int>(version)).c_str());
  std::vector<probe_record_t> records, probes;
  // Unreadable records are treated as none, which leaves every probe to be rendered.
  if (!R_ReadMapProbeRecords(bsp, static_cast<size_t>(size), &records)) records.clear();
  const std::vector<bool> needed = R_PlanReflectionProbes(origins, count, records,
                                                          R_DvarInt("r_reflectionProbeRegenerateAll", 0) != 0, &probes);
  for (size_t p = 0; p < probes.size(); ++p) {
    if (!needed[p]) continue;
    for (int face = 1; face <= CUBEMAP_SHOT_FACES; ++face) {
      R_CubemapShotSetSize(device, PROBE_SHOT_EDGE);
      gfx_view_def_t view{};
      R_ReflectionProbeFaceView(probes[p].origin, face, &view);
      // The callback must have finished drawing when it returns, because the next step reads the
      // face back.
      if (render) render(view, data);
      if (!R_CubemapShotCopyFace(device, face)) {
        Com_PrintError(CON_CHANNEL_GFX, "ERROR: couldn't capture face %i of reflection probe %i\n", face,
                       static_cast<int>(p));
        // Swapping with empty faces releases the captured pixels at once. Nothing has been written
        // yet, so the map file stays as it was.
        for (int k = 0; k < CUBEMAP_SHOT_FACES; ++k) cubemap_face_t().swap(R_CubemapShotFaces()[k]);
        return false;
      }
    }
    probe_cube_t cube;
    R_CubemapShotToProbe(R_CubemapShotFaces(), &cube);
    // Brings the converted cube to the full block size that the record and the later image
    // conversion count on.
    cube.data.resize(PROBE_TEXEL_BYTES, 0);
    probes[p].texels = std::move(cube.data);
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!R_MapWithProbeLump(bsp, static_cast<size_t>(size), probes, &bytes, &error)) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: can't write the reflections of '%s': %s\n", mapName, error.c_str());
    return false;
  }
  // The loaded world is updated only after the file is in place, so a failed write leaves the
  // world's texels alone.
  if (!R_WriteGeneratedMap(mapName, bytes)) return false;
  Dvar_SetBoolByName("r_reflectionProbeGenerate", false);
  // The world's probes after its default one are the map's records in order: they show the new
  // texels at once, in the images they already have.
  if (world) {
    // Record p belongs to world probe p + 1; both lengths are checked because the two lists need
    // not match.
    for (size_t p = 0; p < probes.size() && p + 1 < world->reflectionProbes.size(); ++p)
      world->reflectionProbes[p + 1].texels = probes[p].texels;
  }
  if (world && imageGlobals.device) {
    std::vector<std::vector<uint8_t>> images;
    R_BuildReflectionProbeImages(*world, &images);
    // Without mipmapped cube maps on the device, only the top level is uploaded.
    const int levels = imageGlobals.device->CanMipCubemaps() ? PROBE_LEVELS : 1;
    // Starts at 1 to leave the default probe's image alone, and stops at the last generated one.
    for (size_t p = 1; p < world->reflectionProbes.size() && p <= probes.size(); ++p) {
      auto *image = static_cast<gfx_image_t *>(world->reflectionProbes[p].image);
      // A probe whose image could not be allocated has no image to refresh.
      if (!image) continue;
      for (int face = 0; face < CUBEMAP_SHOT_FACES; ++face)
        for (int level = 0; level < levels; ++level)
          Image_UploadLevel(image, face, level, images[p].data() + R_ProbeLevelOffset(face, level));
    }
  }
  return true;
}

namespace {
// Carries the scene time through the callback's untyped `data` pointer; it must live until
// generation returns.
struct live_face_t {
  int sceneTime;
};
// One face of a generation run on the live renderer: a frame of its own holding the probe's view
// of the world. The scene lists are emptied first: the client game's entities of the last frame
// belong to its view, and a probe takes the world alone.
void RenderLiveProbeFace(const gfx_view_def_t &face, void *data) {
  const auto *live = static_cast<const live_face_t *>(data);
  // Starts from a zeroed view, so whatever is not copied from the face or set here stays 0.
  gfx_view_def_t view{};
  memcpy(view.vieworg, face.vieworg, sizeof(view.vieworg));
  memcpy(view.viewaxis, face.viewaxis, sizeof(view.viewaxis));
  view.tanHalfFovX = face.tanHalfFovX;
  view.tanHalfFovY = face.tanHalfFovY;
  view.x = face.x, view.y = face.y, view.width = face.width, view.height = face.height;
  view.time = live->sceneTime;
  R_BeginFrame();
  // Must come before the scene is begun, so that only the world is added to it.
  R_ClearScene(0);
  R_BeginScene(&view);
  R_RenderScene(&view, 0);
  R_EndFrame();
  R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
  // The read-back that follows needs the face drawn, whichever thread drew it.
  R_WaitForRenderThread();
}
}  // namespace

// Cheap to call each frame: it returns at once unless the dvar asks for a run.
void R_GenerateReflectionProbes(int sceneTime) {
  if (!R_DvarInt("r_reflectionProbeGenerate", 0)) return;
  bool generated = false;
  if (!rgWorld || !dx.device) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: reflections can't be generated without a loaded world on a device\n");
  } else {
    // The world's probe 0 is its default one; the map's own follow in the map's order.
    const size_t count = rgWorld->reflectionProbes.empty() ? 0 : rgWorld->reflectionProbes.size() - 1;
    // Allocates at least one element, so the pointer is valid even for a world with only its
    // default probe. With five world probes, four origins are copied, the first from probe 1.
    const std::unique_ptr<float[][3]> origins = std::make_unique<float[][3]>(count ? count : 1);
    for (size_t p = 0; p < count; ++p) memcpy(origins[p], rgWorld->reflectionProbes[p + 1].origin, sizeof(origins[p]));
    live_face_t live{sceneTime};
    // Waits for drawing already under way to finish before generation issues frames of its own.
    R_WaitForRenderThread();
    const std::string mapName = rgWorld->name;
    generated = R_GenerateReflectionProbes(dx.device.get(), origins.get(), static_cast<int>(count), mapName.c_str(),
                                           RenderLiveProbeFace, &live, rgWorld);
  }
  // A failed run is not tried again every frame.
  Dvar_SetBoolByName("r_reflectionProbeGenerate", false);
  // Quits only after a successful run, so a failure leaves the game open with its error message.
  if (generated && R_DvarInt("r_reflectionProbeGenerateExit", 0)) {
    Com_Printf(CON_CHANNEL_GFX, "Reflections generated; quitting\n");
    // The engine's own quit: its shutdown removes the single-instance lock file and ends with 0.
    Cbuf_AddText(0, "quit\n");
  }
}
