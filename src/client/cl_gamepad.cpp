// The gamepad's virtual axes: six virtual axes bound to the six real ones with a linear or a
// squared response, the axis commands, the configuration's axis lines and the stick and button
// presets named by the gamepad layer's dvars.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "client/client.h"
#include "database/database_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

client_gamepad_axes_t clGamepadAxes[1];

namespace {
const char *const kRealAxisNames[GPAD_REAL_AXES] = {"A_RSTICK_X", "A_RSTICK_Y", "A_LSTICK_X",
                                                    "A_LSTICK_Y", "A_RTRIGGER", "A_LTRIGGER"};
const char *const kVirtualAxisNames[GPAD_VIRTUAL_AXES] = {"VA_SIDE", "VA_FORWARD", "VA_UP",
                                                          "VA_YAW",  "VA_PITCH",   "VA_ATTACK"};
const char *const kInputTypeNames[GPAD_INPUT_TYPES] = {"MAP_LINEAR", "MAP_SQUARED"};
constexpr int AXIS_ARG_MAX_CHARS = 1023;

// The other axis of the same stick; -1 for the triggers.
int PartnerAxis(int axis) { return axis < 4 ? axis ^ 1 : -1; }

int Lookup(const char *arg, const char *const *names, int count) {
  std::string upper(arg, strnlen(arg, AXIS_ARG_MAX_CHARS));
  for (char &c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (int i = 0; i < count; ++i)
    if (!I_stricmp(upper.c_str(), names[i])) return i;
  return -1;
}

void BindAxis_f() {
  const int argc = Cmd_Argc();
  // With only a real axis there is no virtual axis to bind: the usage says what is missing.
  if (argc < 3) {
    Com_Printf(CON_CHANNEL_CLIENT, "bindaxis <real axis> [virtual axis] : setup pad axis\n");
    return;
  }
  const int real = Lookup(Cmd_GetArg(1), kRealAxisNames, GPAD_REAL_AXES);
  if (real < 0) {
    Com_Printf(CON_CHANNEL_CLIENT, "\"%s\" isn't a valid axis\n", Cmd_GetArg(1));
    return;
  }
  const int axis = Lookup(Cmd_GetArg(2), kVirtualAxisNames, GPAD_VIRTUAL_AXES);
  if (axis < 0) {
    Com_Printf(CON_CHANNEL_CLIENT, "\"%s\" isn't a valid axis\n", Cmd_GetArg(2));
    return;
  }
  int type = MAP_SQUARED;
  if (argc >= 4) {
    type = Lookup(Cmd_GetArg(3), kInputTypeNames, GPAD_INPUT_TYPES);
    if (type < 0) {
      Com_Printf(CON_CHANNEL_CLIENT, "\"%s\" isn't a valid input type\n", Cmd_GetArg(3));
      return;
    }
  }
  dvar_modifiedFlags |= DVAR_ARCHIVE;
  clGamepadAxes[0].bindings[axis] = {real, type};
}

void UnbindAllAxis_f() {
  for (axis_binding_t &binding : clGamepadAxes[0].bindings) binding.realAxis = -1;
}

// Runs the preset a gamepad dvar names ("exec <name>"), when it names one.
void ExecPreset(const char *dvarName) {
  const dvar_t *dvar = Dvar_FindVar(dvarName);
  if (!dvar) return;
  const std::string text = Dvar_DisplayableValue(dvar);
  if (text.empty()) return;
  // The name goes on one exec line as one argument: a separator would run further commands.
  if (strpbrk(text.c_str(), ";\"\n\r")) {
    Com_Printf(CON_CHANNEL_CLIENT, "\"%s\" isn't a valid configuration name\n", text.c_str());
    return;
  }
  Cbuf_AddText(0, ("exec \"" + text + "\"\n").c_str());
}

void BindGpSticksConfigs_f() { ExecPreset("gpad_sticksConfig"); }
void BindGpButtonsConfigs_f() { ExecPreset("gpad_buttonsConfig"); }

float RawAxis(int localClientNum, int axis) {
  return static_cast<float>(CL_GamepadRawAxisValue(localClientNum, axis)) * (65537.0f / 4294967296.0f);
}
cmd_function_s g_axisCommandRecords[4];
}  // namespace

int CL_GamepadRawAxisValue(int localClientNum, int axis) {
  if (axis < 0 || axis >= GPAD_REAL_AXES) return 0;
  const int controller = CL_ControllerForLocalClient(localClientNum);
  const gpad_state_t *pad = GPad_GetState(controller >= 0 ? controller : 0);
  if (!pad) return 0;
  // The pad layer's axes: left x, left y, right x, right y; triggers left, right.
  static const int kStick[4] = {2, 3, 0, 1};
  const float value = axis < 4 ? pad->sticks[kStick[axis]] : pad->triggers[axis == 4 ? 1 : 0];
  const int raw = static_cast<int>(value * 65535.0f);
  clGamepadAxes[localClientNum].raw[axis] = raw;
  return raw;
}

void CL_RegisterGamepadCommands() {
  Cmd_AddCommand("bindaxis", BindAxis_f, &g_axisCommandRecords[0]);
  Cmd_AddCommand("unbindallaxis", UnbindAllAxis_f, &g_axisCommandRecords[1]);
  Cmd_AddCommand("bindgpsticksconfigs", BindGpSticksConfigs_f, &g_axisCommandRecords[2]);
  Cmd_AddCommand("bindgpbuttonsconfigs", BindGpButtonsConfigs_f, &g_axisCommandRecords[3]);
}

void CL_ResetGamepadAxisBindings() {
  for (client_gamepad_axes_t &axes : clGamepadAxes) {
    for (axis_binding_t &binding : axes.bindings) binding = {-1, MAP_SQUARED};
    for (int &raw : axes.raw) raw = 0;
  }
}

float CL_GamepadAxisValue(int localClientNum, int axis) {
  if (localClientNum != 0 || axis < 0 || axis >= GPAD_VIRTUAL_AXES) return 0.0f;
  const axis_binding_t &binding = clGamepadAxes[localClientNum].bindings[axis];
  if (binding.realAxis < 0 || binding.realAxis >= GPAD_REAL_AXES) return 0.0f;
  const float v = RawAxis(localClientNum, binding.realAxis);
  if (binding.inputType != MAP_SQUARED) return v;
  const int partner = PartnerAxis(binding.realAxis);
  const float p = partner < 0 ? 0.0f : RawAxis(localClientNum, partner);
  return v * sqrtf(v * v + p * p);
}

bool CL_GamepadInUse(int localClientNum) {
  const int controller = CL_ControllerForLocalClient(localClientNum);
  const gpad_state_t *pad = GPad_GetState(controller >= 0 ? controller : 0);
  return pad && pad->present;
}

void CL_WriteGamepadBindings(int localClientNum, int fileHandle) {
  // Without the axis commands (a dedicated server) the lines would read back as unknown.
  if (!Cmd_FindCommand("unbindallaxis")) return;
  std::string text = "unbindallaxis\n";
  for (int axis = 0; axis < GPAD_VIRTUAL_AXES; ++axis) {
    const axis_binding_t &binding = clGamepadAxes[localClientNum].bindings[axis];
    if (binding.realAxis < 0 || binding.realAxis >= GPAD_REAL_AXES) continue;
    const int type = binding.inputType == MAP_LINEAR ? MAP_LINEAR : MAP_SQUARED;
    text += std::string("bindaxis ") + kRealAxisNames[binding.realAxis] + " " + kVirtualAxisNames[axis] + " " +
            kInputTypeNames[type] + "\n";
  }
  FS_Write(text.data(), static_cast<int>(text.size()), fileHandle);
}
