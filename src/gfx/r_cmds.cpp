// The frame command list: the two lists, the fit rules of ordinary and reserve commands, every
// adder of the 2-D interface, and the decoder tests read lists back with.
#include "gfx/r_cmds.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "gfx/gfx_device.h"
#include "gfx/r_2d_log.h"
#include "gfx/r_material.h"
#include "universal/universal_public.h"

// Builds the byte list of 2-D render commands that a frame hands to the back end. An adder turns
// its arguments into one record: R_GetCommandBuffer finds room at the end of the current list,
// zeroes it and writes id and size, then the adder fills in the fields. Materials and fonts go in
// as small table references made by RefFor, and text is copied in behind its record, so a command
// holds no pointer to the caller's data. When there is no room the adder drops its command and the
// frame goes on without it. R_RewindCmdList empties a list but remembers its length, and
// R_DecodeCommands walks such bytes back into readable records.
static_assert(offsetof(gfx_cmd_draw_text_t, text) == GFX_TEXT_CMD_FIXED, "the text follows 80 bytes of fields");
// R_CmdMinSize repeats these sizes as plain numbers, so a field added to one of these records has
// to change both places; this check stops the build when only the struct was changed.
static_assert(sizeof(gfx_cmd_stretch_pic_t) == 44 && sizeof(gfx_cmd_stretch_pic_rotate_xy_t) == 48 &&
                  sizeof(gfx_cmd_stretch_pic_rotate_st_t) == 52 && sizeof(gfx_cmd_clear_screen_t) == 28 &&
                  sizeof(gfx_cmd_draw_quad_pic_t) == 44 && sizeof(gfx_cmd_draw_saved_screen_fading_t) == 28 &&
                  sizeof(gfx_cmd_draw_saved_screen_tinted_t) == 28 && sizeof(gfx_cmd_draw_raw_image_t) == 36,
              "command records keep their sizes");

namespace {
// Reference tables: fixed arrays, so that the render thread reads entries that never move.
constexpr uint32_t MATERIAL_REF_MAX = 8192;
// Slot 0 stands for "none", so 255 fonts fit here and 8,191 materials in the table above.
constexpr uint32_t FONT_REF_MAX = 256;
material_t *g_materialRefs[MATERIAL_REF_MAX];
font_t *g_fontRefs[FONT_REF_MAX];
// Counting starts at 1 to leave slot 0 null: a zeroed reference field in a command then reads back
// as no material or no font.
uint32_t g_materialRefCount = 1, g_fontRefCount = 1;
// One map serves both tables, keyed by the item's address; the number found is an index into the
// table of that item's own kind.
std::unordered_map<const void *, uint32_t> g_refIndex;
// Held while references are made or forgotten, since the map, the tables and the counts have to
// change together.
std::mutex g_refMutex;

// Gives an item its table index, the same one on each call until the references are forgotten.
// Null gives 0.
template <typename T, uint32_t N>
uint32_t RefFor(T *item, T *(&table)[N], uint32_t &count) {
  if (!item) return 0;
  std::lock_guard<std::mutex> lock(g_refMutex);
  // The lookup comes before the test for a full table, so an item that already has a reference
  // keeps it when no more can be added.
  auto it = g_refIndex.find(item);
  if (it != g_refIndex.end()) return it->second;
  // A full table yields 0, which draws as "none", instead of an error.
  if (count >= N) return 0;
  table[count] = item;
  g_refIndex[item] = count;
  return count++;
}

gfx_cmd_list_t g_lists[2];
// Zero until R_CmdListOf has made the lists.
int g_capacity;

// Maps the address range without access first, then opens all of it for reading and writing.
// Anonymous pages start as zeros and take physical memory when first touched, so an unused tail of
// a list costs little.
uint8_t *ReserveAndCommit(size_t bytes) {
  void *p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED || mprotect(p, bytes, PROT_READ | PROT_WRITE)) Com_Error(ERR_FATAL, "rb_backend: out of memory");
  return static_cast<uint8_t *>(p);
}

// The ids that may use the last 8,192 bytes of a list. A list already too full for more pictures
// or text can still be closed, saved from or cleared.
bool IsReserveCommand(int id) { return id == RC_END_OF_LIST || id == RC_SAVE_SCREEN || id == RC_CLEAR_SCREEN; }

// Can be null, because R_FindBuiltinMaterial gives null while the renderer is not initialized;
// callers have to cope with that.
material_t *DefaultMaterial() { return R_FindBuiltinMaterial("$default"); }

// A null material draws the default one.
uint32_t MaterialRefOrDefault(material_t *material) {
  // With neither a material nor a default one the reference is 0.
  return R_CmdMaterialRef(material ? material : DefaultMaterial());
}

// Looks for a technique in the range from emissive to lit instanced omni shadow, both included. It
// relies on the order of the technique enumeration, so a type inserted between those two is tested
// as well. The material must not be null.
bool HasFogableTechnique(const material_t *m) {
  if (!m->techniqueSet) return false;
  for (int t = TECHNIQUE_EMISSIVE; t <= TECHNIQUE_LIT_INSTANCED_OMNI_SHADOW; ++t)
    if (m->techniqueSet->techniques[t]) return true;
  return false;
}

// Pictures only draw 2-D materials: a 3-D one is replaced by the default material with a warning.
material_t *CheckPicMaterial(material_t *material, const char *caller) {
  material_t *def = DefaultMaterial();
  if (!material) material = def;
  // The default material is accepted untested, which also keeps it from being replaced by itself
  // with a warning on each call.
  if (!material || material == def) return material;
  if (HasFogableTechnique(material)) {
    // A fogable material passes if it shares the default's texture table. Without a default there
    // is nothing to compare with, so the warning is printed and null is returned, which becomes
    // reference 0.
    if (!def || material->textureTable != def->textureTable) {
      Com_PrintWarning(CON_CHANNEL_GFX,
                       "%s: NOT DRAWING WITH MATERIAL \"%s\", because it has a fogable technique.\n", caller,
                       material->name);
      return def;
    }
  } else if (Material_PassFlags(material) & MTL_PASS_TOUCHES_DEPTH) {
    Com_PrintWarning(CON_CHANNEL_GFX,
                     "%s: NOT DRAWING WITH MATERIAL \"%s\", because it uses the depth buffer. Set materialType to "
                     "2d.\n",
                     caller, material->name);
    return def;
  }
  return material;
}

// Brings an angle into 0 up to but not including 360. For -90: a is -0.25, its floor -1, the
// difference 0.75, the result 270. For 450 the result is 90.
float NormalizeAngle(float angle) {
  const float a = angle / 360.0f;
  float r = (a - std::floor(a)) * 360.0f;
  // A tiny negative angle needs this step: its fraction rounds to 1.0 in float, which gives 360
  // and not a value below it.
  if (r - 360.0f >= 0) r -= 360.0f;
  return r;
}

void StretchPic(int id, const char *caller, float x, float y, float w, float h, float s0, float t0, float s1,
                float t1, const float *color, material_t *material) {
  // The material is tested before room is asked for, so the warning appears even when the list is
  // full.
  material = CheckPicMaterial(material, caller);
  // The plain and the flipped picture share this record and differ in the id alone.
  auto *cmd = static_cast<gfx_cmd_stretch_pic_t *>(R_GetCommandBuffer(id, sizeof(gfx_cmd_stretch_pic_t)));
  if (!cmd) return;
  cmd->material = R_CmdMaterialRef(material);
  cmd->x = x, cmd->y = y, cmd->w = w, cmd->h = h;
  cmd->s0 = s0, cmd->t0 = t0, cmd->s1 = s1, cmd->t1 = t1;
  cmd->color = R_ConvertColorToBytes(color);
}

// Bytes B, G, R, A as a word in memory order.
uint32_t PackBytes(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  // The bytes are copied and not shifted into place, so blue has the lowest address whatever the
  // machine's byte order.
  const uint8_t bytes[4] = {b, g, r, a};
  uint32_t word;
  memcpy(&word, bytes, 4);
  return word;
}

// Rounds halves away from zero and clamps: 0.5 gives 127.5 and so 128, 1.5 gives 255, -0.2 gives
// 0. The bounds are longs because std::clamp needs the type that lround returns.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); }

// The glow colour: a tenth of the glow's colour, alpha the text's times the glow's.
uint32_t GlowColor(const float *glow, const float *textColor) {
  // A null text colour counts as alpha 1, in line with R_ConvertColorToBytes, which makes null
  // opaque white.
  const float textAlpha = textColor ? textColor[3] : 1.0f;
  const float scaled[4] = {glow[0] * 0.1f, glow[1] * 0.1f, glow[2] * 0.1f, textAlpha * glow[3]};
  return R_ConvertColorToBytes(scaled);
}

// Styles without a case here draw as plain text, with no flag set.
uint32_t StyleFlags(int style) {
  switch (style) {
    case R_TEXT_STYLE_SHADOWED:
      return TEXT_RENDERFLAG_DROPSHADOW;
    case R_TEXT_STYLE_SHADOWED_MORE:
      // The stronger shadow carries the ordinary shadow flag too, so code that tests for a shadow
      // at all needs just the one flag.
      return TEXT_RENDERFLAG_DROPSHADOW | TEXT_RENDERFLAG_DROPSHADOW_EXTRA;
    case R_TEXT_STYLE_MONOSPACE:
      return TEXT_RENDERFLAG_FORCEMONOSPACE;
    default:
      return 0;
  }
}

// The longest text a command can carry: its size is a 16-bit count in multiples of 4.
constexpr int TEXT_MAX_BYTES = 0xFFFF - 84;

// A text command for `length` bytes of text (cut to what a command can carry, never wrapped).
gfx_cmd_draw_text_t *AddTextCmd(const char *text, int length, font_t *font, float x, float y, float xScale,
                                float yScale, float rotation, const float *color, int maxChars, uint32_t flags) {
  // The limit is 65,451 bytes. With it the size below comes to 65,532, the largest multiple of 4
  // that the 16-bit size field can hold.
  length = std::min(length, TEXT_MAX_BYTES);
  // Room for 80 bytes of fields, the text and at least one NUL, rounded to a multiple of 4. A
  // length of 3 gives 84 with one zero byte, 4 gives 88 with four, and 5 gives 88 with three.
  const int size = (length + 84) & ~3;
  auto *cmd = static_cast<gfx_cmd_draw_text_t *>(R_GetCommandBuffer(RC_DRAW_TEXT_2D, size));
  // The cursor, glow and effect fields are not set below; they stay at the zeros of
  // R_GetCommandBuffer until a caller fills them through the returned pointer.
  if (!cmd) return nullptr;
  cmd->x = x, cmd->y = y;
  cmd->rotation = rotation;
  cmd->font = R_CmdFontRef(font);
  cmd->xScale = xScale, cmd->yScale = yScale;
  cmd->color = R_ConvertColorToBytes(color);
  cmd->maxChars = maxChars;
  cmd->renderFlags = flags;
  // The text runs past the record's declared four bytes to the end of the command.
  char *const out = cmd->text;
  memcpy(out, text, static_cast<size_t>(length));
  // The one to four bytes left over become NULs. R_CmdSizeValid refuses a text command in which it
  // finds none.
  memset(out + length, 0, static_cast<size_t>(size - GFX_TEXT_CMD_FIXED - length));
  return cmd;
}

// Looks one byte past the limit at most, so an overlong text is not scanned to its end; AddTextCmd
// then cuts it.
int TextLength(const char *text) { return static_cast<int>(strnlen(text, TEXT_MAX_BYTES + 1)); }

// Leaves the render flags and the effect scale to the caller, because the users of this function
// set different flags.
void SetEffects(gfx_cmd_draw_text_t *cmd, material_t *fxMaterial, material_t *fxMaterialGlow, int birth, int letter,
                int decayStart, int decayDuration) {
  cmd->fxMaterial = R_CmdMaterialRef(fxMaterial);
  cmd->fxMaterialGlow = R_CmdMaterialRef(fxMaterialGlow);
  cmd->fxBirthTime = birth;
  cmd->fxLetterTime = letter;
  cmd->fxDecayStartTime = decayStart;
  cmd->fxDecayDuration = decayDuration;
}

// The console's letters out of a ring buffer, in one piece.
std::string RingText(const char *pool, int poolSize, int first, int count) {
  std::string out;
  if (!pool || poolSize <= 0 || count <= 0) return out;
  // A count above the pool's size would take letters twice and run past the end in the second
  // append.
  count = std::min(count, poolSize);
  // The remainder of a negative number is negative in C++, so the size is added and the remainder
  // taken again: -1 in a pool of 8 becomes 7.
  first = ((first % poolSize) + poolSize) % poolSize;
  // The part up to the pool's end; what is left continues at its start. With a pool of 8, first 6
  // and count 4, head is 2 and the letters come from 6, 7, 0 and 1.
  const int head = std::min(count, poolSize - first);
  out.assign(pool + first, static_cast<size_t>(head));
  out.append(pool, static_cast<size_t>(count - head));
  // Letters end at a NUL as in any text.
  out.resize(strnlen(out.c_str(), out.size()));
  return out;
}

// The joined string is temporary, which is fine because AddTextCmd copies it into the command.
// Empty text still makes a command of 84 bytes here, where R_AddCmdDrawText adds nothing.
gfx_cmd_draw_text_t *ConsoleText(const char *pool, int poolSize, int first, int count, font_t *font, float x,
                                 float y, float xScale, float yScale, const float *color, uint32_t flags) {
  const std::string text = RingText(pool, poolSize, first, count);
  return AddTextCmd(text.c_str(), static_cast<int>(text.size()), font, x, y, xScale, yScale, 0, color,
                    R_TEXT_ALL_CHARS, flags);
}

// The fixed glow of the console's menu text.
const float kConsoleMenuGlow[4] = {0.0f, 0.3f, 0.0f, 1.0f};

// Fills the record's general-purpose fields by id, so the same field means different things for
// different commands. The caller must have checked the size first, as the casts read whole
// structs. Ids without a case leave just the id and size that the caller set.
void DecodeInto(const gfx_cmd_header_t *h, gfx_cmd_record_t *r) {
  auto materialName = [](uint32_t ref) -> std::string {
    const material_t *m = R_CmdMaterial(ref);
    // A reference that is 0, out of range or forgotten decodes to an empty name.
    return m && m->name ? m->name : "";
  };
  auto bytes = [](uint32_t word, uint8_t out[4]) { memcpy(out, &word, 4); };
  switch (h->id) {
    case RC_SAVE_SCREEN:
      r->value = reinterpret_cast<const gfx_cmd_save_screen_t *>(h)->slot;
      break;
    case RC_CLEAR_SCREEN: {
      const auto *c = reinterpret_cast<const gfx_cmd_clear_screen_t *>(h);
      // The clear flags land in flags, the stencil value in value and the depth in angle.
      r->flags = c->whichToClear;
      r->value = c->stencil;
      r->angle = c->depth;
      memcpy(r->floats, c->color, sizeof(r->floats));
      break;
    }
    case RC_STRETCH_PIC:
    case RC_STRETCH_PIC_FLIP_ST:
    case RC_STRETCH_PIC_ROTATE_XY: {
      // The rotated record begins with the same fields in the same order as the plain one, so all
      // three ids can be read through this type; the rotation follows at byte 44.
      const auto *c = reinterpret_cast<const gfx_cmd_stretch_pic_t *>(h);
      r->material = materialName(c->material);
      r->rect[0] = c->x, r->rect[1] = c->y, r->rect[2] = c->w, r->rect[3] = c->h;
      r->st[0] = c->s0, r->st[1] = c->t0, r->st[2] = c->s1, r->st[3] = c->t1;
      bytes(c->color, r->color);
      if (h->id == RC_STRETCH_PIC_ROTATE_XY) r->angle = reinterpret_cast<const gfx_cmd_stretch_pic_rotate_xy_t *>(h)->rotation;
      break;
    }
    case RC_STRETCH_PIC_ROTATE_ST: {
      const auto *c = reinterpret_cast<const gfx_cmd_stretch_pic_rotate_st_t *>(h);
      r->material = materialName(c->material);
      r->rect[0] = c->x, r->rect[1] = c->y, r->rect[2] = c->w, r->rect[3] = c->h;
      // The four places of st take the centre, the radius and the S scale; the T scale no longer
      // fits and goes to heightFactor.
      r->st[0] = c->centerS, r->st[1] = c->centerT, r->st[2] = c->radiusST, r->st[3] = c->scaleFinalS;
      r->heightFactor = c->scaleFinalT;
      bytes(c->color, r->color);
      r->angle = c->rotation;
      break;
    }
    case RC_DRAW_QUAD_PIC: {
      const auto *c = reinterpret_cast<const gfx_cmd_draw_quad_pic_t *>(h);
      r->material = materialName(c->material);
      memcpy(r->quad, c->verts, sizeof(r->quad));
      bytes(c->color, r->color);
      break;
    }
    case RC_DRAW_TEXT_2D: {
      const auto *c = reinterpret_cast<const gfx_cmd_draw_text_t *>(h);
      const font_t *font = R_CmdFont(c->font);
      r->font = font && font->name ? font->name : "";
      r->rect[0] = c->x, r->rect[1] = c->y;
      r->angle = c->rotation;
      r->xScale = c->xScale, r->yScale = c->yScale;
      bytes(c->color, r->color);
      r->maxChars = c->maxChars;
      r->flags = c->renderFlags;
      r->cursorPos = c->cursorPos;
      r->cursorChar = c->cursorLetter;
      bytes(c->glowForceColor, r->glowColor);
      r->fxTimes[0] = c->fxBirthTime, r->fxTimes[1] = c->fxLetterTime;
      r->fxTimes[2] = c->fxDecayStartTime, r->fxTimes[3] = c->fxDecayDuration;
      r->fxMaterial = materialName(c->fxMaterial);
      r->fxGlowMaterial = materialName(c->fxMaterialGlow);
      r->effectScale = c->padding;
      // The search for the NUL stops at the end of the command: in one of 88 bytes it covers 8
      // bytes at most.
      r->text.assign(c->text, strnlen(c->text, static_cast<size_t>(h->byteSize - GFX_TEXT_CMD_FIXED)));
      break;
    }
    case RC_DRAW_SAVED_SCREEN_FADING: {
      const auto *c = reinterpret_cast<const gfx_cmd_draw_saved_screen_fading_t *>(h);
      r->value = c->duration;
      r->rect[0] = c->s, r->rect[1] = c->t, r->rect[2] = c->ds, r->rect[3] = c->dt;
      // The screen slot is kept in maxChars, since value already holds the duration.
      r->maxChars = c->slot;
      break;
    }
    case RC_DRAW_SAVED_SCREEN_TINTED: {
      const auto *c = reinterpret_cast<const gfx_cmd_draw_saved_screen_tinted_t *>(h);
      r->floats[0] = c->grey, r->floats[1] = c->alpha;
      r->rect[0] = c->s, r->rect[1] = c->t, r->rect[2] = c->ds, r->rect[3] = c->dt;
      break;
    }
    case RC_DRAW_FULL_SCREEN_QUAD: {
      const auto *c = reinterpret_cast<const gfx_cmd_draw_full_screen_quad_t *>(h);
      r->material = materialName(c->material);
      r->st[0] = c->s0, r->st[1] = c->t0, r->st[2] = c->s1, r->st[3] = c->t1;
      bytes(c->color, r->color);
      break;
    }
    case RC_PROJECTION_SET:
      r->value = reinterpret_cast<const gfx_cmd_projection_set_t *>(h)->projection;
      break;
    default:
      break;
  }
}
}  // namespace

material_t *R_FindBuiltinMaterial(const char *name) {
  const dvar_t *fastFile = Dvar_FindVar("useFastFile");
  // With the fast file in use the name goes through Material_Register, and only once the renderer
  // is initialized; otherwise the lookup is Material_Find. Callers must expect null from either
  // way.
  if (fastFile && fastFile->current.enabled) return R_IsInitialized() ? Material_Register(name, 0) : nullptr;
  return Material_Find(name);
}

uint32_t R_CmdMaterialRef(material_t *material) { return RefFor(material, g_materialRefs, g_materialRefCount); }
// Takes no lock: RefFor fills the slot before it hands out the index. Reference 0 and those not
// yet given out read a null slot, larger ones are refused by the range test.
material_t *R_CmdMaterial(uint32_t ref) { return ref < MATERIAL_REF_MAX ? g_materialRefs[ref] : nullptr; }
uint32_t R_CmdFontRef(font_t *font) { return RefFor(font, g_fontRefs, g_fontRefCount); }
font_t *R_CmdFont(uint32_t ref) { return ref < FONT_REF_MAX ? g_fontRefs[ref] : nullptr; }

void R_ForgetCmdFontRefs() {
  std::lock_guard<std::mutex> lock(g_refMutex);
  for (uint32_t i = 1; i < g_fontRefCount; ++i) {
    // Keys are erased one by one instead of clearing the map, because the materials' references
    // live in the same map and must survive.
    g_refIndex.erase(g_fontRefs[i]);
    // Until the number is given out again, a command with the old reference finds null here.
    g_fontRefs[i] = nullptr;
  }
  g_fontRefCount = 1;
}

// The counterpart of R_ForgetCmdFontRefs: the fonts keep their references.
void R_ForgetCmdMaterialRefs() {
  std::lock_guard<std::mutex> lock(g_refMutex);
  for (uint32_t i = 1; i < g_materialRefCount; ++i) {
    g_refIndex.erase(g_materialRefs[i]);
    g_materialRefs[i] = nullptr;
  }
  g_materialRefCount = 1;
}

uint32_t R_ConvertColorToBytes(const float *color) {
  // All bytes 255, opaque white, the same word in either byte order.
  if (!color) return 0xFFFFFFFFu;
  // The input is in the order R, G, B, A: {1, 0.5, 0, 1} becomes the bytes 0, 128, 255, 255.
  return PackBytes(ToByte(color[2]), ToByte(color[1]), ToByte(color[0]), ToByte(color[3]));
}

int R_CmdMinSize(int id) {
  // Indexed by id, so the order must follow gfx_cmd_id_t. The odd sizes 81 and 49 are the fixed
  // fields of the two text commands plus one NUL; the multiple-of-4 rule in R_CmdSizeValid raises
  // them to 84 and 52 in practice.
  static const int kMin[RC_COUNT] = {4, 20, 8, 24, 28, 20, 44, 44, 48, 52, 36, 44, 28, 81, 49, 28, 28, 8, 8, 16, 12, 8};
  return id >= 0 && id < RC_COUNT ? kMin[id] : 0;
}

// Reads the header straight away, so the caller must know that four bytes are there. An end of
// list, id 0, is refused here and has to be handled before the call.
bool R_CmdSizeValid(const gfx_cmd_header_t *cmd, int bytesLeft) {
  const int id = cmd->id, size = cmd->byteSize;
  // This test has to come before the switch: the minimum size guarantees that the count fields
  // read there lie inside the command. Multiples of 4 keep the next header aligned.
  if (id < 1 || id >= RC_COUNT || size % 4 || size < R_CmdMinSize(id) || size > bytesLeft) return false;
  const auto *bytes = reinterpret_cast<const uint8_t *>(cmd);
  switch (id) {
    case RC_DRAW_TEXT_2D:
      return memchr(bytes + GFX_TEXT_CMD_FIXED, 0, static_cast<size_t>(size - GFX_TEXT_CMD_FIXED)) != nullptr;
    case RC_DRAW_TEXT_3D:
      return memchr(bytes + 48, 0, static_cast<size_t>(size - 48)) != nullptr;
    case RC_DRAW_POINTS: {
      const int count = reinterpret_cast<const gfx_cmd_draw_points_t *>(cmd)->pointCount;
      // A point is one vertex of 16 bytes, so three points need 8 + 48 = 56 bytes.
      return count >= 0 && size >= 8 + 16 * count;
    }
    case RC_DRAW_LINES: {
      const int count = reinterpret_cast<const gfx_cmd_draw_lines_t *>(cmd)->lineCount;
      // A line has two vertices, hence 32 bytes each.
      return count >= 0 && size >= 8 + 32 * count;
    }
    case RC_DRAW_TRIANGLES: {
      const auto *c = reinterpret_cast<const gfx_cmd_draw_triangles_t *>(cmd);
      // A vertex takes 16 + 12 + 4 + 8 = 40 bytes over the four arrays, an index 2. Three of each
      // need 16 + 120 + 6 = 142 bytes, so 144 with the multiple of 4. The index count is unsigned
      // and needs no test for a negative value.
      return c->vertexCount >= 0 && size >= 16 + 40 * c->vertexCount + 2 * c->indexCount;
    }
    case RC_DRAW_QUAD_LIST: {
      const int count = reinterpret_cast<const gfx_cmd_draw_quad_list_t *>(cmd)->quadCount;
      // The quad count is a full int, unlike the 16-bit counts above. The cap of 819, the most
      // that a 16-bit size could hold, keeps the multiplication from overflowing.
      return count >= 0 && count <= 0xFFFF / 80 && size >= 12 + 80 * count;
    }
    default:
      return true;
  }
}

gfx_cmd_list_t *R_CmdListOf(int index) {
  // The first list's base tells whether both lists exist, as they are made together. The index
  // must be 0 or 1.
  if (!g_lists[0].base) {
    g_capacity = GFX_CMD_BUFFER_BASE * 1;
    for (gfx_cmd_list_t &list : g_lists) list.base = ReserveAndCommit(static_cast<size_t>(g_capacity));
  }
  return &g_lists[index];
}

int R_CmdListCapacity() { return g_capacity; }

void R_RewindCmdList(gfx_cmd_list_t *list) {
  // The length has to be saved before it is cleared: R_FrameCommandRecords reads the ended list by
  // it, and the bytes themselves stay in place.
  list->endedUsed = list->used;
  list->used = 0;
  list->reservedUsed = 0;
  list->lastCmd = nullptr;
}

// The size is not rounded here. Callers must pass a multiple of 4, at least the size of a header,
// or R_CmdSizeValid refuses the command later.
void *R_GetCommandBuffer(int id, int bytes) {
  gfx_cmd_list_t *list = R_CurrentCmdList();
  // Ordinary commands share 98,304 - 8,192 = 90,112 bytes, and what reserve commands took is not
  // counted against them: with used at 5,000, of which 8 are reserved, 85,120 remain. Reserve
  // commands are measured against the whole capacity.
  const bool fits = IsReserveCommand(id) ? bytes <= g_capacity - list->used
                                         : bytes <= g_capacity - GFX_CMD_RESERVE - (list->used - list->reservedUsed);
  // The header stores the size in 16 bits, so a larger command is refused even if the list has
  // room for it.
  if (!fits || bytes > 0xFFFF) {
    // After a refusal lastCmd must not go on pointing at an earlier command as if that were the
    // new one.
    list->lastCmd = nullptr;
    return nullptr;
  }
  auto *cmd = reinterpret_cast<gfx_cmd_header_t *>(list->base + list->used);
  list->lastCmd = cmd;
  list->used += bytes;
  if (IsReserveCommand(id)) list->reservedUsed += bytes;
  // A rewound list still holds an earlier frame's bytes. Zeroing them gives defined values to the
  // fields an adder skips, and it must come before id and size are written.
  memset(cmd, 0, static_cast<size_t>(bytes));
  cmd->id = static_cast<uint16_t>(id);
  cmd->byteSize = static_cast<uint16_t>(bytes);
  return cmd;
}

void R_AddCmdDrawStretchPic(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                            const float *color, material_t *material) {
  // The call is logged before anything is tested, so the log shows the caller's own material and
  // also calls whose command finds no room.
  if (R_2DCallLogOn()) R_Log2DPic(R_2D_STRETCH_PIC, x, y, w, h, s0, t0, s1, t1, 0, color, material);
  StretchPic(RC_STRETCH_PIC, "R_AddCmdDrawStretchPic", x, y, w, h, s0, t0, s1, t1, color, material);
}

void R_AddCmdDrawStretchPicFlipST(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                                  const float *color, material_t *material) {
  if (R_2DCallLogOn()) R_Log2DPic(R_2D_STRETCH_PIC_FLIP_ST, x, y, w, h, s0, t0, s1, t1, 0, color, material);
  StretchPic(RC_STRETCH_PIC_FLIP_ST, "R_AddCmdDrawStretchPicFlipST", x, y, w, h, s0, t0, s1, t1, color, material);
}

void R_AddCmdDrawStretchPicRotate(float x, float y, float w, float h, float angle, const float *color,
                                  material_t *material) {
  // The log gets the angle as passed in; the command below gets it brought into 0 to 360.
  if (R_2DCallLogOn()) R_Log2DPic(R_2D_STRETCH_PIC_ROTATE, x, y, w, h, 0, 0, 1, 1, angle, color, material);
  auto *cmd = static_cast<gfx_cmd_stretch_pic_rotate_xy_t *>(
      R_GetCommandBuffer(RC_STRETCH_PIC_ROTATE_XY, sizeof(gfx_cmd_stretch_pic_rotate_xy_t)));
  if (!cmd) return;
  // Unlike the unrotated pictures, this one does not go through CheckPicMaterial; a null material
  // is all that is replaced.
  cmd->material = MaterialRefOrDefault(material);
  cmd->x = x, cmd->y = y, cmd->w = w, cmd->h = h;
  cmd->s0 = 0, cmd->t0 = 0, cmd->s1 = 1, cmd->t1 = 1;
  cmd->color = R_ConvertColorToBytes(color);
  cmd->rotation = NormalizeAngle(angle);
}

void R_AddCmdDrawStretchPicRotateST(float x, float y, float w, float h, float centerS, float centerT, float radius,
                                    float scaleS, float scaleT, float angle, const float *color, material_t *material) {
  auto *cmd = static_cast<gfx_cmd_stretch_pic_rotate_st_t *>(
      R_GetCommandBuffer(RC_STRETCH_PIC_ROTATE_ST, sizeof(gfx_cmd_stretch_pic_rotate_st_t)));
  if (!cmd) return;
  cmd->material = MaterialRefOrDefault(material);
  cmd->x = x, cmd->y = y, cmd->w = w, cmd->h = h;
  cmd->centerS = centerS, cmd->centerT = centerT, cmd->radiusST = radius;
  cmd->scaleFinalS = scaleS, cmd->scaleFinalT = scaleT;
  // The two scales above and the radius are stored as given; of the numbers here, just the angle
  // is changed.
  cmd->color = R_ConvertColorToBytes(color);
  cmd->rotation = NormalizeAngle(angle);
}

void R_AddCmdDrawQuadPic(const float verts[4][2], const float *color, material_t *material) {
  if (R_2DCallLogOn()) R_Log2DQuad(verts, color, material);
  auto *cmd =
      static_cast<gfx_cmd_draw_quad_pic_t *>(R_GetCommandBuffer(RC_DRAW_QUAD_PIC, sizeof(gfx_cmd_draw_quad_pic_t)));
  if (!cmd) return;
  cmd->material = MaterialRefOrDefault(material);
  // Four x, y pairs, 32 bytes, are copied, so the caller's array need not outlive the call.
  memcpy(cmd->verts, verts, sizeof(cmd->verts));
  cmd->color = R_ConvertColorToBytes(color);
}

void R_AddCmdDrawText(const char *text, int maxChars, font_t *font, float x, float y, float xScale, float yScale,
                      float rotation, const float *color, int style) {
  if (R_2DCallLogOn()) R_Log2DText(text, maxChars, font, x, y, xScale, yScale, rotation, color, style);
  // Comes after the log, so a call with null or empty text leaves a log entry but no command.
  if (!text || !*text) return;
  // maxChars travels in the command and does not shorten the text that is copied.
  AddTextCmd(text, TextLength(text), font, x, y, xScale, yScale, rotation, color, maxChars, StyleFlags(style));
}

gfx_cmd_draw_text_t *R_AddCmdDrawTextWithCursor(const char *text, int maxChars, font_t *font, float x, float y,
                                                float xScale, float yScale, float rotation, const float *color,
                                                int style, int cursorPos, char cursor) {
  // Null counts as empty text here, because an empty input field still has to show its cursor.
  if (!text) text = "";
  if (R_2DCallLogOn()) {
    R_Log2DText(text, maxChars, font, x, y, xScale, yScale, rotation, color, style);
    R_Log2DCursor(cursorPos, cursor);
  }
  // A negative position means no cursor, and without text either there is nothing to draw.
  // Position 0 is a real cursor.
  if (!*text && cursorPos < 0) return nullptr;
  gfx_cmd_draw_text_t *cmd = AddTextCmd(text, TextLength(text), font, x, y, xScale, yScale, rotation, color,
                                        maxChars, StyleFlags(style));
  if (cmd && cursorPos >= 0) {
    cmd->renderFlags |= TEXT_RENDERFLAG_CURSOR;
    cmd->cursorPos = cursorPos;
    cmd->cursorLetter = cursor;
  }
  // The pointer leads into the list itself, so changes made through it change the command. It is
  // null when nothing was added.
  return cmd;
}

void R_AddCmdDrawTextWithEffects(const char *text, int maxChars, font_t *font, float x, float y, float xScale,
                                 float yScale, float rotation, const float *color, int style,
                                 material_t *fxMaterial, material_t *fxMaterialGlow, int fxBirthTime,
                                 int fxLetterTime, int fxDecayStartTime, int fxDecayDuration) {
  if (R_2DCallLogOn()) {
    R_Log2DText(text, maxChars, font, x, y, xScale, yScale, rotation, color, style);
    R_Log2DTextEffects(fxBirthTime, fxLetterTime, fxDecayStartTime, fxDecayDuration);
  }
  if (!text || !*text) return;
  gfx_cmd_draw_text_t *cmd = AddTextCmd(text, TextLength(text), font, x, y, xScale, yScale, rotation, color,
                                        maxChars, StyleFlags(style));
  // Both materials and a birth time other than 0 are needed; if one is missing the text is still
  // drawn, just without effects.
  if (cmd && fxMaterial && fxMaterialGlow && fxBirthTime) {
    cmd->renderFlags |= TEXT_RENDERFLAG_FADEIN | TEXT_RENDERFLAG_PADDING;
    SetEffects(cmd, fxMaterial, fxMaterialGlow, fxBirthTime, fxLetterTime, fxDecayStartTime, fxDecayDuration);
    cmd->padding = 0;
  }
}

void R_AddCmdDrawMenuText(const char *text, font_t *font, float x, float y, float xScale, float yScale,
                          const float *color, int style, const float *glowColor, bool secondStyle) {
  if (!text || !*text) return;
  uint32_t flags = StyleFlags(style) | TEXT_RENDERFLAG_SUBTITLETEXT;
  // The flag is added to the subtitle flag and does not replace it.
  if (secondStyle) flags |= TEXT_RENDERFLAG_CINEMATIC;
  gfx_cmd_draw_text_t *cmd =
      AddTextCmd(text, TextLength(text), font, x, y, xScale, yScale, 0, color, R_TEXT_ALL_CHARS, flags);
  // A glow with alpha 0 counts as no glow, and its flags stay unset.
  if (cmd && glowColor && glowColor[3] != 0) {
    cmd->renderFlags |= TEXT_RENDERFLAG_GLOW | TEXT_RENDERFLAG_GLOW_FORCE_COLOR;
    cmd->glowForceColor = GlowColor(glowColor, color);
  }
}

void R_AddCmdDrawConsoleText(const char *textPool, int poolSize, int firstChar, int charCount, font_t *font, float x,
                             float y, float xScale, float yScale, const float *color, int style) {
  if (R_2DCallLogOn())
    R_Log2DConsoleText(textPool, poolSize, firstChar, charCount, font, x, y, xScale, yScale, color, style,
                       R_2D_CONSOLE_PLAIN, nullptr, 0, 0, 0, 0);
  ConsoleText(textPool, poolSize, firstChar, charCount, font, x, y, xScale, yScale, color, StyleFlags(style));
}

void R_AddCmdDrawConsoleTextReveal(const char *textPool, int poolSize, int firstChar, int charCount, font_t *font,
                                   float x, float y, float xScale, float yScale, const float *color, int style,
                                   int fxBirthTime, int fxLetterTime, int fxDecayStartTime, int fxDecayDuration) {
  if (R_2DCallLogOn())
    R_Log2DConsoleText(textPool, poolSize, firstChar, charCount, font, x, y, xScale, yScale, color, style,
                       R_2D_CONSOLE_REVEAL, nullptr, fxBirthTime, fxLetterTime, fxDecayStartTime, fxDecayDuration);
  // The flags are set without conditions and no effect materials are given, so those references
  // stay 0.
  gfx_cmd_draw_text_t *cmd = ConsoleText(textPool, poolSize, firstChar, charCount, font, x, y, xScale, yScale, color,
                                         StyleFlags(style) | TEXT_RENDERFLAG_PADDING | TEXT_RENDERFLAG_FADEIN);
  if (!cmd) return;
  cmd->fxBirthTime = fxBirthTime;
  cmd->fxLetterTime = fxLetterTime;
  cmd->fxDecayStartTime = fxDecayStartTime;
  cmd->fxDecayDuration = fxDecayDuration;
  // The other adders with effects leave this scale at 0.
  cmd->padding = 1.0f;
}

void R_AddCmdDrawConsoleTextMenu(const char *textPool, int poolSize, int firstChar, int charCount, font_t *font,
                                 float x, float y, float xScale, float yScale, const float *color, int style) {
  if (R_2DCallLogOn())
    R_Log2DConsoleText(textPool, poolSize, firstChar, charCount, font, x, y, xScale, yScale, color, style,
                       R_2D_CONSOLE_ALTERNATE, kConsoleMenuGlow, 0, 0, 0, 0);
  gfx_cmd_draw_text_t *cmd = ConsoleText(textPool, poolSize, firstChar, charCount, font, x, y, xScale, yScale, color,
                                         StyleFlags(style) | TEXT_RENDERFLAG_SUBTITLETEXT);
  if (cmd && kConsoleMenuGlow[3] != 0) {
    cmd->renderFlags |= TEXT_RENDERFLAG_GLOW | TEXT_RENDERFLAG_GLOW_FORCE_COLOR;
    // With opaque text the glow comes to the bytes B 0, G 8, R 0, A 255, as 0.3 x 0.1 x 255 is
    // 7.65.
    cmd->glowForceColor = GlowColor(kConsoleMenuGlow, color);
  }
}

void R_AddCmdDrawConsoleTextEffects(const char *textPool, int poolSize, int firstChar, int charCount, font_t *font,
                                    float x, float y, float xScale, float yScale, const float *color, int style,
                                    const float *glowColor, material_t *fxMaterial, material_t *fxMaterialGlow,
                                    int fxBirthTime, int fxLetterTime, int fxDecayStartTime, int fxDecayDuration) {
  if (R_2DCallLogOn())
    R_Log2DConsoleText(textPool, poolSize, firstChar, charCount, font, x, y, xScale, yScale, color, style,
                       R_2D_CONSOLE_EFFECTS, glowColor, fxBirthTime, fxLetterTime, fxDecayStartTime, fxDecayDuration);
  gfx_cmd_draw_text_t *cmd =
      ConsoleText(textPool, poolSize, firstChar, charCount, font, x, y, xScale, yScale, color, StyleFlags(style));
  if (!cmd) return;
  // Glow and effects are decided separately: a text can have either, both or neither.
  if (glowColor && glowColor[3] != 0) {
    cmd->renderFlags |= TEXT_RENDERFLAG_GLOW | TEXT_RENDERFLAG_GLOW_FORCE_COLOR;
    cmd->glowForceColor = GlowColor(glowColor, color);
  }
  if (fxMaterial && fxMaterialGlow && fxBirthTime) {
    // The decode flag here takes the place of the fade-in flag that R_AddCmdDrawTextWithEffects
    // sets under the same condition.
    cmd->renderFlags |= TEXT_RENDERFLAG_FX_DECODE | TEXT_RENDERFLAG_PADDING;
    SetEffects(cmd, fxMaterial, fxMaterialGlow, fxBirthTime, fxLetterTime, fxDecayStartTime, fxDecayDuration);
    cmd->padding = 0;
  }
}

// Writes an eight-byte escape for an icon inside a text: the caret, a kind byte, width, height and
// four bytes of material reference. No NUL is added, so the caller has to end the text.
int R_TextIconEscape(material_t *material, int widthCode, int heightCode, bool flipped, char out[8]) {
  const uint32_t ref = R_CmdMaterialRef(material);
  // Without a reference the buffer is left untouched, and the result 0 tells the caller to add no
  // bytes.
  if (!ref) return 0;
  out[0] = '^';
  out[1] = flipped ? 2 : 1;
  // At least 1, since a zero byte would end the text in the middle of the escape.
  out[2] = static_cast<char>(std::clamp(widthCode, 1, 255));
  out[3] = static_cast<char>(std::clamp(heightCode, 1, 255));
  // Seven bits a byte with the top bit set, so that no byte ends the text.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>(0x80 | ((ref >> (7 * i)) & 0x7F));
  return 8;
}

// Undoes the packing of R_TextIconEscape; the pointer must be at the fifth byte of the escape.
// Reference 300 is stored as 0xAC, 0x82, 0x80, 0x80 and read back as 44 + 2 x 128 = 300.
uint32_t R_TextIconRef(const char *bytes) {
  uint32_t ref = 0;
  for (int i = 0; i < 4; ++i) ref |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]) & 0x7F) << (7 * i);
  return ref;
}

// The command is a bare header of 4 bytes, and R_DecodeCommands accepts no other size for it.
void R_AddCmdEndOfList() { R_GetCommandBuffer(RC_END_OF_LIST, 4); }

void R_AddCmdClearScreen() {
  auto *cmd =
      static_cast<gfx_cmd_clear_screen_t *>(R_GetCommandBuffer(RC_CLEAR_SCREEN, sizeof(gfx_cmd_clear_screen_t)));
  if (!cmd) return;
  // Bit 0x1 selects the colour alone; depth and stencil get values below but are not selected for
  // clearing.
  cmd->whichToClear = 0x1;
  cmd->stencil = 0;
  cmd->depth = 1.0f;
  cmd->color[0] = cmd->color[1] = cmd->color[2] = 0;
  cmd->color[3] = 1.0f;
}

void R_AddCmdSaveScreen(int slot) {
  if (R_2DCallLogOn()) R_Log2DScreen(R_2D_SAVE_SCREEN, slot, 0, 0, 0, 0, 0, 1, 1);
  auto *cmd = static_cast<gfx_cmd_save_screen_t *>(R_GetCommandBuffer(RC_SAVE_SCREEN, sizeof(gfx_cmd_save_screen_t)));
  if (cmd) cmd->slot = slot;
}

void R_AddCmdDrawSavedScreenFading(int durationMs, float s, float t, float ds, float dt, int slot) {
  // A fade without duration adds nothing. R_AddCmdBlur relies on this test and passes its time on
  // unchecked.
  if (durationMs <= 0) return;
  auto *cmd = static_cast<gfx_cmd_draw_saved_screen_fading_t *>(
      R_GetCommandBuffer(RC_DRAW_SAVED_SCREEN_FADING, sizeof(gfx_cmd_draw_saved_screen_fading_t)));
  if (!cmd) return;
  cmd->duration = durationMs;
  cmd->s = s, cmd->t = t, cmd->ds = ds, cmd->dt = dt;
  cmd->slot = slot;
}

// The strengths go in as given; R_AddCmdShellshockFlash limits its own before it calls.
void R_AddCmdDrawSavedScreenTinted(float grey, float alpha, float s, float t, float ds, float dt) {
  auto *cmd = static_cast<gfx_cmd_draw_saved_screen_tinted_t *>(
      R_GetCommandBuffer(RC_DRAW_SAVED_SCREEN_TINTED, sizeof(gfx_cmd_draw_saved_screen_tinted_t)));
  if (!cmd) return;
  cmd->grey = grey, cmd->alpha = alpha;
  cmd->s = s, cmd->t = t, cmd->ds = ds, cmd->dt = dt;
}

void R_AddCmdBlur(int timeMs, float s, float t, float ds, float dt) {
  if (R_2DCallLogOn()) R_Log2DScreen(R_2D_BLUR, R_SHELLSHOCK_SAVED_SCREEN_SLOT, timeMs, 0, 0, s, t, ds, dt);
  R_AddCmdDrawSavedScreenFading(timeMs, s, t, ds, dt, R_SHELLSHOCK_SAVED_SCREEN_SLOT);
}

void R_AddCmdShellshockFlash(float white, float shot, float s, float t, float ds, float dt) {
  if (R_2DCallLogOn()) R_Log2DScreen(R_2D_SHELLSHOCK_FLASH, R_SHELLSHOCK_SAVED_SCREEN_SLOT, 0, white, shot, s, t, ds, dt);
  // Not a number is no strength at all; the layers are drawn only where they show.
  const auto strength = [](float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; };
  // 1.7 becomes 1 and -0.5 becomes 0. A value that is not a number fails the comparison and
  // becomes 0 as well.
  white = strength(white), shot = strength(shot);
  // Added before the white quad, so it comes first in the list and the white lies over it.
  if (shot > 0.0f) R_AddCmdDrawSavedScreenTinted(1.0f, shot, s, t, ds, dt);
  if (white <= 0.0f) return;
  auto *cmd = static_cast<gfx_cmd_draw_full_screen_quad_t *>(
      R_GetCommandBuffer(RC_DRAW_FULL_SCREEN_QUAD, sizeof(gfx_cmd_draw_full_screen_quad_t)));
  if (!cmd) return;
  // "white" draws opaque: the layer goes premultiplied through the material that adds its colour
  // over the inverse of its alpha, which lays white over the frame by its strength.
  const float color[4] = {white, white, white, white};
  cmd->material = MaterialRefOrDefault(R_FindBuiltinMaterial("$glare_blind"));
  // The arguments give a start and an extent, the record wants both ends: s 0.25 with ds 0.5 ends
  // at 0.75.
  cmd->s0 = s, cmd->t0 = t, cmd->s1 = s + ds, cmd->t1 = t + dt;
  cmd->color = R_ConvertColorToBytes(color);
}

void R_AddCmdProjectionSet2D() {
  auto *cmd =
      static_cast<gfx_cmd_projection_set_t *>(R_GetCommandBuffer(RC_PROJECTION_SET, sizeof(gfx_cmd_projection_set_t)));
  if (cmd) cmd->projection = 0;
}

std::vector<gfx_cmd_record_t> R_DecodeCommands(const void *bytes, int size) {
  std::vector<gfx_cmd_record_t> out;
  const auto *p = static_cast<const uint8_t *>(bytes);
  int offset = 0;
  // A header must fit whole before it is read. A size of 0 gives an empty result.
  while (offset + 4 <= size) {
    const auto *h = reinterpret_cast<const gfx_cmd_header_t *>(p + offset);
    if (h->id == RC_END_OF_LIST) {
      // An end marker is recorded like other commands and the walk goes on behind it, so several
      // runs in one list are all decoded. A marker of another size stops the walk.
      if (h->byteSize != 4) break;
    } else if (!R_CmdSizeValid(h, size - offset)) {
      // Stops at the first command that does not hold together, as its size cannot be used to find
      // the next one. The records read so far are returned.
      break;
    }
    gfx_cmd_record_t r;
    r.id = h->id;
    r.byteSize = h->byteSize;
    DecodeInto(h, &r);
    out.push_back(std::move(r));
    // At least 4 is added each time, since both branches above refuse smaller sizes, so the loop
    // ends.
    offset += h->byteSize;
  }
  return out;
}

std::vector<gfx_cmd_record_t> R_FrameCommandRecords() {
  const gfx_cmd_list_t *list = R_CurrentCmdList();
  // While a frame is being built its own commands are shown; once the list is rewound and empty,
  // those of the frame ended last are, up to the length saved by R_RewindCmdList.
  if (list->used > 0) return R_DecodeCommands(list->base, list->used);
  const gfx_cmd_list_t *ended = R_LastEndedCmdList();
  return ended ? R_DecodeCommands(ended->base, ended->endedUsed) : std::vector<gfx_cmd_record_t>{};
}
