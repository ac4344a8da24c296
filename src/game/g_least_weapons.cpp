// The server game's weapon services, least where the server game does not live yet: the AI accuracy
// graphs that weapon files name, the registration callback, and the level's set-up and shutdown of
// the shared registry.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_public.h"

bool g_weaponRegistrationOn;

namespace {
constexpr int MAX_ACCURACY_GRAPH_KNOTS = 16;
constexpr int ACCURACY_FILE_MAX = 8192;

bool weaponRegistered[MAX_WEAPONS];

// One graph: false (after the warning or error) when it cannot be read.
bool LoadAccuracyGraph(const char *kind, const char *graphName, std::vector<float> *knots) {
  const std::string path = std::string("accuracy/") + kind + "/" + graphName;
  fs_handle_t f = 0;
  const int length = FS_FOpenFileRead(path.c_str(), &f);
  if (length < 0 || !f) {
    Com_PrintWarning(CON_CHANNEL_AI, "WARNING: Could not load ai weapon accuracy file '%s'\n", path.c_str());
    return false;
  }
  const char *identifier = "WEAPONACCUFILE";
  const int idLength = static_cast<int>(strlen(identifier));
  char id[16] = {};
  if (length < idLength || FS_Read(id, idLength, f) != idLength || memcmp(id, identifier, idLength)) {
    Com_PrintWarning(CON_CHANNEL_AI, "WARNING: \"%s\" does not appear to be an ai weapon accuracy file\n",
                     path.c_str());
    FS_FCloseFile(f);
    return false;
  }
  if (length - idLength >= ACCURACY_FILE_MAX) {
    Com_PrintWarning(CON_CHANNEL_AI, "WARNING: \"%s\" Is too long of an ai weapon accuracy file to parse\n",
                     path.c_str());
    FS_FCloseFile(f);
    return false;
  }
  std::vector<char> text(ACCURACY_FILE_MAX, 0);
  FS_Read(text.data(), length - idLength, f);
  FS_FCloseFile(f);

  Com_BeginParseSession("G_LoadWeaponAccuracyGraphs");
  const char *cursor = text.data();
  const int count = atoi(Com_Parse(&cursor));
  int read = 0;
  bool ok = true;
  for (;;) {
    const char *token = Com_Parse(&cursor);
    if (!token[0] || !strcmp(token, "}")) break;
    const float fraction = static_cast<float>(atof(token));
    const char *second = Com_Parse(&cursor);
    if (!second[0] || !strcmp(second, "}")) break;
    knots->push_back(fraction);
    knots->push_back(static_cast<float>(atof(second)));
    if (++read == MAX_ACCURACY_GRAPH_KNOTS) {
      Com_PrintWarning(CON_CHANNEL_AI, "WARNING: \"%s\" has too many graph knots\n", path.c_str());
      ok = false;
      break;
    }
  }
  Com_EndParseSession();
  if (!ok) return false;
  if (read != count) {
    Com_PrintError(CON_CHANNEL_AI, "ERROR: \"%s\" Error in parsing an ai weapon accuracy file\n", path.c_str());
    return false;
  }
  if (read && (*knots)[2 * (read - 1)] != 1.0f) {
    Com_PrintError(CON_CHANNEL_AI, "ERROR: \"%s\" Range must be 0.0 to 1.0\n", path.c_str());
    return false;
  }
  return true;
}
}  // namespace

bool G_LoadWeaponAccuracyGraphs(weapon_def_t *weapDef) {
  const char *const kinds[2] = {"aivsai", "aivsplayer"};
  const char *const names[2] = {weapDef->aiVsAiAccuracyGraph, weapDef->aiVsPlayerAccuracyGraph};
  if (weapDef->weaponType != WEAPTYPE_BULLET && weapDef->weaponType != WEAPTYPE_PROJECTILE &&
      weapDef->weaponType != WEAPTYPE_GAS)
    return true;
  for (int graph = 0; graph < 2; ++graph) {
    if (!names[graph] || !names[graph][0]) continue;
    std::vector<float> knots;
    if (!LoadAccuracyGraph(kinds[graph], names[graph], &knots)) return false;
    if (knots.empty()) continue;
    auto *copy = static_cast<float *>(Hunk_AllocAlign(static_cast<int>(knots.size() * sizeof(float)), 4));
    memcpy(copy, knots.data(), knots.size() * sizeof(float));
    weapDef->accuracyGraphKnots[graph] = weapDef->originalAccuracyGraphKnots[graph] = copy;
    weapDef->accuracyGraphKnotCount[graph] = weapDef->originalAccuracyGraphKnotCount[graph] =
        static_cast<int>(knots.size() / 2);
  }
  return true;
}

void G_RegisterWeapon(int weaponIndex) {
  if (weaponIndex <= 0 || weaponIndex >= MAX_WEAPONS) return;
  weaponRegistered[weaponIndex] = true;
  G_RegisterWeaponAssets(weaponIndex);
}

bool G_IsWeaponRegistered(int weaponIndex) {
  return weaponIndex >= 0 && weaponIndex < MAX_WEAPONS && weaponRegistered[weaponIndex];
}

void G_SetupWeaponDef() {
  if (bg_numWeapons) return;
  memset(weaponRegistered, 0, sizeof(weaponRegistered));
  weaponRegistered[0] = true;
  G_ClearWeaponAssets();
  BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, G_RegisterWeapon, g_weaponRegistrationOn);
}

void G_ShutdownWeaponDefs() { BG_ShutdownWeaponDefs(WEAPDEFS_OWNER_SERVER); }
