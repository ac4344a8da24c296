// The game log, kill and revive announcements, the telefrag tests, the world number and start time,
// and the precached name lists (script menus, status icons, head icons, location selectors) with
// the lookups the player methods and fields use.
#include <cstring>
#include <string>

#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Serves script calls that write to the game log, announce kills and revives, test whether a spot
// is occupied, and register names for lookup by number. Four name lists live in ranges of
// configstrings and share one set of helpers: a precache call stores a name in a free slot, and a
// later lookup turns it back into an index, so storing must come first. Announcements are
// temporary event entities whose fields carry entity, weapon or means numbers. Parameters and
// results pass through the server script instance.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
// Stands in as the attacker of an obituary when the script passes no entity.
constexpr int kWorldEntity = 1022;
constexpr int CS_LOCATION_SELECTORS = 1347;
constexpr int MAX_LOCATION_SELECTORS = 3;
constexpr int kTelefragContents = 0x2800000;
constexpr int kPistolDeathPerk = 0x100;

// One precached name list: configstrings first..first+count-1; lookups give slot + base.
struct name_list_t {
  int first;
  int count;
  int base;  // 0 for menus, 1 for the icon and selector lists
  // The three texts are format strings with different arguments: a precision and the name here,
  // the name alone for twice, and the slot count for full.
  const char *notPrecached;
  const char *twice;
  const char *full;
};

const name_list_t kMenus = {CS_SCRIPT_MENUS,
                            MAX_SCRIPT_MENUS,
                            0,
                            "Menu '%.*s' was not precached\n",
                            "Script tried to precache the menu '%s' more than once\n",
                            "Too many menus precached. Max allowed menus is %i"};
const name_list_t kStatusIcons = {CS_STATUS_ICONS,
                                  MAX_STATUS_ICONS,
                                  1,
                                  "Status icon '%.*s' was not precached\n",
                                  "Script tried to precache the player status icon '%s' more than once\n",
                                  "Too many player status icons precached. Max allowed is %i"};
const name_list_t kHeadIcons = {CS_HEAD_ICONS,
                                MAX_HEAD_ICONS,
                                1,
                                "Head icon '%.*s' was not precached\n",
                                "Script tried to precache the player head icon '%s' more than once\n",
                                "Too many player head icons precached. Max allowed is %i"};
// Slots 1347 to 1349 give indexes 1 to 3, which leaves 0 free to mean no selector.
const name_list_t kLocSels = {CS_LOCATION_SELECTORS,
                              MAX_LOCATION_SELECTORS,
                              1,
                              "Location selector '%.*s' was not precached\n",
                              "Script tried to precache the location selector '%s' more than once\n",
                              "Too many location selectors precached. Max allowed is %i"};

std::string Slot(int index) {
  char text[MAX_STRING_CHARS];
  SV_GetConfigstring(index, text, sizeof(text));
  return text;
}

// The list's index of the name, or -1.
int Find(const name_list_t &list, const char *name) {
  for (int i = 0; i < list.count; ++i) {
    const std::string text = Slot(list.first + i);
    // Free slots are skipped, so an empty name matches nothing. Case is ignored. With base 1, a
    // match in the third slot (i = 2) gives 3.
    if (!text.empty() && !I_stricmp(text.c_str(), name)) return i + list.base;
  }
  return -1;
}

int Lookup(const name_list_t &list, const char *name) {
  // In the lists that count from 1, an empty name is a valid way to say none and raises no error.
  // The menu list has base 0, so there an empty name goes on to fail as not precached.
  if (list.base && !*name) return 0;
  const int index = Find(list, name);
  if (index < 0) Scr_ErrorF(kInst, false, list.notPrecached, G_SHOWN_TEXT, name);
  // For menus this 0 is also the index of the first slot, so only the script error tells a failed
  // lookup from that menu.
  return index < 0 ? 0 : index;
}

void Precache(const name_list_t &list) {
  const char *name = Scr_GetString(kInst, 0);
  // The search for a duplicate comes before the search for room, so repeating a name is harmless
  // even when the list is full.
  if (Find(list, name) >= 0) {
    Com_DPrintf(CON_CHANNEL_PARSERSCRIPT, list.twice, name);
    return;
  }
  for (int i = 0; i < list.count; ++i) {
    // The first gap is taken, and the slot's position becomes the name's index.
    if (!Slot(list.first + i).empty()) continue;
    SV_SetConfigstring(list.first + i, name);
    return;
  }
  Scr_ErrorF(kInst, false, list.full, list.count);
}

// Means of death whose obituary names the means instead of the weapon.
bool NamesTheMeans(int mod) {
  const uint16_t id = G_MeansOfDeathString(mod);
  return id == scr_const.MOD_MELEE || id == scr_const.MOD_HEAD_SHOT || id == scr_const.MOD_CRUSH ||
         id == scr_const.MOD_FALLING || id == scr_const.MOD_SUICIDE || id == scr_const.MOD_IMPACT;
}

}  // namespace

int GScr_GetMenuIndex(const char *name) { return Lookup(kMenus, name); }
int GScr_GetStatusIconIndex(const char *name) { return Lookup(kStatusIcons, name); }
int GScr_GetHeadIconIndex(const char *name) { return Lookup(kHeadIcons, name); }
int GScr_GetLocSelIndex(const char *name) { return Lookup(kLocSels, name); }

int GScr_WouldTelefrag(const float *mins, const float *maxs) {
  int list[GENTITY_COUNT];
  // The contents mask narrows the query, and the array has room for GENTITY_COUNT numbers, the
  // same limit the query is given.
  const int count = SV_AreaEntities(mins, maxs, list, GENTITY_COUNT, kTelefragContents);
  for (int i = 0; i < count; ++i) {
    const gentity &ent = g_entities[list[i]];
    // Dead clients do not block a spot, but a vehicle does, whatever its state.
    if ((ent.client && ent.client->ps.pm_type < PM_DEAD) || ent.s.eType == ET_VEHICLE) return 1;
  }
  return 0;
}

void GScr_LogPrint() {
  std::string text;
  const int count = Scr_GetNumParam(kInst);
  for (int i = 0; i < count; ++i) {
    const char *part = Scr_GetString(kInst, static_cast<unsigned int>(i));
    // A part that would bring the text to MAX_STRING_CHARS is dropped whole, along with all parts
    // after it, which keeps room for the terminator.
    if (text.size() + strlen(part) >= MAX_STRING_CHARS) break;
    text += part;
  }
  // The text goes in as an argument, so percent signs from script are not read as format codes.
  G_LogPrintf("%s", text.c_str());
}

void GScr_WorldEntNumber() { Scr_PushInt(kInst, kWorldEntity); }
void GScr_GetStartTime() { Scr_PushInt(kInst, level.startTime); }

void GScr_Obituary() {
  if (Scr_GetNumParam(kInst) < 2) {
    Scr_ErrorF(kInst, false, "parameter %d does not exist", 2);
    return;
  }
  const gentity *victim = GScr_GetEntity(0);
  if (!victim) return;
  const int weapon = G_GetWeaponIndexForName(Scr_GetString(kInst, 2));
  const int mod = G_MeansOfDeathFromString(3);
  int attacker = kWorldEntity;
  if (Scr_GetType(kInst, 1) == SCR_TYPE_OBJECT && Scr_GetObjectType(kInst, 1) == SCR_TYPE_ENTITY) {
    const scr_entref_t ref = Scr_GetEntityRef(kInst, 1);
    // A reference of another entity class keeps the world as attacker, since its number would not
    // index g_entities.
    if (ref.classnum == CLASS_NUM_ENTITY) attacker = ref.entnum;
  }
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  // The event is created only after the victim check, so an early return leaves no half-filled
  // event behind.
  gentity *ev = G_TempEntity(origin, EV_OBITUARY);
  ev->s.otherEntityNum = static_cast<int>(victim - g_entities);
  ev->s.attackerEntityNum = attacker;
  ev->svFlags = SVF_SEND_ALL;
  // eventParm holds either a means of death or a weapon index, and weaponModel tells which: 0 for
  // the means, 1 for the weapon.
  if (NamesTheMeans(mod)) {
    ev->s.eventParm = mod;
    ev->s.weaponModel = 0;
  } else {
    ev->s.eventParm = weapon;
    ev->s.weaponModel = 1;
  }
}

void GScr_ReviveObituary() {
  const gentity *player = GScr_GetEntity(0);
  if (!player) return;
  if (player->s.eType != ET_PLAYER || !player->client) {
    Scr_Error("Can only call ReviveObituary on player entities", kInst, false);
    return;
  }
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  gentity *ev = G_TempEntity(origin, EV_REVIVE_OBITUARY);
  ev->s.eventParm = player->client->ps.clientNum;
  ev->svFlags = SVF_SEND_ALL;
  // All bits start set, and the loop below clears those of the chosen clients.
  ev->clientMask[0] = ev->clientMask[1] = -1;
  const int team = player->client->sess.sessionTeam;
  for (int i = 0; i < level.maxclients && i < MAX_CLIENTS; ++i) {
    const gentity &other = g_entities[i];
    if (!other.inuse || !other.client) continue;
    // Clears the bit of a client on the revived player's team who has the perk flag; client 37 is
    // bit 5 of word 1.
    if ((other.client->ps.perks & kPistolDeathPerk) && other.client->sess.sessionTeam == team)
      ev->clientMask[i >> 5] &= ~(1 << (i & 31));
  }
}

void GScr_PositionWouldTelefrag() {
  float position[3];
  Scr_GetVector(kInst, 0, position);
  // The box is 30 units square and rises 70 from the given point, so (100, 200, 0) tests from (85,
  // 185, 0) to (115, 215, 70).
  const float mins[3] = {position[0] - 15.0f, position[1] - 15.0f, position[2]};
  const float maxs[3] = {position[0] + 15.0f, position[1] + 15.0f, position[2] + 70.0f};
  Scr_PushInt(kInst, GScr_WouldTelefrag(mins, maxs));
}

void GScr_BoundsWouldTelefrag() {
  float mins[3], maxs[3];
  // Both vectors are world corners, not offsets from a position.
  Scr_GetVector(kInst, 0, mins);
  Scr_GetVector(kInst, 1, maxs);
  Scr_PushInt(kInst, GScr_WouldTelefrag(mins, maxs));
}

void GScr_PrecacheMenu() { Precache(kMenus); }
void GScr_PrecacheStatusIcon() { Precache(kStatusIcons); }
void GScr_PrecacheHeadIcon() { Precache(kHeadIcons); }
void GScr_PrecacheLocationSelector() { Precache(kLocSels); }
