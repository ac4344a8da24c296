// Least form of the server's weapon registration until the shared rules' weapon registry lands:
// a list of names, weapon 0 "none", registered while the level initialises.
#include <string>
#include <vector>

#include "game/game_public.h"
#include "universal/universal_public.h"

namespace {
std::vector<std::string> &Weapons() {
  static std::vector<std::string> names{"none"};
  return names;
}
}  // namespace

void G_SetupWeaponDef() {
  Com_DPrintf(CON_CHANNEL_PLAYERWEAP, "----------------------\n");
  Com_DPrintf(CON_CHANNEL_PLAYERWEAP, "Game: G_SetupWeaponDef\n");
  if (Weapons().size() <= 1) {
    Weapons().assign(1, "none");
    if (level.initializing) G_GetWeaponIndexForName("defaultweapon_mp");
  }
  Com_DPrintf(CON_CHANNEL_PLAYERWEAP, "----------------------\n");
}

int G_GetWeaponIndexForName(const char *name) {
  std::vector<std::string> &names = Weapons();
  for (size_t i = 1; i < names.size(); ++i)
    if (!I_stricmp(names[i].c_str(), name)) return static_cast<int>(i);
  if (!level.initializing || !name || !*name) return 0;
  names.emplace_back(name);
  return static_cast<int>(names.size() - 1);
}

const char *G_GetWeaponName(int weapon) {
  const std::vector<std::string> &names = Weapons();
  return weapon >= 0 && static_cast<size_t>(weapon) < names.size() ? names[weapon].c_str() : names[0].c_str();
}

void G_ResetWeaponDefs() { Weapons().assign(1, "none"); }
