// Least form of the renderer scene's registrations until the scene work lands: frame begin and end
// and material handle registrations are noted in a call log (which tests read).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/r_material.h"
#include "universal/universal_public.h"

namespace {
std::vector<std::string> g_sceneLog;
std::deque<std::string> g_materialNames;
std::deque<material_t> g_namedMaterials;

// The colour-code text colours, recorded until the scene draws text.
// The render thread reads them while the client game sets them: one word each.
std::atomic<uint32_t> g_codeColors[256];
std::atomic<bool> g_codeColorSet[256];
std::mutex g_sceneLogMutex;

// A long run keeps only the newer half once the log is full.
constexpr size_t SCENE_LOG_MAX = 4096;
}  // namespace

void R_NoteSceneCall(const char *text) {
  std::lock_guard<std::mutex> lock(g_sceneLogMutex);
  if (g_sceneLog.size() >= SCENE_LOG_MAX)
    g_sceneLog.erase(g_sceneLog.begin(), g_sceneLog.begin() + SCENE_LOG_MAX / 2);
  g_sceneLog.emplace_back(text);
}

int R_RegisterMaterialHandle(const char *name) {
  for (size_t i = 0; i < g_materialNames.size(); ++i)
    if (!I_stricmp(g_materialNames[i].c_str(), name)) return static_cast<int>(i) + 1;
  g_materialNames.emplace_back(name);
  // Built whole: a name from a configstring or a command may be longer than va()'s buffer.
  R_NoteSceneCall(("material " + g_materialNames.back()).c_str());
  return static_cast<int>(g_materialNames.size());
}

const char *R_MaterialHandleName(int handle) {
  return handle >= 1 && handle <= static_cast<int>(g_materialNames.size())
             ? g_materialNames[static_cast<size_t>(handle - 1)].c_str()
             : "";
}

material_t *R_MaterialForHandle(int handle) {
  if (handle < 1 || handle > static_cast<int>(g_materialNames.size())) return nullptr;
  const std::string &name = g_materialNames[static_cast<size_t>(handle - 1)];
  if (R_IsInitialized()) return Material_Register(name.c_str(), 0);
  // Before the material system runs a handle stands for a record that only carries its name.
  while (g_namedMaterials.size() < g_materialNames.size()) g_namedMaterials.emplace_back();
  material_t &named = g_namedMaterials[static_cast<size_t>(handle - 1)];
  named.name = name.c_str();
  return &named;
}

const std::vector<std::string> &R_SceneCallLog() { return g_sceneLog; }
void R_ClearSceneCallLog() { g_sceneLog.clear(); }

void R_SetCodeColor(char code, const uint8_t *rgba) {
  const auto index = static_cast<uint8_t>(code);
  uint32_t word;
  memcpy(&word, rgba, 4);
  g_codeColors[index] = word;
  g_codeColorSet[index] = true;
}

bool R_GetCodeColor(char code, uint8_t *rgba) {
  const auto index = static_cast<uint8_t>(code);
  if (!g_codeColorSet[index]) return false;
  const uint32_t word = g_codeColors[index];
  memcpy(rgba, &word, 4);
  return true;
}
