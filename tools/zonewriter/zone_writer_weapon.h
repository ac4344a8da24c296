#pragma once
// Zone writer: weapon definitions and flame tables.
#include <map>

#include "zonewriter/zone_writer_fx.h"
#include "zonewriter/zone_writer_sound.h"

namespace zonewriter {

struct FlameTableDesc {
  std::optional<std::string> name;
  std::array<AssetRef<MaterialDesc>, 8> materials;
  std::array<std::shared_ptr<std::string>, 4> sounds;  // name stubs
};

// Members by their offset in the 2476-byte record image.
struct WeaponDesc {
  std::string name;
  std::map<int, uint32_t> words;  // plain 4-byte members (numbers, flags, enumerations)
  std::map<int, std::string> strings;
  std::map<int, AssetRef<XModelDesc>> models;
  std::map<int, AssetRef<FxDesc>> effects;
  std::map<int, AssetRef<MaterialDesc>> materials;
  std::map<int, std::shared_ptr<std::string>> sounds;  // name stubs
  std::map<int, std::string> scriptStrings;            // 16-bit members; unset ones are index 0
  std::shared_ptr<std::array<std::shared_ptr<std::string>, 31>> bounceSound;
  int aiVsAiKnotCount = 0, aiVsPlayerKnotCount = 0;
  std::map<int, std::shared_ptr<std::vector<float>>> knots;  // 2184, 2192, 2188, 2196
  std::shared_ptr<FlameTableDesc> flameFirstPerson, flameThirdPerson;
};

void WriteWeapon(StreamWriter &w, const WeaponDesc &weapon);

}  // namespace zonewriter
