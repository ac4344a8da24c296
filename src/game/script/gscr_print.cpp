// Printing built-ins of the server scripts: console prints on the script print channel, messages
// to players with translation markers, debug strings and lines for a local viewer, asserts; and
// the shared routines that compose a message from script parameters and check a method's entity.
#include <cctype>
#include <cstring>
#include <string>

#include "client/client_public.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr char LOCALIZED_MARKER = 0x14;
constexpr char FINAL_TEXT_MARKER = 0x15;
constexpr int MESSAGE_SIZE = 1024;
constexpr int MAX_LINE_LIST_POINTS = 256;

bool IsEscapeByte(char c) { return c == 0x14 || c == 0x15 || c == 0x16; }

void CheckTooLong(unsigned int index, int pos, int length, const char *kind, int size) {
  if (pos + 1 + length >= size) Scr_ParamError(index, va("%s is too long. Max length is %i\n", kind, size), kInst);
}

// A plain text with letters where only localized texts may have them.
void WarnNotLocalized(const char *kind, const char *text) {
  if (!loc_warnings || !loc_warnings->current.enabled) return;
  for (const char *c = text; *c; ++c) {
    if (!isalpha(static_cast<unsigned char>(*c))) continue;
    if (loc_warningsAsErrors && loc_warningsAsErrors->current.enabled)
      Com_Error(ERR_LOCALIZATION, "non-localized %s strings are not allowed to have letters in them: \"%s\"", kind,
                text);
    else
      Com_PrintWarning(CON_CHANNEL_PLAYERWEAP,
                       "WARNING: Non-localized %s string is not allowed to have letters in it. Must be changed over "
                       "to a localized string: \"%s\"\n",
                       kind, text);
    return;
  }
}

int NumParams() { return Scr_GetNumParam(kInst); }

void ParamColor(unsigned int colorIndex, unsigned int alphaIndex, float *color) {
  color[0] = color[1] = color[2] = color[3] = 1.0f;
  if (NumParams() > static_cast<int>(colorIndex)) Scr_GetVector(kInst, colorIndex, color);
  if (NumParams() > static_cast<int>(alphaIndex)) color[3] = Scr_GetFloat(kInst, alphaIndex);
}

int OptionalInt(unsigned int index, int fallback) {
  return NumParams() > static_cast<int>(index) ? Scr_GetInt(kInst, index) : fallback;
}

// The debug lists of the local viewer, or null while there is none to draw them.
client_debug_t *ServerDebugLists(bool lines) {
  if (!CL_IsRendererStarted()) return nullptr;
  if (lines ? !CL_EnsureDebugLineBuffers() : !CL_EnsureDebugStringBuffers()) return nullptr;
  return &clDebug;
}

void PrintParams(bool newline) {
  if (gameDvars.g_no_script_spam && gameDvars.g_no_script_spam->current.enabled) return;
  std::string text;
  for (int i = 0; i < NumParams(); ++i) text += Scr_GetDebugString(kInst, static_cast<unsigned int>(i));
  if (newline) text += '\n';
  Com_Printf(level.scriptPrintChannel, "%s", text.c_str());
}

}  // namespace

void GScr_CheckLocalizedRef(const char *reference, int length, unsigned int index) {
  if (length < 2) return;
  for (int i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(reference[i]);
    if (!isalnum(c) && c != '_')
      Scr_ParamError(index,
                     va("Illegal localized string reference: %s must contain only alpha-numeric characters and "
                        "underscores",
                        reference),
                     kInst);
  }
}

int GScr_ComposeMessage(unsigned int first, unsigned int last, const char *kind, char *out, int size) {
  int pos = 0;
  out[0] = 0;
  if (first > last) return 0;
  for (unsigned int i = first; i <= last; ++i) {
    if (static_cast<int>(i) >= NumParams()) Scr_Error(va("parameter %d does not exist", i + 1), kInst, false);
    const unsigned int type = Scr_GetType(kInst, i);
    if (type == SCR_TYPE_ISTRING) {
      const char *reference = Scr_StringIdToText(Scr_GetLocalizedStringId(kInst, i), kInst);
      const int length = static_cast<int>(strlen(reference));
      GScr_CheckLocalizedRef(reference, length, i);
      CheckTooLong(i, pos, length, kind, size);
      if (pos) out[pos++] = LOCALIZED_MARKER;
      memcpy(out + pos, reference, static_cast<size_t>(length));
      pos += length;
      continue;
    }
    std::string text;
    if (type == SCR_TYPE_OBJECT && Scr_GetObjectType(kInst, i) == SCR_TYPE_ENTITY) {
      const gentity *ent = GScr_GetEntity(i);
      if (!ent->client) Scr_ParamError(i, "Entity is not a player", kInst);
      text = ent->client->clanAbbrev[0] ? va("[%s]%s^7", ent->client->clanAbbrev, ent->client->name)
                                        : va("%s^7", ent->client->name);
    } else {
      text = type == SCR_TYPE_STRING ? Scr_GetString(kInst, i) : Scr_GetDebugString(kInst, i);
      for (char c : text)
        if (IsEscapeByte(c)) Scr_ParamError(i, va("bad escape character (%i) present in string", c), kInst);
      WarnNotLocalized(kind, text.c_str());
    }
    const int length = static_cast<int>(text.size());
    CheckTooLong(i, pos, length, kind, size);
    if (!length) continue;
    out[pos++] = FINAL_TEXT_MARKER;
    for (char c : text) out[pos++] = IsEscapeByte(c) ? '.' : c;
  }
  out[pos] = 0;
  return pos;
}

void GScr_SendMessageCommand(int clientNum, const char *letter) {
  char message[MESSAGE_SIZE];
  GScr_ComposeMessage(0, static_cast<unsigned int>(NumParams() - 1), "Game Message", message, sizeof(message));
  const char *command = va("%s \"%s\"", letter, message);
  if (clientNum == -1) {
    SV_GameSendServerCommand(-1, SV_CMD_CAN_IGNORE, command);
  } else if (clientNum >= 0 && clientNum < level.maxclients) {
    SV_GameSendServerCommand(clientNum, SV_CMD_CAN_IGNORE, command);
  }
}

gentity *GScr_GetEntityOfMethod(scr_entref_t entref) {
  if (entref.classnum != CLASS_NUM_ENTITY) Scr_ObjectError("not an entity");
  return &g_entities[entref.entnum];
}

gentity *GScr_GetPlayerEntity(scr_entref_t entref) {
  gentity *ent = GScr_GetEntityOfMethod(entref);
  if (!ent->client) {
    const char *targetname = ent->targetname ? Scr_StringIdToText(ent->targetname, kInst) : "<undefined>";
    const char *classname = ent->classname ? Scr_StringIdToText(ent->classname, kInst) : "";
    Scr_ObjectError(va("only valid on players; called on entity %i at %.0f %.0f %.0f classname %s targetname %s\n",
                       entref.entnum, ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2], classname,
                       targetname));
  }
  return ent;
}

void GScr_CreatePrintChannel() {
  if (NumParams() != 1) Scr_Error("illegal call to createprintchannel()", kInst, false);
  if (!Com_CreatePrintChannel(Scr_GetString(kInst, 0), true))
    Scr_Error("Unable to create new channel.  Maximum number of channels exeeded.", kInst, false);
}

void GScr_SetPrintChannel() {
  if (NumParams() != 1) Scr_Error("illegal call to setprintchannel()", kInst, false);
  int channel = -1;
  const unsigned int type = Scr_GetType(kInst, 0);
  if (type == SCR_TYPE_STRING) {
    channel = Com_FindPrintChannel(Scr_GetString(kInst, 0));
  } else if (type == SCR_TYPE_INT) {
    channel = Scr_GetInt(kInst, 0);
    if (channel > 255 || !Com_IsPrintChannelInUse(channel)) channel = -1;
  }
  if (channel < 0) Scr_ParamError(0, "Invalid Print Channel", kInst);
  if (!Com_IsPrintChannelScriptAllowed(channel))
    Scr_ParamError(0, "Script does not have permission to print to this channel", kInst);
  const int previous = level.scriptPrintChannel;
  level.scriptPrintChannel = channel;
  Scr_PushInt(kInst, previous);
}

void GScr_Print() { PrintParams(false); }
void GScr_PrintLnToChannel() { PrintParams(true); }
void GScr_IPrintLn() { GScr_SendMessageCommand(-1, "f"); }
void GScr_IPrintLnBold() { GScr_SendMessageCommand(-1, "g"); }

void GScr_Print3d() {
  if (NumParams() < 2 || NumParams() > 6) Scr_Error("illegal call to print3d()", kInst, false);
  float origin[3], color[4];
  Scr_GetVector(kInst, 0, origin);
  const char *text = Scr_GetString(kInst, 1);
  ParamColor(2, 3, color);
  const float scale = NumParams() > 4 ? Scr_GetFloat(kInst, 4) : 1.0f;
  const int duration = OptionalInt(5, 1);
  if (client_debug_t *lists = ServerDebugLists(false)) {
    CL_AddDebugStringToList(&lists->svStrings, origin, color, scale, text, duration);
    lists->svStringsChanged = true;
  }
}

void GScr_Line() {
  if (NumParams() < 2 || NumParams() > 6) Scr_Error("illegal call to line()", kInst, false);
  float start[3], end[3], color[4];
  Scr_GetVector(kInst, 0, start);
  Scr_GetVector(kInst, 1, end);
  ParamColor(2, 3, color);
  const int depthTest = OptionalInt(4, 0);
  const int duration = OptionalInt(5, 0);
  if (client_debug_t *lists = ServerDebugLists(true)) {
    CL_AddDebugLineToList(&lists->svLines, start, end, color, depthTest, duration);
    lists->svLinesChanged = true;
  }
}

void GScr_LineList() {
  if (NumParams() < 1 || NumParams() > 5) Scr_Error("illegal call to linelist()", kInst, false);
  const unsigned int array = Scr_GetObject(kInst, 0);
  const int count = static_cast<int>(Scr_GetArraySize(kInst, array));
  if (count > MAX_LINE_LIST_POINTS)
    Scr_ParamError(
        0, va("contents of vector array are too large (must be <= %d) (%s)", MAX_LINE_LIST_POINTS, "line list"), kInst);
  float points[MAX_LINE_LIST_POINTS][3];
  for (int i = 0; i < count; ++i) {
    const unsigned int id = Scr_FindArrayIndex(kInst, array, i);
    const scr_value_t value = id ? Scr_GetVariableValue(kInst, id) : scr_value_t{};
    if (value.type != SCR_TYPE_VECTOR)
      Scr_ParamError(0, va("contents of array must be vectors (%s)", "line list"), kInst);
    const float *v = Scr_VectorFloats(kInst, value.u.vectorValue);
    Vec3Copy(v, points[i]);
  }
  float color[4];
  ParamColor(1, 2, color);
  const int depthTest = OptionalInt(3, 0);
  const int duration = OptionalInt(4, 0);
  client_debug_t *lists = ServerDebugLists(true);
  if (!lists) return;
  for (int i = 0; i + 1 < count; i += 2)
    CL_AddDebugLineToList(&lists->svLines, points[i], points[i + 1], color, depthTest, duration);
  lists->svLinesChanged = true;
}

void GScr_Assert() {
  if (!Scr_GetInt(kInst, 0)) Scr_Error("assert fail", kInst, false);
}

void GScr_AssertEx() {
  if (!Scr_GetInt(kInst, 0)) Scr_Error(va("assert fail: %s", Scr_GetString(kInst, 1)), kInst, false);
}

void GScr_AssertMsg() { Scr_Error(va("assert fail: %s", Scr_GetString(kInst, 0)), kInst, false); }
