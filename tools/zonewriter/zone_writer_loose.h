#pragma once
// Zone writer: technique sets and materials the renderer's loose loaders made (their compiled
// programs, routing, arguments, state and tables), described for a zone.
#include <functional>
#include <map>
#include <string>

#include "database/database_public.h"
#include "zonewriter/zone_writer_gfx.h"
#include "zonewriter/zone_writer_weapon.h"

namespace zonewriter {

// Shares what two sets of one writer hold in common (techniques, declarations, shaders) by the
// loaded records' addresses, so each is written once.
class LooseDescriber {
 public:
  std::shared_ptr<TechsetDesc> Techset(const techset_t &set);
  // The material's plain image, tables and texture entries (their images are the caller's) with
  // its technique set.
  MaterialDesc Material(const material_t &material);
  // A weapon the loose weapon files made: every plain member, the texts, the models by name (one
  // bare model per name), the script strings by their text and the accuracy graphs' knots. Its
  // effects, materials, sounds and flame tables are not carried.
  WeaponDesc Weapon(const weapon_def_t &weapon, const std::function<std::string(uint16_t)> &scriptText);

 private:
  std::map<const void *, std::shared_ptr<void>> shared_;
  std::map<std::string, std::shared_ptr<XModelDesc>> models_;
  template <typename T, typename F>
  std::shared_ptr<T> Shared(const void *key, F make);
};

}  // namespace zonewriter
