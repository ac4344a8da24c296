// The weapon, stance and sprint owner-draws: the clip and stock counter with its backdrop, the heat
// meters, the driven vehicle's reload icon and bar, the weapon name after a change, the stance
// indicator with its prone-blocked message and hints, and the sprint meter.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cgame/hud/cg_hud_local.h"
#include "client/client_public.h"
#include "gfx/gfx_public.h"

// Turns the predicted player state and a few remembered times into HUD text and pictures, one menu
// item per call. The CG_Draw functions record their call, test whether the item applies, work out
// a colour and an alpha, and end in Text or Pic. What must outlive a frame sits in this array:
// blink start, weapon selection time, stance hint and prone message times, last vehicle shot.
// Those times are compared with the client's clock in 64 bits, and a time that lies ahead of the
// clock counts as expired or restarts. Several items share an entry, so the clip counter and the
// heat icon blink in step, and the weapon name and its backdrop run from one selection time.
cg_weapon_hud_state_t cg_weaponHudStates[1];

namespace {

// Tied to the factor in BlinkAlpha: 0.00125 is 1/800, so a new length needs a new factor there.
constexpr int BLINK_MS = 800;
constexpr int WEAPON_NAME_MS = 1800;
// Part of the name's 1800 ms, not added to it: full alpha for the first 1100 ms, then the fade.
constexpr int FADE_OUT_MS = 700;
constexpr int PRONE_BLOCKED_MS = 1500;
constexpr int STANCE_HINT_MS = 3000;
constexpr int STANCE_FLASH_MS = 1000;
constexpr int OTHERFLAG_SELECTED_WEAPON = 0x4;
// Two bits; the test is for either of them.
constexpr int EF_ON_TURRET = 0x300;
constexpr int EF_IN_VEHICLE = 0x4000;
constexpr int WEAPFLAG_HIDE_AMMO = 0x80;
constexpr int PMF_STANCE_PRONE = 0x1;
constexpr int PMF_STANCE_CROUCH = 0x2;
constexpr int PMF_PRONE_IS_BLOCKED = 0x1000;
constexpr int PERK_BIT_VEHICLE_RELOAD = 27;
constexpr int PM_DEAD_FIRST = 8;
// Red, green and blue only; the users supply the alpha themselves.
constexpr float LOW_AMMO_RED[3] = {0.89f, 0.18f, 0.01f};

const player_state_t &Ps(int localClientNum) { return cgArray[localClientNum].predictedPlayerState; }
cg_weapon_hud_state_t &State(int localClientNum) { return cg_weaponHudStates[localClientNum]; }

// Null for weapon 0 and for an index past the loaded weapons or the array limit, so callers can
// pass any number and test just the result.
const weapon_def_t *WeaponDef(int weapon) {
  return weapon > 0 && weapon <= bg_numWeapons && weapon < MAX_WEAPONS ? BG_GetWeaponDef(weapon) : nullptr;
}

// Keeps the counters to three digits; negative values pass through, so callers test for them
// first.
int Limit999(int value) { return value > 999 ? 999 : value; }

const dvar_t *Dv(const char *name) { return Dvar_FindVar(name); }
// The fade settings are in seconds: 2.5 becomes 2500 ms. A missing setting counts as 0.
int FadeMs(const char *name) { return static_cast<int>(std::lround(CG_HudDvarFloat(name, 0.0f) * 1000.0f)); }

// Alpha of a HUD group, from the time the group was last shown and the fade setting's duration.
// Callers treat 0 or less as hidden and skip their drawing.
float GroupFade(int localClientNum, cg_hud_group_t group, const char *fadeDvar) {
  return CG_GetHudFadeColor(localClientNum, cgArray[localClientNum].hudShowTimes[group], FadeMs(fadeDvar), Dv(fadeDvar));
}

// Scales the font's own width to a size of scale x 48 units and drops the fraction: a raw width of
// 101 at scale 0.25 in a font 32 pixels high gives 101 x 12 / 32 = 37.875, so 37. A missing font
// or a zero height gives 0, which also avoids the division.
float TextWidth(const char *text, font_t *font, float scale) {
  if (!font || font->pixelHeight <= 0) return 0.0f;
  // The scale is the menu file's: cut in floats, past the int's range too.
  return std::trunc(static_cast<float>(R_TextWidth(text, 0, font)) * scale * 48.0f /
                    static_cast<float>(font->pixelHeight));
}

void Text(const cg_owner_draw_t &r, const char *text, float x, float y, int horz, int vert, const float *color) {
  UI_DrawText(CL_ViewPlacement(), text, 0, r.font, x, y, horz, vert, r.scale, color, r.textStyle);
}

// s1 is the right edge of the part of the material shown. A meter passes the same fraction for its
// width and for s1, so the picture is cut off at the right instead of squeezed.
void Pic(const cg_owner_draw_t &r, float x, float y, float w, float h, float s1, const float *color,
         material_t *material) {
  CL_DrawPicAligned(CL_ViewPlacement(), x, y, w, h, r.horzAlign, r.vertAlign, 0, 0, s1, 1, color, material);
}

material_t *Named(const char *name) { return R_MaterialForHandle(R_RegisterMaterialHandle(name)); }

float BlinkAlpha(int localClientNum) {
  const int now = cgArray[localClientNum].time;
  int &start = State(localClientNum).blinkStart;
  // A start ahead of the clock means that time went back; without the restart the alpha would
  // exceed 1.
  if (start > now || int64_t{now} - start > BLINK_MS) start = now;
  return static_cast<float>(int64_t{start} - now + BLINK_MS) * 0.00125f;
}

// Copies the item's colour into the caller's own array, opaque white when the item has none, so
// callers can change it without touching the menu's.
void ItemColor(const cg_owner_draw_t &r, float *out) {
  for (int i = 0; i < 4; ++i) out[i] = r.color ? r.color[i] : 1.0f;
}

// The weapon of the counter: the selected one while the server says so, else the player's entity's.
int CounterWeapon(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap) return 0;
  if ((cg.snap->ps.otherFlags & OTHERFLAG_SELECTED_WEAPON) && WeaponDef(cg.weaponSelect)) return cg.weaponSelect;
  // Uses the snapshot's client number, not the predicted state; no snapshot or no entity yields
  // weapon 0, which WeaponDef turns into null.
  const centity_t *cent = CG_GetClientEntity(localClientNum, cg.snap->ps.clientNum);
  return cent ? cent->nextState.weapon : 0;
}

// The selection time of the displayed weapon: the frame its selection last changed.
int SelectionTime(int localClientNum) {
  cg_weapon_hud_state_t &s = State(localClientNum);
  const cgame_glob_t &cg = cgArray[localClientNum];
  // The first caller in a frame stores the change and its time; a later caller sees no change and
  // gets the same time, so the order of the name and its backdrop doesn't matter.
  if (cg.weaponSelect != s.lastWeaponSelect) {
    s.lastWeaponSelect = cg.weaponSelect;
    s.weaponSelectTime = cg.time;
  }
  return s.weaponSelectTime;
}

// Writes "name / mode" when the weapon has a mode name, else the name alone. The result is empty
// when no valid weapon is displayed, and callers can rely on it being terminated.
void WeaponNameText(int localClientNum, char *out, int size) {
  out[0] = 0;
  const weapon_def_t *wd = WeaponDef(CG_GetDisplayedWeapon(localClientNum));
  if (!wd) return;
  char name[256];
  // Copied before the mode name is translated, so the result doesn't depend on the first returned
  // pointer outliving a second call.
  I_strncpyz(name, UI_TranslateString(wd->displayName ? wd->displayName : ""), sizeof(name));
  if (wd->modeName && wd->modeName[0])
    snprintf(out, static_cast<size_t>(size), "%s / %s", name, UI_TranslateString(wd->modeName));
  else snprintf(out, static_cast<size_t>(size), "%s", name);
}

int VehicleWeapon(int localClientNum) {
  const player_state_t &ps = Ps(localClientNum);
  return CG_GetPlayerCurrentWeapon(&ps, localClientNum);
}

// The reload time of the driven vehicle's weapon (ms) and the time since it last fired (-1 never).
int VehicleReloadTime(int localClientNum, const weapon_def_t &wd) {
  const player_state_t &ps = Ps(localClientNum);
  float scale = 1.0f;
  // With the perk the fire time is multiplied by the setting: 2000 ms at 0.5 becomes 1000 ms. A
  // missing setting leaves it unchanged.
  if (ps.perks & (1 << PERK_BIT_VEHICLE_RELOAD)) scale = CG_HudDvarFloat("perk_vehicleReloadReduction", 1.0f);
  // The reduction is a setting without an upper bound: a time past the int's range holds at its end.
  return TruncToIntClamped(static_cast<float>(wd.fireTime) * scale);
}

// True only for position 0 in a vehicle with a valid weapon. When the first test fails, *wd is not
// written, so callers must not read it after false.
bool DriverWithWeapon(int localClientNum, const weapon_def_t **wd) {
  const player_state_t &ps = Ps(localClientNum);
  if (!(ps.eFlags & EF_IN_VEHICLE) || ps.vehiclePos != 0) return false;
  *wd = WeaponDef(VehicleWeapon(localClientNum));
  return *wd != nullptr;
}

// The first command of the list with a key bound, with its key text; false for none.
bool BoundCommand(int localClientNum, std::initializer_list<const char *> commands, char *keys) {
  for (const char *command : commands)
    if (UI_GetBindingDisplayText(keys, command, localClientNum, false) > 0) return true;
  return false;
}

// Offers the stances the player can change to, with the keys for them. The caller has checked that
// the hint time is set and less than 3000 ms old, so the remaining time here is above 0.
void DrawStanceHints(const cg_owner_draw_t &r, float x, float stanceAlpha) {
  const int lc = r.localClientNum;
  const int bits = Ps(lc).pm_flags & (PMF_STANCE_PRONE | PMF_STANCE_CROUCH);
  struct line_t {
    const char *reference;
    char keys[256];
  };
  line_t lines[3];
  int count = 0;
  auto add = [&](const char *reference, std::initializer_list<const char *> commands) {
    // The key text goes into the next free slot, but the count grows only when a binding is found;
    // an unbound line's slot is reused by the next.
    if (BoundCommand(lc, commands, lines[count].keys)) lines[count++].reference = reference;
  };
  // Prone is tested first, so it wins if both stance bits are set.
  if (bits & PMF_STANCE_PRONE) {
    add("PLATFORM_STANCEHINT_STAND", {"+gostand", "toggleprone"});
    add("PLATFORM_STANCEHINT_CROUCH", {"gocrouch", "togglecrouch", "raisestance", "+movedown", "+moveup"});
  } else if (bits & PMF_STANCE_CROUCH) {
    add("PLATFORM_STANCEHINT_STAND", {"+gostand", "raisestance", "+moveup"});
    add("PLATFORM_STANCEHINT_PRONE", {"goprone", "lowerstance", "toggleprone", "+prone"});
  } else {
    add("PLATFORM_STANCEHINT_CROUCH", {"gocrouch", "togglecrouch", "lowerstance", "+movedown"});
    add("PLATFORM_STANCEHINT_PRONE", {"goprone", "+prone"});
  }
  if (!count) return;
  const float h = std::trunc(r.scale * 48.0f);
  float y = r.y + r.h * 0.5f - 1.5f;
  // Centres the block on the item. With text height 12 and a middle of 420, two lines go at 418.5
  // and 432, a single one at 424.5.
  if (count == 1) y += h * 0.5f;
  else if (count == 3) y -= h * 0.5f + 1.5f;
  const int64_t remaining = int64_t{State(lc).stanceHintTime} + STANCE_HINT_MS - cgArray[lc].time;
  float color[4];
  ItemColor(r, color);
  // Full until the last second, then a straight fade: 2600 ms after the stance change 400 ms
  // remain, giving 0.4. The item's own faded alpha stays the upper limit.
  const float alpha = remaining < 1000 ? static_cast<float>(remaining) * 0.001f : 1.0f;
  color[3] = std::fmin(alpha, color[3] * stanceAlpha);
  for (int i = 0; i < count; ++i) {
    char text[512];
    const loc_args_t args{1, {lines[i].keys}};
    UI_ReplaceLocArgs(UI_TranslateString(lines[i].reference), &args, text, sizeof(text));
    Text(r, text, x + r.w, y, r.horzAlign, r.vertAlign, color);
    y += h + 1.5f;
  }
}

}  // namespace

// Draws clip and stock at the two ends of the item with a bar between, or centres the one that
// exists. An empty text marks a missing count, so a clip of 0 still shows as a number.
void CG_DrawAmmoClipAndStock(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawAmmoClipAndStock", arg, &r);
  const int lc = r.localClientNum;
  const player_state_t &ps = Ps(lc);
  if (!ps.weapon) return;
  float color[4];
  ItemColor(r, color);
  // The group's fade replaces the item's alpha instead of scaling it.
  color[3] = GroupFade(lc, HUD_GROUP_WEAPON_INFO, "hud_fade_ammodisplay");
  if (color[3] <= 0.0f) return;
  const int weapon = CounterWeapon(lc);
  const weapon_def_t *wd = WeaponDef(weapon);
  if (!wd) return;
  const int stock = BG_GetAmmoStockForDisplay(weapon, &ps);
  // Stays -1, which leaves the clip text empty, for clip-only weapons and for a clip index outside
  // the ammo array.
  int clip = -1;
  if (!wd->clipOnly && wd->clipIndex >= 0 && wd->clipIndex < MAX_WEAPONS) clip = ps.ammoclip[wd->clipIndex];
  char clipText[16] = "", stockText[16] = "";
  // Padded to a fixed width, two places here and three for the stock: 7 becomes " 7", and 1500 is
  // shown as 999.
  if (clip >= 0) snprintf(clipText, sizeof(clipText), "%2i", Limit999(clip));
  if (stock >= 0) snprintf(stockText, sizeof(stockText), "%3i", Limit999(stock));
  float stockColor[4] = {color[0], color[1], color[2], color[3]};
  if (CG_IsDisplayedStockLow(lc))
    for (int i = 0; i < 3; ++i) stockColor[i] = LOW_AMMO_RED[i];
  const bool clipLow = CG_IsDisplayedClipLow(lc);
  float blink[4] = {LOW_AMMO_RED[0], LOW_AMMO_RED[1], LOW_AMMO_RED[2], 0};
  // Capped at the counter's fade, so the red doesn't stay visible while the rest fades out.
  if (clipLow) blink[3] = std::fmin(BlinkAlpha(lc), color[3]);
  auto drawClip = [&](float x) {
    Text(r, clipText, x, r.y, r.horzAlign, r.vertAlign, color);
    // The red copy lies exactly over the normal digits; as its alpha falls, the normal colour
    // returns.
    if (clipLow) Text(r, clipText, x, r.y, r.horzAlign, r.vertAlign, blink);
  };
  if (clipText[0] && stockText[0]) {
    drawClip(r.x);
    Text(r, stockText, r.x + r.w - TextWidth(stockText, r.font, r.scale), r.y, r.horzAlign, r.vertAlign, stockColor);
    Text(r, "|", r.x + (r.w - TextWidth("|", r.font, r.scale)) * 0.5f - 5.0f, r.y, r.horzAlign, r.vertAlign,
         stockColor);
  } else if (clipText[0]) {
    drawClip(r.x + (r.w - TextWidth(clipText, r.font, r.scale)) * 0.5f);
  } else if (stockText[0]) {
    Text(r, stockText, r.x + (r.w - TextWidth(stockText, r.font, r.scale)) * 0.5f, r.y, r.horzAlign, r.vertAlign,
         stockColor);
  }
}

// Uses the same fade group and low-stock test as the counter, so backdrop and digits fade and turn
// red together.
void CG_DrawAmmoStockBackground(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawAmmoStockBackground", arg, &r);
  const int lc = r.localClientNum;
  if (!Ps(lc).weapon) return;
  const float fade = GroupFade(lc, HUD_GROUP_WEAPON_INFO, "hud_fade_ammodisplay");
  if (fade <= 0.0f) return;
  float color[4];
  ItemColor(r, color);
  if (CG_IsDisplayedStockLow(lc))
    for (int i = 0; i < 3; ++i) color[i] = LOW_AMMO_RED[i];
  color[3] = fade;
  Pic(r, r.x, r.y, r.w, r.h, 1, color, r.material);
}

void CG_DrawWeaponHeat(const cg_owner_draw_t &r, int seat) {
  CG_HudRecordCall("CG_DrawWeaponHeat", seat, &r);
  const int lc = r.localClientNum;
  const player_state_t &ps = Ps(lc);
  const bool seated = (ps.eFlags & EF_IN_VEHICLE) && ps.vehiclePos == 1;
  // Position 1 in a vehicle draws only items with a nonzero seat, and any other situation only
  // those with seat 0; two items with different arguments therefore never both show.
  if (seated != (seat != 0)) return;
  int weapon;
  bool onTurret = false;
  // The turret is tested before the vehicle, so a player with both flags set gets the turret's
  // weapon.
  if (ps.eFlags & EF_ON_TURRET) {
    const centity_t *turret = ps.viewlocked_entNum >= 0 && ps.viewlocked_entNum < ENTITYNUM_NONE
                                  ? CG_GetClientEntity(lc, ps.viewlocked_entNum)
                                  : nullptr;
    weapon = turret ? turret->nextState.weapon : 0;
    onTurret = true;
  } else if (ps.eFlags & EF_IN_VEHICLE) {
    weapon = VehicleWeapon(lc);
  } else {
    weapon = CG_GetDisplayedWeapon(lc);
  }
  const weapon_def_t *wd = WeaponDef(weapon);
  if (!wd || !wd->overheatWeapon) return;
  float heat = 0.0f;
  bool overheated = false;
  // The turret's own heat is not in the entity state this client receives: a turret shows its icon.
  if (!onTurret && wd->ammoIndex >= 0 && wd->ammoIndex < MAX_WEAPONS) {
    heat = ps.heatpercent[wd->ammoIndex];
    overheated = ps.overheat[wd->ammoIndex] != 0;
  }
  float color[4];
  ItemColor(r, color);
  Pic(r, r.x, r.y, r.w, r.h, 1, color, wd->hudIcon);
  if (overheated) {
    const float blink[4] = {LOW_AMMO_RED[0], LOW_AMMO_RED[1], LOW_AMMO_RED[2], BlinkAlpha(lc)};
    Pic(r, r.x, r.y, r.w * 1.01f, r.h * 1.01f, 1, blink, wd->hudIcon);
  }
  if (heat > 0.0f) {
    const float f = std::fmin(heat, 100.0f) / 100.0f;
    const float red[4] = {LOW_AMMO_RED[0], LOW_AMMO_RED[1], LOW_AMMO_RED[2], 1};
    // Drawn last, over the icon and the blink. At heat 40 on an item 50 wide, the red part is 20
    // wide and shows the left 40 percent of the icon.
    Pic(r, r.x, r.y, r.w * f, r.h, f, red, wd->hudIcon);
  }
}

// Visible only while a reload runs: never fired, a finished reload or a reload time of 0 all hide
// it.
void CG_DrawVehicleReloadIcon(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawVehicleReloadIcon", arg, &r);
  const weapon_def_t *wd;
  if (!DriverWithWeapon(r.localClientNum, &wd)) return;
  const int reload = VehicleReloadTime(r.localClientNum, *wd);
  const int elapsed = CG_HudVehicleSinceFired(r.localClientNum);
  if (reload <= 0 || elapsed < 0 || elapsed >= reload) return;
  float color[4];
  ItemColor(r, color);
  Pic(r, r.x, r.y, r.w, r.h, 1, color, r.material);
}

void CG_DrawVehicleReloadBar(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawVehicleReloadBar", arg, &r);
  const weapon_def_t *wd;
  if (!DriverWithWeapon(r.localClientNum, &wd)) return;
  const int reload = VehicleReloadTime(r.localClientNum, *wd);
  const int elapsed = CG_HudVehicleSinceFired(r.localClientNum);
  // Full unless a reload is running, so the bar stays complete between shots. 500 ms into a 2000
  // ms reload it is a quarter wide; at the moment of the shot it has no width and is skipped.
  float f = 1.0f;
  if (reload > 0 && elapsed >= 0 && elapsed < reload) f = static_cast<float>(elapsed) / static_cast<float>(reload);
  if (f <= 0.0f) return;
  float color[4];
  ItemColor(r, color);
  Pic(r, r.x, r.y, r.w * f, r.h, f, color, r.material);
}

// A stored time of 0 means never fired and gives -1, as does a shot that lies in the future after
// the clock went back. Both reload items read -1 as not reloading.
int CG_HudVehicleSinceFired(int localClientNum) {
  const int fired = State(localClientNum).vehicleLastFireTime;
  if (!fired) return -1;
  const int64_t since = int64_t{cgArray[localClientNum].time} - fired;
  return since < 0 ? -1 : static_cast<int>(std::min<int64_t>(since, INT_MAX));
}

void CG_DrawWeaponNameText(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawWeaponNameText", arg, &r);
  const int lc = r.localClientNum;
  const int selected = SelectionTime(lc);
  if (!selected) return;
  const int64_t remaining = int64_t{selected} + WEAPON_NAME_MS - cgArray[lc].time;
  // More than the full span remaining means the clock went back behind the selection; the name is
  // then hidden.
  if (remaining <= 0 || remaining > WEAPON_NAME_MS) return;
  // With 350 ms left the alpha is 350 / 700 = 0.5.
  const float alpha = remaining > FADE_OUT_MS ? 1.0f : static_cast<float>(remaining) / FADE_OUT_MS;
  // This global is written before the hiding tests below, so it follows the fade even when the
  // name itself is not drawn.
  cg_hudFadeColor[0] = cg_hudFadeColor[1] = cg_hudFadeColor[2] = 1.0f;
  cg_hudFadeColor[3] = alpha;
  const player_state_t &ps = Ps(lc);
  if ((ps.weapFlags & WEAPFLAG_HIDE_AMMO) || (ps.eFlags & EF_IN_VEHICLE)) return;
  char text[600];
  WeaponNameText(lc, text, sizeof(text));
  if (!text[0]) return;
  float color[4];
  ItemColor(r, color);
  color[3] = alpha;
  Text(r, text, r.x + r.w - TextWidth(text, r.font, r.scale) - 28.0f, r.y, r.horzAlign, r.vertAlign, color);
}

void CG_DrawWeaponNameBackground(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawWeaponNameBackground", arg, &r);
  const int lc = r.localClientNum;
  const float alpha = CG_GetHudFadeColor(lc, SelectionTime(lc), WEAPON_NAME_MS, Dv("hud_fade_ammodisplay"));
  if (alpha <= 0.0f) return;
  char text[600];
  WeaponNameText(lc, text, sizeof(text));
  // Measured from the same text as the name, so the two fit: a name 100 wide gets a 136 wide
  // backdrop ending at the item's right edge. The name starts 128 from that edge, which leaves 8
  // on its left and 28 on its right.
  const float width = TextWidth(text, r.font, r.scale) + 36.0f;
  float color[4];
  ItemColor(r, color);
  color[3] = alpha;
  Pic(r, r.x + r.w - width, r.y, width, r.h, 1, color, r.material);
}

// Handles three things in one pass: the prone-blocked message, the key hints, and the icon with
// its flash. The state is updated only past the fade test, so a stance change made while the group
// is hidden is noticed when it shows again.
void CG_DrawPlayerStance(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawPlayerStance", arg, &r);
  const int lc = r.localClientNum;
  const cgame_glob_t &cg = cgArray[lc];
  cg_weapon_hud_state_t &s = State(lc);
  const player_state_t &ps = Ps(lc);
  const float stanceAlpha = GroupFade(lc, HUD_GROUP_STANCE, "hud_fade_stance");
  if (stanceAlpha <= 0.0f) return;
  const int bits = ps.pm_flags & (PMF_STANCE_PRONE | PMF_STANCE_CROUCH);
  const bool hints = CG_HudDvarBool("cg_hudStanceHintPrints", false);
  // Zero means no hint is due. Switching the setting on shows nothing until the next stance
  // change, since the stance bits are tracked either way.
  if (!hints) s.stanceHintTime = 0;
  else if (bits != s.stanceBits) s.stanceHintTime = cg.time;
  s.stanceBits = bits;
  float x = r.x;
  // Moves icon and hints along with a resized compass: at size 1.5 and a width of 100, they shift
  // 0.5 x 100 x 0.7 = 35 to the right. Without that menu they stay at the item's place.
  if (const menu_def_t *compass = Menu_FindByName(CG_HudMenuContext(lc), "Compass"))
    x += (CG_HudDvarFloat("compassSize", 1.0f) - 1.0f) * compass->window.rect.w * 0.7f;
  float color[4];
  ItemColor(r, color);
  // Blocked prone: shown for its time from the first blocked frame, not extended while it shows.
  // The end may lie behind a time that jumped back; it is kept within its span of now.
  const int64_t blockedLeft = int64_t{s.proneBlockedEndTime} - cg.time;
  // A remaining time above the full span means the clock went back, so the message restarts. The
  // last condition keeps the sum below from overflowing.
  if ((ps.pm_flags & PMF_PRONE_IS_BLOCKED) && (blockedLeft <= 0 || blockedLeft > PRONE_BLOCKED_MS) &&
      cg.time <= INT_MAX - PRONE_BLOCKED_MS)
    s.proneBlockedEndTime = cg.time + PRONE_BLOCKED_MS;
  const int64_t left = int64_t{s.proneBlockedEndTime} - cg.time;
  if (left > 0 && left <= PRONE_BLOCKED_MS) {
    const weapon_def_t *wd = WeaponDef(ps.weapon);
    const char *text = UI_TranslateString(wd && wd->blocksProne ? "CGAME_PRONE_BLOCKED_WEAPON" : "CGAME_PRONE_BLOCKED");
    // The angle runs from 540 degrees down to 0, and the absolute sine makes three pulses of 500
    // ms each. They peak at 1250, 750 and 250 ms left, and the message starts and ends invisible.
    const float angle = static_cast<float>(left) * 540.0f / PRONE_BLOCKED_MS;
    const float pulse[4] = {color[0], color[1], color[2], std::fabs(std::sin(angle * 0.0174532924f))};
    // Starting half its width to the left centres the text on the alignment's origin; the item's
    // own position is not used.
    Text(r, text, -TextWidth(text, r.font, r.scale) * 0.5f, CG_HudDvarFloat("cg_hudProneY", 0.0f), 7, 3, pulse);
  }
  const int64_t sinceHint = int64_t{cg.time} - s.stanceHintTime;
  if (hints && s.stanceHintTime && sinceHint >= 0 && sinceHint < STANCE_HINT_MS) DrawStanceHints(r, x, stanceAlpha);
  // Swimming is shown only when neither stance bit is set.
  const char *icon = (bits & PMF_STANCE_PRONE)    ? "stance_prone"
                     : (bits & PMF_STANCE_CROUCH) ? "stance_crouch"
                     : ps.waterLevel >= 3         ? "stance_swim"
                                                  : "stance_stand";
  float iconColor[4] = {color[0], color[1], color[2], color[3] * stanceAlpha};
  Pic(r, x, r.y, r.w, r.h, 1, iconColor, Named(icon));
  // The hint time is nonzero only while the hint setting is on, so the flash depends on that
  // setting too.
  if (s.stanceHintTime && sinceHint >= 0 && sinceHint < STANCE_FLASH_MS) {
    float flash[4] = {1, 1, 1, 1};
    // The setting is stored as bytes, hence the division; a missing one or one of another type
    // leaves white. Its alpha is overwritten below.
    if (const dvar_t *d = Dv("cg_hudStanceFlash"); d && d->type == DVAR_TYPE_COLOR)
      for (int i = 0; i < 4; ++i) flash[i] = static_cast<float>(d->current.color[i]) / 255.0f;
    // Starts at 0.8 and reaches 0 after a second: 500 ms after the change it is 0.4. The group's
    // fade caps it.
    flash[3] = std::fmin(static_cast<float>(STANCE_FLASH_MS - sinceHint) * 0.001f * 0.8f, stanceAlpha);
    Pic(r, x, r.y, r.w, r.h, 1, flash, Named("stance_flash"));
  }
}

// Blends between the empty and the full colour by the sprint time left. The caller must fill color
// beforehand, because one path leaves the alpha as it was.
void CG_GetSprintMeterColor(int localClientNum, float *color) {
  const player_state_t &ps = Ps(localClientNum);
  const int maxTime = BG_GetMaxSprintTime(&ps);
  float full[4], empty[4], disabled[4];
  const struct {
    const char *name;
    float *out;
  } dvars[] = {{"cg_sprintMeterFullColor", full}, {"cg_sprintMeterEmptyColor", empty},
               {"cg_sprintMeterDisabledColor", disabled}};
  for (const auto &d : dvars) {
    const dvar_t *v = Dv(d.name);
    // A missing setting, or one that isn't a four-float vector, counts as opaque white.
    for (int i = 0; i < 4; ++i) d.out[i] = v && v->type == DVAR_TYPE_FLOAT_4 ? v->current.vector[i] : 1.0f;
  }
  // Also keeps a maximum of 0 away from the division below. Only red, green and blue are written
  // here.
  if (ps.pm_type == PM_DEAD_FIRST || maxTime <= 0) {
    for (int i = 0; i < 3; ++i) color[i] = full[i];
    return;
  }
  // A sprint is under way when its last start is later than its last end; a start of 0 means there
  // was none.
  const bool sprinting = ps.sprintState.lastSprintStart && ps.sprintState.lastSprintStart > ps.sprintState.lastSprintEnd;
  const int left = sprinting ? BG_GetSprintTimeLeft(&ps, cgArray[localClientNum].time) : BG_GetSprintTimeLeftAtEnd(&ps);
  if (left <= 0) {
    for (int i = 0; i < 4; ++i) color[i] = disabled[i];
    return;
  }
  // With 1000 of 4000 ms left, the colour is a quarter of the way from empty to full. The limit of
  // 1 prevents overshooting the full colour.
  const float f = std::fmin(static_cast<float>(left) / static_cast<float>(maxTime), 1.0f);
  for (int i = 0; i < 4; ++i) color[i] = empty[i] + (full[i] - empty[i]) * f;
}

void CG_DrawSprintMeterBackground(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawSprintMeterBackground", arg, &r);
  const float fade = GroupFade(r.localClientNum, HUD_GROUP_SPRINT, "hud_fade_sprint");
  float color[4];
  ItemColor(r, color);
  // Here the fade scales the item's alpha, so a half-transparent item stays so at full fade.
  color[3] *= fade;
  if (color[3] <= 0.0f) return;
  Pic(r, r.x, r.y, r.w, r.h, 1, color, r.material);
}

void CG_DrawSprintMeter(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawSprintMeter", arg, &r);
  const int lc = r.localClientNum;
  const float fade = GroupFade(lc, HUD_GROUP_SPRINT, "hud_fade_sprint");
  if (fade <= 0.0f) return;
  const player_state_t &ps = Ps(lc);
  const int maxTime = BG_GetMaxSprintTime(&ps);
  // No sprint time means no meter, and it protects the division that follows.
  if (maxTime <= 0) return;
  const float f = std::fmin(static_cast<float>(BG_GetSprintTimeLeft(&ps, cgArray[lc].time)) / static_cast<float>(maxTime),
                            1.0f);
  if (f <= 0.0f) return;
  float color[4];
  // Needed even though the next call replaces the colour: that call can leave the alpha untouched,
  // and the item's then applies.
  ItemColor(r, color);
  CG_GetSprintMeterColor(lc, color);
  color[3] *= fade;
  // Width and texture edge shrink together; an item without a material gets a plain white one,
  // tinted by the meter's colour.
  Pic(r, r.x, r.y, r.w * f, r.h, f, color, r.material ? r.material : Named("white"));
}
