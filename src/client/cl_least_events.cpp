// Least forms of the client's parts that the window procedure and the configuration writer use,
// until the client exists: the key catchers of the least connection record, no bindings, every
// built-in channel visible.
#include <cstring>

#include "client/client_public.h"
#include "database/database_public.h"
#include "universal/universal_public.h"

int CL_GetKeyCatchers(int) { return clientUIActives[0].keyCatchers; }

void CL_WriteKeyBindings(int, char *buffer, int size) {
  if (size > 0) buffer[0] = 0;
}

void CL_WriteGamepadBindings(int, int fileHandle) {
  // Without the binding commands (a dedicated server) the line would read back as unknown.
  if (!Cmd_FindCommand("unbindallaxis")) return;
  const char *text = "unbindallaxis\n";
  FS_Write(text, static_cast<int>(strlen(text)), fileHandle);
}

void Con_WriteChannelVisibility(int fileHandle) {
  if (!Cmd_FindCommand("con_hidechannel") || !Cmd_FindCommand("con_showchannel")) return;
  static const char *const names[] = {"dontfilter", "error",        "gamenotify",   "boldgame",     "subtitle",
                                      "obituary",   "logfile_only", "console_only", "gfx",          "sound",
                                      "files",      "devgui",       "profile",      "ui",           "client",
                                      "server",     "system",       "playerweap",   "ai",           "anim",
                                      "physics",    "fx",           "leaderboards", "parserscript", "script"};
  char line[1024] = "con_hidechannel *; con_showchannel";
  for (int channel = 0; channel < static_cast<int>(sizeof(names) / sizeof(names[0])); ++channel) {
    if (channel != 0 && !Con_IsChannelVisibleInSystemConsole(channel)) continue;
    strncat(line, " ", sizeof(line) - strlen(line) - 1);
    strncat(line, names[channel], sizeof(line) - strlen(line) - 1);
  }
  strncat(line, "\n", sizeof(line) - strlen(line) - 1);
  FS_Write(line, static_cast<int>(strlen(line)), fileHandle);
}
