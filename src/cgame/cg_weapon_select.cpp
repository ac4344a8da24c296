// Which weapon the player wants: the selection the next user command carries, cycling through the
// owned primaries (weapnext, weapprev), the change when the held weapon runs dry, the four action
// slots the server assigns, and the weapon the player is using (held, turret or seat weapon).
#include <cstdlib>
#include <cstring>

#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"
#include "ui/ui_public.h"

// Keeps one selection record per local client and turns commands, slot presses and empty weapons
// into a new cg.weaponSelect. Apart from the reset, changes of selection go through
// CG_SelectWeapon, which also remembers the last primary and stamps the time that the cycle delay
// counts from. Ownership and ammunition come from the predicted player state, while the next
// snapshot must show the player playing before a command may cycle. CG_CheckedWeaponIndex turns a
// bad index into 0, meaning no weapon. Console commands act on local client 0, and extraButtons
// collects the requests that the server has to carry out.
cg_weapon_select_t cg_weaponSelects[CG_MAX_LOCAL_CLIENTS];

namespace {

constexpr int INVENTORY_PRIMARY = 0;
constexpr int INVENTORY_OFFHAND = 1;
constexpr int INVENTORY_ITEM = 2;
constexpr int INVENTORY_ALTMODE = 3;
constexpr int OTHERFLAG_PLAYING = 0x4;
constexpr int PMF_NO_CYCLE = 0xC00;
// Two bits, and the tests below accept either one.
constexpr int EF_ON_TURRET = 0x300;
constexpr int EF_IN_SEAT = 0x4000;
constexpr int WEAPFLAG_NO_CYCLE = 0x80 | 0x200;
constexpr int SEAT_CYCLE_BUTTON = 0x4000000;
constexpr int ACTION_SLOT_COUNT = 4;
constexpr int ACTION_SLOT_REPEAT_MS = 250;

const dvar_t *cg_weaponCycleDelay;
std::vector<std::string> weaponMenuLog;

// Weapon 0 and out-of-range indices count as not owned, so callers can pass an unset
// weaponLatestPrimary or a missing alternate link without testing it first.
bool Owned(const player_state_t &ps, int weapon) {
  return CG_CheckedWeaponIndex(weapon) && BG_PlayerHasWeapon(weapon, &ps);
}

// An unlimited-ammo weapon counts as loaded even when its total is 0; otherwise a cycle that skips
// empty weapons would pass over it.
bool HasAmmo(const player_state_t &ps, int weapon) {
  return BG_GetTotalAmmo(weapon, &ps) != 0 || CG_WeaponDefOf(weapon)->unlimitedAmmo;
}

// The link is read in both directions: for an alternate mode it gives the base weapon, for a
// primary its alternate mode. The result is 0 when there is no valid link.
int BaseOf(const weapon_def_t *def) { return CG_CheckedWeaponIndex(def->altWeaponIndex); }

bool PlayingNextSnap(const cgame_glob_t &cg) { return cg.nextSnap && (cg.nextSnap->ps.otherFlags & OTHERFLAG_PLAYING); }

void ShowMenu(int localClientNum, const char *name) {
  weaponMenuLog.push_back(std::string("show ") + name);
  Menu_ShowByName(CG_HudMenuContext(localClientNum), name);
}

// The slot number of +actionslot / -actionslot (0..3), or -1 after its message.
int ParseActionSlot() {
  if (Cmd_Argc() < 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: +/-actionslot <number>\n");
    return -1;
  }
  // Text that is not a number becomes 0 here and is refused by the range test. An argument of 3
  // returns slot 2.
  const int number = atoi(Cmd_GetArg(1));
  if (number < 1 || number > ACTION_SLOT_COUNT) {
    Com_Printf(CON_CHANNEL_DONT_FILTER,
               "+/-actionslot; number given is out of range.  Was %i, expected 1 thru %i.\n", number,
               ACTION_SLOT_COUNT);
    return -1;
  }
  return number - 1;
}

// Unlike CG_WeaponCycleAllowed this ignores water, pm_type and the cycle delay; the slots have
// their own repeat limit in CG_ActionSlotDown_f.
bool ActionSlotBlocked(const cgame_glob_t &cg) {
  const player_state_t &ps = cg.predictedPlayerState;
  if (!cg.nextSnap) return true;
  if (ps.weaponstate == 3 || ps.weaponstate == 4 || ps.weaponstate == 26) return true;
  if (ps.pm_flags & PMF_NO_CYCLE) return true;
  return !PlayingNextSnap(cg);
}

void SwitchToAltModeWeapon(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_weapon_select_t &ws = cg_weaponSelects[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  if (ps.weaponstate >= 2 && ps.weaponstate <= 4) return;
  // The target can be the alternate mode of another owned primary when the selected weapon has
  // none.
  const int target = CG_GetHudNextWeapon(localClientNum);
  if (!target) return;
  const weapon_def_t *def = CG_WeaponDefOf(target);
  const bool noAmmo = def->inventoryType == INVENTORY_ALTMODE && !HasAmmo(ps, target);
  const int held = CG_CheckedWeaponIndex(ps.weapon);
  const int own = BaseOf(def);
  // An empty alternate mode that is tied to its base raises the hint instead of being selected. If
  // weapons 5 and 6 link to each other and 6 is an empty alternate mode, 6 is refused whether or
  // not 5 is in hand, because the last test follows 6 to 5 and back to 6.
  if (noAmmo && (BaseOf(CG_WeaponDefOf(held)) == target || own == target ||
                 (own && BaseOf(CG_WeaponDefOf(own)) == target))) {
    ws.altNoAmmoHint = 1;
    ws.altNoAmmoHintTime = cg.time;
    return;
  }
  CG_SelectWeapon(target, localClientNum);
}

}  // namespace

void CG_RegisterWeaponDvars() {
  CG_RegisterOffhandHudDvars();
  cg_weaponCycleDelay =
      Dvar_RegisterInt("cg_weaponCycleDelay", 0, 0, 0x7fffffff, DVAR_ARCHIVE,
                       "The delay after cycling to a new weapon to prevent holding down the cycle weapon button from "
                       "cycling too fast");
}

// Writes weaponSelect directly, so no menu is shown and no sights are lowered by a reset. The
// fresh breath record starts with breathTime at -1, its value for not holding.
void CG_ResetWeaponSelect(int localClientNum) {
  cg_weaponSelects[localClientNum] = cg_weapon_select_t{};
  cg_holdBreaths[localClientNum] = cg_hold_breath_t{};
  cgArray[localClientNum].weaponSelect = 0;
}

const std::vector<std::string> &CG_WeaponMenuLog() { return weaponMenuLog; }
void CG_ClearWeaponMenuLog() { weaponMenuLog.clear(); }

void CG_ShowWeaponMenus(int localClientNum, bool weaponMenus) {
  cgame_glob_t &cg = cgArray[localClientNum];
  // The strict comparison limits this to one showing per time value: a call at 1000 stores 1000,
  // and a second call at 1000 fails the test.
  if (weaponMenus && cg.hudShowTimes[HUD_GROUP_WEAPON_INFO] < cg.time) {
    cg.hudShowTimes[HUD_GROUP_WEAPON_INFO] = cg.time;
    ShowMenu(localClientNum, "weaponinfo");
    ShowMenu(localClientNum, "weaponinfo_lowdef");
  }
  // The offhand flash has its own stamp, so it can still run when the weapon menus were already
  // shown at this time or were not asked for.
  if (cg.hudShowTimes[HUD_GROUP_OFFHAND] < cg.time) {
    cg.hudShowTimes[HUD_GROUP_OFFHAND] = cg.time;
    weaponMenuLog.push_back("flash offhandinfo");
    if (menu_def_t *menu = Menu_FindByName(CG_HudMenuContext(localClientNum), "offhandinfo"))
      menu->window.dynamicFlags[localClientNum] |= 0x4;
  }
}

void CG_SelectWeapon(int weapon, int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_weapon_select_t &ws = cg_weaponSelects[localClientNum];
  // Stamped before the early returns, so asking for the weapon already selected, or for an offhand
  // one, also restarts the cycle delay.
  ws.weaponSelectTime = cg.time;
  weapon = CG_CheckedWeaponIndex(weapon);
  if (weapon == cg.weaponSelect) return;
  const weapon_def_t *def = CG_WeaponDefOf(weapon);
  if (weapon && def->offhandClass) return;
  // Selecting an alternate mode remembers the primary behind it, so a later return from an item or
  // an empty hand lands on the base weapon. Selecting 0, an item or another kind leaves the memory
  // as it was.
  if (weapon && def->inventoryType == INVENTORY_PRIMARY) ws.weaponLatestPrimary = weapon;
  else if (weapon && def->inventoryType == INVENTORY_ALTMODE && BaseOf(def) &&
           CG_WeaponDefOf(BaseOf(def))->inventoryType == INVENTORY_PRIMARY)
    ws.weaponLatestPrimary = BaseOf(def);
  // Read before the overwrite because the sights rule below compares old with new. Going from 5 to
  // its alternate mode 6 leaves clearToggleAds alone; going from 6 back to 5 sets it.
  const int previous = cg.weaponSelect;
  cg.weaponSelect = weapon;
  CG_ShowWeaponMenus(localClientNum, true);
  // Switching to the alternate mode of the weapon in hand keeps the sights up.
  if (!(previous && weapon && BaseOf(CG_WeaponDefOf(previous)) == weapon && def->inventoryType == INVENTORY_ALTMODE))
    ws.clearToggleAds = true;
}

// Returns true once a weapon has been selected. False can still mean a change, since a selection
// that is no longer owned is dropped to 0.
bool CG_CycleWeapon(int localClientNum, bool forward, bool skipEmpty) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_weapon_select_t &ws = cg_weaponSelects[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  if (!PlayingNextSnap(cg) || ps.pm_type >= 8 || bg_numWeapons <= 0) return false;
  const int selected = CG_CheckedWeaponIndex(cg.weaponSelect);
  const weapon_def_t *def = CG_WeaponDefOf(selected);
  // From an alternate mode the first step goes to its own base, whatever the direction and even if
  // that base is empty.
  if (selected && def->inventoryType == INVENTORY_ALTMODE) {
    if (Owned(ps, BaseOf(def))) {
      CG_SelectWeapon(BaseOf(def), localClientNum);
      return true;
    }
    // Reached only when the base is not owned, so this call reports it, clears the selection and
    // ends the cycle.
    if (!CG_CheckAltModeBaseOwned(def, localClientNum)) return false;
  }
  // Offhand weapons and items have no place among the primaries, so cycling away from one returns
  // to the last primary before any scan.
  if (selected && (def->inventoryType == INVENTORY_OFFHAND || def->inventoryType == INVENTORY_ITEM) &&
      Owned(ps, ws.weaponLatestPrimary)) {
    CG_SelectWeapon(ws.weaponLatestPrimary, localClientNum);
    return true;
  }
  const int n = bg_numWeapons < MAX_WEAPONS - 1 ? bg_numWeapons : MAX_WEAPONS - 1;
  // A checked index is at most n, so start lies in 1..n and the loop below is certain to come back
  // to it and stop.
  const int start = selected ? selected : 1;
  const auto fits = [&](int i) {
    return Owned(ps, i) && CG_WeaponDefOf(i)->inventoryType == INVENTORY_PRIMARY && (!skipEmpty || HasAmmo(ps, i));
  };
  // Walks a ring numbered from 1. With n = 5, forward from 5 gives 5 % 5 + 1 = 1, and backward
  // from 1 gives (1 + 5 - 2) % 5 + 1 = 5. The start is not tested inside the loop.
  for (int i = forward ? start % n + 1 : (start + n - 2) % n + 1; i != start;
       i = forward ? i % n + 1 : (i + n - 2) % n + 1) {
    if (!fits(i)) continue;
    CG_SelectWeapon(i, localClientNum);
    return true;
  }
  // With nothing selected the start itself is a candidate too.
  if (!selected && fits(start)) {
    CG_SelectWeapon(start, localClientNum);
    return true;
  }
  // Nothing replaced the selection, and it must not keep naming a weapon the player has lost.
  if (selected && !Owned(ps, selected)) CG_SelectWeapon(0, localClientNum);
  return false;
}

bool CG_WeaponCycleAllowed(const cgame_glob_t &cg) {
  const player_state_t &ps = cg.predictedPlayerState;
  const cg_weapon_select_t &ws = cg_weaponSelects[cg.localClientNum];
  if (ps.pm_flags & PMF_NO_CYCLE) return false;
  if (ps.weaponstate == 26) return false;
  if (ps.pm_type == 6 || ps.pm_type == 7) return false;
  if (ps.weapFlags & WEAPFLAG_NO_CYCLE) return false;
  // Before the dvar is registered the delay counts as 0.
  const int delay = cg_weaponCycleDelay ? cg_weaponCycleDelay->current.integer : 0;
  // Widened to 64 bits so the subtraction cannot overflow. With a delay of 200 and a stamp of
  // 1000, a cycle at 1150 is refused and one at 1200 passes.
  if (int64_t{cg.time} - ws.weaponSelectTime < delay) return false;
  if (ps.waterLevel >= 3) return false;
  return PlayingNextSnap(cg);
}

namespace {
// The guards both cycling commands share; false when the command ends there.
bool CycleCommandStarts(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.nextSnap) return false;
  if (cg.snap && (cg.snap->ps.eFlags & EF_IN_SEAT)) {
    // The seat's weapon is the server's to change.
    cg_weaponSelects[localClientNum].extraButtons |= SEAT_CYCLE_BUTTON;
    return false;
  }
  if (!CG_WeaponCycleAllowed(cg)) return false;
  // Stamped for the attempt itself, so the delay applies even if the scan then finds no other
  // weapon.
  cg_weaponSelects[localClientNum].weaponSelectTime = cg.time;
  return true;
}
}  // namespace

void CG_NextWeapon_f() {
  if (!CycleCommandStarts(0)) return;
  // Shown before cycling, so the menus appear even when there is nothing to change to.
  // CG_PrevWeapon_f shows them only through a successful selection.
  CG_ShowWeaponMenus(0, true);
  CG_CycleWeapon(0, true, false);
}

void CG_PrevWeapon_f() {
  if (!CycleCommandStarts(0)) return;
  CG_CycleWeapon(0, false, false);
}

// On false the selection has already been cleared to 0, so callers must stop rather than select
// the base.
bool CG_CheckAltModeBaseOwned(const weapon_def_t *def, int localClientNum) {
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  if (Owned(ps, BaseOf(def))) return true;
  Com_PrintError(CON_CHANNEL_CLIENT, "Player is holding alt-mode weapon \"%s\", but does not posses it's original, \"%s\".\n",
                 def->internalName, def->altWeapon ? def->altWeapon : "");
  CG_SelectWeapon(0, localClientNum);
  return false;
}

void CG_OutOfAmmoChange(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  const cg_weapon_select_t &ws = cg_weaponSelects[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  if (!cg.nextSnap || ps.pm_type >= 8) return;
  const int weapon = CG_CheckedWeaponIndex(ps.weapon);
  // An empty hand returns to the last primary without asking whether it has ammunition.
  if (!weapon && ws.weaponLatestPrimary && Owned(ps, ws.weaponLatestPrimary)) {
    CG_SelectWeapon(ws.weaponLatestPrimary, localClientNum);
    return;
  }
  const weapon_def_t *def = CG_WeaponDefOf(weapon);
  if (def->cancelAutoHolsterWhenEmpty) return;
  const bool altMode = weapon && def->inventoryType == INVENTORY_ALTMODE;
  if (altMode) {
    if (!CG_CheckAltModeBaseOwned(def, localClientNum)) return;
    // The base is preferred to other primaries while it has rounds of its own.
    if (BG_GetTotalAmmo(BaseOf(def), &ps)) {
      CG_SelectWeapon(BaseOf(def), localClientNum);
      return;
    }
  }
  // The cycle starts from cg.weaponSelect, not from the held weapon. If it finds no loaded
  // primary, an alternate mode still falls back to its base, empty or not.
  if (!CG_CycleWeapon(localClientNum, true, true) && altMode) CG_SelectWeapon(BaseOf(def), localClientNum);
}

// Returns the primary that has an alternate mode, not the mode itself, and requireAmmo looks at
// the primary's ammunition. The start weapon is never the answer; 0 means none was found.
int CG_NextAltModeWeapon(int start, const player_state_t *ps, bool requireAmmo) {
  const int n = bg_numWeapons < MAX_WEAPONS - 1 ? bg_numWeapons : MAX_WEAPONS - 1;
  if (n <= 0) return 0;
  start = CG_CheckedWeaponIndex(start);
  if (!start) start = 1;
  for (int i = start % n + 1; i != start; i = i % n + 1) {
    const weapon_def_t *def = CG_WeaponDefOf(i);
    if (def->inventoryType != INVENTORY_PRIMARY || !BG_PlayerHasWeapon(i, ps)) continue;
    if (requireAmmo && !BG_GetTotalAmmo(i, ps)) continue;
    if (CG_CheckedWeaponIndex(def->altWeaponIndex)) return i;
  }
  return 0;
}

int CG_GetHudNextWeapon(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (bg_numWeapons <= 0) return 0;
  const int selected = CG_CheckedWeaponIndex(cg.weaponSelect);
  // Because links run both ways, this toggles: with 5 selected it gives 6, with 6 selected it
  // gives 5.
  if (const int alt = BaseOf(CG_WeaponDefOf(selected)); selected && alt) return alt;
  // Loaded primaries are searched first, and empty ones count only if that finds nothing.
  int next = CG_NextAltModeWeapon(selected, &cg.predictedPlayerState, true);
  if (!next) next = CG_NextAltModeWeapon(selected, &cg.predictedPlayerState, false);
  return next ? BaseOf(CG_WeaponDefOf(next)) : 0;
}

void CG_ActionSlotDown_f() {
  const int slot = ParseActionSlot();
  cgame_glob_t &cg = cgArray[0];
  cg_weapon_select_t &ws = cg_weaponSelects[0];
  // The slot must be tested before it indexes the action slot arrays below, since a bad argument
  // gives -1.
  if (slot < 0 || ActionSlotBlocked(cg)) return;
  // actionSlotUsed lets the first press through early on: at time 100 with a stamp of 0, the 250
  // ms limit alone would refuse it.
  if (ws.actionSlotUsed && int64_t{cg.time} - ws.actionSlotTime < ACTION_SLOT_REPEAT_MS) return;
  const player_state_t &ps = cg.predictedPlayerState;
  bool done = false;
  bool weaponSlot = false;
  switch (ps.actionSlotType[slot]) {
    case 1: {
      weaponSlot = true;
      const int weapon = CG_CheckedWeaponIndex(ps.actionSlotParam[slot]);
      // Pressing the slot of the selected weapon puts it away: back to the last primary if that is
      // a different, owned weapon, otherwise on to the next one unless the player sits in a seat.
      if (weapon && weapon == cg.weaponSelect) {
        if (ws.weaponLatestPrimary != weapon && Owned(ps, ws.weaponLatestPrimary)) {
          CG_SelectWeapon(ws.weaponLatestPrimary, 0);
          done = true;
        } else if (!(ps.eFlags & EF_IN_SEAT)) {
          done = CG_CycleWeapon(0, true, false);
        }
      } else if (weapon && Owned(ps, weapon) && weapon != ps.weapon) {
        CG_SelectWeapon(weapon, 0);
        done = true;
      }
      break;
    }
    case 2:
      SwitchToAltModeWeapon(0);
      // Counts as done even when no switch took place, so the repeat limit also spaces out refused
      // attempts.
      done = true;
      break;
    case 3:
      ws.extraButtons |= 0x40000;
      done = true;
      break;
    default:
      break;
  }
  // Stamped even for a press that did nothing. A later CG_ShowWeaponMenus at the same time then
  // leaves the weapon info menus alone.
  cg.hudShowTimes[HUD_GROUP_WEAPON_INFO] = cg.time;
  if (!done) return;
  ws.actionSlotTime = cg.time;
  ws.actionSlotUsed = true;
  // On a turret, a slot press that changed the selection also sends this button with the next user
  // command.
  if (weaponSlot && (ps.eFlags & EF_ON_TURRET)) ws.extraButtons |= 0x20;
}

void CG_ActionSlotUp_f() {
  // Releasing a slot changes no state; parsing only gives the same messages for a bad argument as
  // the press does.
  if (ParseActionSlot() < 0) return;
}

namespace {
int TurretWeapon(int localClientNum, const player_state_t &ps) {
  if (!(ps.eFlags & EF_ON_TURRET) || !ps.viewlocked) return 0;
  // The turret is the entity the view is locked to, and its weapon is taken from that entity's
  // next state.
  const centity_t *cent = CG_GetClientEntity(localClientNum, ps.viewlocked_entNum);
  return cent ? CG_CheckedWeaponIndex(cent->nextState.weapon) : 0;
}
}  // namespace

int CG_GetPlayerTurretWeapon(int localClientNum) {
  return TurretWeapon(localClientNum, cgArray[localClientNum].predictedPlayerState);
}

int CG_GetPlayerVehicleWeapon(int localClientNum, const player_state_t *ps) {
  if (!(ps->eFlags & EF_IN_SEAT)) return 0;
  // The seats' gunner weapons come with the vehicle definitions; the driver's is the vehicle's own.
  if (ps->vehiclePos != 0) return 0;
  const centity_t *cent = CG_GetClientEntity(localClientNum, ps->viewlocked_entNum);
  return cent ? CG_CheckedWeaponIndex(cent->nextState.weapon) : 0;
}

// A seat is tested before a turret. When the mounted weapon comes out as 0, the held weapon is the
// answer.
int CG_GetPlayerCurrentWeapon(const player_state_t *ps, int localClientNum) {
  // The shared rules may ask without a local client.
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return BG_GetHeldWeapon(ps);
  if (ps->eFlags & EF_IN_SEAT) {
    if (const int weapon = CG_GetPlayerVehicleWeapon(localClientNum, ps)) return weapon;
  } else if (ps->eFlags & EF_ON_TURRET) {
    if (const int weapon = TurretWeapon(localClientNum, *ps)) return weapon;
  }
  return BG_GetHeldWeapon(ps);
}

void CG_ViewTurnLimits(int localClientNum, const player_state_t &ps, float *maxPitchSpeed, float *maxYawSpeed) {
  // A tighter limit already in force (a shellshock's) stands.
  if (*maxYawSpeed != 0.0f && *maxYawSpeed < 50.0f) return;
  if (!(ps.eFlags & EF_IN_SEAT)) return;
  // A turret locked to the view would turn at its vehicle's rotation rate, which the vehicle
  // definitions do not carry yet: no limit from it.
  const dvar_t *lockTurret = Dvar_FindVar("vehLockTurretToPlayerView");
  if (lockTurret && lockTurret->type == DVAR_TYPE_BOOL && lockTurret->current.enabled && !ps.viewlocked) return;
  const weapon_def_t *def = CG_WeaponDefOf(CG_GetPlayerCurrentWeapon(&ps, localClientNum));
  // If either speed is 0 both outputs stay as the caller set them, so a weapon cannot limit one
  // axis alone.
  if (def->maxVertTurnSpeed == 0.0f || def->maxHorTurnSpeed == 0.0f) return;
  float scale = 1.0f;
  // The perk scales both axes alike: a yaw speed of 80 with a multiplier of 1.5 gives 120. Without
  // the dvar the scale stays 1.
  if ((ps.perks & (1 << 22)) && perk_turretRotSpeedMultiplier) scale = perk_turretRotSpeedMultiplier->current.value;
  *maxPitchSpeed = def->maxVertTurnSpeed * scale;
  *maxYawSpeed = def->maxHorTurnSpeed * scale;
}

bool CG_IsScopedTurretOrOverlay(int localClientNum) {
  if (clientUIActives[localClientNum].connectionState != 10) return false;
  const int turret = CG_CheckedWeaponIndex(CG_GetPlayerTurretWeapon(localClientNum));
  if (turret && CG_WeaponDefOf(turret)->adsOverlayShader) return true;
  float fraction = 0.0f;
  return CG_IsScopeOverlayActive(localClientNum, &fraction);
}

namespace {
bool TurretScoped(int localClientNum) {
  const int turret = CG_CheckedWeaponIndex(CG_GetPlayerTurretWeapon(localClientNum));
  return turret && CG_WeaponDefOf(turret)->adsOverlayShader;
}
// The fraction is required by the call but dropped, which leaves a plain yes or no in the form the
// menu hook takes. Unlike CG_IsScopedTurretOrOverlay, there is no connection state test here.
bool ScopeOverlayActive(int localClientNum) {
  float fraction = 0.0f;
  return CG_IsScopeOverlayActive(localClientNum, &fraction);
}
}  // namespace

// Only function pointers are stored, so each answer is worked out when a menu asks for it.
void CG_InstallWeaponMenuReads() {
  uiCGame.nightVisionOn = CG_IsNightVisionOn;
  uiCGame.adsJavelin = CG_IsJavelinAdsActive;
  // The menus' scope test asks the turret first, then the overlay.
  uiCGame.turretScoped = TurretScoped;
  uiCGame.isScopeOverlayActive = ScopeOverlayActive;
}
