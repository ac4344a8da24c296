#pragma once
// The weapon step one command at a time, for the weapon tests: weapons written and given with
// their rounds, held, and stepped with buttons, collecting the events each step added.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bgame/bg_weapons_local.h"
#include "fixtures/weapon_fixture.h"

class WeaponStepTest : public ::testing::Test {
 protected:
  // Registers a weapon written with the keys (none: already written) and gives it with a full clip
  // (or the clip given) and the stock.
  int Give(const char *name, const fixtures::WeaponKeys &keys, int clip = -1, int stock = 90) {
    if (!keys.empty()) files_.Weapon(name, keys);
    const int index = BG_GetWeaponIndexForName(name, nullptr);
    ps_.weapons[index >> 5] |= 1 << (index & 31);
    const weapon_def_t *wd = bg_weaponDefs[index];
    if (wd->clipIndex >= 0) ps_.ammoclip[wd->clipIndex] = clip < 0 ? wd->clipSize : clip;
    ps_.ammo[wd->ammoIndex] = stock;
    return index;
  }
  void Hold(int index) {
    ps_.weapon = index;
    ps_.weaponstate = WEAPON_READY;
    ps_.weaponTime = ps_.weaponDelay = 0;
    cmd_.weapon = static_cast<uint8_t>(index);
  }
  // One step with the buttons; the events it added.
  std::vector<int> Step(int buttons = 0, int msec = 50) {
    pm_.oldcmd = pm_.cmd;
    cmd_.buttons = buttons;
    cmd_.serverTime += msec;
    pm_.cmd = cmd_;
    pml_.msec = msec;
    const int before = ps_.eventSequence;
    BG_UpdatePlayerWeapon(&pm_, &pml_);
    std::vector<int> events;
    for (int s = before; s != ps_.eventSequence; s = (s + 1) & 0xff) events.push_back(ps_.events[s & 3]);
    return events;
  }
  // Steps until the condition holds (at most limit steps); the events of all of them.
  template <typename F>
  std::vector<int> StepUntil(F done, int buttons = 0, int limit = 100, int msec = 50) {
    std::vector<int> all;
    for (int i = 0; i < limit && !done(); ++i) {
      const std::vector<int> e = Step(buttons, msec);
      all.insert(all.end(), e.begin(), e.end());
    }
    return all;
  }
  // Steps until the state changes (at most limit steps); the events of all of them.
  std::vector<int> StepUntilStateChanges(int buttons = 0, int limit = 100, int msec = 50) {
    const int state = ps_.weaponstate;
    return StepUntil([&] { return ps_.weaponstate != state; }, buttons, limit, msec);
  }
  static int Count(const std::vector<int> &events, int event) {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }
  static bool Has(const std::vector<int> &events, int event) { return Count(events, event) > 0; }
  int Anim() const { return ps_.weapAnim & ~WEAP_ANIM_TOGGLE_BIT; }
  int Clip(int index) const { return ps_.ammoclip[bg_weaponDefs[index]->clipIndex]; }
  int Stock(int index) const { return ps_.ammo[bg_weaponDefs[index]->ammoIndex]; }

  fixtures::WeaponFiles files_;
  player_move_t pm_;
  player_state_t ps_ = {};
  player_move_locals_t pml_ = {};
  usercmd_t cmd_ = {};
};
