// Least form of the renderer scene's 2-D commands until the scene work lands: frame begin and end,
// clears, picture commands and material registrations are noted in a call log (which tests read)
// and draw nothing.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/gfx_public.h"
#include "universal/universal_public.h"

namespace {
std::vector<std::string> g_sceneLog;
std::vector<std::string> g_materialNames;

// The colour-code text colours, recorded until the scene draws text.
uint8_t g_codeColors[256][4];
bool g_codeColorSet[256];

// A long run keeps only the newer half once the log is full.
constexpr size_t SCENE_LOG_MAX = 4096;
}  // namespace

void R_NoteSceneCall(const char *text) {
  if (g_sceneLog.size() >= SCENE_LOG_MAX)
    g_sceneLog.erase(g_sceneLog.begin(), g_sceneLog.begin() + SCENE_LOG_MAX / 2);
  g_sceneLog.emplace_back(text);
}

void R_EndFrame() { R_NoteSceneCall("end frame"); }

void R_AddCmdClearScreen() { R_NoteSceneCall("clear"); }

int R_RegisterMaterialHandle(const char *name) {
  for (size_t i = 0; i < g_materialNames.size(); ++i)
    if (!I_stricmp(g_materialNames[i].c_str(), name)) return static_cast<int>(i) + 1;
  g_materialNames.emplace_back(name);
  R_NoteSceneCall(va("material %s", name));
  return static_cast<int>(g_materialNames.size());
}

const char *R_MaterialHandleName(int handle) {
  return handle >= 1 && handle <= static_cast<int>(g_materialNames.size())
             ? g_materialNames[static_cast<size_t>(handle - 1)].c_str()
             : "";
}

void R_AddCmdDrawStretchPic(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                            const float *color, int material) {
  char line[256];
  const float white[4] = {1, 1, 1, 1};
  if (!color) color = white;
  snprintf(line, sizeof(line), "pic %s %g %g %g %g %g %g %g %g %g %g %g %g", R_MaterialHandleName(material), x, y,
           w, h, s0, t0, s1, t1, color[0], color[1], color[2], color[3]);
  R_NoteSceneCall(line);
}

const std::vector<std::string> &R_SceneCallLog() { return g_sceneLog; }
void R_ClearSceneCallLog() { g_sceneLog.clear(); }

void R_SetCodeColor(char code, const uint8_t *rgba) {
  const auto index = static_cast<uint8_t>(code);
  memcpy(g_codeColors[index], rgba, 4);
  g_codeColorSet[index] = true;
}

bool R_GetCodeColor(char code, uint8_t *rgba) {
  const auto index = static_cast<uint8_t>(code);
  if (!g_codeColorSet[index]) return false;
  memcpy(rgba, g_codeColors[index], 4);
  return true;
}
