#pragma once
// Printing: every text output goes through a print channel.
#include "universal/com_types.h"

// Built-in print channels; the slot number is the channel number of every print.
enum print_channel_t : int {
  CON_CHANNEL_DONT_FILTER = 0,
  CON_CHANNEL_ERROR = 1,
  CON_CHANNEL_GAMENOTIFY = 2,
  CON_CHANNEL_BOLDGAME = 3,
  CON_CHANNEL_SUBTITLE = 4,
  CON_CHANNEL_OBITUARY = 5,
  CON_CHANNEL_LOGFILEONLY = 6,
  CON_CHANNEL_CONSOLEONLY = 7,
  CON_CHANNEL_GFX = 8,
  CON_CHANNEL_SOUND = 9,
  CON_CHANNEL_FILES = 10,
  CON_CHANNEL_DEVGUI = 11,
  CON_CHANNEL_PROFILE = 12,
  CON_CHANNEL_UI = 13,
  CON_CHANNEL_CLIENT = 14,
  CON_CHANNEL_SERVER = 15,
  CON_CHANNEL_SYSTEM = 16,
  CON_CHANNEL_PLAYERWEAP = 17,
  CON_CHANNEL_AI = 18,
  CON_CHANNEL_ANIM = 19,
  CON_CHANNEL_PHYSICS = 20,
  CON_CHANNEL_FX = 21,
  CON_CHANNEL_LEADERBOARDS = 22,
  CON_CHANNEL_PARSERSCRIPT = 23,
  CON_CHANNEL_SCRIPT = 24,
};

// Message types, as the client console receives them (type * 32 in its line flags).
enum print_msg_type_t : int { MSG_TYPE_DEFAULT = 0, MSG_TYPE_WARNING = 2, MSG_TYPE_ERROR = 3 };

// The print channel records (256 slots, the built-in channels first).
constexpr int PRINT_CHANNEL_COUNT = 256;
// True when a channel of the name exists (case ignored; left unchanged) or was created in the
// first free slot (name cut to 31 characters); false when every slot is taken.
bool Com_CreatePrintChannel(const char *name, bool scriptAllowed);
// The channel of a name (case ignored), or -1.
int Com_FindPrintChannel(const char *name);
bool Com_IsPrintChannelInUse(int channel);
bool Com_IsPrintChannelScriptAllowed(int channel);
// The name of a channel in use, else "".
const char *Com_PrintChannelName(int channel);
// Every slot freed, then the built-in channels in their order (only "script" allows scripts).
void Com_InitPrintChannels();
// Every slot freed (process shutdown).
void Com_ClearPrintChannels();
// Frees every channel after the built-in ones (for tests).
void Com_ResetPrintChannels();

void Com_Printf(int channel, const char *fmt, ...) VK_PRINTF(2, 3);
void Com_DPrintf(int channel, const char *fmt, ...) VK_PRINTF(2, 3);
void Com_PrintError(int channel, const char *fmt, ...) VK_PRINTF(2, 3);
void Com_PrintWarning(int channel, const char *fmt, ...) VK_PRINTF(2, 3);
void Com_PrintMessage(int channel, const char *text, int type);

// The remote-console redirect: while set, output goes only into the buffer (flushed when full).
typedef void (*redirect_flush_t)(char *buffer);
void Com_BeginRedirect(char *buffer, int size, redirect_flush_t flush);
void Com_EndRedirect();

// The console log "console_mp.log".
void Com_LogPrint(const char *text);
void Com_OpenLogFile();
void Com_CloseLogFile();
void Com_FlushLogFile();
bool Com_LogFileOpen();

// Prints an info string as one "key value" line per pair.
void Info_Print(const char *infoString);
// Appends a text to a 1024-character command line (quoted when asked and it is empty or holds a
// character at or below a blank); returns the new length.
int Cmd_AppendQuotedArg(char *buffer, int length, const char *text, bool quote);
const char *Com_DecimalSeparator();
// Two decimals with the language's separator, into a 1024-byte buffer.
void Com_FormatFloat(float value, char *buffer);
