// Console text that no registered command claims: the entity listing, the IP filter list and, on
// a dedicated server, say.
#include "game/g_svcmds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/g_dvars.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

// Keeps the ban list in two forms: filter slots in memory and the text of the g_banIPs dvar.
// Adding or removing a filter edits a slot and then rewrites the whole text through UpdateIPBans,
// while G_ProcessIPBans goes the other way and rebuilds the slots from the text. ConsoleCommand
// picks the handler and returns 1 when it took the command, 0 otherwise.
ip_filter_list_t g_ipFilters;

// Indexed by an entity's eType, so the order must follow the type values; EntityList's bound of 20
// must change with the length.
const char *const g_entityTypeNames[20] = {
    "ET_GENERAL",
    "ET_PLAYER",
    "ET_PLAYER_CORPSE",
    "ET_ITEM",
    "ET_MISSILE",
    "ET_INVISIBLE",
    "ET_SCRIPTMOVER",
    "ET_SOUND_BLEND",
    "ET_FX",
    "ET_LOOP_FX",
    "ET_PRIMARY_LIGHT",
    "ET_MG42",
    "ET_HELICOPTER",
    "ET_PLANE",
    "ET_VEHICLE",
    "ET_VEHICLE_COLLMAP",
    "ET_VEHICLE_CORPSE",
    "ET_ACTOR",
    "ET_ACTOR_SPAWNER",
    "ET_ACTOR_CORPSE",
};

namespace {
// The parser reads a part's digits into this much room; a longer part is a bad address.
constexpr int FILTER_PART_ROOM = 128;
constexpr int BAN_TEXT_MAX = 1024;

// Zero mask bytes under compare bytes of 255 cannot come from StringToFilter, which gives every
// nonzero part a full mask.
void MarkFree(ipFilter_t *filter) {
  memset(filter->mask, 0, sizeof(filter->mask));
  memset(filter->compare, 0xFF, sizeof(filter->compare));
}

// Returns false so that StringToFilter can report and fail in one statement. For "10.x.3" the text
// printed is "x.3".
bool BadAddress(const char *rest) {
  Com_Printf(CON_CHANNEL_SERVER, "Bad filter address: %s\n", rest);
  return false;
}

void ArgumentText(int index, char *buffer, int size) { I_strncpyz(buffer, Cmd_GetArg(index), size); }

void EntityList() {
  for (int i = 1; i < level.num_entities && i < GENTITY_COUNT; ++i) {
    const gentity &e = g_entities[i];
    if (!e.inuse) continue;
    const int type = e.s.eType;
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%3i: ", i);
    if (type >= 0 && type < 20) Com_Printf(CON_CHANNEL_DONT_FILTER, "'%s'", g_entityTypeNames[type]);
    else Com_Printf(CON_CHANNEL_DONT_FILTER, "'%i'", type);
    if (e.classname)
      Com_Printf(CON_CHANNEL_DONT_FILTER, ", '%s'", Scr_StringIdToText(e.classname, SCRIPTINSTANCE_SERVER));
    Com_Printf(CON_CHANNEL_DONT_FILTER, "\n");
  }
}

void AddIPCommand() {
  if (Cmd_Argc() < 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Usage:  addip <ip-mask>\n");
    return;
  }
  char text[BAN_TEXT_MAX];
  ArgumentText(1, text, sizeof(text));
  AddIP(text);
}

void RemoveIPCommand() {
  if (Cmd_Argc() < 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Usage:  sv removeip <ip-mask>\n");
    return;
  }
  char text[BAN_TEXT_MAX];
  ArgumentText(1, text, sizeof(text));
  ipFilter_t wanted;
  if (!StringToFilter(text, &wanted)) return;
  for (int i = 0; i < g_ipFilters.count; ++i) {
    ipFilter_t &f = g_ipFilters.filters[i];
    if (G_IsIPFilterFree(f)) continue;
    if (!memcmp(f.mask, wanted.mask, 4) && !memcmp(f.compare, wanted.compare, 4)) {
      // The slot is freed where it stands and the count stays, so later filters keep their indices
      // and AddIP can refill the gap.
      MarkFree(&f);
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Removed.\n");
      UpdateIPBans();
      return;
    }
  }
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Didn't find %s.\n", text);
}

void SayCommand() {
  char args[BAN_TEXT_MAX];
  Cmd_ArgsBuffer(1, args, sizeof(args));
  std::string line = "e \"GAME_SERVER\x15: ";
  line += args;
  line += '"';
  SV_GameSendServerCommand(-1, 1, line.c_str());
}
}  // namespace

bool G_IsIPFilterFree(const ipFilter_t &filter) {
  uint32_t compare;
  // Copying the four bytes avoids reading a byte array through a uint32_t pointer, which could
  // break alignment and aliasing rules.
  memcpy(&compare, filter.compare, sizeof(compare));
  return compare == IP_FILTER_FREE;
}

// Parses up to four numbers, stepping over one character between them. "10.1" gives compare
// 10,1,0,0 and mask 255,255,0,0. On failure the filter may be left partly filled, so the caller
// must discard it.
bool StringToFilter(const char *text, ipFilter_t *filter) {
  memset(filter, 0, sizeof(*filter));
  const char *s = text;
  for (int part = 0; part < 4; ++part) {
    if (!isdigit(static_cast<unsigned char>(*s))) return BadAddress(s);
    const char *digits = s;
    char num[FILTER_PART_ROOM];
    int j = 0;
    while (isdigit(static_cast<unsigned char>(*s))) {
      // The last place is kept for the terminating zero.
      if (j == FILTER_PART_ROOM - 1) return BadAddress(digits);
      num[j++] = *s++;
    }
    num[j] = 0;
    // Only the number's low byte counts, as the digits wrap; a 0 part matches anything.
    unsigned int value = 0;
    for (int k = 0; k < j; ++k) value = value * 10u + static_cast<unsigned int>(num[k] - '0');
    filter->compare[part] = static_cast<uint8_t>(value & 0xFF);
    if (filter->compare[part]) filter->mask[part] = 0xFF;
    // A short address ends here; its remaining parts keep the zeros set at the start.
    if (!*s) break;
    ++s;
  }
  return true;
}

// Takes the first free slot and raises the count only when there is none, so the count covers
// freed slots too.
void AddIP(const char *text) {
  int i = 0;
  for (; i < g_ipFilters.count; ++i)
    if (G_IsIPFilterFree(g_ipFilters.filters[i])) break;
  if (i == g_ipFilters.count) {
    if (g_ipFilters.count == IP_FILTER_LIMIT) {
      Com_Printf(CON_CHANNEL_SERVER, "IP filter list is full\n");
      return;
    }
    ++g_ipFilters.count;
  }
  // A failed parse can leave some parts written, so the slot is marked free before the dvar is
  // rewritten.
  if (!StringToFilter(text, &g_ipFilters.filters[i])) MarkFree(&g_ipFilters.filters[i]);
  UpdateIPBans();
}

void UpdateIPBans() {
  std::string text;
  for (int i = 0; i < g_ipFilters.count; ++i) {
    const ipFilter_t &f = g_ipFilters.filters[i];
    if (G_IsIPFilterFree(f)) continue;
    char word[20];
    snprintf(word, sizeof(word), "%i.%i.%i.%i ", f.compare[0], f.compare[1], f.compare[2], f.compare[3]);
    text += word;
  }
  if (gameDvars.g_banIPs) Dvar_SetString(gameDvars.g_banIPs, text.c_str());
  else Dvar_SetStringByName("g_banIPs", text.c_str());
}

void G_ProcessIPBans() {
  g_ipFilters.count = 0;
  char text[BAN_TEXT_MAX];
  // The loop needs its own copy: each AddIP rewrites g_banIPs from the slots filled so far, so
  // after the first word the dvar holds that one filter alone.
  I_strncpyz(text, Dvar_GetStringByName("g_banIPs"), sizeof(text));
  for (char *s = text; *s;) {
    while (*s == ' ') ++s;
    if (!*s) break;
    char *word = s;
    while (*s && *s != ' ') ++s;
    // Ends the word in place and moves on; at the end of the text s stays on the zero, which stops
    // the loop.
    if (*s) *s++ = 0;
    AddIP(word);
  }
}

int ConsoleCommand() {
  const char *cmd = Cmd_GetArg(0);
  if (!I_stricmp(cmd, "entitylist")) {
    EntityList();
    return 1;
  }
  if (!I_stricmp(cmd, "addip")) {
    AddIPCommand();
    return 1;
  }
  if (!I_stricmp(cmd, "removeip")) {
    RemoveIPCommand();
    return 1;
  }
  if (!I_stricmp(cmd, "listip")) {
    // The server console runs on the first local client's buffer.
    const int localClientNum = Cmd_LocalClientNum();
    Cbuf_InsertText(localClientNum < 0 ? 0 : localClientNum, "g_banIPs\n");
    return 1;
  }
  // Without a nonzero "dedicated", say falls through and is reported as not handled.
  if (Dvar_GetIntByName("dedicated") && !I_stricmp(cmd, "say")) {
    SayCommand();
    return 1;
  }
  return 0;
}
