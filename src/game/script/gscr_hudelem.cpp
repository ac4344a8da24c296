// HUD elements: the game's pool of 1024 elements, their script fields and methods, the functions
// that create them, and the per-frame copy into each client's two player-state arrays.
//
// The copy runs for every client every frame, so the pool keeps a compact list of the elements in
// use with their receiver keys (rebuilt only after a change to who receives what); a client then
// scans that list instead of 1024 records of 176 bytes.
#include <cmath>
#include <cstring>
#include <string>

#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

// Scripts create, change and free entries of this fixed array, where type 0 marks a free entry and
// the index is also the entity number scripts refer to. Content methods check their parameters,
// set a type and fill in values, while field writes go through a table row's setter or a generic
// write at an offset. Changes that can affect who receives an element mark the key list as stale,
// and the next GHud_ArchiveToClient rebuilds it before matching keys against the client's number,
// team and squad. Matches are copied whole, in pool order, into the archived or current array,
// where type 0 ends the list.
hud_elem_t g_hudelems[MAX_HUD_ELEMENTS];

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

enum hud_type_t {
  // Must stay 0: zeroed memory then reads as a free pool entry, and as the end of a player-state
  // array in ClearFrom.
  HE_TYPE_FREE = 0,
  HE_TYPE_TEXT = 1,
  HE_TYPE_VALUE = 2,
  HE_TYPE_PLAYERNAME = 3,
  HE_TYPE_MAPNAME = 4,
  HE_TYPE_GAMETYPE = 5,
  HE_TYPE_WARGAME_DATA = 6,
  HE_TYPE_SCORE = 7,
  HE_TYPE_MATERIAL = 8,
  HE_TYPE_TIMER_DOWN = 9,
  HE_TYPE_TIMER_UP = 10,
  HE_TYPE_TENTHS_TIMER_DOWN = 11,
  HE_TYPE_TENTHS_TIMER_UP = 12,
  HE_TYPE_CLOCK_DOWN = 13,
  HE_TYPE_CLOCK_UP = 14,
  HE_TYPE_WAYPOINT = 15,
};

// Shares elem.flags with the bits 0x1, 0x2, 0x4 and 0x20 of the field table. SetFontStyle sets at
// most one of this bit and the next.
constexpr int HE_FLAG_SHADOWED = 0x8;
constexpr int HE_FLAG_SHADOWEDMORE = 0x10;
constexpr int CS_MAPNAME_STRING = 17;
constexpr int CS_GAMETYPE_STRING = 18;

// Who receives an element in use, in pool order.
struct hud_key_t {
  uint16_t index;
  // ENTITYNUM_NONE here means no limit to a single client, so that value has to survive the
  // narrowing to 16 bits.
  uint16_t clientNum;
  // Zero lets clients of every team receive the element; squad below follows the same rule.
  uint8_t team;
  uint8_t archived;
  // Fills the gap before squad, which makes a key 12 bytes with no hidden padding.
  uint16_t pad;
  int squad;
};
hud_key_t s_keys[MAX_HUD_ELEMENTS];
int s_keyCount;
// Starts true so that the first copy to a client builds the list.
bool s_keysDirty = true;

// The pulse-effect sound counters: one per client, and one for elements every client sees.
int s_pulseCounters[MAX_CLIENTS + 1];

// Only raises a flag, so many changes in one frame cost one rebuild. Fields written after the call
// still count, which GHud_AllocElem relies on when it sets clientNum and team after
// GHud_ResetElem.
void KeysChanged() { s_keysDirty = true; }

// Walks the pool upward and packs the used entries: with elements 0, 3 and 7 in use, s_keys[0] to
// s_keys[2] hold those indices and s_keyCount is 3. Pool order decides which elements win when a
// client's array is full.
void RebuildKeys() {
  s_keyCount = 0;
  for (int i = 0; i < MAX_HUD_ELEMENTS; ++i) {
    const hud_elem_t &e = g_hudelems[i];
    if (e.elem.type == HE_TYPE_FREE) continue;
    hud_key_t &k = s_keys[s_keyCount++];
    k.index = static_cast<uint16_t>(i);
    k.clientNum = static_cast<uint16_t>(e.clientNum);
    k.team = static_cast<uint8_t>(e.team);
    // Scripts may store any integer in archived; a plain cast to a byte would turn 256 into 0, so
    // the value is reduced to true or false first.
    k.archived = e.archived != 0;
    k.squad = e.squad;
  }
  s_keysDirty = false;
}

// The pointer must point into g_hudelems itself; a local copy of an element has no number.
int ElemNumber(const hud_elem_t *e) { return static_cast<int>(e - g_hudelems); }

void PushElem(const hud_elem_t *e) {
  Scr_PushObject(kInst, Scr_GetEntityObjectId(ElemNumber(e), kInst, CLASS_NUM_HUDELEM, 0));
}

// Width, height, material, scale, move origin, timers, value and text go; the look stays.
void ClearElem(hudelem_t *e) {
  // The type stays too, so callers set it themselves, and HudSetValue can still recognise a score
  // element after this call.
  e->width = e->height = e->materialIndex = 0;
  e->fromWidth = e->fromHeight = e->scaleStartTime = e->scaleTime = 0;
  e->fromX = e->fromY = 0.0f;
  e->fromAlignOrg = e->fromAlignScreen = 0;
  e->time = e->duration = 0;
  e->value = 0.0f;
  e->text = 0;
}

// ---- fields -------------------------------------------------------------------------------------

const char *const kFontNames[] = {"default", "bigfixed", "smallfixed", "objective", "big", "small"};
// A name's position is the number SetEnum packs into the element, so reordering any of these name
// lists changes stored values. Two bits hold each of the two origin alignments, which leaves 3
// without a name.
const char *const kAlignXNames[] = {"left", "center", "right"};
const char *const kAlignYNames[] = {"top", "middle", "bottom"};
// Eight names use up the three-bit mask of this field; a ninth would spill into neighbouring bits.
const char *const kHorzAlignNames[] = {"subleft",    "left",    "center",     "right",
                                       "fullscreen", "noscale", "alignto640", "center_safearea"};
const char *const kVertAlignNames[] = {"subtop",     "top",     "middle",     "bottom",
                                       "fullscreen", "noscale", "alignto480", "center_safearea"};

struct hud_enum_t {
  const char *const *names;
  int count;
};

struct hud_field_t;
typedef void (*hud_setter_t)(hud_elem_t *e, const hud_field_t &f, const scr_value_t *value);
typedef bool (*hud_getter_t)(const hud_elem_t *e, const hud_field_t &f, scr_value_t *out);

struct hud_field_t {
  const char *name;
  // Bytes from the start of hud_elem_t, not from its elem member, because archived lies outside
  // elem.
  int ofs;
  int type;
  // For enum rows this is the mask before shifting, so alignx has mask 3 and shift 2. For flag
  // rows it is the flag bit itself, with no shift.
  int mask;
  int shift;
  // Null sends the write to Scr_SetGenericField; a null getter likewise sends the read to
  // Scr_GetGenericField.
  hud_setter_t setter;
  hud_getter_t getter;
  hud_enum_t values;
};

// Gives the whole 32-bit word at the row's offset. Several rows may share that word, so setters
// must change just their own bits or bytes.
int *Word(hud_elem_t *e, const hud_field_t &f) {
  return reinterpret_cast<int *>(reinterpret_cast<uint8_t *>(e) + f.ofs);
}
int WordOf(const hud_elem_t *e, const hud_field_t &f) {
  int v;
  memcpy(&v, reinterpret_cast<const uint8_t *>(e) + f.ofs, sizeof(v));
  return v;
}

void TypeError(const char *format, uint32_t type) { Scr_ErrorF(kInst, false, format, Scr_TypeName(type)); }

// An int is accepted and converted, so a script may write 1 for 1.0. On any other type the error
// is raised, the result is false and *out is left unwritten.
bool ValueFloat(const scr_value_t *v, float *out) {
  if (v->type == SCR_TYPE_FLOAT) *out = v->u.floatValue;
  else if (v->type == SCR_TYPE_INT) *out = static_cast<float>(v->u.intValue);
  else {
    TypeError("type %s is not a float", v->type);
    return false;
  }
  return true;
}

bool ValueInt(const scr_value_t *v, int *out) {
  if (v->type != SCR_TYPE_INT) {
    TypeError("type %s is not an int", v->type);
    return false;
  }
  *out = v->u.intValue;
  return true;
}

// Null means the error has been raised already, so callers just return.
const char *ValueString(const scr_value_t *v) {
  if (v->type != SCR_TYPE_STRING) {
    TypeError("type %s is not a string", v->type);
    return nullptr;
  }
  return Scr_StringIdToText(static_cast<scr_string_t>(v->u.stringValue), kInst);
}

// A script's component that is no number is dark: it has no byte.
uint8_t ColorByte(float v) {
  // The first test fails for NaN, which therefore becomes 0. Clamping before the cast keeps the
  // byte in range: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, cut to 255.
  v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  return static_cast<uint8_t>(floorf(v * 255.0f + 0.5f));
}

bool FloatResult(float v, scr_value_t *out) {
  out->type = SCR_TYPE_FLOAT;
  out->u.floatValue = v;
  return true;
}

bool StringResult(const char *text, scr_value_t *out) {
  out->type = SCR_TYPE_STRING;
  out->u.stringValue = Scr_InternString(text, kInst, 0);
  return true;
}

void SetFontScale(hud_elem_t *e, const hud_field_t &, const scr_value_t *value) {
  float scale;
  if (!ValueFloat(value, &scale)) return;
  // Refused before the store, so the element keeps its former scale.
  if (scale <= 0.0f) {
    Scr_ErrorF(kInst, false, "font scale was %g; should be > 0", scale);
    return;
  }
  e->elem.fontScale = scale;
}

void SetEnum(hud_elem_t *e, const hud_field_t &f, const scr_value_t *value) {
  const char *text = ValueString(value);
  if (!text) return;
  for (int i = 0; i < f.values.count; ++i) {
    if (I_stricmp(text, f.values.names[i])) continue;
    // For alignx "right", i is 2 and the shift 2: bits 0xC are cleared and 0x8 is set, while the
    // aligny bits 0x3 in the same word stay as they were.
    int *word = Word(e, f);
    *word = (*word & ~(f.mask << f.shift)) | (i << f.shift);
    return;
  }
  // Reached when no name matched; the element is unchanged, and the message lists the accepted
  // names from the same table.
  std::string message =
      va("\"%.*s\" is not a valid value for hudelem field \"%s\"\nShould be one of:", G_SHOWN_TEXT, text, f.name);
  for (int i = 0; i < f.values.count; ++i) message += va(" %s", f.values.names[i]);
  if (message.size() > 2047) message.resize(2047);
  Scr_Error(message.c_str(), kInst, false);
}

bool GetEnum(const hud_elem_t *e, const hud_field_t &f, scr_value_t *out) {
  // Undoes the packing of SetEnum: a word of 0x9 read as alignx gives (9 >> 2) & 3 = 2, "right". A
  // number past the end of the names reads as an empty string.
  const int i = (WordOf(e, f) >> f.shift) & f.mask;
  return StringResult(i < f.values.count ? f.values.names[i] : "", out);
}

void SetColor(hud_elem_t *e, const hud_field_t &f, const scr_value_t *value) {
  if (value->type != SCR_TYPE_VECTOR) {
    TypeError("type %s is not a vector", value->type);
    return;
  }
  const float *v = Scr_VectorFloats(kInst, value->u.vectorValue);
  auto *color = reinterpret_cast<hudelem_color_t *>(Word(e, f));
  // Writes bytes 0 to 2 only. Byte 3 belongs to SetAlpha, so a script can set colour and alpha in
  // either order without losing one.
  for (int i = 0; i < 3; ++i) color->bytes[i] = ColorByte(v[i]);
}

bool GetColor(const hud_elem_t *e, const hud_field_t &f, scr_value_t *out) {
  hudelem_color_t color;
  color.rgba = WordOf(e, f);
  // Reads return the stored bytes, not the script's floats: 0.5 was kept as 128 and comes back as
  // about 0.502.
  const float v[3] = {color.bytes[0] / 255.0f, color.bytes[1] / 255.0f, color.bytes[2] / 255.0f};
  out->type = SCR_TYPE_VECTOR;
  out->u.vectorValue = Scr_AllocVectorFrom(kInst, v);
  return true;
}

void SetAlpha(hud_elem_t *e, const hud_field_t &f, const scr_value_t *value) {
  float alpha;
  if (ValueFloat(value, &alpha)) reinterpret_cast<hudelem_color_t *>(Word(e, f))->bytes[3] = ColorByte(alpha);
}

bool GetAlpha(const hud_elem_t *e, const hud_field_t &f, scr_value_t *out) {
  hudelem_color_t color;
  color.rgba = WordOf(e, f);
  return FloatResult(color.bytes[3] / 255.0f, out);
}

void SetLabel(hud_elem_t *e, const hud_field_t &, const scr_value_t *value) {
  if (value->type != SCR_TYPE_ISTRING) {
    TypeError("type %s is not a localized string", value->type);
    return;
  }
  // The element keeps an index into the localized strings, not the text, which is why a plain
  // string is refused above.
  e->elem.label = G_LocalizedStringIndex(Scr_StringIdToText(static_cast<scr_string_t>(value->u.stringValue), kInst));
}

// Any nonzero int sets the bit. The word is always elem.flags, whatever the row's offset says, so
// this setter fits only rows for that field.
void SetFlag(hud_elem_t *e, const hud_field_t &f, const scr_value_t *value) {
  int on;
  if (!ValueInt(value, &on)) return;
  if (on) e->elem.flags |= f.mask;
  else e->elem.flags &= ~f.mask;
}

void SetFontStyle(hud_elem_t *e, const hud_field_t &, const scr_value_t *value) {
  const char *text = ValueString(value);
  if (!text) return;
  // The style is spread over two bits, and each branch clears the bit it does not want, so
  // switching from "shadowedmore" to "shadowed" leaves one set.
  int &flags = e->elem.flags;
  if (!I_stricmp(text, "normal")) flags &= ~(HE_FLAG_SHADOWED | HE_FLAG_SHADOWEDMORE);
  else if (!I_stricmp(text, "shadowed")) flags = (flags | HE_FLAG_SHADOWED) & ~HE_FLAG_SHADOWEDMORE;
  else if (!I_stricmp(text, "shadowedmore")) flags = (flags | HE_FLAG_SHADOWEDMORE) & ~HE_FLAG_SHADOWED;
  else Scr_ErrorF(kInst, false, "unknown text style '%s', should be normal, shadowed, or shadowedmore", text);
}

bool GetFontStyle(const hud_elem_t *e, const hud_field_t &, scr_value_t *out) {
  const int flags = e->elem.flags;
  return StringResult(
      flags & HE_FLAG_SHADOWED ? "shadowed" : (flags & HE_FLAG_SHADOWEDMORE ? "shadowedmore" : "normal"), out);
}

void SetArchived(hud_elem_t *e, const hud_field_t &, const scr_value_t *value) {
  int archived;
  if (!ValueInt(value, &archived)) return;
  e->archived = archived;
  // This value picks the player-state array the element goes to, and the key holds a copy of it,
  // so a generic write without this call would leave the key stale.
  KeysChanged();
}

// Adds the place of elem inside hud_elem_t to the field's place inside hudelem_t, as the table
// counts from the outer record.
#define HE(field) static_cast<int>(offsetof(hud_elem_t, elem) + offsetof(hudelem_t, field))
// Takes the count from sizeof, so it needs a real array; a pointer would give a wrong count.
#define ENUM(names) \
  hud_enum_t { names, static_cast<int>(sizeof(names) / sizeof(names[0])) }

// A row's position is the field index that GHud_AddFields registers and that ReadHudField,
// WriteHudField and GHud_SetField receive. Rows may share a word: color with alpha, alignx with
// aligny, horzalign with vertalign.
const hud_field_t kHudFields[] = {
    {"x", HE(x), F_FLOAT, 0, 0, nullptr, nullptr, {}},
    {"y", HE(y), F_FLOAT, 0, 0, nullptr, nullptr, {}},
    {"z", HE(z), F_FLOAT, 0, 0, nullptr, nullptr, {}},
    {"fontscale", HE(fontScale), F_FLOAT, 0, 0, SetFontScale, nullptr, {}},
    {"font", HE(font), F_INT, -1, 0, SetEnum, GetEnum, ENUM(kFontNames)},
    {"alignx", HE(alignOrg), F_INT, 3, 2, SetEnum, GetEnum, ENUM(kAlignXNames)},
    {"aligny", HE(alignOrg), F_INT, 3, 0, SetEnum, GetEnum, ENUM(kAlignYNames)},
    {"horzalign", HE(alignScreen), F_INT, 7, 3, SetEnum, GetEnum, ENUM(kHorzAlignNames)},
    {"vertalign", HE(alignScreen), F_INT, 7, 0, SetEnum, GetEnum, ENUM(kVertAlignNames)},
    {"color", HE(color), F_INT, 0, 0, SetColor, GetColor, {}},
    {"alpha", HE(color), F_INT, 0, 0, SetAlpha, GetAlpha, {}},
    {"label", HE(label), F_INT, 0, 0, SetLabel, nullptr, {}},
    {"sort", HE(sort), F_FLOAT, 0, 0, nullptr, nullptr, {}},
    {"foreground", HE(flags), F_FLAGS, 0x1, 0, SetFlag, nullptr, {}},
    {"hidewhendead", HE(flags), F_FLAGS, 0x2, 0, SetFlag, nullptr, {}},
    {"hidewheninmenu", HE(flags), F_FLAGS, 0x4, 0, SetFlag, nullptr, {}},
    {"fontstyle3d", HE(flags), F_INT, 0, 0, SetFontStyle, GetFontStyle, {}},
    {"font3duseglowcolor", HE(flags), F_FLAGS, 0x20, 0, SetFlag, nullptr, {}},
    {"glowcolor", HE(glowColor), F_INT, 0, 0, SetColor, GetColor, {}},
    {"glowalpha", HE(glowColor), F_INT, 0, 0, SetAlpha, GetAlpha, {}},
    {"archived", static_cast<int>(offsetof(hud_elem_t, archived)), F_INT, 0, 0, SetArchived, nullptr, {}},
};
constexpr int kHudFieldCount = static_cast<int>(sizeof(kHudFields) / sizeof(kHudFields[0]));
// Stops the build when a row is added or lost without a deliberate change here.
static_assert(kHudFieldCount == 21);

#undef HE
#undef ENUM

bool ReadHudField(scr_instance_t, int classnum, int entnum, int fieldIndex, int, scr_value_t *out) {
  // Both numbers are checked before they index a table or the pool; false tells the caller that no
  // value was produced.
  if (classnum != CLASS_NUM_HUDELEM || fieldIndex < 0 || fieldIndex >= kHudFieldCount || entnum < 0 ||
      entnum >= MAX_HUD_ELEMENTS)
    return false;
  const hud_field_t &f = kHudFields[fieldIndex];
  const hud_elem_t *e = &g_hudelems[entnum];
  if (f.getter) return f.getter(e, f, out);
  return Scr_GetGenericField(reinterpret_cast<const uint8_t *>(e), f.ofs, f.type, f.mask, out);
}

// Checks just the class; GHud_SetField checks the element number and the row.
bool WriteHudField(scr_instance_t, int classnum, int entnum, int fieldIndex, int, const scr_value_t *value) {
  return classnum == CLASS_NUM_HUDELEM && GHud_SetField(entnum, fieldIndex, value);
}

// ---- creation -----------------------------------------------------------------------------------

// The team of a team name, or -1 after the error on the parameter.
int TeamParam(unsigned int index) {
  const scr_string_t team = Scr_GetStringId(kInst, index);
  if (team == scr_const.allies) return TEAM_ALLIES;
  if (team == scr_const.axis) return TEAM_AXIS;
  if (team == scr_const.spectator) return TEAM_SPECTATOR;
  Scr_ParamErrorF(index, kInst, "team \"%s\" should be \"allies\", \"axis\", or \"spectator\"",
                  Scr_StringIdToText(team, kInst));
  return -1;
}

// The player entity of a parameter, or null after the error.
const gentity *PlayerParam(unsigned int index) {
  const gentity *ent = GScr_GetEntity(index);
  // A null from GScr_GetEntity is passed on without a second error; only an entity that is not a
  // player is reported here.
  if (ent && !ent->client) {
    Scr_ParamError(index, "not a client", kInst);
    return nullptr;
  }
  return ent;
}

// Takes the null of a full pool and turns it into the script error, so the creating functions can
// pass on an allocation result unchecked.
void PushNew(hud_elem_t *e) {
  if (!e) {
    Scr_Error("out of hudelems", kInst, false);
    return;
  }
  PushElem(e);
}

}  // namespace

void GScr_NewHudElem() { PushNew(GHud_AllocElem(ENTITYNUM_NONE, TEAM_FREE)); }

void GScr_NewClientHudElem() {
  if (const gentity *ent = PlayerParam(0)) PushNew(GHud_AllocElem(static_cast<int>(ent - g_entities), TEAM_FREE));
}

void GScr_NewTeamHudElem() {
  const int team = TeamParam(0);
  if (team >= 0) PushNew(GHud_AllocElem(ENTITYNUM_NONE, team));
}

void GScr_NewScoreHudElem() {
  const gentity *ent = PlayerParam(0);
  if (!ent) return;
  hud_elem_t *e = GHud_AllocElem(static_cast<int>(ent - g_entities), TEAM_FREE);
  // Allocation leaves the type at HE_TYPE_TEXT. Set here, the score type survives later setValue
  // calls, because HudSetValue leaves it in place.
  if (e) e->elem.type = HE_TYPE_SCORE;
  PushNew(e);
}

void GScr_NewSquadHudElem() {
  if (Scr_GetNumParam(kInst) != 2) {
    Scr_Error("Usage : newsquadhudelem( team, squadID )", kInst, false);
    return;
  }
  const int team = TeamParam(0);
  if (team < 0) return;
  const int squad = Scr_GetInt(kInst, 1);
  // In the keys, squad 0 means no squad limit, so an element made with it would go to the whole
  // team.
  if (!squad) {
    Scr_Error("0 is not a valid squad number, player does not belong to any squad.", kInst, false);
    return;
  }
  PushNew(GHud_AllocSquadElem(team, squad));
}

void GScr_NewDebugHudElem() { Scr_Error("Debug hudelems are not built into this exe", kInst, false); }

namespace {

// ---- methods ------------------------------------------------------------------------------------

hud_elem_t *ElemOf(scr_entref_t ref) {
  if (ref.classnum != CLASS_NUM_HUDELEM || ref.entnum >= MAX_HUD_ELEMENTS) {
    Scr_ObjectError("not a hud element");
    return nullptr;
  }
  return &g_hudelems[ref.entnum];
}

// Seconds to milliseconds: to nearest for fades, scales and moves, up for timers and clocks.
int RoundedMs(float seconds) { return HeldMs(floorf(seconds * 1000.0f + 0.5f)); }
// Rounding up keeps a tiny positive time positive: 0.0004 seconds becomes 1 ms here, but 0 ms in
// RoundedMs. The checks for ms <= 0 in SetTimer and SetClock depend on that.
int CeilMs(float seconds) { return HeldMs(ceilf(seconds * 1000.0f)); }

// A material size parameter, or -1 after its error.
int SizeParam(unsigned int index, const char *format) {
  const int size = Scr_GetInt(kInst, index);
  if (size < 0) {
    Scr_ParamErrorF(index, kInst, format, size);
    return -1;
  }
  return size;
}

void HudSetText(scr_entref_t ref) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  char text[1024];
  const int count = Scr_GetNumParam(kInst);
  GScr_ComposeMessage(0, static_cast<unsigned int>(count - 1), "Hud Elem String", text, sizeof(text));
  // The element is changed only after this test, so a message that failed to compose leaves the
  // old content on show. The other content methods also read their parameters before clearing.
  if (Scr_GetPendingError(kInst)) return;
  ClearElem(&e->elem);
  e->elem.type = HE_TYPE_TEXT;
  e->elem.text = G_LocalizedStringIndex(text);
  KeysChanged();
}

void HudClearAllTextAfterHudElem(scr_entref_t ref) {
  const hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  // Index 0 means the element has no text, so there is no starting point for the clearing.
  if (!e->elem.text) {
    Scr_Error("Hud elem doesn't reference any text.  Make sure to call setText before using clearAllTextAfterHudElem.",
              kInst, false);
    return;
  }
  // The tail is blanked whoever uses it: with text index 40, strings 41 up to
  // MAX_LOCALIZED_STRINGS - 1 become empty and 40 stays.
  for (int i = e->elem.text + 1; i < MAX_LOCALIZED_STRINGS; ++i) SV_SetConfigstring(CS_LOCALIZED_STRINGS + i, "");
}

void HudSetShader(scr_entref_t ref) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  const int count = Scr_GetNumParam(kInst);
  // Width and height come together or not at all; without them both are stored as 0.
  if (count != 1 && count != 3) {
    Scr_Error("USAGE: <hudelem> setShader(\"materialname\"[, optional_width, optional_height]);", kInst, false);
    return;
  }
  int width = 0, height = 0;
  if (count == 3) {
    // A bad width ends the test before the height is read, so just one error is raised.
    if ((width = SizeParam(1, "width %i < 0")) < 0 || (height = SizeParam(2, "height %i < 0")) < 0) return;
  }
  const char *material = Scr_GetString(kInst, 0);
  ClearElem(&e->elem);
  e->elem.type = HE_TYPE_MATERIAL;
  e->elem.materialIndex = G_MaterialIndex(material);
  e->elem.width = width;
  e->elem.height = height;
  KeysChanged();
}

void HudSetTargetEnt(scr_entref_t ref) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  const gentity *ent = GScr_GetEntity(0);
  if (!ent) return;
  e->elem.targetEntNum = static_cast<int>(ent - g_entities);
  // Only a warning: the target has been set by now and stays set.
  if (!(ent->svFlags & SVF_OBJECTIVE))
    Com_PrintWarning(CON_CHANNEL_SERVER,
                     "SetTargetEnt() called on a non-broadcasting entity, may not show in client snapshots.\n");
}

void HudClearTargetEnt(scr_entref_t ref) {
  if (hud_elem_t *e = ElemOf(ref)) e->elem.targetEntNum = ENTITYNUM_NONE;
}

// Serves the four timer methods. With zeroAllowed false a time must come out above 0 ms; with it
// true, zero and negative times pass too, so setTimerUp(-5) stores a moment five seconds in the
// past.
void SetTimer(scr_entref_t ref, int type, const char *name, bool zeroAllowed) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  if (Scr_GetNumParam(kInst) != 1) {
    Scr_ErrorF(kInst, false, "USAGE: <hudelem> %s(time_in_seconds);\n", name);
    return;
  }
  const float seconds = Scr_GetFloat(kInst, 0);
  const int ms = CeilMs(seconds);
  if (!zeroAllowed && ms <= 0) {
    Scr_ParamErrorF(0, kInst, "time %g should be > 0", seconds);
    return;
  }
  ClearElem(&e->elem);
  e->elem.type = type;
  // Stores a moment in level time, not a length: at level time 10000, setTimer(2.5) gives 12500.
  // The sum is made in 64 bits so that a huge script time can't overflow an int before HeldInt.
  e->elem.time = HeldInt(int64_t{level.time} + ms);
  KeysChanged();
}

void HudSetTimer(scr_entref_t ref) { SetTimer(ref, HE_TYPE_TIMER_DOWN, "setTimer", false); }
void HudSetTimerUp(scr_entref_t ref) { SetTimer(ref, HE_TYPE_TIMER_UP, "setTimerUp", true); }
void HudSetTenthsTimer(scr_entref_t ref) { SetTimer(ref, HE_TYPE_TENTHS_TIMER_DOWN, "setTenthsTimer", false); }
void HudSetTenthsTimerUp(scr_entref_t ref) { SetTimer(ref, HE_TYPE_TENTHS_TIMER_UP, "setTenthsTimerUp", false); }

// Like SetTimer, with a total length and a material added. The total must be above zero even where
// the time may be zero, and all parameters are read and checked before the old content goes.
void SetClock(scr_entref_t ref, int type, const char *name, bool zeroAllowed) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  const int count = Scr_GetNumParam(kInst);
  if (count != 3 && count != 5) {
    Scr_ErrorF(kInst, false,
               "USAGE: <hudelem> %s(time_in_seconds, total_clock_time_in_seconds, shadername[, width, height]);\n",
               name);
    return;
  }
  const float seconds = Scr_GetFloat(kInst, 0);
  const int ms = CeilMs(seconds);
  if (!zeroAllowed && ms <= 0) {
    Scr_ParamErrorF(0, kInst, "time %g should be > 0", seconds);
    return;
  }
  const float total = Scr_GetFloat(kInst, 1);
  const int totalMs = CeilMs(total);
  if (totalMs <= 0) {
    Scr_ParamErrorF(1, kInst, "duration %g should be > 0", total);
    return;
  }
  const char *material = Scr_GetString(kInst, 2);
  int width = 0, height = 0;
  if (count == 5) {
    if ((width = SizeParam(3, "width %i < 0")) < 0 || (height = SizeParam(4, "height %i < 0")) < 0) return;
  }
  ClearElem(&e->elem);
  e->elem.type = type;
  e->elem.time = HeldInt(int64_t{level.time} + ms);
  e->elem.duration = totalMs;
  e->elem.materialIndex = G_MaterialIndex(material);
  e->elem.width = width;
  e->elem.height = height;
  KeysChanged();
}

void HudSetClock(scr_entref_t ref) { SetClock(ref, HE_TYPE_CLOCK_DOWN, "setClock", false); }
void HudSetClockUp(scr_entref_t ref) { SetClock(ref, HE_TYPE_CLOCK_UP, "setClockUp", true); }

void HudSetValue(scr_entref_t ref) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  const float value = Scr_GetFloat(kInst, 0);
  if (Scr_GetPendingError(kInst)) return;
  ClearElem(&e->elem);
  e->elem.value = value;
  // A score element keeps its type and just takes the new number; other types turn into a plain
  // value. The test works because ClearElem does not touch the type.
  if (e->elem.type != HE_TYPE_SCORE) e->elem.type = HE_TYPE_VALUE;
  KeysChanged();
}

void HudSetWaypoint(scr_entref_t ref) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  const int value = Scr_GetInt(kInst, 0);
  const int offscreen = Scr_GetNumParam(kInst) > 1 ? G_MaterialIndex(Scr_GetString(kInst, 1)) : 0;
  if (Scr_GetPendingError(kInst)) return;
  // ClearElem is not called here, so a material and size given earlier by setShader stay with the
  // waypoint.
  e->elem.type = HE_TYPE_WAYPOINT;
  e->elem.value = static_cast<float>(value);
  e->elem.offscreenMaterialIdx = offscreen;
  KeysChanged();
}

// A fade, scale or move length in milliseconds, or -1 after its error.
int OverTimeMs(const char *what) {
  const float seconds = Scr_GetFloat(kInst, 0);
  // Accepts times above 0 and up to 60 seconds. A very short one may still round to 0 ms, which
  // callers accept because they reject only negative results.
  if (seconds <= 0.0f) {
    Scr_ParamErrorF(0, kInst, "%s time %g <= 0", what, seconds);
    return -1;
  }
  if (seconds > 60.0f) {
    Scr_ParamErrorF(0, kInst, "%s time %g > 60", what, seconds);
    return -1;
  }
  return RoundedMs(seconds);
}

void HudFadeOverTime(scr_entref_t ref) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  const int ms = OverTimeMs("fade");
  if (ms < 0) return;
  hudelem_color_t shown;
  // The colour shown right now becomes the start, so a fade begun in the middle of another doesn't
  // jump. It must be computed before the start time and length below are overwritten, since the
  // interpolation works on this same element.
  BG_LerpHudColor(level.time, &shown, &e->elem);
  e->elem.fromColor = shown;
  e->elem.fadeStartTime = level.time;
  e->elem.fadeTime = ms;
}

void HudScaleOverTime(scr_entref_t ref) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  if (Scr_GetNumParam(kInst) != 3) {
    Scr_Error("hudelem scaleOverTime(time_in_seconds, new_width, new_height)", kInst, false);
    return;
  }
  const int ms = OverTimeMs("scale");
  if (ms < 0) return;
  const int width = Scr_GetInt(kInst, 1);
  const int height = Scr_GetInt(kInst, 2);
  if (Scr_GetPendingError(kInst)) return;
  // The old size has to be saved before the new one replaces it two lines down.
  e->elem.fromWidth = e->elem.width;
  e->elem.fromHeight = e->elem.height;
  e->elem.width = width;
  e->elem.height = height;
  e->elem.scaleStartTime = level.time;
  e->elem.scaleTime = ms;
}

void HudMoveOverTime(scr_entref_t ref) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  const int ms = OverTimeMs("move");
  if (ms < 0) return;
  // Saves the present position and alignment as the starting point. No destination is passed: it
  // is whatever x, y and the alignment fields hold afterwards, so a script calls this first and
  // then sets them.
  e->elem.fromX = e->elem.x;
  e->elem.fromY = e->elem.y;
  e->elem.fromAlignOrg = e->elem.alignOrg;
  e->elem.fromAlignScreen = e->elem.alignScreen;
  e->elem.moveStartTime = level.time;
  e->elem.moveTime = ms;
}

void HudReset(scr_entref_t ref) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  // A full copy, because GHud_ResetElem wipes elem, and with it the off-screen material restored
  // below. The archived value is not restored and goes back to 1.
  const hud_elem_t kept = *e;
  GHud_ResetElem(e);
  e->elem.offscreenMaterialIdx = kept.elem.offscreenMaterialIdx;
  e->clientNum = kept.clientNum;
  e->team = kept.team;
  e->squad = kept.squad;
}

void HudDestroy(scr_entref_t ref) {
  if (hud_elem_t *e = ElemOf(ref)) GHud_FreeElem(e);
}

void HudSetPulseFX(scr_entref_t ref) {
  if (Scr_GetNumParam(kInst) != 3) {
    Scr_Error("USAGE: <hudelem> SetPulseFX( <speed>, <decayStart>, <decayDuration> );\n", kInst, false);
    return;
  }
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  int times[3];
  for (unsigned int i = 0; i < 3; ++i) {
    // The three values are gathered and checked before the element is written, so a bad third
    // parameter leaves the running effect unchanged.
    times[i] = Scr_GetInt(kInst, i);
    if (Scr_GetPendingError(kInst)) return;
    if (times[i] < 0) {
      Scr_ParamErrorF(i, kInst, "Time (%i) must be greater than zero.", times[i]);
      return;
    }
  }
  e->elem.fxBirthTime = level.time;
  e->elem.fxLetterTime = times[0];
  e->elem.fxDecayStartTime = times[1];
  e->elem.fxDecayDuration = times[2];
  // Elements every client sees share one counter, with the same 1..31 rule as a client's own.
  int &counter = s_pulseCounters[e->clientNum >= 0 && e->clientNum < MAX_CLIENTS ? e->clientNum : MAX_CLIENTS];
  // Runs from 1 to 31 and then back to 1: after 31, (31 + 1) % 32 is 0, which is replaced. Two
  // calls in a row for the same receiver therefore give different numbers, and 0 is never given
  // out.
  counter = (counter + 1) % 32;
  if (!counter) counter = 1;
  e->elem.soundID = counter;
}

void HudSetPlayerNameString(scr_entref_t ref) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  const gentity *ent = G_GetEntityParam();
  if (!ent) {
    // A wrong entity is only printed, not raised as an error, so the script runs on and the
    // element keeps its content.
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "Invalid entity passed to hudelem setplayernamestring()\n");
    return;
  }
  if (!ent->client) {
    Com_Printf(CON_CHANNEL_PARSERSCRIPT,
               "Invalid entity passed to hudelem setplayernamestring(), entity is not a client\n");
    return;
  }
  ClearElem(&e->elem);
  e->elem.type = HE_TYPE_PLAYERNAME;
  // Stores the player's entity number, not the name.
  e->elem.value = static_cast<float>(ent - g_entities);
  KeysChanged();
}

// The parameter's text when it is a string, else null.
const char *StringParamOrNull(unsigned int index) {
  // The count is tested first, so the type of an absent parameter is never asked for.
  if (Scr_GetNumParam(kInst) <= static_cast<int>(index) || Scr_GetType(kInst, index) != SCR_TYPE_STRING) return nullptr;
  return Scr_GetString(kInst, index);
}

void HudSetMapNameString(scr_entref_t ref) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  const char *name = StringParamOrNull(0);
  if (!name) {
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "Invalid mapname passed to hudelem setmapnamestring()\n");
    return;
  }
  if (!SV_MapExists(name)) {
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "Invalid map name passed to hudelem setmapnamestring(), map not found\n");
    return;
  }
  // The element itself holds no map name, and there is one configstring for it, so a call on one
  // element changes the name behind every element of this type. That is why the map is checked
  // first.
  SV_SetConfigstring(CS_MAPNAME_STRING, name);
  ClearElem(&e->elem);
  e->elem.type = HE_TYPE_MAPNAME;
  KeysChanged();
}

void HudSetGameTypeString(scr_entref_t ref) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  const char *name = StringParamOrNull(0);
  if (!name) {
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "Invalid entity passed to hudelem setgametypestring()\n");
    return;
  }
  if (!GScr_FindGameTypeDisplayName(name)) {
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "Invalid gametype '%s'\n", name);
    return;
  }
  SV_SetConfigstring(CS_GAMETYPE_STRING, name);
  ClearElem(&e->elem);
  e->elem.type = HE_TYPE_GAMETYPE;
  // Holds the number of the configstring, 18, as a float rather than anything about the game type
  // itself.
  e->elem.value = static_cast<float>(CS_GAMETYPE_STRING);
  KeysChanged();
}

void HudSetWarGameData(scr_entref_t ref) {
  hud_elem_t *e = ElemOf(ref);
  if (!e) return;
  if (Scr_GetNumParam(kInst) != 3) {
    Scr_Error("USAGE: <hudelem> setWarGameData( momentumProgress, momentumMultiplier, momentumBlitzkriegTime );", kInst,
              false);
    return;
  }
  const float progress = Scr_GetFloat(kInst, 0);
  const int multiplier = Scr_GetInt(kInst, 1);
  const int time = Scr_GetInt(kInst, 2);
  if (Scr_GetPendingError(kInst)) return;
  ClearElem(&e->elem);
  e->elem.type = HE_TYPE_WARGAME_DATA;
  e->elem.value = progress;
  // This type borrows fields: materialIndex carries the multiplier, and time carries the script's
  // number as given, with no level time added.
  e->elem.materialIndex = multiplier;
  e->elem.time = time;
  KeysChanged();
}

// GHud_GetMethod compares these names with case, so they are written in lower case and must be
// looked up that way.
const gscr_method_def_t kHudMethods[] = {
    {"settext", HudSetText, 0},
    {"clearalltextafterhudelem", HudClearAllTextAfterHudElem, 0},
    {"setshader", HudSetShader, 0},
    {"settargetent", HudSetTargetEnt, 0},
    {"cleartargetent", HudClearTargetEnt, 0},
    {"settimer", HudSetTimer, 0},
    {"settimerup", HudSetTimerUp, 0},
    {"settenthstimer", HudSetTenthsTimer, 0},
    {"settenthstimerup", HudSetTenthsTimerUp, 0},
    {"setclock", HudSetClock, 0},
    {"setclockup", HudSetClockUp, 0},
    {"setvalue", HudSetValue, 0},
    {"setwaypoint", HudSetWaypoint, 0},
    {"fadeovertime", HudFadeOverTime, 0},
    {"scaleovertime", HudScaleOverTime, 0},
    {"moveovertime", HudMoveOverTime, 0},
    {"reset", HudReset, 0},
    {"destroy", HudDestroy, 0},
    {"setpulsefx", HudSetPulseFX, 0},
    {"setplayernamestring", HudSetPlayerNameString, 0},
    {"setmapnamestring", HudSetMapNameString, 0},
    {"setgametypestring", HudSetGameTypeString, 0},
    {"setwargamedata", HudSetWarGameData, 0},
};
static_assert(sizeof(kHudMethods) / sizeof(kHudMethods[0]) == 23);

// Copies the taken elements of one array kind and clears the rest of its used part.
void ClearFrom(hudelem_t *array, int from) {
  // Stops at the first entry of type 0, which is enough because the arrays are filled without
  // gaps. If five elements were sent last time and three now, entries 3 and 4 are cleared and the
  // rest is not touched.
  for (int i = from; i < MAX_HUDELEMS && array[i].type; ++i) array[i] = {};
}

}  // namespace

// ---- the pool -----------------------------------------------------------------------------------

void GHud_ResetElem(hud_elem_t *e) {
  e->elem = {};
  // A type other than free marks the entry as taken at once. Who receives it is not changed here:
  // clientNum, team and squad keep their values, so GHud_AllocElem must set them.
  e->elem.type = HE_TYPE_TEXT;
  // Zero would name entity 0, so the zeroed value can't stand for having no target.
  e->elem.targetEntNum = ENTITYNUM_NONE;
  // Sets all four bytes to 255: white and fully opaque.
  e->elem.color.rgba = -1;
  e->archived = 1;
  KeysChanged();
}

// Takes the lowest free entry, so a new element may come before older ones in pool order. Null
// means all entries are in use.
hud_elem_t *GHud_AllocElem(int clientNum, int team) {
  for (hud_elem_t &e : g_hudelems) {
    if (e.elem.type != HE_TYPE_FREE) continue;
    GHud_ResetElem(&e);
    e.clientNum = clientNum;
    e.team = team;
    e.squad = 0;
    return &e;
  }
  return nullptr;
}

hud_elem_t *GHud_AllocSquadElem(int team, int squad) {
  hud_elem_t *e = GHud_AllocElem(ENTITYNUM_NONE, team);
  if (e) e->squad = squad;
  return e;
}

void GHud_FreeElem(hud_elem_t *e) {
  const int number = ElemNumber(e);
  // Script threads and ids exist only while the script system runs. The death notify goes out
  // before the entity number is released, and the entry is marked free last, so waiting threads
  // are told while the element still has its number.
  if (Scr_IsSystemActive()) {
    Scr_NotifyEntityNum(kInst, number, CLASS_NUM_HUDELEM, scr_const.death, 0);
    Scr_FreeEntityNum(CLASS_NUM_HUDELEM, kInst, number);
  }
  e->elem.type = HE_TYPE_FREE;
  KeysChanged();
}

void GHud_FreeClientElems(int clientNum) {
  for (hud_elem_t &e : g_hudelems)
    if (e.elem.type != HE_TYPE_FREE && e.clientNum == clientNum) GHud_FreeElem(&e);
  // The next player in this slot starts again from 1. The range test also keeps the shared counter
  // at MAX_CLIENTS from being reset here.
  if (clientNum >= 0 && clientNum < MAX_CLIENTS) s_pulseCounters[clientNum] = 0;
}

void GHud_FreeAllElems() {
  for (hud_elem_t &e : g_hudelems)
    if (e.elem.type != HE_TYPE_FREE) GHud_FreeElem(&e);
  // Each used element is freed first so that its death notify is sent; clearing the memory alone
  // would leave scripts waiting.
  memset(g_hudelems, 0, sizeof(g_hudelems));
  memset(s_pulseCounters, 0, sizeof(s_pulseCounters));
  KeysChanged();
}

void GHud_ClearArray(hudelem_t *array) { ClearFrom(array, 0); }

void GHud_ArchiveToClient(gentity *ent, int which) {
  gclient_t *client = ent->client;
  if (!client) return;
  player_state_t &ps = client->ps;
  const int clientNum = static_cast<int>(ent - g_entities);
  // A spectator showing a followed player's state keeps that player's archived array; in the
  // kill-cam it shows none.
  if (client->sess.sessionState == SESS_STATE_SPECTATOR && client->sess.followClient >= 0) {
    // Dropping the archival bit keeps the archived array from being filled or cleared below, so
    // what came with the followed player's state stays.
    which &= HUDELEM_UPDATE_CURRENT;
    if (client->sess.archiveTime && client->sess.killCamEntity != ENTITYNUM_NONE && client->sess.killCamEntity >= 0)
      GHud_ClearArray(ps.hudElemsA);
  }
  // The first client handled after a change pays for the rebuild; the others reuse the list.
  if (s_keysDirty) RebuildKeys();
  const bool archived = which & HUDELEM_UPDATE_ARCHIVAL;
  const bool current = which & HUDELEM_UPDATE_CURRENT;
  const int team = client->sess.sessionTeam;
  const int squad = G_GetClientSquad(client);
  int archivedCount = 0, currentCount = 0;
  // A kind that was not asked for gets limit 0, so nothing is copied for it and it doesn't keep
  // the loop running. With only the current kind asked for, the scan ends once that array is full.
  const int archivedLimit = archived ? MAX_HUDELEMS : 0;
  const int currentLimit = current ? MAX_HUDELEMS : 0;
  for (int i = 0; i < s_keyCount && (archivedCount < archivedLimit || currentCount < currentLimit); ++i) {
    const hud_key_t &k = s_keys[i];
    // All three limits must fit, and an unset one always does: a key with a team and squad 0
    // reaches that whole team, while one with a squad as well needs both to match.
    if ((k.team && k.team != team) || (k.squad && k.squad != squad) ||
        (k.clientNum != ENTITYNUM_NONE && k.clientNum != clientNum))
      continue;
    if (k.archived) {
      // Elements past the limit are left out without an error, so the lowest pool numbers are the
      // ones that get shown.
      if (archivedCount < archivedLimit) ps.hudElemsA[archivedCount++] = g_hudelems[k.index].elem;
    } else if (currentCount < currentLimit) {
      ps.hudElemsB[currentCount++] = g_hudelems[k.index].elem;
    }
  }
  // Removes what is left of a longer earlier list. An array that was not asked for must stay as it
  // is, hence the test.
  if (archived) ClearFrom(ps.hudElemsA, archivedCount);
  if (current) ClearFrom(ps.hudElemsB, currentCount);
}

scr_method_t GHud_GetMethod(const char **name) {
  // On a match, the caller's name pointer is switched to the table's own string, which lives as
  // long as the program. Without one, the result is null and the pointer is unchanged.
  for (const gscr_method_def_t &row : kHudMethods) {
    if (strcmp(row.name, *name)) continue;
    *name = row.name;
    return row.handler;
  }
  return nullptr;
}

void GHud_AddFields() {
  // Registers each row under its own index, the number the two handlers below get back as
  // fieldIndex.
  for (int i = 0; i < kHudFieldCount; ++i)
    Scr_AddClassField(CLASS_NUM_HUDELEM, kInst, kHudFields[i].name, static_cast<unsigned int>(i));
  Scr_SetNativeFieldHandlers(kInst, CLASS_NUM_HUDELEM, ReadHudField, WriteHudField);
}

// False means a bad element number or row. A value of the wrong type is reported by the setter as
// a script error, and the result is still true.
bool GHud_SetField(int hudElemNum, int row, const scr_value_t *value) {
  if (hudElemNum < 0 || hudElemNum >= MAX_HUD_ELEMENTS || row < 0 || row >= kHudFieldCount) return false;
  const hud_field_t &f = kHudFields[row];
  hud_elem_t *e = &g_hudelems[hudElemNum];
  // A setter gets the whole row, so one function can serve several fields and take its offset,
  // mask and names from there.
  if (f.setter) f.setter(e, f, value);
  else Scr_SetGenericField(reinterpret_cast<uint8_t *>(e), f.ofs, f.type, value);
  return true;
}
