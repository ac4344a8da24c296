// The weapon corner: the ammo counter, the clip graphic, the ammo icon, the low-ammo warning and
// the four action slots with their icons, counts and arrows.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "cgame/hud/cg_hud_local.h"
#include "client/client_public.h"
#include "gfx/gfx_public.h"

namespace {

// Draws the weapon corner of the HUD for one local client, mostly from its predicted player state.
// A draw function records its call, leaves early when its element does not apply, multiplies its
// colour by a fade, then issues pictures and text. CG_GetAmmoFadeColor supplies that fade to the
// ammo elements, and CG_GetActionSlotsFadeColor builds on it for the slots. CG_IsActionSlotUsable
// decides whether a slot's background and icon appear, while CG_IsActionSlotActive decides its
// tint and keeps the slots lit. The only state this code keeps between frames is the start time of
// the clip graphic's pulse.
constexpr int AMMO_COUNTER_NONE = 0;
constexpr int AMMO_COUNTER_MAGAZINE = 1;
constexpr int AMMO_COUNTER_SHORT_MAGAZINE = 2;
constexpr int AMMO_COUNTER_SHOTGUN = 3;
constexpr int AMMO_COUNTER_ROCKET = 4;
constexpr int AMMO_COUNTER_BELTFED = 5;
constexpr int AMMO_COUNTER_ALT_WEAPON = 6;
constexpr int ICON_RATIO_2_1 = 1;
constexpr int ICON_RATIO_4_1 = 2;
constexpr int WEAPFLAG_HIDE_AMMO = 0x80;
constexpr int WEAPFLAG_NIGHTVISION_ON = 0x40;
// Two bits: a test with & succeeds when either one is set.
constexpr int EF_ON_TURRET = 0x300;
constexpr int EF_IN_VEHICLE = 0x4000;
constexpr int PM_DEAD_FIRST = 8;
constexpr int PM_SPECTATING = 4;
constexpr int ACTION_SLOT_WEAPON = 1;
constexpr int ACTION_SLOT_ALT_MODE = 2;
constexpr int ACTION_SLOT_NIGHTVISION = 3;
constexpr int ACTION_SLOTS = 4;
constexpr int BELT_ROW = 20;
// Only red, green and blue, so code that applies it leaves alpha alone and the fade survives the
// tint.
constexpr float LOW_RED[3] = {1.0f, 0.3f, 0.3f};
constexpr float EMPTY_GREY[3] = {0.3f, 0.3f, 0.3f};

// The last time the clip graphic's ammo was not low: its pulse runs from there.
int g_lowAmmoPulseStart[CG_MAX_LOCAL_CLIENTS];

const player_state_t &Ps(int localClientNum) { return cgArray[localClientNum].predictedPlayerState; }

// Null stands for "no weapon" throughout: index 0, negative numbers and anything past
// bg_numWeapons or MAX_WEAPONS all end up there. Callers can pass an unchecked slot parameter or
// alternate index and test the result.
const weapon_def_t *WeaponDef(int weapon) {
  return weapon > 0 && weapon <= bg_numWeapons && weapon < MAX_WEAPONS ? BG_GetWeaponDef(weapon) : nullptr;
}

// A weapon whose clip index lies outside the array counts as having an empty clip, so no caller
// needs its own range check.
int ClipOf(const player_state_t &ps, const weapon_def_t &wd) {
  return wd.clipIndex >= 0 && wd.clipIndex < MAX_WEAPONS ? ps.ammoclip[wd.clipIndex] : 0;
}

// The reserve outside the clip, with the same rule: an index outside the array reads as 0.
int StockOf(const player_state_t &ps, const weapon_def_t &wd) {
  return wd.ammoIndex >= 0 && wd.ammoIndex < MAX_WEAPONS ? ps.ammo[wd.ammoIndex] : 0;
}

// The index is validated first, so the ownership query is not made for a slot parameter that names
// no weapon.
bool Owned(int weapon, const player_state_t &ps) {
  return WeaponDef(weapon) && BG_PlayerHasWeaponChecked(weapon, &ps);
}

// The item colour with its alpha multiplied by the fade; false when nothing would show.
bool Faded(const float *in, float fade, float *out) {
  // A null colour means opaque white, so the result then depends on the fade alone.
  for (int i = 0; i < 4; ++i) out[i] = in ? in[i] : 1.0f;
  out[3] *= fade;
  return out[3] > 0.0f;
}

void DrawPic(const cg_owner_draw_t &r, float x, float y, float w, float h, const float *color, material_t *material) {
  CL_DrawPicAligned(CL_ViewPlacement(), x, y, w, h, r.horzAlign, r.vertAlign, 0, 0, 1, 1, color, material);
}

void DrawItemText(const cg_owner_draw_t &r, const char *text, const float *color) {
  UI_DrawText(CL_ViewPlacement(), text, 0, r.font, r.x + r.textX, r.y + r.textY, r.horzAlign, r.vertAlign, r.scale,
              color, r.textStyle);
}

material_t *Named(const char *name) { return R_MaterialForHandle(R_RegisterMaterialHandle(name)); }

// The counter and the clip graphic show outside vehicles, and on a turret only while using it.
bool CounterVisible(const player_state_t &ps) {
  if (ps.eFlags & EF_IN_VEHICLE) return false;
  // Weapon states 26 to 28 are the ones that count as using the turret; in any other state on a
  // turret the counter stays hidden.
  if (ps.eFlags & EF_ON_TURRET) return ps.weaponstate >= 26 && ps.weaponstate <= 28;
  return true;
}

// Caps only the upper end, which keeps the number within three digits; negative values pass
// through unchanged.
int Limit999(int value) { return value > 999 ? 999 : value; }

}  // namespace

void CG_AmmoRegisterDvars() {
  Dvar_RegisterBool("ammoCounterHide", false, 0x1000, "Hide the Ammo Counter");
  Dvar_RegisterBool("actionSlotsHide", false, 0x1000, "Hide the actionslots.");
  // The warning colours are given here as floats from 0 to 1, but CG_DrawLowAmmoWarning reads them
  // back as bytes and divides by 255.
  Dvar_RegisterColor("lowAmmoWarningColor1", 0.9f, 0.9f, 0.9f, 0.8f, 0, "Color 1 of 2 to oscilate between");
  Dvar_RegisterColor("lowAmmoWarningColor2", 1, 1, 1, 1, 0, "Color 2 of 2 to oscilate between");
  Dvar_RegisterFloat("lowAmmoWarningPulseFreq", 1.7f, 0, DVAR_FLOAT_UNBOUNDED, 0,
                     "Frequency of the pulse (oscilation between the 2 colors)");
  // Each description names its own end of the range.
  Dvar_RegisterFloat("lowAmmoWarningPulseMax", 1.5f, 0, DVAR_FLOAT_UNBOUNDED, 0,
                     "Max of oscilation range: 0 is color1 and 1.0 is color2.  Can be > 1.0, and the wave will clip "
                     "at 1.0.");
  Dvar_RegisterFloat("lowAmmoWarningPulseMin", 0, -DVAR_FLOAT_UNBOUNDED, 1, 0,
                     "Min of oscilation range: 0 is color1 and 1.0 is color2.  Can be < 0, and the wave will clip at "
                     "0.");
  Dvar_RegisterColor("lowAmmoWarningNoReloadColor1", 0.7f, 0.7f, 0, 0.8f, 0,
                     "Like lowAmmoWarningColor1, but when no ammo to reload with.");
  Dvar_RegisterColor("lowAmmoWarningNoReloadColor2", 1, 1, 0, 1, 0, "lowAmmoWarningColor2, but when no ammo to reload with.");
  Dvar_RegisterColor("lowAmmoWarningNoAmmoColor1", 0.8f, 0, 0, 0.8f, 0, "Like lowAmmoWarningColor1, but when no ammo.");
  Dvar_RegisterColor("lowAmmoWarningNoAmmoColor2", 1, 0, 0, 1, 0, "lowAmmoWarningColor2, but when no ammo.");
}

// Returns one alpha factor, not a colour. The weapon's hide flag is tested first and forces 0,
// whatever the fade timer says.
float CG_GetAmmoFadeColor(int localClientNum) {
  if (Ps(localClientNum).weapFlags & WEAPFLAG_HIDE_AMMO) return 0.0f;
  const dvar_t *fade = Dvar_FindVar("hud_fade_ammodisplay");
  // The type is checked before the value is read as a float; a missing or differently typed dvar
  // gives a fade time of 0. Seconds become rounded milliseconds below, so 1.5 turns into 1500.
  const float seconds = fade && fade->type == DVAR_TYPE_FLOAT ? fade->current.value : 0.0f;
  return CG_GetHudFadeColor(localClientNum, cgArray[localClientNum].hudShowTimes[HUD_GROUP_WEAPON_INFO],
                            static_cast<int>(std::lround(seconds * 1000.0f)), fade);
}

// Finds the weapon whose clip the graphic should show. A weapon marked AltWeapon hands over to its
// alternate, but only for one step: if the alternate is marked the same way, the result is 0 with
// a warning, so two weapons pointing at each other cannot loop. A result of 0 means there is no
// graphic to draw.
int CG_GetAmmoCounterWeapon(int weapon) {
  const weapon_def_t *wd = WeaponDef(weapon);
  if (!wd || wd->ammoCounterClip == AMMO_COUNTER_NONE) return 0;
  if (wd->ammoCounterClip != AMMO_COUNTER_ALT_WEAPON) return weapon;
  const weapon_def_t *alt = WeaponDef(wd->altWeaponIndex);
  if (!alt) {
    Com_PrintWarning(CON_CHANNEL_CLIENT,
                     "Weapon \"%s\" ammoCounterClip property is set to \"AltWeapon\", but it has no alternate weapon.\n",
                     wd->internalName ? wd->internalName : "");
    return 0;
  }
  if (alt->ammoCounterClip == AMMO_COUNTER_ALT_WEAPON) {
    Com_PrintWarning(CON_CHANNEL_CLIENT,
                     "Weapon \"%s\" and it's altweapon \"%s\" both have their ammoCounterClip property set to "
                     "\"AltWeapon\".\n",
                     wd->internalName ? wd->internalName : "", alt->internalName ? alt->internalName : "");
    return 0;
  }
  return wd->altWeaponIndex;
}

bool CG_IsActionSlotActive(int localClientNum, int slot) {
  if (slot < 0 || slot >= ACTION_SLOTS) return false;
  const player_state_t &ps = Ps(localClientNum);
  // The comparison uses the weapon the client has selected, not the one in the predicted player
  // state.
  const int selected = cgArray[localClientNum].weaponSelect;
  switch (ps.actionSlotType[slot]) {
    case ACTION_SLOT_WEAPON:
      return WeaponDef(ps.actionSlotParam[slot]) && selected == ps.actionSlotParam[slot];
    case ACTION_SLOT_ALT_MODE: {
      const weapon_def_t *wd = WeaponDef(selected);
      // This slot is active whenever the selected weapon is itself an alternate mode, whichever
      // weapon it belongs to.
      return wd && wd->inventoryType == WEAPINVENTORY_ALTMODE;
    }
    case ACTION_SLOT_NIGHTVISION:
      return (ps.weapFlags & WEAPFLAG_NIGHTVISION_ON) != 0;
    default:
      return false;
  }
}

// The weapon the alternate-mode slot switches to: the selected weapon's alternate.
int CG_GetAltModeNextWeapon(int localClientNum) {
  const weapon_def_t *wd = WeaponDef(cgArray[localClientNum].weaponSelect);
  return wd && WeaponDef(wd->altWeaponIndex) ? wd->altWeaponIndex : 0;
}

// Usable means the slot has something to offer: an owned weapon, an existing alternate of the
// selected weapon, or night vision, which needs no further condition. An unknown slot type is
// unusable.
bool CG_IsActionSlotUsable(int localClientNum, int slot) {
  if (slot < 0 || slot >= ACTION_SLOTS) return false;
  const player_state_t &ps = Ps(localClientNum);
  switch (ps.actionSlotType[slot]) {
    case ACTION_SLOT_WEAPON:
      return Owned(ps.actionSlotParam[slot], ps);
    case ACTION_SLOT_ALT_MODE:
      return CG_GetAltModeNextWeapon(localClientNum) != 0;
    case ACTION_SLOT_NIGHTVISION:
      return true;
    default:
      return false;
  }
}

float CG_GetActionSlotsFadeColor(int localClientNum) {
  // This test has to precede the loop: otherwise an active slot would return 1 and override the
  // hide flag.
  if (Ps(localClientNum).weapFlags & WEAPFLAG_HIDE_AMMO) return 0.0f;
  // One active slot keeps all four fully visible; without one they fade together with the ammo
  // display.
  for (int slot = 0; slot < ACTION_SLOTS; ++slot)
    if (CG_IsActionSlotActive(localClientNum, slot)) return 1.0f;
  return CG_GetAmmoFadeColor(localClientNum);
}

void CG_DrawAmmoBackground(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawAmmoBackground", arg, &r);
  float color[4];
  if (!Faded(r.color, CG_GetAmmoFadeColor(r.localClientNum), color)) return;
  DrawPic(r, r.x, r.y, r.w, r.h, color, r.material);
}

void CG_DrawAmmoCounter(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawAmmoCounter", arg, &r);
  const int lc = r.localClientNum;
  const player_state_t &ps = Ps(lc);
  if (!CounterVisible(ps)) return;
  const int weapon = CG_GetDisplayedWeapon(lc);
  const weapon_def_t *wd = WeaponDef(weapon);
  if (!wd || wd->suppressAmmoReserveDisplay) return;
  float color[4];
  if (!Faded(r.color, CG_GetAmmoFadeColor(lc), color)) return;
  // The low colour replaces the item's own red, green and blue, while the faded alpha stays as
  // computed above.
  if (CG_IsStockLow(lc, weapon))
    for (int i = 0; i < 3; ++i) color[i] = LOW_RED[i];
  char text[16];
  // Padded to three columns so the digits do not shift as the count shrinks: 7 prints as two
  // spaces and a 7, and 1200 prints as 999.
  snprintf(text, sizeof(text), "%3i", Limit999(BG_GetAmmoStockForDisplay(weapon, &ps)));
  DrawItemText(r, text, color);
}

void CG_DrawClipGraphic(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawClipGraphic", arg, &r);
  const int lc = r.localClientNum;
  const cgame_glob_t &cg = cgArray[lc];
  const player_state_t &ps = Ps(lc);
  if (!CounterVisible(ps)) return;
  // The graphic may belong to the alternate weapon, so the clip, its size and the low test below
  // all use this resolved weapon and not the displayed one.
  const int weapon = CG_GetAmmoCounterWeapon(CG_GetDisplayedWeapon(lc));
  const weapon_def_t *wd = WeaponDef(weapon);
  if (!wd) return;
  float color[4];
  if (!Faded(r.color, CG_GetAmmoFadeColor(lc), color)) return;
  // While the clip is not low the start follows the clock, so the pulse begins at the same phase
  // each time the clip runs low.
  if (!CG_IsClipLow(lc, weapon)) g_lowAmmoPulseStart[lc] = cg.time;
  else {
    // Widened to 64 bits so the difference of two int times cannot overflow.
    const float since = static_cast<float>(int64_t{cg.time} - g_lowAmmoPulseStart[lc]);
    // The sine takes about 790 ms per cycle (2 pi / 0.007957747), and e runs from 0 to 1. At since
    // = 0 it is 0.5, so the colour starts halfway to red, and it reaches full red about 197 ms
    // later.
    const float e = (std::sin(since * 0.007957747f) + 1.0f) * 0.5f;
    for (int i = 0; i < 3; ++i) color[i] += (LOW_RED[i] - color[i]) * e;
  }
  // Held at 999 as the HUD counts a clip: the size is the weapon file's and the server's
  // multiplier's, and one near the int's end drew billions of cartridges a frame.
  const int cartridges = Limit999(wd->clipSize >= 2 ? BG_GetClipSize(wd) : wd->clipSize);
  const int loaded = ClipOf(ps, *wd);
  const char *name;
  float cw, ch, step, anchor;
  // Each style sets the cartridge's width and height, the distance between neighbours and the
  // vertical shift from the item's top edge. A shift of half the height, such as -4 for a height
  // of 8, centres the row on that edge.
  switch (wd->ammoCounterClip) {
    case AMMO_COUNTER_MAGAZINE: name = "ammo_counter_bullet", cw = 4, ch = 8, step = 4, anchor = -4; break;
    case AMMO_COUNTER_SHORT_MAGAZINE: name = "ammo_counter_riflebullet", cw = 32, ch = 8, step = 40, anchor = -4; break;
    case AMMO_COUNTER_SHOTGUN: name = "ammo_counter_shotgunshell", cw = 16, ch = 8, step = 20, anchor = -4; break;
    case AMMO_COUNTER_ROCKET: name = "ammo_counter_rocket", cw = 64, ch = 16, step = 72, anchor = -8; break;
    case AMMO_COUNTER_BELTFED: name = "ammo_counter_beltbullet", cw = 8, ch = 4, step = 8, anchor = -4; break;
    default: return;
  }
  // The item's top-right corner in pixels.
  float x = r.x + r.w, y = r.y, zw = 0, zh = 0;
  ScreenPlace_ApplyRect(CL_ViewPlacement(), &x, &y, &zw, &zh, r.horzAlign, r.vertAlign);
  material_t *material = Named(name);
  // Spent cartridges use the same faded alpha as loaded ones, so the whole graphic fades as one.
  const float grey[4] = {EMPTY_GREY[0], EMPTY_GREY[1], EMPTY_GREY[2], color[3]};
  if (wd->ammoCounterClip == AMMO_COUNTER_BELTFED) {
    // Each full row of loaded rounds lowers the start by one pixel: 45 rounds hold two full rows,
    // so the belt starts two pixels lower and rises again as it is fired.
    float rowY = y + anchor + static_cast<float>(loaded / BELT_ROW) * 4.0f * 0.25f;
    float dx = step;
    for (int i = 0; i < cartridges; ++i) {
      // The belt snakes: each row runs opposite to the one below. With a step of 8, row one goes
      // from right-8 to right-160, leaving x at right-168. The turn then sets dx to +8 and x to
      // right-160, so cartridge 20 sits directly above cartridge 19. Because dx is negated before
      // its first use, the first row runs leftwards.
      if (i % BELT_ROW == 0) {
        dx = -dx;
        rowY -= 2.0f;
        x += dx;
      }
      R_AddCmdDrawStretchPic(x, rowY, cw, ch, 0, 0, 1, 1, i < loaded ? color : grey, material);
      x += dx;
    }
    return;
  }
  // Drawn from the right edge leftwards, loaded rounds first, so the grey gap grows from the
  // right-hand end of the empty part as rounds are spent.
  for (int i = 0; i < cartridges; ++i) {
    x -= step;
    R_AddCmdDrawStretchPic(x, y + anchor, cw, ch, 0, 0, 1, 1, i < loaded ? color : grey, material);
  }
}

void CG_DrawAmmoIcon(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawAmmoIcon", arg, &r);
  const int lc = r.localClientNum;
  const weapon_def_t *wd = WeaponDef(CG_GetDisplayedWeapon(lc));
  if (!wd || !wd->ammoCounterIcon) return;
  float color[4];
  if (!Faded(r.color, CG_GetAmmoFadeColor(lc), color)) return;
  float x = r.x, w = r.w;
  // Wide icons grow to the left and keep their right edge. For x = 100 and w = 32 that edge is
  // 132: a 2:1 icon covers 68 to 132, a 4:1 icon 4 to 132.
  if (wd->ammoCounterIconRatio == ICON_RATIO_2_1) {
    x -= w;
    w *= 2;
  } else if (wd->ammoCounterIconRatio == ICON_RATIO_4_1) {
    x -= 3 * w;
    w *= 4;
  }
  DrawPic(r, x, r.y, w, r.h, color, wd->ammoCounterIcon);
}

void CG_DrawLowAmmoWarning(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawLowAmmoWarning", arg, &r);
  const int lc = r.localClientNum;
  const cgame_glob_t &cg = cgArray[lc];
  const player_state_t &ps = Ps(lc);
  if (ps.pm_type >= PM_DEAD_FIRST || ps.pm_type == PM_SPECTATING) return;
  if (ps.eFlags & (EF_ON_TURRET | EF_IN_VEHICLE)) return;
  const int weapon = CG_GetDisplayedWeapon(lc);
  const weapon_def_t *wd = WeaponDef(weapon);
  // Weapon states 7 to 11 suppress the warning altogether.
  if (!wd || (ps.weaponstate >= 7 && ps.weaponstate <= 11)) return;
  const float fade = CG_GetAmmoFadeColor(lc);
  if (fade <= 0.0f || !CG_IsClipLow(lc, weapon) || wd->ammoCounterClip == AMMO_COUNTER_NONE) return;
  const int stock = StockOf(ps, *wd);
  const int clip = ClipOf(ps, *wd);
  const char *text;
  const char *color1;
  const char *color2;
  // This case must come first, because the next one tests only the reserve and would also catch an
  // empty clip.
  if (stock <= 0 && clip <= 0) {
    text = "WEAPON_NO_AMMO", color1 = "lowAmmoWarningNoAmmoColor1", color2 = "lowAmmoWarningNoAmmoColor2";
  } else if (stock <= 0) {
    if (wd->noPartialReload) return;
    text = "PLATFORM_LOW_AMMO_NO_RELOAD", color1 = "lowAmmoWarningNoReloadColor1",
    color2 = "lowAmmoWarningNoReloadColor2";
  } else {
    // Reserve ammo is left, so the text asks for a reload; a weapon that cannot reload a partly
    // used clip, or holds a single round, gets no such prompt.
    if (wd->noPartialReload || wd->clipSize == 1) return;
    text = "PLATFORM_RELOAD", color1 = "lowAmmoWarningColor1", color2 = "lowAmmoWarningColor2";
  }
  const float pmax = CG_HudDvarFloat("lowAmmoWarningPulseMax", 1.5f);
  const float pmin = CG_HudDvarFloat("lowAmmoWarningPulseMin", 0.0f);
  const float h = (pmax - pmin) * 0.5f;
  // The constant is 2 pi / 1000, so the frequency is in cycles per second: 1.7 gives a cycle of
  // about 588 ms. With the range 0 to 1.5, h is 0.75 and the wave spans 0 to 1.5; the clamp below
  // then holds the second colour for roughly 39 percent of each cycle.
  float p = std::sin(static_cast<float>(cg.time) * CG_HudDvarFloat("lowAmmoWarningPulseFreq", 1.7f) * 0.0062831854f) *
                h + pmin + h;
  p = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
  const dvar_t *c1 = Dvar_FindVar(color1);
  const dvar_t *c2 = Dvar_FindVar(color2);
  // Stays white if either colour dvar is missing or is not a colour.
  float color[4] = {1, 1, 1, 1};
  if (c1 && c2 && c1->type == DVAR_TYPE_COLOR && c2->type == DVAR_TYPE_COLOR) {
    for (int i = 0; i < 4; ++i) {
      const float a = static_cast<float>(c1->current.color[i]) / 255.0f;
      const float b = static_cast<float>(c2->current.color[i]) / 255.0f;
      color[i] = a + (b - a) * p;
    }
  }
  color[3] *= fade;
  if (r.material) DrawPic(r, r.x, r.y, r.w, r.h, color, r.material);
  DrawItemText(r, UI_TranslateString(text), color);
}

void CG_DrawActionSlotsBackground(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawActionSlotsBackground", arg, &r);
  const int lc = r.localClientNum;
  bool any = false;
  // The shared background appears as soon as one slot is usable.
  for (int slot = 0; slot < ACTION_SLOTS; ++slot) any = any || CG_IsActionSlotUsable(lc, slot);
  if (!any) return;
  float color[4];
  if (!Faded(r.color, CG_GetActionSlotsFadeColor(lc), color)) return;
  DrawPic(r, r.x, r.y, r.w, r.h, color, r.material);
}

void CG_DrawActionSlotBackground(const cg_owner_draw_t &r, int slot) {
  CG_HudRecordCall("CG_DrawActionSlotBackground", slot, &r);
  const int lc = r.localClientNum;
  if (!CG_IsActionSlotUsable(lc, slot)) return;
  float color[4];
  if (!Faded(r.color, CG_GetActionSlotsFadeColor(lc), color)) return;
  DrawPic(r, r.x, r.y, r.w, r.h, color, r.material);
}

void CG_DrawActionSlot(const cg_owner_draw_t &r, int slot) {
  CG_HudRecordCall("CG_DrawActionSlot", slot, &r);
  const int lc = r.localClientNum;
  if (!CG_IsActionSlotUsable(lc, slot)) return;
  const player_state_t &ps = Ps(lc);
  float color[4];
  if (!Faded(r.color, CG_GetActionSlotsFadeColor(lc), color)) return;
  const bool active = CG_IsActionSlotActive(lc, slot);
  if (active) {
    color[1] *= 0.8f;
    color[2] *= 0.4f;
    // An active slot is drawn fully opaque, replacing even the item's own alpha.
    color[3] = 1.0f;
  }
  int weapon = 0;
  // Clip and reserve are added in 64 bits because two large ints could overflow; the sum is
  // clamped only when it is printed.
  int64_t count = 0;
  if (ps.actionSlotType[slot] == ACTION_SLOT_WEAPON) {
    weapon = ps.actionSlotParam[slot];
    if (const weapon_def_t *owned = WeaponDef(weapon)) count = int64_t{ClipOf(ps, *owned)} + StockOf(ps, *owned);
  } else if (ps.actionSlotType[slot] == ACTION_SLOT_ALT_MODE) {
    const weapon_def_t *current = WeaponDef(cgArray[lc].weaponSelect);
    // When an alternate mode is already selected the slot shows that weapon, otherwise the one it
    // would switch to.
    weapon = current && current->inventoryType == WEAPINVENTORY_ALTMODE ? cgArray[lc].weaponSelect
                                                                        : CG_GetAltModeNextWeapon(lc);
    if (const weapon_def_t *shown = WeaponDef(weapon))
      count = int64_t{ClipOf(ps, *shown)} + BG_GetAmmoStockForDisplay(weapon, &ps);
  }
  const weapon_def_t *wd = WeaponDef(weapon);
  // A night vision slot leaves weapon at 0 and ends here, so this function draws no icon or count
  // for it.
  if (!wd) return;
  float x = r.x, y = r.y, w = r.w, h = r.h;
  const bool wide = wd->dpadIconRatio == ICON_RATIO_2_1 || wd->dpadIconRatio == ICON_RATIO_4_1;
  // A wide icon doubles its width: slots 0 and 1 stay centred, slot 2 grows to the left and slot 3
  // to the right. A 4:1 icon also halves its height around the middle, so a 32 by 32 item becomes
  // 64 by 16.
  if (wide) {
    if (slot <= 1) x -= w * 0.5f;
    else if (slot == 2) x -= w;
    w *= 2;
    if (wd->dpadIconRatio == ICON_RATIO_4_1) {
      y += h * 0.25f;
      h *= 0.5f;
    }
  }
  if (wd->dpadIcon) DrawPic(r, x, y, w, h, color, wd->dpadIcon);
  if (wd->weaponType == WEAPTYPE_GAS || wd->suppressAmmoReserveDisplay ||
      (wd->internalName && !I_stricmp(wd->internalName, "squadcommand_mp")))
    return;
  float tx = r.x + r.w - 11.5f;
  // Moves the count by half the item's width towards the side where the wide icon now ends.
  if (wide) tx += slot == 2 ? -r.w * 0.5f : r.w * 0.5f;
  float countColor[4] = {color[0], color[1], color[2], color[3]};
  if (count <= 0)
    for (int i = 0; i < 3; ++i) countColor[i] = LOW_RED[i];
  char text[16];
  snprintf(text, sizeof(text), "%3i", static_cast<int>(std::clamp<int64_t>(count, INT_MIN, 999)));
  UI_DrawText(CL_ViewPlacement(), text, 0, r.font, tx, r.y + r.h + 5, r.horzAlign, r.vertAlign, r.scale, countColor,
              r.textStyle);
}

// The arrow does not ask whether its slot is usable; only the fade can hide it.
void CG_DrawActionSlotArrow(const cg_owner_draw_t &r, int slot) {
  CG_HudRecordCall("CG_DrawActionSlotArrow", slot, &r);
  if (slot < 0 || slot >= ACTION_SLOTS) return;
  const int lc = r.localClientNum;
  float color[4] = {1, 1, 1, 1};
  if (CG_IsActionSlotActive(lc, slot)) color[1] = 0.97f, color[2] = 0.55f;
  color[3] *= CG_GetActionSlotsFadeColor(lc);
  if (color[3] <= 0.0f) return;
  // Position and size as fractions of the item, for top, bottom, left and right. Opposite arrows
  // mirror each other: 0.63 + 0.25 = 0.88, which is 1 - 0.12.
  static const float kPlace[ACTION_SLOTS][4] = {
      {0.25f, 0.12f, 0.5f, 0.25f}, {0.25f, 0.63f, 0.5f, 0.25f}, {0.12f, 0.25f, 0.25f, 0.5f}, {0.63f, 0.25f, 0.25f, 0.5f}};
  const float *f = kPlace[slot];
  const float x = r.x + r.w * f[0], y = r.y + r.h * f[1], w = r.w * f[2], h = r.h * f[3];
  const bool flipped = slot == 1 || slot == 3;
  // One arrow material serves all four directions: slots 1 and 3 reverse the t coordinate, and
  // slots 2 and 3 also go through the FlipST call.
  const float t0 = flipped ? 1.0f : 0.0f, t1 = flipped ? 0.0f : 1.0f;
  material_t *arrow = Named("hud_dpad_arrow");
  if (slot >= 2)
    CL_DrawPicFlipSTAligned(CL_ViewPlacement(), x, y, w, h, r.horzAlign, r.vertAlign, 0, t0, 1, t1, color, arrow);
  else
    CL_DrawPicAligned(CL_ViewPlacement(), x, y, w, h, r.horzAlign, r.vertAlign, 0, t0, 1, t1, color, arrow);
}
