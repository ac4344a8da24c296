#pragma once
// The client game's weapon tests: a client-owned registry of small weapon files, a playing
// player's snapshot and predicted state, and the selection state cleared at both ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_weapons.h"
#include "fixtures/cl_snapshot_fixture.h"
#include "fixtures/weapon_fixture.h"

namespace cgweap {

using fixtures::RifleKeys;
using fixtures::WeaponKeys;

// A primary weapon with its own ammunition and clip.
inline WeaponKeys Primary(const std::string &name, const WeaponKeys &extra = {}) {
  WeaponKeys keys = {{"ammoName", name + "_ammo"}, {"clipName", name + "_clip"}};
  keys.insert(keys.end(), extra.begin(), extra.end());
  return RifleKeys(keys);
}

class WeaponsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CG_RegisterWeaponDvars();
    Dvar_SetIntByName("cg_weaponCycleDelay", 0);
    CG_SetupWeaponDef();
    ResetClientGame();
  }
  void TearDown() override {
    Dvar_SetIntByName("cg_weaponCycleDelay", 0);
    ResetClientGame();
    CG_ShutdownWeaponDefs();
  }
  void ResetClientGame() {
    memset(static_cast<void *>(&cgArray[0]), 0, sizeof(cgArray[0]));
    memset(static_cast<void *>(&snap_), 0, sizeof(snap_));
    CG_ResetWeaponSelect(0);
    CG_ClearWeaponMenuLog();
    cgArray[0].snap = cgArray[0].nextSnap = &snap_;
    snap_.ps.otherFlags = 0x4;
    Ps().throwBackGrenadeOwner = 1023;
    cgArray[0].time = 1000;
  }
  // Writes and registers weapons in order; their indices from 1.
  void Weapons(const std::vector<std::pair<std::string, WeaponKeys>> &weapons) {
    for (const auto &[name, keys] : weapons) files_.Weapon(name, keys);
    for (const auto &[name, keys] : weapons) BG_GetWeaponIndexForName(name.c_str(), CG_RegisterWeapon);
  }
  player_state_t &Ps() { return cgArray[0].predictedPlayerState; }
  cg_weapon_select_t &Sel() { return cg_weaponSelects[0]; }
  // Owns the weapon with clip and stock ammunition.
  void Give(int weapon, int clip = 10, int stock = 10) {
    Ps().weapons[weapon >> 5] |= 1 << (weapon & 31);
    const weapon_def_t *def = BG_GetWeaponDef(weapon);
    Ps().ammoclip[def->clipIndex] = clip;
    Ps().ammo[def->ammoIndex] = stock;
  }
  bool Shown(const std::string &entry) const {
    for (const std::string &e : CG_WeaponMenuLog())
      if (e == entry) return true;
    return false;
  }

  fixtures::WeaponFiles files_;
  static inline cg_snapshot_t snap_;
};

}  // namespace cgweap
