// Least form of the renderer's material aliases: a table by name, looked up case-insensitively,
// until the material system keeps them itself.
#include <cctype>
#include <map>
#include <string>

#include "gfx/gfx_public.h"

namespace {
std::string Key(const char *alias) {
  std::string key = alias ? alias : "";
  for (char &c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}
std::map<std::string, material_t *> &Aliases() {
  static std::map<std::string, material_t *> aliases;
  return aliases;
}
}  // namespace

void Material_RegisterAlias(const char *alias, material_t *material) { Aliases()[Key(alias)] = material; }

material_t *Material_FindAlias(const char *alias) {
  auto it = Aliases().find(Key(alias));
  return it == Aliases().end() ? nullptr : it->second;
}
