// Print channels as the client shows them: one set of 256 channel bits per destination (the
// console, the minicon, the error window and the four game message windows), the commands that
// show and hide channels, the filter dvars and the visibility test. The channel names themselves
// live in the engine core's table, which prints read from every thread.
#include <cstdio>
#include <cstring>
#include <string>

#include "client/client.h"
#include "database/database_public.h"
#include "universal/universal_public.h"

// Until start-up sets the filters, the console shows every channel, as its default filter "*" does.
uint32_t con_channelFilters[CON_DEST_COUNT][8] = {
    {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
};

namespace {
// Size of the token buffer in Con_ApplyFilterList, terminator included, so the longest channel
// name a list can carry is 255 characters.
constexpr int FILTER_TOKEN_MAX = 256;

// One static record for each command Con_InitChannels registers, so a further command needs a
// larger array.
cmd_function_s g_channelCommands[4];

// The channel number splits into a word index and a bit index: channel 70 is bit 6 of word 2 (70
// >> 5 = 2, 70 & 31 = 6). Neither argument is checked here, so callers must pass values already in
// range.
bool FilterBit(int destination, int channel) {
  return (con_channelFilters[destination][channel >> 5] >> (channel & 31)) & 1;
}

void SetFilterBit(int destination, int channel, bool on) {
  uint32_t &word = con_channelFilters[destination][channel >> 5];
  const uint32_t bit = 1u << (channel & 31);
  word = on ? (word | bit) : (word & ~bit);
}

// Each argument is a pattern of its own, applied in order to the console's filter. The count
// includes the command's name, so fewer than two means that no pattern was given.
void ShowHideChannel(bool show) {
  if (Cmd_Argc() < 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: %s <channel>\n<channel> may include wildcards */?\n", Cmd_GetArg(0));
    return;
  }
  for (int i = 1; i < Cmd_Argc(); ++i) Con_FilterShow(CON_DEST_CONSOLE, Cmd_GetArg(i), show);
  // The configuration carries the console filter, so it is written again.
  dvar_modifiedFlags |= DVAR_ARCHIVE;
}

void Con_ShowChannel_f() { ShowHideChannel(true); }
void Con_HideChannel_f() { ShowHideChannel(false); }

// Starts at channel 1, as Con_FilterShow does, so channel 0 is never listed.
void ListChannels(bool visibleOnly) {
  for (int channel = 1; channel < PRINT_CHANNEL_COUNT; ++channel) {
    if (!Com_IsPrintChannelInUse(channel)) continue;
    if (visibleOnly && !FilterBit(CON_DEST_CONSOLE, channel)) continue;
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%s\n", Com_PrintChannelName(channel));
  }
}
void Con_ChannelList_f() { ListChannels(false); }
void Con_VisibleChannelList_f() { ListChannels(true); }

// A default may name several channels, as window 0's does; Con_ApplyFilterList splits them at the
// space. The window must lie in 0 to CON_GAME_WINDOWS - 1.
const char *GameMessageFilterDefault(int window) {
  static const char *const defaults[CON_GAME_WINDOWS] = {"gamenotify obituary", "boldgame", "subtitle", ""};
  return defaults[window];
}

}  // namespace

bool Con_OpenChannel(const char *name, bool scriptAllowed) { return Com_CreatePrintChannel(name, scriptAllowed); }

// Compares names without regard to case and returns the first match. On failure *index is left
// untouched, so callers must test the result before using it.
bool Con_GetChannel(const char *name, int *index) {
  for (int channel = 0; channel < PRINT_CHANNEL_COUNT; ++channel) {
    if (Com_IsPrintChannelInUse(channel) && !I_stricmp(Com_PrintChannelName(channel), name)) {
      *index = channel;
      return true;
    }
  }
  return false;
}

bool Con_IsChannelVisible(uint32_t flags, int channel, int destination) {
  // Has to come first: FilterBit indexes the filter table with both values unchecked.
  if (channel < 0 || channel >= PRINT_CHANNEL_COUNT || destination < 0 || destination >= CON_DEST_COUNT) return false;
  if (!Com_IsPrintChannelInUse(channel)) return false;
  // The minicon's own row of bits is not consulted. Apart from these three channels, which it
  // refuses, it follows the console's filter.
  if (destination == CON_DEST_MINICON) {
    if (channel == CON_CHANNEL_GAMENOTIFY || channel == CON_CHANNEL_BOLDGAME || channel == CON_CHANNEL_SUBTITLE)
      return false;
    destination = CON_DEST_CONSOLE;
  }
  // Stands after the minicon's redirection, so the exemption covers the minicon too. The other
  // destinations still need the bit set.
  if (destination == CON_DEST_CONSOLE && channel == CON_CHANNEL_DONT_FILTER) return true;
  if (FilterBit(destination, channel)) return true;
  // The message type sits in bits 5 to 9 of the flags: 0x60 gives type 3. A warning or error on a
  // hidden channel still shows wherever the error channel is shown.
  const uint32_t type = (flags >> 5) & 31;
  return (type == MSG_TYPE_WARNING || type == MSG_TYPE_ERROR) && FilterBit(destination, CON_CHANNEL_ERROR);
}

// Patterns are matched only against channels in use at the time of the call, so a channel opened
// later gains nothing from an earlier "*". Channel 0 is out of reach of any pattern.
void Con_FilterShow(int destination, const char *pattern, bool show) {
  if (destination < 0 || destination >= CON_DEST_COUNT || !pattern) return;
  bool changed = false;
  for (int channel = 1; channel < PRINT_CHANNEL_COUNT; ++channel) {
    if (!Com_IsPrintChannelInUse(channel)) continue;
    const char *name = Com_PrintChannelName(channel);
    if (Com_WildcardCompare(pattern, name) != 0) continue;
    // Channels already in the wanted state are passed over, so the closing message appears both
    // when nothing matched and when every match was already set.
    if (FilterBit(destination, channel) == show) continue;
    SetFilterBit(destination, channel, show);
    changed = true;
    Com_Printf(CON_CHANNEL_DONT_FILTER, show ? "Adding channel: %s\n" : "Hiding channel: %s\n", name);
  }
  if (!changed) Com_Printf(CON_CHANNEL_DONT_FILTER, "No channels added or hidden\n");
}

// Replaces the filter rather than adding to it: everything is hidden first, then each name is
// shown. A null list therefore leaves channels 1 and up hidden.
void Con_ApplyFilterList(int destination, const char *list) {
  Con_FilterShow(destination, "*", false);
  if (!list) return;
  char token[FILTER_TOKEN_MAX];
  const char *p = list;
  while (*p) {
    while (*p == ' ' || *p == ',') ++p;
    // Trailing separators, as in "error, ", end here; otherwise an empty token would go on to
    // Con_FilterShow as a pattern.
    if (!*p) break;
    int length = 0;
    while (*p && *p != ' ' && *p != ',') {
      if (length >= FILTER_TOKEN_MAX - 1)
        Com_Error(ERR_DROP, "Channel name too long in specified list: \"%s\"\n", list);
      token[length++] = *p++;
    }
    token[length] = 0;
    Con_FilterShow(destination, token, true);
  }
}

void Con_ApplyGameMessageFilters() {
  // The registry keeps a dvar's name and description as given, so they live to the process end.
  struct FilterTexts {
    char name[CON_GAME_WINDOWS][64];
    char description[CON_GAME_WINDOWS][128];
    FilterTexts() {
      for (int window = 0; window < CON_GAME_WINDOWS; ++window) {
        snprintf(name[window], sizeof(name[window]), "con_gameMsgWindow%dFilter", window);
        snprintf(description[window], sizeof(description[window]),
                 "Space-separated list of console channels that should be displayed in game message window %d",
                 window);
      }
    }
  };
  // Built on the first call only; later calls register with the same pointers.
  static const FilterTexts texts;
  for (int window = 0; window < CON_GAME_WINDOWS; ++window) {
    const dvar_t *filter = Dvar_RegisterString(texts.name[window], GameMessageFilterDefault(window),
                                               DVAR_ARCHIVE | DVAR_LATCH, texts.description[window]);
    // Applies the dvar's current string, not the default passed above, so a value the dvar already
    // holds takes effect.
    Con_ApplyFilterList(CON_DEST_GAME_FIRST + window, filter->current.string);
  }
}

// The channel table must be filled before any filter is applied, because Con_FilterShow walks the
// channels in use and matches their names.
void Con_InitChannels() {
  Com_InitPrintChannels();
  // Drops the all-channels state that held until now; the calls below only add bits.
  memset(con_channelFilters, 0, sizeof(con_channelFilters));
  const dvar_t *consoleFilter =
      Dvar_RegisterString("con_default_console_filter", "*", 0, "Default channel filter for the console destination.");
  Con_FilterShow(CON_DEST_CONSOLE, consoleFilter->current.string, true);
  Con_FilterShow(CON_DEST_ERROR, "error", true);
  Con_ApplyGameMessageFilters();
  Cmd_AddCommand("con_channellist", Con_ChannelList_f, &g_channelCommands[0]);
  Cmd_AddCommand("con_visiblechannellist", Con_VisibleChannelList_f, &g_channelCommands[1]);
  Cmd_AddCommand("con_showchannel", Con_ShowChannel_f, &g_channelCommands[2]);
  Cmd_AddCommand("con_hidechannel", Con_HideChannel_f, &g_channelCommands[3]);
}

// The bits go with the names, so a channel number given out again does not inherit the old
// visibility.
void Con_ClearChannels() {
  Com_ClearPrintChannels();
  memset(con_channelFilters, 0, sizeof(con_channelFilters));
}

bool Con_IsChannelOpen(int channel) { return Com_IsPrintChannelInUse(channel); }

bool Con_IsChannelVisibleInSystemConsole(int channel) {
  return Con_IsChannelVisible(0, channel, CON_DEST_CONSOLE);
}

std::string Con_ChannelFilterLine() {
  std::string line = "con_hidechannel *; con_showchannel";
  for (int channel = 0; channel < PRINT_CHANNEL_COUNT; ++channel) {
    if (!Com_IsPrintChannelInUse(channel)) continue;
    // This channel is written whatever its bit says, which also gives con_showchannel an argument
    // when everything else is hidden.
    if (channel != CON_CHANNEL_DONT_FILTER && !FilterBit(CON_DEST_CONSOLE, channel)) continue;
    line += ' ';
    line += Com_PrintChannelName(channel);
  }
  line += '\n';
  return line;
}

void Con_WriteChannelFilter(int fileHandle) {
  // Until Con_InitChannels has registered both commands, nothing is written.
  if (!Cmd_FindCommand("con_hidechannel") || !Cmd_FindCommand("con_showchannel")) return;
  const std::string line = Con_ChannelFilterLine();
  FS_Write(line.c_str(), static_cast<int>(line.size()), fileHandle);
}
