// The HUD groups: woken by the player's input and state, shown while awake, hidden once their fade
// time has passed.
#include <cstdint>
#include <cstdlib>

#include "cgame/hud/cg_hud_local.h"
#include "client/client_public.h"

namespace {

// Decides each frame which HUD menus are up. A group has a wake time in cgArray: input, low
// ammunition, low health, stance or sprinting moves it to now and shows the group's menu, and once
// the group's fade dvar has run out the menu is hidden and the time goes back to 0, meaning
// asleep. CG_UpdateHudGroups drives this in a fixed order, waking a group before testing its
// expiry, so that a group woken in a frame is not hidden in the same frame.
constexpr int BUTTON_ATTACK = 0x1;
constexpr int BUTTON_RELOADS = 0x30;  // reload, use-reload
constexpr int BUTTON_STANCES = 0x1300;  // prone, crouch, stance change
constexpr int BUTTON_OFFHANDS = 0xC000;  // frag, smoke
constexpr int EF_TURRETS = 0x300;
constexpr int PMF_NO_RELOAD_WAKE = 0x4;
constexpr int PM_NO_HUD_GROUPS = 8;
constexpr int STAT_HEALTH = 0;
constexpr int STAT_MAX_HEALTH = 2;
constexpr int VOICE_MENU_TIME = 2500;
constexpr int OBJECTIVE_INFO_HIDE_DELAY = 100;

// Returns a reference, so Wake and Expired change the stored time in place.
int &WakeTime(int localClientNum, cg_hud_group_t group) { return cgArray[localClientNum].hudShowTimes[group]; }

void Show(int localClientNum, const char *menu) { Menu_ShowByName(CG_HudMenuContext(localClientNum), menu); }
void Hide(int localClientNum, const char *menu) { Menu_HideByName(CG_HudMenuContext(localClientNum), menu); }

// Moves a group's wake time to now and shows its menu; a group woken this frame is left alone.
void Wake(int localClientNum, cg_hud_group_t group, const char *menu) {
  int &time = WakeTime(localClientNum, group);
  const int now = cgArray[localClientNum].time;
  if (time >= now) return;
  time = now;
  Show(localClientNum, menu);
}

// True, and the wake time cleared, when the group's fade time has run out (strictly past it).
bool Expired(int localClientNum, cg_hud_group_t group, const char *fadeDvar) {
  const float fade = CG_HudDvarFloat(fadeDvar, 0.0f);
  int &time = WakeTime(localClientNum, group);
  // A fade of 0 keeps the group up, and a time of 0 means it is already asleep, so its menu is not
  // hidden again each frame.
  if (fade == 0.0f || time == 0) return false;
  // The subtraction is done in 64 bits so that distant times cannot overflow. With a fade of 2 the
  // group is still up at 2000 ms and expires at 2001.
  if (static_cast<float>(int64_t{cgArray[localClientNum].time} - time) <= fade * 1000.0f) return false;
  time = 0;
  return true;
}

// For groups with a single menu. Expired clears the wake time when it returns true, so it can
// report an expiry just once per wake.
void ExpireMenu(int localClientNum, cg_hud_group_t group, const char *fadeDvar, const char *menu) {
  if (Expired(localClientNum, group, fadeDvar)) Hide(localClientNum, menu);
}

// Caps the top only. Negative values pass through, which is why the callers test for them
// afterwards.
int Limit999(int value) { return value > 999 ? 999 : value; }

// Weapon numbers run from 1 to bg_numWeapons inclusive; 0 and anything outside give null, which
// the low-ammo tests answer with false.
const weapon_def_t *WeaponDef(int weapon) {
  return weapon > 0 && weapon <= bg_numWeapons ? BG_GetWeaponDef(weapon) : nullptr;
}

void InputWake(int localClientNum) {
  const int newestNumber = CL_GetCurrentCmdNumber(localClientNum);
  usercmd_t newest{}, previous{};
  // Two consecutive commands are needed to see a change, so the newest number must be at least 2.
  // If either one can't be fetched, no group is woken by input this frame.
  if (newestNumber < 2 || !CL_GetUserCmd(localClientNum, newestNumber, &newest) ||
      !CL_GetUserCmd(localClientNum, newestNumber - 1, &previous))
    return;
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  // Turning is a difference between the two commands, but walking is judged from the newest alone,
  // so a held movement key keeps the compass awake.
  const bool moved = newest.angles[0] != previous.angles[0] || newest.angles[1] != previous.angles[1] ||
                     newest.angles[2] != previous.angles[2] || newest.forwardmove || newest.rightmove;
  const bool onTurret = (ps.eFlags & EF_TURRETS) != 0;
  bool woken = false;
  if (((newest.buttons & BUTTON_ATTACK) && !onTurret) ||
      ((newest.buttons & BUTTON_RELOADS) && !(ps.pm_flags & PMF_NO_RELOAD_WAKE) && !onTurret)) {
    CG_WakeWeaponInfo(localClientNum);
    woken = true;
  }
  // Unlike attack and reload, the offhand buttons wake the weapon information on a turret too.
  if (newest.buttons & BUTTON_OFFHANDS) {
    CG_WakeWeaponInfo(localClientNum);
    woken = true;
  }
  // XOR leaves the bits that differ, so a release counts as a change just as a press does.
  const int changed = newest.buttons ^ previous.buttons;
  bool stanceChanged = false;
  if (changed & BUTTON_STANCES) {
    CG_WakeStance(localClientNum);
    stanceChanged = true;
  } else if (newest.buttons & BUTTON_STANCES) {
    // A stance button merely held keeps the stance group awake but does not by itself wake the
    // compass.
    CG_WakeStance(localClientNum);
  }
  if (stanceChanged || moved || woken || (changed & ~BUTTON_STANCES)) CG_WakeCompass(localClientNum);
}

}  // namespace

// The selected weapon may not be one the player holds; the weapon of the predicted state is used
// then.
int CG_GetDisplayedWeapon(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (BG_PlayerHasWeaponChecked(cg.weaponSelect, &cg.predictedPlayerState)) return cg.weaponSelect;
  return cg.predictedPlayerState.weapon;
}

bool CG_IsStockLow(int localClientNum, int weapon) {
  if (!WeaponDef(weapon)) return false;
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  const int maximum = Limit999(BG_GetAmmoTypeMax(weapon, &ps, 0));
  if (maximum < 0) return false;
  const int stock = Limit999(BG_GetAmmoStockForDisplay(weapon, &ps));
  // Low means at most a fifth of the maximum: with a maximum of 100, a stock of 20 is low and 21
  // is not. Both sides were capped at 999 first, so a larger maximum is judged as 999.
  return static_cast<float>(stock) <= static_cast<float>(maximum) * 0.2f;
}

bool CG_IsClipLow(int localClientNum, int weapon) {
  const weapon_def_t *wd = WeaponDef(weapon);
  if (!wd || wd->clipOnly) return false;
  // clipIndex subscripts ammoclip just below, so it has to be checked against the array's range
  // first.
  if (wd->clipIndex < 0 || wd->clipIndex >= MAX_WEAPONS) return false;
  const int clip = Limit999(cgArray[localClientNum].predictedPlayerState.ammoclip[wd->clipIndex]);
  if (clip < 0) return false;
  const int clipSize = Limit999(BG_GetClipSize(wd));
  if (clipSize < 1) return false;
  // With a clip size of 30 and a threshold of 0.25 the limit is 7.5, so 7 rounds are low and 8 are
  // not.
  return static_cast<float>(clipSize) * wd->lowAmmoWarningThreshold >= static_cast<float>(clip);
}

bool CG_IsDisplayedStockLow(int localClientNum) { return CG_IsStockLow(localClientNum, CG_GetDisplayedWeapon(localClientNum)); }
bool CG_IsDisplayedClipLow(int localClientNum) { return CG_IsClipLow(localClientNum, CG_GetDisplayedWeapon(localClientNum)); }

void CG_WakeWeaponInfo(int localClientNum) {
  const int now = cgArray[localClientNum].time;
  int &weaponTime = WakeTime(localClientNum, HUD_GROUP_WEAPON_INFO);
  // Two menus share this one wake time, so Wake can't be called for each: the second call would
  // find the time already at now and return without showing its menu.
  if (weaponTime < now) {
    weaponTime = now;
    Show(localClientNum, "weaponinfo");
    Show(localClientNum, "weaponinfo_lowdef");
  }
  Wake(localClientNum, HUD_GROUP_OFFHAND, "offhandinfo");
}

void CG_WakeStance(int localClientNum) { Wake(localClientNum, HUD_GROUP_STANCE, "stance"); }
void CG_WakeCompass(int localClientNum) { Wake(localClientNum, HUD_GROUP_COMPASS, "Compass"); }

void CG_UpdateHudGroups(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_hud_state_t &hs = cg_hudStates[localClientNum];
  const int now = cg.time;
  // 1. The voice menu closes by itself.
  if (hs.voiceMenuOpenTime && int64_t{now} - hs.voiceMenuOpenTime > VOICE_MENU_TIME) {
    Menu_CloseNamed(CG_HudMenuContext(localClientNum), "voiceMenu");
    hs.voiceMenuOpenTime = 0;
  }
  // 2. Input.
  InputWake(localClientNum);
  // Before the first snapshot, input can wake groups, but nothing below runs, so none expires.
  if (!cg.snap) return;
  const player_state_t &ps = cg.snap->ps;
  // 3. Health.
  float fraction = 0.0f;
  const int health = ps.stats[STAT_HEALTH], maxHealth = ps.stats[STAT_MAX_HEALTH];
  // With no health, no maximum or this pm_type the fraction stays 0, which also avoids dividing by
  // zero.
  if (health && maxHealth && ps.pm_type != PM_NO_HUD_GROUPS) {
    fraction = static_cast<float>(health) / static_cast<float>(maxHealth);
    fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
  }
  // At the default of 1, 99 of 100 health wakes the group and full health lets it fade. The
  // fraction is clamped to 1, so a setting above 1 keeps the bar up at full health.
  if (fraction < CG_HudDvarFloat("hud_health_startpulse_injured", 1.0f)) Wake(localClientNum, HUD_GROUP_HEALTH, "Health");
  else ExpireMenu(localClientNum, HUD_GROUP_HEALTH, "hud_fade_healthbar", "Health");
  // 4. Weapon information.
  if (CG_IsDisplayedStockLow(localClientNum) || CG_IsDisplayedClipLow(localClientNum)) CG_WakeWeaponInfo(localClientNum);
  // Expired is asked once for both menus. Two ExpireMenu calls would hide just the first, since
  // the time is cleared by then.
  if (Expired(localClientNum, HUD_GROUP_WEAPON_INFO, "hud_fade_ammodisplay")) {
    Hide(localClientNum, "weaponinfo");
    Hide(localClientNum, "weaponinfo_lowdef");
  }
  // 5. Compass.
  ExpireMenu(localClientNum, HUD_GROUP_COMPASS, "hud_fade_compass", "Compass");
  // 6. Stance: prone or crouched while the stance buttons' state says so.
  if (((ps.eFlags & 0x8) && (ps.eFlags & 0x100)) || ((ps.eFlags & 0x4) && (ps.eFlags & 0x200)))
    CG_WakeStance(localClientNum);
  ExpireMenu(localClientNum, HUD_GROUP_STANCE, "hud_fade_stance", "stance");
  // 7. Offhand.
  ExpireMenu(localClientNum, HUD_GROUP_OFFHAND, "hud_fade_offhand", "offhandinfo");
  // 8. Objective information leaves at the intermission.
  if (hs.intermission && int64_t{now} - hs.intermissionTime > OBJECTIVE_INFO_HIDE_DELAY) Hide(localClientNum, "objectiveinfo");
  // 9. Sprint meter.
  if (ps.pm_type != PM_NO_HUD_GROUPS) {
    const player_state_t &pps = cg.predictedPlayerState;
    // Awake while the meter is below its maximum, or while the last sprint started later than the
    // last one ended, that is, while one is running.
    if (BG_GetSprintTimeLeft(&pps, now) < BG_GetMaxSprintTime(&pps) ||
        pps.sprintState.lastSprintStart > pps.sprintState.lastSprintEnd)
      Wake(localClientNum, HUD_GROUP_SPRINT, "sprintMeter");
  }
  ExpireMenu(localClientNum, HUD_GROUP_SPRINT, "hud_fade_sprint", "sprintMeter");
}
