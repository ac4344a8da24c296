// Printing built-ins of the server scripts: console prints on the script print channel, messages
// to players (composed by the game's message composer), debug strings and lines for a local
// viewer, asserts; and the checks of a method's entity.
#include <cstring>
#include <string>

#include "client/client_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

namespace {

// Reads script parameters and hands them to the console, the message composer or the debug lists
// that a local renderer draws. Parameter counts are checked first, and optional ones fall back to
// defaults through small helpers. Console prints go to level.scriptPrintChannel, which
// GScr_SetPrintChannel replaces while returning the old value. Debug lines and strings are stored
// in clDebug only when a renderer is running, and a changed flag is raised after each addition.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
// Sizes the stack buffer in GScr_LineList, about 3 KB, so the element count has to be checked
// against it before copying.
constexpr int MAX_LINE_LIST_POINTS = 256;

int NumParams() { return Scr_GetNumParam(kInst); }

void ParamColor(unsigned int colorIndex, unsigned int alphaIndex, float *color) {
  // Opaque white is the default. The vector overwrites only the first three components, so a
  // colour of (1 0 0) without an alpha parameter gives (1 0 0 1).
  color[0] = color[1] = color[2] = color[3] = 1.0f;
  if (NumParams() > static_cast<int>(colorIndex)) Scr_GetVector(kInst, colorIndex, color);
  if (NumParams() > static_cast<int>(alphaIndex)) color[3] = Scr_GetFloat(kInst, alphaIndex);
}

int OptionalInt(unsigned int index, int fallback) {
  return NumParams() > static_cast<int>(index) ? Scr_GetInt(kInst, index) : fallback;
}

// The debug lists of the local viewer, or null while there is none to draw them.
client_debug_t *ServerDebugLists(bool lines) {
  // The renderer test comes before the buffers are requested, so a server without a viewer
  // allocates none.
  if (!CL_IsRendererStarted()) return nullptr;
  if (lines ? !CL_EnsureDebugLineBuffers() : !CL_EnsureDebugStringBuffers()) return nullptr;
  return &clDebug;
}

void PrintParams(bool newline) {
  // The dvar may not be registered, and a missing one counts as printing allowed.
  const dvar_t *noSpam = Dvar_FindVar("g_no_script_spam");
  if (noSpam && noSpam->current.enabled) return;
  std::string text;
  for (int i = 0; i < NumParams(); ++i) text += Scr_GetDebugString(kInst, static_cast<unsigned int>(i));
  if (newline) text += '\n';
  // The text goes through "%s" because script strings may hold percent signs, which would
  // otherwise be read as format directives.
  Com_Printf(level.scriptPrintChannel, "%s", text.c_str());
}

}  // namespace

gentity *GScr_GetEntityOfMethod(scr_entref_t entref) {
  if (entref.classnum != CLASS_NUM_ENTITY) {
    // An error that cannot unwind returns: the caller must not read an entity then.
    Scr_ObjectError("not an entity");
    return nullptr;
  }
  return &g_entities[entref.entnum];
}

void GScr_CreatePrintChannel() {
  if (NumParams() != 1) {
    Scr_Error("illegal call to createprintchannel()", kInst, false);
    return;
  }
  if (!Com_CreatePrintChannel(Scr_GetString(kInst, 0), true))
    Scr_Error("Unable to create new channel.  Maximum number of channels exeeded.", kInst, false);
}

void GScr_SetPrintChannel() {
  // An error where the script cannot unwind returns: nothing is changed after one.
  if (NumParams() != 1) {
    Scr_Error("illegal call to setprintchannel()", kInst, false);
    return;
  }
  // -1 stands for no channel. Another parameter type, an unknown name and an unused number all end
  // at the one error below.
  int channel = -1;
  const unsigned int type = Scr_GetType(kInst, 0);
  if (type == SCR_TYPE_STRING) {
    channel = Com_FindPrintChannel(Scr_GetString(kInst, 0));
  } else if (type == SCR_TYPE_INT) {
    channel = Scr_GetInt(kInst, 0);
    if (channel > 255 || !Com_IsPrintChannelInUse(channel)) channel = -1;
  }
  if (channel < 0) {
    Scr_ParamError(0, "Invalid Print Channel", kInst);
    return;
  }
  // Existing is not enough: the channel must also be open to scripts, and the current channel is
  // left alone when it is not.
  if (!Com_IsPrintChannelScriptAllowed(channel)) {
    Scr_ParamError(0, "Script does not have permission to print to this channel", kInst);
    return;
  }
  // The old channel is returned so that a script can switch for a few prints and then restore it.
  const int previous = level.scriptPrintChannel;
  level.scriptPrintChannel = channel;
  Scr_PushInt(kInst, previous);
}

void GScr_Print() { PrintParams(false); }
void GScr_PrintLnToChannel() { PrintParams(true); }
void GScr_IPrintLn() { GScr_SendMessageCommand(-1, "f"); }
void GScr_IPrintLnBold() { GScr_SendMessageCommand(-1, "g"); }

void GScr_Print3d() {
  if (NumParams() < 2 || NumParams() > 6) {
    Scr_Error("illegal call to print3d()", kInst, false);
    return;
  }
  float origin[3], color[4];
  Scr_GetVector(kInst, 0, origin);
  const char *text = Scr_GetString(kInst, 1);
  ParamColor(2, 3, color);
  const float scale = NumParams() > 4 ? Scr_GetFloat(kInst, 4) : 1.0f;
  // Text lasts for a duration of 1 when none is given, while the line built-ins default to 0.
  const int duration = OptionalInt(5, 1);
  // Every parameter has been read by this point, so a wrong type is reported whether or not a
  // viewer exists.
  if (client_debug_t *lists = ServerDebugLists(false)) {
    CL_AddDebugStringToList(&lists->svStrings, origin, color, scale, text, duration);
    lists->svStringsChanged = true;
  }
}

void GScr_Line() {
  if (NumParams() < 2 || NumParams() > 6) {
    Scr_Error("illegal call to line()", kInst, false);
    return;
  }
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
  if (NumParams() < 1 || NumParams() > 5) {
    Scr_Error("illegal call to linelist()", kInst, false);
    return;
  }
  const unsigned int array = Scr_GetObject(kInst, 0);
  const int count = static_cast<int>(Scr_GetArraySize(kInst, array));
  if (count > MAX_LINE_LIST_POINTS) {
    Scr_ParamErrorF(0, kInst, "contents of vector array are too large (must be <= %d) (%s)", MAX_LINE_LIST_POINTS,
                    "line list");
    return;
  }
  float points[MAX_LINE_LIST_POINTS][3];
  for (int i = 0; i < count; ++i) {
    const unsigned int id = Scr_FindArrayIndex(kInst, array, i);
    // A gap in the indexes gives an empty value, which then fails the vector test, so the array
    // must be filled from 0 without holes.
    const scr_value_t value = id ? Scr_GetVariableValue(kInst, id) : scr_value_t{};
    if (value.type != SCR_TYPE_VECTOR) {
      Scr_ParamErrorF(0, kInst, "contents of array must be vectors (%s)", "line list");
      return;
    }
    const float *v = Scr_VectorFloats(kInst, value.u.vectorValue);
    Vec3Copy(v, points[i]);
  }
  float color[4];
  ParamColor(1, 2, color);
  const int depthTest = OptionalInt(3, 0);
  const int duration = OptionalInt(4, 0);
  client_debug_t *lists = ServerDebugLists(true);
  // Having no viewer is not an error, and it is tested only after the whole array has been
  // validated.
  if (!lists) return;
  // Points are taken in pairs, each pair being a separate segment rather than part of a chain.
  // Five points draw 0-1 and 2-3, and the unpaired last one is ignored.
  for (int i = 0; i + 1 < count; i += 2)
    CL_AddDebugLineToList(&lists->svLines, points[i], points[i + 1], color, depthTest, duration);
  lists->svLinesChanged = true;
}

void GScr_Assert() {
  if (!Scr_GetInt(kInst, 0)) Scr_Error("assert fail", kInst, false);
}

void GScr_AssertEx() {
  // The message parameter is read only when the assertion fails.
  if (!Scr_GetInt(kInst, 0)) Scr_ErrorF(kInst, false, "assert fail: %s", Scr_GetString(kInst, 1));
}

void GScr_AssertMsg() { Scr_ErrorF(kInst, false, "assert fail: %s", Scr_GetString(kInst, 0)); }
