// The print channel records: 256 named slots, the built-in channels first in their fixed order; a
// slot with an empty name is free. Scripts may print only on channels that allow them.
#include <cstring>

#include "universal/com_print.h"
#include "universal/q_shared.h"

namespace {

struct print_channel_record_t {
  char name[32];
  bool scriptAllowed;
};

const char *const kBuiltinChannels[] = {
    "dontfilter",   "error",        "gamenotify",   "boldgame",   "subtitle", "obituary", "logfile_only",
    "console_only", "gfx",          "sound",        "files",      "devgui",   "profile",  "ui",
    "client",       "server",       "system",       "playerweap", "ai",       "anim",     "physics",
    "fx",           "leaderboards", "parserscript", "script",
};
constexpr int BUILTIN_CHANNEL_COUNT = static_cast<int>(sizeof(kBuiltinChannels) / sizeof(kBuiltinChannels[0]));

print_channel_record_t g_channels[PRINT_CHANNEL_COUNT];

void FillBuiltins() {
  for (int i = 0; i < BUILTIN_CHANNEL_COUNT; ++i) {
    I_strncpyz(g_channels[i].name, kBuiltinChannels[i], 32);
    g_channels[i].scriptAllowed = false;
  }
  // Scripts print only on their own channel and on the ones they create.
  g_channels[CON_CHANNEL_SCRIPT].scriptAllowed = true;
}

// The built-in channels exist from the first print on, before start-up registers them again.
print_channel_record_t *Channels() {
  static bool filled = false;
  if (!filled) {
    filled = true;
    FillBuiltins();
  }
  return g_channels;
}

}  // namespace

bool Com_CreatePrintChannel(const char *name, bool scriptAllowed) {
  print_channel_record_t *channels = Channels();
  for (int i = 0; i < PRINT_CHANNEL_COUNT; ++i) {
    if (!channels[i].name[0]) {
      I_strncpyz(channels[i].name, name, sizeof(channels[i].name));
      channels[i].scriptAllowed = scriptAllowed;
      return true;
    }
    if (!I_strnicmp(channels[i].name, name, 32)) return true;
  }
  return false;
}

int Com_FindPrintChannel(const char *name) {
  const print_channel_record_t *channels = Channels();
  for (int i = 0; i < PRINT_CHANNEL_COUNT; ++i)
    if (channels[i].name[0] && !I_strnicmp(channels[i].name, name, 32)) return i;
  return -1;
}

bool Com_IsPrintChannelInUse(int channel) {
  return channel >= 0 && channel < PRINT_CHANNEL_COUNT && Channels()[channel].name[0];
}

bool Com_IsPrintChannelScriptAllowed(int channel) {
  return Com_IsPrintChannelInUse(channel) && Channels()[channel].scriptAllowed;
}

const char *Com_PrintChannelName(int channel) {
  return Com_IsPrintChannelInUse(channel) ? Channels()[channel].name : "";
}

void Com_InitPrintChannels() {
  Channels();
  for (print_channel_record_t &channel : g_channels) channel = {};
  FillBuiltins();
}

void Com_ClearPrintChannels() {
  Channels();
  for (print_channel_record_t &channel : g_channels) channel = {};
}

void Com_ResetPrintChannels() {
  print_channel_record_t *channels = Channels();
  for (int i = BUILTIN_CHANNEL_COUNT; i < PRINT_CHANNEL_COUNT; ++i) channels[i] = {};
}
