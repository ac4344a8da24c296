// The player animation script "mp/playeranim.script": its name tables, the parse into the current
// animation-script block and the load sequence (a collecting pass that registers every named
// animation with the player tree, the tree build, then the final pass over the built list).
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "bgame/bg_animation_local.h"
#include "bgame/bg_weapons.h"
#include "sound/sound_public.h"
#include "database/database_public.h"
#include "script/script_public.h"

// Reads the script text into scripts, their items and the items' commands, inside the block this
// pointer names; the caller must set it before a load. ParseText tracks sections and braces and
// hands each item to ParseItem, which reads the conditions and then the commands.
// BG_LoadPlayerAnimScript runs that parse twice: names first become entries of a collected list,
// and later indices of the animation records made from the built tree. Both runs share g_parse and
// the static tables, which are reset at the start of each, so two loads must not overlap.
anim_script_data_t *globalScriptData;

namespace {

constexpr const char *kScriptFile = "mp/playeranim.script";
// Room for the names of the "set" defines, which must outlive the token buffer they are read from.
constexpr int kStringPoolSize = 10000;
// Limit for one bit-set value after its words have been joined with single spaces.
constexpr int kMaxTermChars = 63;

// Same order as animParseModesStr, as ParseText uses a row number of that table directly as the
// mode.
enum parse_mode_t : int {
  PARSEMODE_DEFINES,
  PARSEMODE_ANIMATIONS,
  PARSEMODE_CANNED_ANIMATIONS,
  PARSEMODE_STATECHANGES,
  PARSEMODE_EVENTS
};

}  // namespace

// A hash of -1 means not computed yet; BG_IndexForString fills it in at the first search that
// reaches the row.
#define ROW(s) \
  { s, -1 }
// The null string ends a table; searches and counts stop there, so each table needs one.
#define END_ROW \
  { nullptr, 0 }

// The row number is the movetype: it indexes the scripts of a state and is the bit used in masks,
// so IDLECR, row 2, is mask 4. Rows must keep the order of the ANIM_MT_ values and stay below 64.
// Row 0 is a placeholder, which lets 0 mean "no movetype".
anim_string_item_t animMoveTypesStr[] = {ROW("** UNUSED **"),
                                         ROW("IDLE"),
                                         ROW("IDLECR"),
                                         ROW("IDLEPRONE"),
                                         ROW("WALK"),
                                         ROW("WALKBK"),
                                         ROW("WALKCR"),
                                         ROW("WALKCRBK"),
                                         ROW("WALKPRONE"),
                                         ROW("WALKPRONEBK"),
                                         ROW("RUN"),
                                         ROW("RUNBK"),
                                         ROW("RUNCR"),
                                         ROW("RUNCRBK"),
                                         ROW("TURNRIGHT"),
                                         ROW("TURNLEFT"),
                                         ROW("TURNRIGHTCR"),
                                         ROW("TURNLEFTCR"),
                                         ROW("CLIMBUP"),
                                         ROW("CLIMBDOWN"),
                                         ROW("SPRINT"),
                                         ROW("MANTLE_ROOT"),
                                         ROW("MANTLE_UP_57"),
                                         ROW("MANTLE_UP_51"),
                                         ROW("MANTLE_UP_45"),
                                         ROW("MANTLE_UP_39"),
                                         ROW("MANTLE_UP_33"),
                                         ROW("MANTLE_UP_27"),
                                         ROW("MANTLE_UP_21"),
                                         ROW("MANTLE_OVER_HIGH"),
                                         ROW("MANTLE_OVER_MID"),
                                         ROW("MANTLE_OVER_LOW"),
                                         ROW("FLINCH_FORWARD"),
                                         ROW("FLINCH_BACKWARD"),
                                         ROW("FLINCH_LEFT"),
                                         ROW("FLINCH_RIGHT"),
                                         ROW("STUMBLE_FORWARD"),
                                         ROW("STUMBLE_BACKWARD"),
                                         ROW("STUMBLE_WALK_FORWARD"),
                                         ROW("STUMBLE_WALK_BACKWARD"),
                                         ROW("STUMBLE_CROUCH_FORWARD"),
                                         ROW("STUMBLE_CROUCH_BACKWARD"),
                                         ROW("STUMBLE_SPRINT_FORWARD"),
                                         ROW("SWIM"),
                                         ROW("SWIMBK"),
                                         END_ROW};

// Row numbers index scriptEvents and must follow the ANIM_EVENT_ values. Row 0 is a real event
// here, so "no event" has to be -1.
anim_string_item_t animEventTypesStr[] = {ROW("PAIN"),
                                          ROW("DEATH"),
                                          ROW("FIREWEAPON"),
                                          ROW("JUMP"),
                                          ROW("JUMPBK"),
                                          ROW("LAND"),
                                          ROW("DROPWEAPON"),
                                          ROW("RAISEWEAPON"),
                                          ROW("CLIMBMOUNT"),
                                          ROW("CLIMBDISMOUNT"),
                                          ROW("RELOAD"),
                                          ROW("CROUCH_TO_PRONE"),
                                          ROW("PRONE_TO_CROUCH"),
                                          ROW("STAND_TO_CROUCH"),
                                          ROW("CROUCH_TO_STAND"),
                                          ROW("STAND_TO_PRONE"),
                                          ROW("PRONE_TO_STAND"),
                                          ROW("MELEEATTACK"),
                                          ROW("KNIFE_MELEE"),
                                          ROW("KNIFE_MELEE_CHARGE"),
                                          ROW("SHELLSHOCK"),
                                          ROW("VEHICLE_ENTRY"),
                                          ROW("VEHICLE_CHANGE_SEAT"),
                                          ROW("VEHICLE_EXIT"),
                                          ROW("SCRIPTEVENT"),
                                          END_ROW};

// LEGS is 1, TORSO 2 and BOTH 3. The placeholder in row 0 lets the command parser treat a result
// of 0 or less as "not a body part".
anim_string_item_t animBodyPartsStr[] = {ROW("** UNUSED **"), ROW("LEGS"), ROW("TORSO"), ROW("BOTH"), END_ROW};

// Runs parallel to kConditions and to the ANIM_COND_ values; a row added here needs its partner at
// the same position there.
anim_string_item_t animConditionsStr[] = {ROW("PLAYERANIMTYPE"),
                                          ROW("WEAPONCLASS"),
                                          ROW("MOUNTED"),
                                          ROW("MOVETYPE"),
                                          ROW("UNDERHAND"),
                                          ROW("CROUCHING"),
                                          ROW("FIRING"),
                                          ROW("WEAPON_POSITION"),
                                          ROW("STRAFING"),
                                          ROW("PERK"),
                                          ROW("ATTACHMENT"),
                                          ROW("VEHICLE_NAME"),
                                          ROW("VEHICLE_SEAT_TO"),
                                          ROW("VEHICLE_SEAT_FROM"),
                                          ROW("VEHICLE_ANIM_STAGE"),
                                          ROW("VEHICLE_ENTRY_POS"),
                                          ROW("EVENT"),
                                          END_ROW};

// Owns the vehicle names. The table below points into these rows and uses the same indices, so a
// row must not move while the table is in use.
anim_vehicle_row_t g_animVehicles[MAX_ANIM_VEHICLES];
// Filled by #ADD_VEHICLE; the row after the last vehicle has a null string, by which VehicleCount
// finds the end.
anim_string_item_t animVehicleNamesStr[MAX_ANIM_VEHICLES + 1];

namespace {

// With a single state, the index into scriptAnims and scriptStateChange is 0 for a valid script.
anim_string_item_t animStateStr[] = {ROW("COMBAT"), END_ROW};
anim_string_item_t animParseModesStr[] = {ROW("defines"),      ROW("animations"), ROW("canned_animations"),
                                          ROW("statechanges"), ROW("events"),     END_ROW};
// The row number is stored as the vehicle's type and turned back into this name by #IF
// vehicle_anim_type.
anim_string_item_t animVehicleTypesStr[] = {ROW("DEFAULT"), ROW("TANK"), END_ROW};
anim_string_item_t animWeaponClassStr[] = {
    ROW("RIFLE"),          ROW("MG"),     ROW("SMG"),        ROW("SPREAD"), ROW("PISTOL"), ROW("GRENADE"),
    ROW("ROCKETLAUNCHER"), ROW("TURRET"), ROW("NON-PLAYER"), ROW("GAS"),    ROW("ITEM"),   END_ROW};
// MG42 is row 1, the value the player-state update stores while EF_TURRET is set.
anim_string_item_t animMountedStr[] = {ROW("** UNUSED **"), ROW("MG42"), END_ROW};
anim_string_item_t animWeaponPositionStr[] = {ROW("HIP"), ROW("ADS"), END_ROW};
// SetAnimationFlags tests these rows by number: 1 is LEFT and 2 is RIGHT.
anim_string_item_t animStrafeStateStr[] = {ROW("NOT"), ROW("LEFT"), ROW("RIGHT"), END_ROW};
// LASTSTAND is row 1, the value stored for both last-stand movement types.
anim_string_item_t animPerkStateStr[] = {ROW("** UNUSED **"), ROW("LASTSTAND"), ROW("GRENADEDEATH"), END_ROW};
anim_string_item_t animAttachmentStr[] = {ROW("** UNUSED **"), ROW("BAYONET"), END_ROW};
// Row numbers are the bits of a vehicle's seatMask: the driver is bit 0, gunners are bits 1 to 4
// and passengers bits 5 to 8. ParseAddVehicle sets those bits by position, so the order here is
// fixed.
anim_string_item_t animVehicleSeatStr[] = {
    ROW("DRIVER"),     ROW("GUNNER1"),    ROW("GUNNER2"),    ROW("GUNNER3"),    ROW("GUNNER4"),
    ROW("PASSENGER1"), ROW("PASSENGER2"), ROW("PASSENGER3"), ROW("PASSENGER4"), END_ROW};
anim_string_item_t animEntryPosStr[] = {ROW("SIDE_LEFT"), ROW("SIDE_RIGHT"), ROW("REAR"), END_ROW};
// The player anim types of "mp/playeranimtypes.txt", refilled at the start of each parse.
anim_string_item_t animPlayerAnimTypeStr[BG_PLAYER_ANIM_TYPE_TABLE];

#undef ROW
#undef END_ROW

// How the text after a condition's name is read: as a mask, one value, nothing at all or a string
// to hash.
struct anim_condition_row_t {
  anim_cond_type_t type;
  anim_string_item_t *values;
};
// Indexed by condition number, so the order must match animConditionsStr. A VALUE row without a
// table takes a plain number. The rows of animPlayerAnimTypeStr and animVehicleNamesStr change
// from parse to parse, while the pointers to them stay valid.
const anim_condition_row_t kConditions[NUM_ANIM_CONDITIONS] = {
    {ANIM_CONDTYPE_BITFLAGS, animPlayerAnimTypeStr},
    {ANIM_CONDTYPE_BITFLAGS, animWeaponClassStr},
    {ANIM_CONDTYPE_VALUE, animMountedStr},
    {ANIM_CONDTYPE_BITFLAGS, animMoveTypesStr},
    {ANIM_CONDTYPE_FLAG, nullptr},
    {ANIM_CONDTYPE_FLAG, nullptr},
    {ANIM_CONDTYPE_FLAG, nullptr},
    {ANIM_CONDTYPE_VALUE, animWeaponPositionStr},
    {ANIM_CONDTYPE_VALUE, animStrafeStateStr},
    {ANIM_CONDTYPE_VALUE, animPerkStateStr},
    {ANIM_CONDTYPE_VALUE, animAttachmentStr},
    {ANIM_CONDTYPE_VALUE, animVehicleNamesStr},
    {ANIM_CONDTYPE_BITFLAGS, animVehicleSeatStr},
    {ANIM_CONDTYPE_BITFLAGS, animVehicleSeatStr},
    {ANIM_CONDTYPE_VALUE, nullptr},
    {ANIM_CONDTYPE_VALUE, animEntryPosStr},
    {ANIM_CONDTYPE_STRING, nullptr},
};

// A named mask made by "set"; name points into g_stringPool.
struct anim_define_t {
  const char *name;
  int hash;
  uint64_t mask;
};

// One entry of the collecting pass: the placeholder slot the tree build patches with the entry's
// index in the player tree's list, and the animation's name.
struct anim_used_entry_t {
  // The low 16 bits hold the index in the tree's list once the tree is built; before that the slot
  // is 0.
  uint32_t slot;
  int hash;
  char name[MAX_ANIM_NAME];
};
// Two 4-byte fields and the name make 72 bytes, so the name has 64, its ending zero included.
static_assert(sizeof(anim_used_entry_t) == 72);

// Shared statics rebuilt by every parse.
anim_define_t g_defines[NUM_ANIM_CONDITIONS][MAX_ANIM_DEFINES];
// Number of defines in use for each condition; entries past it are not searched.
int g_defineCounts[NUM_ANIM_CONDITIONS];
char g_stringPool[kStringPoolSize];
int g_stringPoolUsed;

// Parse-time state of one load.
struct anim_parse_state_t {
  // Set during the collecting pass and null otherwise. Collecting and BG_AnimationIndexForString
  // both decide by this pointer which pass is running.
  anim_used_entry_t *usedList = nullptr;
  int *usedCount = nullptr;
  // Row of the vehicle the loop body is being read for; -1 until the first loop of a parse begins.
  int vehicleIndex = -1;
  bool inLoop = false;
  // Movetype of the script being read, 0 outside the "animations" section.
  int movetype = 0;
  // Event of the script being read, -1 outside the "events" section.
  int event = -1;
};
anim_parse_state_t g_parse;

// Declared as not returning, which callers rely on: code after a failed check uses the value
// without testing it again.
VK_NORETURN void BG_AnimParseError(const char *fmt, ...) VK_PRINTF(1, 2);
void BG_AnimParseError(const char *fmt, ...) {
  char message[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(message, sizeof(message), fmt, ap);
  va_end(ap);
  // The message is cut to 1023 characters if longer, then sent as a drop error with the script's
  // name and line.
  Com_Error(ERR_DROP, "\x15%s: (%s, line %i)", message, kScriptFile, Com_GetCurrentParseLine() + 1);
}

// The tokenizer over the script's text: a token read at the end of the text is never given back
// (the cursor has no position left to return to).
struct anim_tokens_t {
  const char *text = nullptr;
  // Whether there was text left before the latest read, which decides if Unget may act.
  bool lastLive = false;
  // Reads across line ends, while Line returns an empty token at the end of the current line. The
  // parameter loops depend on that difference.
  const char *Any() {
    lastLive = text != nullptr;
    return Com_Parse(&text);
  }
  const char *Line() {
    lastLive = text != nullptr;
    return Com_ParseOnLine(&text);
  }
  void Unget() {
    if (lastLive) Com_UngetToken();
  }
};

// Ends the parse session on every way out of the scope, an exception included. Copying is
// disabled, as a copy would end the session twice.
struct parse_session_scope_t {
  explicit parse_session_scope_t(const char *name) { Com_BeginParseSession(name); }
  ~parse_session_scope_t() { Com_EndParseSession(); }
  parse_session_scope_t(const parse_session_scope_t &) = delete;
  parse_session_scope_t &operator=(const parse_session_scope_t &) = delete;
};

const char *BG_CopyStringIntoBuffer(const char *text) {
  const int len = static_cast<int>(strlen(text));
  // The last byte of the pool stays free: with 9990 bytes used, 8 characters still fit (8 + 9990 +
  // 1 = 9999) and 9 do not.
  if (len + g_stringPoolUsed + 1 > kStringPoolSize - 1)
    BG_AnimParseError("BG_CopyStringIntoBuffer: out of buffer space");
  char *out = g_stringPool + g_stringPoolUsed;
  memcpy(out, text, len + 1);
  g_stringPoolUsed += len + 1;
  return out;
}

// Counts rows up to the null string; no separate counter exists, so the end row must be in place
// after each addition.
int VehicleCount() {
  int n = 0;
  while (n < MAX_ANIM_VEHICLES && animVehicleNamesStr[n].string) ++n;
  return n;
}

// Checks the index against the vehicles really added, so an empty table also ends in an error.
const char *CurrentVehicleName() {
  const int count = VehicleCount();
  if (g_parse.vehicleIndex < 0 || g_parse.vehicleIndex >= count)
    BG_AnimParseError("BG_StringForIndex: index out of range (%i, max is %i)", g_parse.vehicleIndex, count - 1);
  return g_animVehicles[g_parse.vehicleIndex].name;
}

// Compares hashes first and then the names without regard to case. If a name was set twice, the
// earlier define is returned.
const anim_define_t *FindDefine(int condition, const char *name) {
  const int hash = BG_StringHash(name);
  for (int i = 0; i < g_defineCounts[condition]; ++i)
    if (g_defines[condition][i].hash == hash && !I_stricmp(g_defines[condition][i].name, name))
      return &g_defines[condition][i];
  return nullptr;
}

// The length test keeps an empty token, such as the one at a line's end, from reading before its
// start.
bool EndsWithComma(const char *token) {
  const size_t len = strlen(token);
  return len && token[len - 1] == ',';
}

// Looks for "all" first, then a define, then the table, so a define with the name of a table row
// takes the row's place. "all" sets all 64 bits, including those that have no row.
uint64_t TermBits(int condition, const char *term) {
  if (!I_stricmp(term, "all")) return ~0ull;
  if (const anim_define_t *define = FindDefine(condition, term)) return define->mask;
  const int index = BG_IndexForString(term, kConditions[condition].values, false);
  // Shifting a 64-bit value by 64 or more is undefined, so larger rows are refused before the
  // shift.
  if (index >= 64) BG_AnimParseError("BG_ParseConditionBits: value '%s' does not fit a condition mask", term);
  return 1ull << index;
}

// A bit-set value list on the current line into a 64-bit mask.
uint64_t BG_ParseConditionBits(anim_tokens_t &tokens, int condition) {
  uint64_t mask = 0;
  // Once MINUS or NOT has been read, this stays set for the rest of the list, so later terms after
  // AND are removed as well.
  bool minus = false;
  // True while a separator still waits for its value, so that a list ending in AND or MINUS is
  // reported.
  bool afterSeparator = false;
  std::string term;
  // Applies one finished term. For weapon classes "RIFLE AND MG" gives 1 | 2 = 3.
  auto apply = [&]() {
    const uint64_t bits = TermBits(condition, term.c_str());
    if (minus) {
      // A removal from an empty mask starts with all bits set, so a list may begin with NOT: "NOT
      // MG" is everything but bit 1.
      if (!mask) mask = ~0ull;
      mask &= ~bits;
    } else {
      mask |= bits;
    }
    term.clear();
  };
  for (;;) {
    const char *token = tokens.Line();
    bool endList = false;
    char word[PARSE_MAX_TOKEN_CHARS];
    if (!token[0]) {
      // The end of the line is given back so that BG_ParseConditions meets it too and ends its own
      // loop.
      tokens.Unget();
      endList = true;
      word[0] = 0;
    } else {
      snprintf(word, sizeof(word), "%s", token);
      // A comma closes this value list but not the line; the caller reads the next condition's
      // name from there.
      if (EndsWithComma(word)) {
        word[strlen(word) - 1] = 0;
        endList = true;
      }
    }
    if (word[0]) {
      if (!I_stricmp(word, "none")) {
        // "none" is bit 0 and is set at once, without going through the term buffer.
        mask |= 1;
        afterSeparator = false;
      } else if (!I_stricmp(word, "AND") || !I_stricmp(word, "MINUS") || !I_stricmp(word, "NOT")) {
        const bool isAnd = !I_stricmp(word, "AND");
        if (term.empty()) {
          if (isAnd) BG_AnimParseError("BG_ParseConditionBits: unexpected '%s'", word);
        } else {
          // The term before the separator is applied with the old mode. The minus flag may change
          // after that and not before, or "RUN MINUS WALK" would remove RUN too.
          apply();
        }
        if (!isAnd) minus = true;
        afterSeparator = true;
      } else {
        // Words without a separator between them belong to one name, so a value may contain
        // spaces.
        if (!term.empty()) term += ' ';
        term += word;
        if (static_cast<int>(term.size()) > kMaxTermChars)
          BG_AnimParseError("BG_ParseConditionBits: condition value too long '%s'", term.c_str());
        afterSeparator = false;
      }
    }
    if (endList) {
      if (!term.empty()) apply();
      else if (afterSeparator) BG_AnimParseError("BG_ParseConditionBits: unexpected end of condition");
      return mask;
    }
  }
}

// Conditions are appended without merging. Two of the same kind on one line must therefore both
// hold. The 64-bit value is stored as a low and a high word, the layout the matching code reads.
void AddCondition(anim_script_item_t *item, int condition, uint64_t value) {
  if (item->numConditions >= MAX_ANIMSCRIPT_CONDITIONS)
    BG_AnimParseError("BG_ParseConditions: exceeded maximum conditions per item (%i)", MAX_ANIMSCRIPT_CONDITIONS);
  anim_script_cond_t &c = item->conditions[item->numConditions++];
  c.index = condition;
  c.value[0] = static_cast<uint32_t>(value);
  c.value[1] = static_cast<uint32_t>(value >> 32);
}

// first: the line's first word, read already.
void BG_ParseConditions(anim_tokens_t &tokens, anim_script_item_t *item, const char *first) {
  for (bool firstWord = true;; firstWord = false) {
    const char *token = firstWord ? first : tokens.Line();
    if (!token[0]) break;
    // Stops reading with no condition added by this word; an item made of "default" alone matches
    // every client.
    if (!I_stricmp(token, "default")) return;
    // Conditions are separated by commas: "CROUCHING, FIRING" names two flags.
    char name[PARSE_MAX_TOKEN_CHARS];
    snprintf(name, sizeof(name), "%s", token);
    if (EndsWithComma(name)) name[strlen(name) - 1] = 0;
    const int condition = BG_IndexForString(name, animConditionsStr, false);
    switch (kConditions[condition].type) {
      case ANIM_CONDTYPE_BITFLAGS:
        AddCondition(item, condition, BG_ParseConditionBits(tokens, condition));
        break;
      case ANIM_CONDTYPE_VALUE: {
        token = tokens.Line();
        if (!token[0]) BG_AnimParseError("BG_ParseConditions: expected condition value, found end of line");
        char word[PARSE_MAX_TOKEN_CHARS];
        snprintf(word, sizeof(word), "%s", token);
        if (EndsWithComma(word)) word[strlen(word) - 1] = 0;
        int value;
        // Stands for the loop's current vehicle and is stored as its row number, the same number
        // the player-state update looks up.
        if (!I_stricmp(word, "%vehicle_name")) {
          if (g_parse.vehicleIndex < 0)
            BG_AnimParseError("BG_ParseConditions: %%vehicle_name found outside of #FOR_ALL_VEHICLES loop");
          value = g_parse.vehicleIndex;
        } else if (!kConditions[condition].values) {
          value = atoi(word);
        } else {
          value = BG_IndexForString(word, kConditions[condition].values, false);
        }
        // The cast to 32 bits comes before the widening, so -1 becomes 0xffffffff with a zero high
        // word and does not fill both.
        AddCondition(item, condition, static_cast<uint32_t>(value));
        break;
      }
      case ANIM_CONDTYPE_FLAG:
        // Flags are stored as 1, so a script can ask for a flag to be set but has no form here for
        // asking that it be clear.
        AddCondition(item, condition, 1);
        break;
      case ANIM_CONDTYPE_STRING: {
        token = tokens.Line();
        if (!token[0]) BG_AnimParseError("BG_ParseConditions: expected condition value, found end of line");
        char word[PARSE_MAX_TOKEN_CHARS];
        snprintf(word, sizeof(word), "%s", token);
        if (EndsWithComma(word)) word[strlen(word) - 1] = 0;
        // Strings are kept as hashes, which lets the matching code compare them as plain numbers.
        AddCondition(item, condition, static_cast<uint32_t>(BG_StringHash(word)));
        break;
      }
    }
  }
  if (!item->numConditions) BG_AnimParseError("BG_ParseConditions: no conditions found");
}

// An animation name of words joined with "+", "%vehicle_name" standing for the loop's vehicle.
std::string ParseAnimName(anim_tokens_t &tokens) {
  std::string name;
  // True while a piece of the name must follow: at the start and after a "+" with nothing behind
  // it.
  bool wanted = true;
  for (;;) {
    const char *token = tokens.Line();
    if (!token[0]) {
      // A line ending here has no name, or a "+" with nothing after it.
      if (wanted) BG_AnimParseError("BG_ParseCommands: expected animation");
      tokens.Unget();
      break;
    }
    if (!wanted) {
      // A token that does not begin with "+" is the command's first parameter and is given back.
      if (token[0] != '+') {
        tokens.Unget();
        break;
      }
      // Steps over the "+". Alone, it joins the next token; in "+b" the rest of the same token is
      // the next piece.
      if (!*++token) {
        wanted = true;
        continue;
      }
    }
    wanted = false;
    std::string word(token);
    size_t at = 0;
    for (;;) {
      // A token may hold several pieces: for a vehicle named jeep, "enter_+%vehicle_name" becomes
      // "enter_" and "jeep" and gives "enter_jeep".
      const size_t plus = word.find('+', at);
      const std::string piece = word.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
      if (!I_stricmp(piece.c_str(), "%vehicle_name")) {
        if (g_parse.vehicleIndex < 0)
          BG_AnimParseError("BG_ParseCommands: %%vehicle_name variable used outside #FOR_ALL_VEHICLES loop");
        name += CurrentVehicleName();
      } else {
        name += piece;
      }
      if (plus == std::string::npos) break;
      at = plus + 1;
      // A "+" as the token's last character leaves the name open, so the next token is joined to
      // it.
      wanted = at == word.size();
      if (wanted) break;
    }
    // The limit leaves room for the ending zero in the fixed name arrays.
    if (name.size() > MAX_ANIM_NAME - 1)
      BG_AnimParseError("BG_ParseCommands: animation name too long '%s'", name.c_str());
  }
  return name;
}

bool Collecting() { return g_parse.usedList != nullptr; }

// Flags the final pass gives an animation by the script, movetype and event naming it.
void SetAnimationFlags(player_anim_t *anim, int bodyPart, const anim_script_item_t *item) {
  // Called after the command's own parameters have been read. Flags are added with OR, so an
  // animation named by several items gathers the flags of them all.
  const int movetype = g_parse.movetype;
  const int event = g_parse.event;
  // A torso animation gets no movetype bit, so the crouch and prone tests, which read these bits,
  // do not count it.
  if (movetype && bodyPart != ANIM_BP_TORSO) {
    anim->movetypes |= 1ull << movetype;
    // A climbing animation counts as a ladder animation if its own motion moves the player; one
    // that stays in place is left out.
    if ((movetype == ANIM_MT_CLIMBUP || movetype == ANIM_MT_CLIMBDOWN) && anim->moveSpeed != 0.0f)
      anim->flags |= ANIMFL_LADDERANIM;
    for (int i = 0; i < item->numConditions; ++i)
      if (item->conditions[i].index == ANIM_COND_STRAFING) {
        if (item->conditions[i].value[0] == 1) anim->flags |= ANIMFL_STRAFE_LEFT;
        else if (item->conditions[i].value[0] == 2) anim->flags |= ANIMFL_STRAFE_RIGHT;
        break;
      }
  }
  // Idle and scripted-event animations are given no speed, whatever motion the animation data
  // contains.
  if (movetype == ANIM_MT_IDLE || movetype == ANIM_MT_IDLECR || movetype == ANIM_MT_IDLEPRONE ||
      event == ANIM_EVENT_SCRIPTEVENT)
    anim->moveSpeed = 0.0f;
  if (event == ANIM_EVENT_FIREWEAPON) {
    anim->flags |= ANIMFL_FIREANIM;
    // Replaces a "blendtime" from the same command, as the parameters were stored before this
    // call.
    anim->initialLerp = 30;
  } else if (event == ANIM_EVENT_KNIFE_MELEE || event == ANIM_EVENT_KNIFE_MELEE_CHARGE) {
    anim->flags |= ANIMFL_KNIFE_MELEE;
  } else if (event == ANIM_EVENT_DEATH) {
    anim->moveSpeed = 0.0f;
    anim->flags |= ANIMFL_DEATHANIM;
  } else if (event == ANIM_EVENT_RELOAD) {
    anim->moveSpeed = 0.0f;
  } else if ((movetype >= ANIM_MT_MANTLE_UP_57 && movetype <= ANIM_MT_MANTLE_OVER_LOW) ||
             event == ANIM_EVENT_VEHICLE_ENTRY || event == ANIM_EVENT_VEHICLE_CHANGE_SEAT ||
             event == ANIM_EVENT_VEHICLE_EXIT) {
    anim->moveSpeed = 0.0f;
  } else if (event == ANIM_EVENT_SCRIPTEVENT) {
    anim->flags |= ANIMFL_SCRIPTEVENT;
  }
}

// A word that is not a number reads as 0, as atoi does; an empty token is the one case reported.
int ParseNumber(anim_tokens_t &tokens, const char *error) {
  const char *token = tokens.Line();
  if (!token[0]) BG_AnimParseError("%s", error);
  return atoi(token);
}

// Command lines up to the "}" that ends the item (given back to the caller).
void BG_ParseCommands(anim_tokens_t &tokens, anim_script_item_t *item) {
  anim_script_data_t *data = globalScriptData;
  for (;;) {
    const char *token = tokens.Any();
    if (!token[0]) BG_AnimParseError("BG_AnimParseAnimScript: unexpected end of file: %s", "commands");
    // ParseText needs this brace to lower its depth, so it is given back and not consumed.
    if (!strcmp(token, "}")) {
      tokens.Unget();
      return;
    }
    if (item->numCommands >= MAX_ANIMSCRIPT_ANIMCOMMANDS)
      BG_AnimParseError("BG_ParseCommands: exceeded maximum number of animations (%i)", MAX_ANIMSCRIPT_ANIMCOMMANDS);
    anim_script_command_t *command = &item->commands[item->numCommands++];
    // Cleared because a second body part may never be read; its zero bodyPart is what the play
    // code skips.
    memset(command, 0, sizeof(*command));
    char word[PARSE_MAX_TOKEN_CHARS];
    // Copied, since the next token read may overwrite the tokenizer's buffer.
    snprintf(word, sizeof(word), "%s", token);
    for (int part = 0; part < 2; ++part) {
      // An unknown word gives -1, which is stored too. A line with nothing but a sound thus
      // becomes a command that plays no animation.
      const int bodyPart = BG_IndexForString(word, animBodyPartsStr, true);
      command->bodyPart[part] = static_cast<int16_t>(bodyPart);
      if (bodyPart <= 0) break;  // the word is read again as a parameter
      const std::string name = ParseAnimName(tokens);
      const int animIndex = BG_AnimationIndexForString(name.c_str());
      // The records do not describe the tree yet while names are being collected, so that pass
      // reads the same text without touching them.
      player_anim_t *anim = Collecting() ? nullptr : &data->animations[animIndex];
      command->animIndex[part] = static_cast<uint16_t>(animIndex);
      if (anim) {
        command->animDuration[part] = static_cast<uint16_t>(anim->duration);
        // The 16-bit copy above would turn 70000 ms into 4464. The flag makes the play code take
        // the record's duration.
        if (anim->duration > 0xffff || anim->duration < 0) anim->flags |= ANIMFL_LONG_DURATION;
      }
      word[0] = 0;
      for (;;) {
        token = tokens.Line();
        if (!token[0]) break;
        // Replaces the length copied from the record, unless the record is flagged as long: the
        // play code then reads the record instead.
        if (!I_stricmp(token, "duration")) {
          command->animDuration[part] =
              static_cast<uint16_t>(ParseNumber(tokens, "BG_ParseCommands: expected duration value"));
        } else if (!I_stricmp(token, "turretanim")) {
          if (bodyPart != ANIM_BP_BOTH)
            BG_AnimParseError("BG_ParseCommands: Turret animations can only be played on the 'both' body part");
          if (anim) anim->flags |= ANIMFL_TURRETANIM;
        } else if (!I_stricmp(token, "blendtime")) {
          const int blend = ParseNumber(tokens, "BG_ParseCommands: expected blendtime value");
          if (anim) anim->initialLerp = blend;
        } else if (!I_stricmp(token, "attach")) {
          token = tokens.Line();
          if (!token[0]) BG_AnimParseError("BG_ParseCommands: expected attach tag name");
          command->tagName = Scr_InternString(token, SCRIPTINSTANCE_SERVER, 0);
        } else if (!I_stricmp(token, "turn_to_turret")) {
          command->flags |= ANIMCMD_TURN_TO_TURRET;
        } else if (!I_stricmp(token, "throw_grenade")) {
          command->flags |= ANIMCMD_THROW_GRENADE;
        } else {
          // The first word that is no parameter is kept for later: it may name the second body
          // part or begin the sounds.
          snprintf(word, sizeof(word), "%s", token);
          break;
        }
      }
      if (anim) SetAnimationFlags(anim, bodyPart, item);
      // BOTH already covers legs and torso, so no second part is looked for.
      if (bodyPart == ANIM_BP_BOTH || !word[0]) break;
      // The word goes round the loop again if it names a body part; otherwise it is left for the
      // sound loop below.
      if (part == 0 && BG_IndexForString(word, animBodyPartsStr, true) <= 0) break;
    }
    // The rest of the line: sounds only.
    while (word[0]) {
      if (I_stricmp(word, "sound")) BG_AnimParseError("BG_ParseCommands: unknown parameter '%s'", word);
      token = tokens.Line();
      if (!token[0]) BG_AnimParseError("BG_ParseCommands: expected sound");
      if (strstr(token, ".wav")) BG_AnimParseError("BG_ParseCommands: wav files not supported, only sound scripts");
      // Without a callback the alias is 0, which the play code takes as "no sound". With several
      // sounds on a line the last one is kept.
      command->soundAlias = data->soundAliasIndex ? data->soundAliasIndex(token) : 0;
      token = tokens.Line();
      snprintf(word, sizeof(word), "%s", token);
    }
  }
}

void ParseAddVehicle(anim_tokens_t &tokens) {
  char name[PARSE_MAX_TOKEN_CHARS];
  // Copied before the type is read, as both come from the tokenizer.
  snprintf(name, sizeof(name), "%s", tokens.Line());
  const char *typeName = tokens.Line();
  if (!name[0] || !typeName[0])
    BG_AnimParseError("BG_AnimParseAnimScript: expected #ADD_VEHICLE <vehicle_name> <default/tank>");
  const int type = BG_IndexForString(typeName, animVehicleTypesStr, false);
  // Bits in the order of animVehicleSeatStr. "drivers 1 gunners 2 passengers 1" gives 1 + 2 + 4 +
  // 32 = 39.
  uint32_t seats = 0;
  for (;;) {
    char seat[PARSE_MAX_TOKEN_CHARS];
    snprintf(seat, sizeof(seat), "%s", tokens.Line());
    if (!seat[0]) break;
    const int kind = !I_stricmp(seat, "drivers")      ? 0
                     : !I_stricmp(seat, "gunners")    ? 1
                     : !I_stricmp(seat, "passengers") ? 2
                                                      : -1;
    if (kind < 0) BG_AnimParseError("BG_AnimParseAnimScript: unknown token (%s) in #ADD_VEHICLE command", seat);
    const char *countText = tokens.Line();
    if (!countText[0]) BG_AnimParseError("BG_AnimParseAnimScript: missing index for seat type");
    const int count = atoi(countText);
    if (kind == 0 && count > 0) seats |= 1u;
    // Counts above four are cut to the four gunner bits, so they do not run into the passenger
    // bits that start at 5.
    for (int i = 0; kind == 1 && i < count && i < 4; ++i) seats |= 1u << (1 + i);
    for (int i = 0; kind == 2 && i < count && i < 4; ++i) seats |= 1u << (5 + i);
  }
  char stored[sizeof(g_animVehicles[0].name)] = {};
  // The name is cut to the row's size before the search, so two long names that differ only past
  // that point count as the same vehicle.
  memcpy(stored, name, std::min(strlen(name), sizeof(stored) - 1));
  // A repeated vehicle is ignored and keeps the type and seats of its first line.
  if (BG_IndexForString(stored, animVehicleNamesStr, true) >= 0) return;
  const int count = VehicleCount();
  if (count >= MAX_ANIM_VEHICLES - 1)
    BG_AnimParseError("BG_AnimParseAnimScript: exceeded maximum vehicles (%i)", MAX_ANIM_VEHICLES - 1);
  anim_vehicle_row_t &row = g_animVehicles[count];
  memcpy(row.name, stored, sizeof(row.name));
  row.type = type;
  row.seatMask = seats;
  // Points at the row's own copy, because the local buffer is gone after the return. The hash is
  // left to the first search.
  animVehicleNamesStr[count] = {row.name, -1};
  // Moves the end marker behind the new vehicle. The limit above ensures that this row exists.
  animVehicleNamesStr[count + 1] = {nullptr, 0};
}

void ParseSet(anim_tokens_t &tokens) {
  const char *token = tokens.Line();
  if (!token[0]) BG_AnimParseError("BG_AnimParseAnimScript: expected condition type string");
  const int condition = BG_IndexForString(token, animConditionsStr, false);
  // A define is a mask, so it makes sense just for the conditions that are compared as masks.
  if (kConditions[condition].type != ANIM_CONDTYPE_BITFLAGS)
    BG_AnimParseError("BG_AnimParseAnimScript: can not make a define of type '%s'", token);
  char name[PARSE_MAX_TOKEN_CHARS];
  snprintf(name, sizeof(name), "%s", tokens.Line());
  if (!name[0]) BG_AnimParseError("BG_AnimParseAnimScript: expected condition define string");
  token = tokens.Line();
  if (!token[0]) BG_AnimParseError("BG_AnimParseAnimScript: expected '=', found end of line");
  // The sign must stand apart from the words around it; "name=value" without spaces is not
  // recognised.
  if (strcmp(token, "=")) BG_AnimParseError("BG_AnimParseAnimScript: expected '=', found '%s'", token);
  if (g_defineCounts[condition] >= MAX_ANIM_DEFINES)
    BG_AnimParseError("BG_AnimParseAnimScript: exceeded maximum defines for condition '%s' (%i)",
                      animConditionsStr[condition].string, MAX_ANIM_DEFINES);
  anim_define_t &define = g_defines[condition][g_defineCounts[condition]];
  define.name = BG_CopyStringIntoBuffer(name);
  define.hash = BG_StringHash(name);
  define.mask = BG_ParseConditionBits(tokens, condition);
  // Counted after its value has been read, so a define can use earlier ones but cannot find
  // itself.
  ++g_defineCounts[condition];
}

// Stops at the first #END_IF, so an #IF block cannot contain another one.
void SkipToEndIf(anim_tokens_t &tokens) {
  for (;;) {
    const char *token = tokens.Any();
    if (!token[0]) BG_AnimParseError("BG_AnimParseAnimScript: expected #END_IF, reached end of file");
    if (!I_stricmp(token, "#END_IF")) return;
  }
}

// When the condition holds, nothing is skipped: parsing goes on into the block and ParseText
// ignores its #END_IF.
void ParseIf(anim_tokens_t &tokens, const char *levelName) {
  char conditional[PARSE_MAX_TOKEN_CHARS];
  snprintf(conditional, sizeof(conditional), "%s", tokens.Line());
  char value[PARSE_MAX_TOKEN_CHARS];
  snprintf(value, sizeof(value), "%s", tokens.Line());
  if (!conditional[0] || !value[0]) BG_AnimParseError("BG_AnimParseAnimScript: expected #IF <conditional> <value>");
  bool holds = false;
  if (!I_stricmp(conditional, "vehicle_anim_type")) {
    if (g_parse.vehicleIndex < 0)
      BG_AnimParseError("BG_AnimParseAnimScript: #IF vehicle_anim_type used outside #FOR_ALL_VEHICLES loop");
    const anim_vehicle_row_t &vehicle = g_animVehicles[g_parse.vehicleIndex];
    // Checked before the type is used as an index into the two-row type table.
    if (vehicle.type < 0 || vehicle.type >= 2)
      BG_AnimParseError("BG_AnimParseAnimScript: unknown vehicle type for %s", vehicle.name);
    holds = !I_stricmp(value, animVehicleTypesStr[vehicle.type].string);
  } else if (!I_stricmp(conditional, "level_name")) {
    const char *level = levelName ? levelName : "";
    if (!I_strnicmp(level, "mp/", 3)) level += 3;
    // Several level names may follow and one match is enough. The loop goes on after a match, so
    // that the rest of the names are not left to be parsed as script text.
    for (const char *name = value; name[0]; name = tokens.Line())
      if (!I_stricmp(name, level)) holds = true;
  } else {
    BG_AnimParseError("BG_AnimParseAnimScript: unknown pre-processor conditional (%s)", conditional);
  }
  if (!holds) SkipToEndIf(tokens);
}

// One saved position for the whole parser, so vehicle loops cannot be nested.
parse_state_t g_loopStart;

void StartVehicleLoop(anim_tokens_t &tokens) {
  // Saved just after the directive, so a return to it begins with the first token of the loop's
  // body.
  Com_SaveParsePosition(&g_loopStart, &tokens.text);
  g_parse.inLoop = true;
  g_parse.vehicleIndex = 0;
  // Without vehicles the body must not be parsed even once, as there is no row to stand for
  // %vehicle_name; the text up to the end directive is skipped.
  if (VehicleCount()) return;
  g_parse.inLoop = false;
  for (;;) {
    const char *token = tokens.Any();
    if (!token[0]) BG_AnimParseError("BG_AnimParseAnimScript: expected #END_FOR_ALL_VEHICLES, reached end of file");
    if (!I_stricmp(token, "#END_FOR_ALL_VEHICLES")) return;
  }
}

void EndVehicleLoop(anim_tokens_t &tokens, const char *token) {
  if (!g_parse.inLoop) BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", token);
  // With three vehicles the body is read for rows 0, 1 and 2; at the third end the index reaches 3
  // and parsing goes on past the loop.
  if (++g_parse.vehicleIndex < VehicleCount()) {
    Com_RestoreParsePosition(&g_loopStart, &tokens.text);
    return;
  }
  g_parse.inLoop = false;
  g_parse.vehicleIndex = 0;
}

// True means the token was a loop directive and is used up, so the caller must fetch a new one.
bool VehicleLoopDirective(anim_tokens_t &tokens, const char *token) {
  if (!I_stricmp(token, "#FOR_ALL_VEHICLES")) {
    StartVehicleLoop(tokens);
    return true;
  }
  if (!I_stricmp(token, "#END_FOR_ALL_VEHICLES")) {
    EndVehicleLoop(tokens, token);
    return true;
  }
  return false;
}

// An item of a script inside a vehicle loop is kept only for vehicles with a seat it names.
bool ItemFitsVehicle(const anim_script_item_t *item) {
  // For a vehicle with seat mask 39, an item naming GUNNER3 (bit 3, value 8) shares no bit and is
  // dropped. The low word is enough, as the seat rows end at bit 8.
  const uint32_t seats = g_animVehicles[g_parse.vehicleIndex].seatMask;
  for (int i = 0; i < item->numConditions; ++i) {
    const anim_script_cond_t &c = item->conditions[i];
    // An item that names both a "from" and a "to" seat must fit with both; an empty low word is
    // not tested.
    if ((c.index == ANIM_COND_VEHICLE_SEAT_FROM || c.index == ANIM_COND_VEHICLE_SEAT_TO) && c.value[0] &&
        !(c.value[0] & seats))
      return false;
  }
  return true;
}

void SkipItemBlock(anim_tokens_t &tokens) {
  // Reads to the next "{" and then to the first "}", which is enough because command lines contain
  // no nested braces.
  for (const char *close : {"{", "}"})
    for (;;) {
      const char *token = tokens.Any();
      if (!token[0]) BG_AnimParseError("BG_AnimParseAnimScript: unexpected end of file: %s", "events");
      if (!strcmp(token, close)) break;
    }
}

// A condition line and its braced commands, appended to the script; false when the vehicle loop's
// seat filter dropped it (its block is skipped).
bool ParseItem(anim_tokens_t &tokens, const char *first, anim_script_t *script, bool seatFilter) {
  anim_script_data_t *data = globalScriptData;
  // Built locally first, so an item dropped by the seat filter takes no slot in the shared array.
  anim_script_item_t item = {};
  BG_ParseConditions(tokens, &item, first);
  if (seatFilter && g_parse.inLoop && !ItemFitsVehicle(&item)) {
    SkipItemBlock(tokens);
    return false;
  }
  if (script->count >= MAX_ANIMSCRIPT_ITEMS_PER_SCRIPT)
    BG_AnimParseError("BG_AnimParseAnimScript: exceeded maximum items per script (%i)",
                      MAX_ANIMSCRIPT_ITEMS_PER_SCRIPT);
  if (data->numScriptItems >= MAX_ANIMSCRIPT_ITEMS)
    BG_AnimParseError("BG_AnimParseAnimScript: exceeded maximum global items (%i)", MAX_ANIMSCRIPT_ITEMS);
  const char *token = tokens.Any();
  if (strcmp(token, "{")) BG_AnimParseError("BG_AnimParseAnimScript: expected '{'");
  anim_script_item_t *slot = &data->scriptItems[data->numScriptItems++];
  *slot = item;
  // The script stores a pointer into scriptItems, not a copy, so the commands parsed below into
  // the slot are seen through it.
  script->items[script->count++] = slot;
  BG_ParseCommands(tokens, slot);
  return true;
}

const char *LoadScriptText(com_text_file_source_t *source) {
  *source = Com_GetTextFileSource();
  const char *text = source->read(kScriptFile);
  if (!text)
    Com_Error(ERR_DROP,
              "\x15"
              "Couldn't load player animation script %s\n",
              kScriptFile);
  return text;
}

void ResetParseTables() {
  memset(animPlayerAnimTypeStr, 0, sizeof(animPlayerAnimTypeStr));
  // Stops one row short of the table's size, so the cleared last row remains as its end marker.
  for (int i = 0; i < bg_numPlayerAnimTypes && i < BG_PLAYER_ANIM_TYPE_TABLE - 1; ++i)
    animPlayerAnimTypeStr[i] = {bg_playerAnimTypeNames[i], BG_StringHash(bg_playerAnimTypeNames[i])};
  memset(g_animVehicles, 0, sizeof(g_animVehicles));
  memset(animVehicleNamesStr, 0, sizeof(animVehicleNamesStr));
  memset(g_defines, 0, sizeof(g_defines));
  memset(g_defineCounts, 0, sizeof(g_defineCounts));
  // Define names point into the pool, so it is cleared together with the define table and not on
  // its own.
  memset(g_stringPool, 0, sizeof(g_stringPool));
  g_stringPoolUsed = 0;
  g_parse.vehicleIndex = -1;
  g_parse.inLoop = false;
  g_parse.movetype = 0;
  g_parse.event = -1;
}

void ParseText(anim_tokens_t &tokens, const char *levelName) {
  anim_script_data_t *data = globalScriptData;
  int mode = PARSEMODE_DEFINES;
  // Counts open braces. In "animations" 1 is inside a state, 2 inside a movetype and 3 at the end
  // of an item's commands; in "events" an item is reached at 2.
  int depth = 0;
  // A value of -1 at a depth means no header has been read there. A "{" is accepted just after a
  // header, which catches stray braces.
  int headers[4] = {-1, -1, -1, -1};
  anim_script_t *script = nullptr;
  for (;;) {
    const char *token = tokens.Any();
    if (!token[0]) {
      if (depth)
        BG_AnimParseError("BG_AnimParseAnimScript: unexpected end of file: %s", animParseModesStr[mode].string);
      return;
    }
    // Handled token by token, so the marks must stand as separate words. If the text ends inside,
    // the next read returns an empty token and the normal end check applies.
    if (!strcmp(token, "/*")) {
      while (token[0] && strcmp(token, "*/")) token = tokens.Any();
      continue;
    }
    if (!I_stricmp(token, "#IF")) {
      ParseIf(tokens, levelName);
      continue;
    }
    if (!I_stricmp(token, "#END_IF")) continue;
    const int section = BG_IndexForString(token, animParseModesStr, true);
    if (section >= 0) {
      if (depth) BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", token);
      mode = section;
      // Cleared at each section, or animations in a later section would be given flags for the
      // last movetype or event of an earlier one.
      g_parse.movetype = 0;
      g_parse.event = -1;
      for (int &h : headers) h = -1;
      script = nullptr;
      continue;
    }
    // Words other than the two commands are passed over in this section without an error.
    if (mode == PARSEMODE_DEFINES) {
      if (!I_stricmp(token, "set")) ParseSet(tokens);
      else if (!I_stricmp(token, "#ADD_VEHICLE")) ParseAddVehicle(tokens);
      continue;
    }
    if (!strcmp(token, "{")) {
      if (depth > 2 || headers[depth] < 0) BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", token);
      ++depth;
      continue;
    }
    if (!strcmp(token, "}")) {
      if (--depth < 0) BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", token);
      // Forgets the header just closed, so the next "{" at this depth needs a new one.
      headers[depth] = -1;
      // The depth at which a whole script ends differs, as movetype scripts sit inside a state and
      // the others do not.
      const bool scriptLevel =
          (mode == PARSEMODE_ANIMATIONS || mode == PARSEMODE_CANNED_ANIMATIONS) ? depth == 1 : depth == 0;
      if (scriptLevel) script = nullptr;
      continue;
    }
    char word[PARSE_MAX_TOKEN_CHARS];
    snprintf(word, sizeof(word), "%s", token);
    if (mode == PARSEMODE_ANIMATIONS || mode == PARSEMODE_CANNED_ANIMATIONS) {
      if (depth == 0) {
        if (I_stricmp(word, "state")) BG_AnimParseError("BG_AnimParseAnimScript: expected 'state'");
        const int state = BG_IndexForString(tokens.Any(), animStateStr, true);
        if (state < 0) BG_AnimParseError("BG_AnimParseAnimScript: expected state type");
        // The brace is taken here together with the header, so the depth is set directly instead
        // of by the general "{" branch.
        if (strcmp(tokens.Any(), "{")) BG_AnimParseError("BG_AnimParseAnimScript: expected '{'");
        headers[0] = state;
        depth = 1;
      } else if (depth == 1) {
        const int movetype = BG_IndexForString(word, animMoveTypesStr, false);
        anim_script_t *scripts =
            mode == PARSEMODE_ANIMATIONS ? data->scriptAnims[headers[0]] : data->scriptCannedAnims[headers[0]];
        script = &scripts[movetype];
        // A movetype named again starts empty and replaces its earlier items. Event scripts
        // differ: they are cleared once per parse and grow.
        memset(script, 0, sizeof(*script));
        // Canned animations leave it at 0, so they get no movetype bits.
        if (mode == PARSEMODE_ANIMATIONS) g_parse.movetype = movetype;
        headers[1] = movetype;
      } else if (depth == 2) {
        // Loops here go around the items of one movetype and do not change the depth.
        if (VehicleLoopDirective(tokens, word)) continue;
        if (!script) BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", word);
        if (ParseItem(tokens, word, script, false)) {
          // The count is at least 1 here and serves as a mark that an item is open; its braces
          // were read by ParseItem up to the closing one.
          headers[2] = script->count;
          depth = 3;
        }
      } else {
        BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", word);
      }
    } else if (mode == PARSEMODE_STATECHANGES) {
      if (depth == 0) {
        if (I_stricmp(word, "statechange"))
          BG_AnimParseError("BG_AnimParseAnimScript: expected 'statechange', got '%s'", word);
        const int from = BG_IndexForString(tokens.Any(), animStateStr, true);
        if (from < 0) BG_AnimParseError("BG_AnimParseAnimScript: expected <state type>");
        const int to = BG_IndexForString(tokens.Any(), animStateStr, true);
        if (to < 0) BG_AnimParseError("BG_AnimParseAnimScript: expected <state type>");
        if (strcmp(tokens.Any(), "{")) BG_AnimParseError("BG_AnimParseAnimScript: expected '{'");
        script = &data->scriptStateChange[from][to];
        memset(script, 0, sizeof(*script));
        headers[0] = from + to;
        depth = 1;
      } else if (depth == 1) {
        if (ParseItem(tokens, word, script, false)) {
          headers[1] = script->count;
          depth = 2;
        }
      } else {
        BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", word);
      }
    } else {  // events
      if (depth == 0) {
        // In this section loops go around whole events. Each round names the event again and adds
        // the current vehicle's items to it.
        if (VehicleLoopDirective(tokens, word)) continue;
        const int event = BG_IndexForString(word, animEventTypesStr, false);
        script = &data->scriptEvents[event];
        g_parse.event = event;
        headers[0] = event;
      } else if (depth == 1) {
        if (!script) BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", word);
        // The seat filter is used here alone, for items read inside a vehicle loop.
        if (ParseItem(tokens, word, script, true)) {
          headers[1] = script->count;
          depth = 2;
        }
      } else {
        BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", word);
      }
    }
  }
}

void BG_AnimParseAnimScript(anim_used_entry_t *usedList, int *usedCount, const char *levelName) {
  com_text_file_source_t source;
  const char *text = LoadScriptText(&source);
  // Releases the text on return and on an exception. It is declared before the parse session, so
  // the session ends while the text still exists.
  struct release_t {
    com_text_file_source_t source;
    const char *text;
    ~release_t() { source.release(text); }
  } release{source, text};
  // Runs before usedList is set and does not touch it.
  ResetParseTables();
  g_parse.usedList = usedList;
  g_parse.usedCount = usedCount;
  // Cleared once here, because repeated headers append to an event's script.
  memset(globalScriptData->scriptEvents, 0, sizeof(globalScriptData->scriptEvents));
  parse_session_scope_t session("BG_AnimParseAnimScript");
  anim_tokens_t tokens;
  tokens.text = text;
  try {
    ParseText(tokens, levelName);
  } catch (...) {
    // The list belongs to the caller and is freed as the error travels on. A pointer left behind
    // would make later name lookups collect into freed memory.
    g_parse.usedList = nullptr;
    g_parse.usedCount = nullptr;
    throw;
  }
  g_parse.usedList = nullptr;
  g_parse.usedCount = nullptr;
}

// Adds a name to the list once and returns its position there. That number is good for this pass
// alone; the final pass stores the record's index.
int CollectAnimation(const char *name) {
  anim_script_data_t *data = globalScriptData;
  const int hash = BG_StringHash(name);
  for (int i = 0; i < *g_parse.usedCount; ++i)
    if (g_parse.usedList[i].hash == hash && !I_stricmp(g_parse.usedList[i].name, name)) return i;
  const int index = *g_parse.usedCount;
  if (index >= MAX_ANIMSCRIPT_ANIMATIONS - 1)
    BG_AnimParseError("BG_AnimationIndexForString: exceeded maximum animations (%i)", MAX_ANIMSCRIPT_ANIMATIONS - 1);
  anim_used_entry_t &entry = g_parse.usedList[index];
  entry.slot = 0;
  // Registers the address of the slot, which the tree build writes to later. The list must
  // therefore have its full size from the start and must not move.
  Scr_AddMultiplayerAnimReference(&entry.slot, name, data->isServerData);
  entry.hash = hash;
  snprintf(entry.name, sizeof(entry.name), "%s", name);
  ++*g_parse.usedCount;
  return index;
}

// Has to run between the two parses: it needs the tree's indices, and the final pass copies the
// durations and changes the flags and speeds set here.
void BG_SetupAnimationRecords(const anim_used_entry_t *usedList, int usedCount) {
  anim_script_data_t *data = globalScriptData;
  const xanim_list_t *list = data->animList;
  // The records are a fixed array indexed by tree entry, so a larger tree cannot be represented.
  if (list->size > MAX_ANIMSCRIPT_ANIMATIONS)
    Com_Error(ERR_DROP,
              "\x15"
              "The player animation tree has %u entries, more than %i",
              list->size, MAX_ANIMSCRIPT_ANIMATIONS);
  data->numAnimations = static_cast<int>(list->size);
  player_anim_t *root = &data->animations[0];
  snprintf(root->name, sizeof(root->name), "root");
  // Entry 0 is the tree's root, which groups others and is not played by name.
  root->flags = ANIMFL_UNUSED | ANIMFL_BLENDNODE;
  root->nameHash = 0;
  for (int i = 1; i < data->numAnimations; ++i) {
    player_anim_t *anim = &data->animations[i];
    const anim_used_entry_t *used = nullptr;
    // Finds the script name whose patched slot holds this tree index; the upper 16 bits are masked
    // off as they do not belong to the index.
    for (int u = 0; u < usedCount; ++u)
      if (static_cast<int>(usedList[u].slot & 0xffff) == i) used = &usedList[u];
    if (!used) {
      snprintf(anim->name, sizeof(anim->name), "unused");
      anim->flags = ANIMFL_UNUSED;
      anim->nameHash = 0;
      continue;
    }
    // A zero blend time is turned into -1 here; a "blendtime" in the final pass still replaces it.
    if (anim->initialLerp == 0) anim->initialLerp = -1;
    const xanim_entry_t &entry = list->entries[i];
    // An entry without a primitive groups other entries. It has no motion of its own, so duration
    // and speed are 0.
    if (!entry.primitive) {
      snprintf(anim->name, sizeof(anim->name), "%s", used->name);
      anim->nameHash = used->hash;
      anim->flags |= ANIMFL_BLENDNODE;
      anim->duration = 0;
      anim->moveSpeed = 0.0f;
    } else {
      const XAnimRecord *record = entry.parts;
      // The record's own name is preferred, and the hash is made from the name actually stored,
      // since lookups compare both.
      snprintf(anim->name, sizeof(anim->name), "%s", record && record->name ? record->name : used->name);
      anim->nameHash = BG_StringHash(anim->name);
      // In seconds: 45 frames at 30 per second give 1.5, stored as 1500 ms. A missing record or a
      // rate of 0 or less gives 0, which also avoids the division.
      const float length = record && record->framerate > 0.0f ? record->lastFrame / record->framerate : 0.0f;
      if (length == 0.0f) {
        anim->duration = 500;
        anim->moveSpeed = 0.0f;
      } else {
        // Held within +-1e9 ms: a fast file's frame rate may be any float, and a tiny one gives a
        // length past the int's end, which the play adds its margin to.
        anim->duration = HeldMs(length * 1000.0f);
        // Short animations are held for half a second: 6 frames at 30 per second would be 200 ms
        // and become 500. The speed below still uses the real length.
        if (anim->duration < 500) anim->duration = 500;
        float rot[2], trans[3];
        XAnimGetRelDelta(list, i, rot, trans, 0.0f, 1.0f);
        // Distance covered from start to end divided by the seconds: a shift of (30, 40, 0) in 2
        // seconds is 50 / 2 = 25.
        anim->moveSpeed = sqrtf(trans[0] * trans[0] + trans[1] * trans[1] + trans[2] * trans[2]) / length;
      }
    }
    if (XAnimIsLooping(list, i)) anim->flags |= ANIMFL_LOOPING;
  }
}

// Must follow the final parse, when animIndex holds record numbers and no longer positions in the
// collected list.
void BG_SetReloadAnimRestartFlags() {
  anim_script_data_t *data = globalScriptData;
  for (int i = 0; i < data->numAnimations; ++i) data->animations[i].restart = 0;
  // Server data keeps the cleared marks; the reload animations are marked for the client.
  if (data->isServerData) return;
  const anim_script_t &script = data->scriptEvents[ANIM_EVENT_RELOAD];
  for (int i = 0; i < script.count; ++i)
    for (int c = 0; c < script.items[i]->numCommands; ++c)
      for (uint16_t anim : script.items[i]->commands[c].animIndex)
        if (anim < data->numAnimations) data->animations[anim].restart = 1;
}

}  // namespace

// Two constants give the number of events; arrays sized by one are indexed by the other, so they
// must agree.
static_assert(ANIM_SCRIPT_EVENT_COUNT == NUM_ANIM_EVENTS);

// Returns the row number, which callers use as an enum value, index or bit. The search ignores
// case and the first match wins. With allowFail unset it does not return on an unknown word, so
// those callers need no check.
int BG_IndexForString(const char *token, anim_string_item_t *table, bool allowFail) {
  const int hash = BG_StringHash(token);
  for (int i = 0; table[i].string; ++i) {
    // Filled on first use, which is why the table is not const.
    if (table[i].hash == -1) table[i].hash = BG_StringHash(table[i].string);
    if (table[i].hash == hash && !I_stricmp(table[i].string, token)) return i;
  }
  if (allowFail) return -1;
  BG_AnimParseError("BG_IndexForString: unknown token '%s'", token);
}

// The rows are counted first so that an index past the end is an error and not a read behind the
// table.
const char *BG_StringForIndex(const anim_string_item_t *table, int index) {
  int count = 0;
  while (table[count].string) ++count;
  if (index < 0 || index >= count)
    BG_AnimParseError("BG_StringForIndex: index out of range (%i, max is %i)", index, count - 1);
  return table[index].string;
}

const char *BG_AnimConditionName(int condition) {
  return condition >= 0 && condition < NUM_ANIM_CONDITIONS ? animConditionsStr[condition].string : nullptr;
}

int BG_AnimationIndexForString(const char *name) {
  // One function serves both passes: the result is a list position while collecting and a record
  // index afterwards. An unknown name is added in the first case and is an error in the second.
  if (g_parse.usedList) return CollectAnimation(name);
  anim_script_data_t *data = globalScriptData;
  const int hash = BG_StringHash(name);
  for (int i = 0; i < data->numAnimations; ++i)
    if (data->animations[i].nameHash == hash && !I_stricmp(data->animations[i].name, name)) return i;
  Com_Error(ERR_DROP, "BG_AnimationIndexForString: unknown player animation '%s'", name);
}

player_anim_t *BG_GetAnimationForIndex(int index) {
  anim_script_data_t *data = globalScriptData;
  // Lets callers pass a player state's animation value as it is, with the bit StartPart flips
  // still in it.
  index &= ~ANIM_TOGGLEBIT;
  if (index < 0 || index >= data->numAnimations)
    Com_Error(ERR_DROP, "\x15"
                        "BG_GetAnimationForIndex: index out of bounds");
  return &data->animations[index];
}

// Returns the low word of the first such condition, or -1 if the item has none. For mask
// conditions the bits from 32 up are not reported.
int BG_GetItemConditionValue(const anim_script_item_t *item, int condition) {
  for (int i = 0; i < item->numConditions; ++i)
    if (item->conditions[i].index == condition) return static_cast<int>(item->conditions[i].value[0]);
  return -1;
}

int BG_VehicleIndexForScriptString(uint16_t scriptString) {
  // A zero id, a missing text and a name no #ADD_VEHICLE line gave all end as -1, on which the
  // player-state update leaves its condition unchanged.
  if (!scriptString) return -1;
  const char *name = Scr_StringIdToText(scriptString, SCRIPTINSTANCE_SERVER);
  return name ? BG_IndexForString(name, animVehicleNamesStr, true) : -1;
}

int BG_AnimSoundHandle(anim_sound_handles_t *handles, const char *name) {
  snd_alias_list_t *list = SND_FindAliasList(name);
  if (!list) return 0;
  // Handles are the list's position plus one, so that 0 can mean "no sound". The first sound gets
  // 1, and naming it again returns 1 without a new entry.
  for (int i = 0; i < handles->count; ++i)
    if (handles->lists[i] == list) return i + 1;
  // A full table also returns 0, so a sound beyond it is silently left out of the command.
  if (handles->count == static_cast<int>(std::size(handles->lists))) return 0;
  handles->lists[handles->count++] = list;
  return handles->count;
}

void BG_LoadPlayerAnimScript(const char *levelName) {
  anim_script_data_t *data = globalScriptData;
  // The client's tree is list 0 and the server's is list 1.
  const int list = data->isServerData ? 1 : 0;
  // Allocated at full size because the tree registry holds addresses inside it; it must live until
  // the records have been set up.
  auto usedList = std::make_unique<anim_used_entry_t[]>(MAX_ANIMSCRIPT_ANIMATIONS);
  int usedCount = 0;
  // Begins a load unless the registry is already open.
  if (!Scr_AnimTreesOpen(SCRIPTINSTANCE_SERVER)) Scr_BeginLoadAnimTrees(list, SCRIPTINSTANCE_SERVER);
  try {
    // The body-part nodes of the player tree.
    Scr_AddMultiplayerAnimReference(&data->torsoAnimRef, "torso", list);
    Scr_AddMultiplayerAnimReference(&data->legsAnimRef, "legs", list);
    Scr_AddMultiplayerAnimReference(&data->turningAnimRef, "turning", list);
    // The collecting pass: it must come before the tree build so that the tree has an entry for
    // each animation the script names.
    BG_AnimParseAnimScript(usedList.get(), &usedCount, levelName);
    // Builds the tree and writes the entry indices into the slots and the three body-part
    // references.
    Scr_PrecacheAnimTrees(list, data->animTreeAlloc ? data->animTreeAlloc : XModelHunkAlloc, data->isServerData != 0);
    // The tree the placeholders were patched for: the client's and the server's are built apart.
    data->animList = Scr_GetAnimTreeList(SCRIPTINSTANCE_SERVER, list, static_cast<int>(data->torsoAnimRef >> 16));
    // Falls back to a search by name if the reference's upper half did not lead to a list.
    if (!data->animList) data->animList = Scr_FindAnimTreeList("multiplayer");
    if (!data->animList)
      Com_Error(ERR_DROP,
                "\x15"
                "Could not find animation tree '%s'",
                "multiplayer");
  } catch (...) {
    // The registry and the placeholders it holds end with the failed load.
    Scr_EndLoadAnimTrees(SCRIPTINSTANCE_SERVER);
    throw;
  }
  // The lower 16 bits are the node's index in the tree; the upper 16 named the tree in the lookup
  // above.
  data->torsoAnim = static_cast<uint16_t>(data->torsoAnimRef);
  data->legsAnim = static_cast<uint16_t>(data->legsAnimRef);
  data->turningAnim = static_cast<uint16_t>(data->turningAnimRef);
  // The way out for a successful load; a failed one closes the registry in the handler above, so
  // neither path leaves it open.
  Scr_EndLoadAnimTrees(SCRIPTINSTANCE_SERVER);

  BG_SetupAnimationRecords(usedList.get(), usedCount);
  // Null lists select the final pass, in which names are looked up in the records just made and
  // animation flags are set.
  BG_AnimParseAnimScript(nullptr, nullptr, levelName);
  BG_SetReloadAnimRestartFlags();
}
