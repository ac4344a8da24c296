// The selected offhand weapon and what the offhand HUD items show of it: the class's icon, its
// highlight, its ammunition count and its name, fading and flashing after a change.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cgame/cg_entities.h"
#include "cgame/cg_events.h"
#include "cgame/cg_local.h"
#include "cgame/cg_weapon_fire.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"
#include "client/client_public.h"
#include "ui/ui_public.h"

namespace {
// Both pointers stay null until CG_RegisterOffhandHudDvars runs. DvarValue bridges that time with
// fallbacks of 2.0 and 0.5 seconds, the same numbers the dvars are registered with, so keep the
// two places in step.
const dvar_t *hud_flash_time_offhand;
const dvar_t *hud_flash_period_offhand;

// Users copy just the first three numbers. The alpha stays the one worked out from the HUD fade,
// so an empty item still fades with the rest.
constexpr float kOffhandEmptyColor[4] = {0.89f, 0.18f, 0.01f, 1.0f};
// Indexed by offhand class, 1 to 3. Slot 0 keeps the class number usable as the index without
// subtracting one.
const char *const kOffhandClassNames[4] = {"", "WEAPON_FRAGGRENADE", "WEAPON_SMOKEGRENADE", "WEAPON_FLASHGRENADE"};

float DvarValue(const dvar_t *dvar, float fallback) { return dvar ? dvar->current.value : fallback; }

// Where a throw is heard: "tag_flash" of the view weapon for the next snapshot's player (placed
// anew, its skeleton worked out again), of the entity's own model for anyone else; the entity's
// trajectory without model or tag.
void ThrowOrigin(int localClientNum, const entity_state_t *es, int weapon, float *origin) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  cpose_t pose{};
  DObj *obj = nullptr;
  if (cg.nextSnap && es->number == cg.nextSnap->ps.clientNum) {
    const cg_view_weapon_t &vw = cg_viewWeapons[localClientNum];
    CG_SetViewWeaponPlacement(localClientNum, vw.quat, vw.origin);
    obj = CG_GetWeaponViewModel(weapon, localClientNum);
    if (obj) DObjClearSkeleton(obj);
    CG_ViewWeaponPose(localClientNum, &pose);
  } else if (const centity_t *cent = CG_GetClientEntity(localClientNum, es->number)) {
    obj = CG_GetEntityDObj(es->number, localClientNum);
    pose = cent->pose;
  }
  // obj is still null when the entity has no client entity or no model, and the test order keeps
  // that null away from the tag lookup. The trajectory is then evaluated at the client's current
  // time.
  if (obj && CG_DObjGetTagOrigin(obj, &pose, "tag_flash", origin)) return;
  BG_EvaluateTrajectory(&es->lerp.pos, cg.time, origin);
}
}  // namespace

void CG_RegisterOffhandHudDvars() {
  // A flash time of 0 turns the flashing off, because CG_OffhandFlashScale finds the elapsed time
  // already past it. A period of 0 does the same through its own test there.
  hud_flash_time_offhand = Dvar_RegisterFloat("hud_flash_time_offhand", 2.0f, 0.0f, 30.0f, DVAR_ARCHIVE,
                                              "Offhand weapons flash duration on changing weapon");
  hud_flash_period_offhand = Dvar_RegisterFloat("hud_flash_period_offhand", 0.5f, 0.0f, 30.0f, DVAR_ARCHIVE,
                                                "Offhand weapons flash period on changing weapon");
}

void CG_SetOffhandWeapon(int weapon, int localClientNum) {
  // The index goes through CG_CheckedWeaponIndex before it is stored, since the HUD items below
  // read this selection back each time they draw.
  cg_weaponSelects[localClientNum].offhandWeapon = CG_CheckedWeaponIndex(weapon);
  CG_ShowWeaponMenus(localClientNum, true);
}

// Asks first for an available weapon of the class and falls back to the first one of the class
// when that gives 0. A result of 0 means that both lookups found nothing.
int CG_GetOffhandOfClass(const player_state_t &ps, int offhandClass) {
  if (const int weapon = BG_GetAvailableOffhandOfClass(&ps, offhandClass)) return weapon;
  return BG_GetFirstOffhandOfClass(&ps, offhandClass);
}

// Keeps the class of the present selection but may change the weapon within it. With nothing
// selected there is no class to search, so the selection is left alone.
void CG_ReselectOffhand(int localClientNum) {
  const int selected = cg_weaponSelects[localClientNum].offhandWeapon;
  if (!selected) return;
  const int offhandClass = CG_WeaponDefOf(selected)->offhandClass;
  CG_SetOffhandWeapon(CG_CheckedWeaponIndex(CG_GetOffhandOfClass(cgArray[localClientNum].predictedPlayerState, offhandClass)),
                      localClientNum);
}

// Decides from the predicted player state, not from the last snapshot. The class must also yield a
// weapon, so items of a class the player has nothing of stay off the screen.
bool CG_ShouldDrawOffhandHud(int localClientNum, int offhandClass) {
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  if (ps.pm_type >= 8 || (ps.weapFlags & (0x80 | 0x100)) || (ps.eFlags & 0x4000)) return false;
  // With either of the 0x300 bits set, the items show only in weapon states 26 to 28: state 27
  // passes this line, state 25 hides them.
  if ((ps.eFlags & 0x300) && (ps.weaponstate < 26 || ps.weaponstate > 28)) return false;
  return CG_CheckedWeaponIndex(CG_GetOffhandOfClass(ps, offhandClass)) != 0;
}

int CG_CountOffhandAmmo(int localClientNum, int offhandClass) {
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  int total = 0;
  // Starts at 1 because index 0 stands for no weapon. The second bound keeps the index below
  // MAX_WEAPONS whatever bg_numWeapons holds.
  for (int i = 1; i <= bg_numWeapons && i < MAX_WEAPONS; ++i) {
    const weapon_def_t *def = CG_WeaponDefOf(i);
    if (def->offhandClass != offhandClass || !BG_PlayerHasWeapon(i, &ps)) continue;
    const int clip = def->clipIndex;
    // The clip index comes from the weapon definition and is range checked before it indexes
    // ammoclip. Two owned weapons of the class with 2 and 1 in separate clips give a total of 3.
    if (clip >= 0 && clip < MAX_WEAPONS) total += ps.ammoclip[clip];
  }
  return total;
}

float CG_OffhandFlashScale(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  // The difference of the two clock values is taken in 64 bits, where it cannot overflow, and then
  // turned from milliseconds into seconds.
  const float elapsed = static_cast<float>(HeldInt(int64_t{cg.time} - cg.hudShowTimes[HUD_GROUP_OFFHAND])) * 0.001f;
  const float period = DvarValue(hud_flash_period_offhand, 0.5f);
  // Testing the period here also keeps the division below from dividing by zero.
  if (elapsed >= DvarValue(hud_flash_time_offhand, 2.0f) || period <= 0.0f) return 1.0f;
  // A cosine moved into the range 0 to 1. With a period of 0.5 s it gives 1 at 0 s, 0 at 0.25 s
  // and 1 again at 0.5 s. The default 2 s hold four whole periods, so the flash ends at full
  // strength without a jump.
  return (cosf(2.0f * static_cast<float>(M_PI) * elapsed / period) + 1.0f) * 0.5f;
}

bool CG_OffhandItemColor(int localClientNum, const float *itemColor, float *out) {
  const dvar_t *fade = Dvar_FindVar("hud_fade_offhand");
  // The dvar holds seconds and the fade wants milliseconds: 1.5 becomes 1500. A dvar that is not
  // found or not a float gives a duration of 0.
  const int duration = fade && fade->type == DVAR_TYPE_FLOAT ? static_cast<int>(fade->current.value * 1000.0f) : 0;
  const float alpha =
      CG_GetHudFadeColor(localClientNum, cgArray[localClientNum].hudShowTimes[HUD_GROUP_OFFHAND], duration, fade) *
      itemColor[3];
  for (int i = 0; i < 3; ++i) out[i] = itemColor[i];
  out[3] = alpha;
  // The colour is filled in either way; false tells the caller that nothing would be visible and
  // drawing can be skipped.
  return alpha != 0.0f;
}

bool CG_OffhandAmmoText(int localClientNum, int offhandClass, const float *itemColor, char *text, int size,
                        float *color) {
  // The visibility test comes first, so color is not written for a hidden item, and text is left
  // unwritten whenever this returns false.
  if (!CG_ShouldDrawOffhandHud(localClientNum, offhandClass) || !CG_OffhandItemColor(localClientNum, itemColor, color))
    return false;
  const int ammo = CG_CountOffhandAmmo(localClientNum, offhandClass);
  snprintf(text, static_cast<size_t>(size), "%i", ammo);
  // An empty class still prints "0", in the warning colour. The alpha in color[3] is kept.
  if (!ammo)
    for (int i = 0; i < 3; ++i) color[i] = kOffhandEmptyColor[i];
  return true;
}

// Does not return null: a class outside 1 to 3 gives an empty string, which callers can test by
// its first character.
const char *CG_OffhandClassName(int offhandClass) {
  return offhandClass >= 1 && offhandClass <= 3 ? kOffhandClassNames[offhandClass] : "";
}

void CG_OffhandEvent(int localClientNum, int event, const entity_state_t *es, bool viewOwner) {
  const int weapon = CG_CheckedWeaponIndex(es->eventParm);
  const weapon_def_t *def = CG_WeaponDefOf(weapon);
  switch (event) {
    case EV_SWITCH_OFFHAND:
      // Only the view owner's event may move the selection; another player's switch must not
      // change this client's HUD.
      if (viewOwner) CG_SetOffhandWeapon(weapon, localClientNum);
      return;
    case EV_PREP_OFFHAND:
      // The definition was fetched even for index 0, so the sound cases leave here before using
      // it.
      if (!weapon) return;
      CG_PlaySoundAliasAtEntity(localClientNum, es->number, viewOwner ? def->pullbackSoundPlayer : def->pullbackSound);
      if (viewOwner) {
        // The preparation effects play on the view model's tags.
        for (const fx_t *effect : {def->tagFlash_preparationEffect, def->tagFx_preparationEffect})
          if (effect) CG_PlayFxOnEntityTag(localClientNum, effect, 1536 + weapon, 0, 0);
      }
      return;
    case EV_USE_OFFHAND: {
      if (!weapon) return;
      float origin[3];
      ThrowOrigin(localClientNum, es, weapon, origin);
      CG_PlaySoundAlias(viewOwner ? def->fireSoundPlayer : def->fireSound, es->number, origin);
      return;
    }
    default:
      return;
  }
}

// ---- Offhand items (the argument is the offhand class) ----------------------------------------

namespace {

// Turns a weapon number into its definition, or null when it is out of range. The 0 that
// OffhandItemWeapon returns for "draw nothing" thus becomes a null the callers test.
const weapon_def_t *OffhandDef(int weapon) {
  return weapon > 0 && weapon <= bg_numWeapons && weapon < MAX_WEAPONS ? CG_WeaponDefOf(weapon) : nullptr;
}

void ItemColor(const cg_owner_draw_t &r, float *out) {
  // An item without a colour of its own is drawn in opaque white.
  for (int i = 0; i < 4; ++i) out[i] = r.color ? r.color[i] : 1.0f;
}

void Pic(const cg_owner_draw_t &r, const float *color, material_t *material) {
  CL_DrawPicAligned(CL_ViewPlacement(), r.x, r.y, r.w, r.h, r.horzAlign, r.vertAlign, 0, 0, 1, 1, color, material);
}

void Text(const cg_owner_draw_t &r, const char *text, const float *color) {
  UI_DrawText(CL_ViewPlacement(), text, 0, r.font, r.x, r.y, r.horzAlign, r.vertAlign, r.scale, color, r.textStyle);
}

// The weapon an offhand item shows: the selected offhand when it is of the class, else the
// owned one of the class; 0 when the items of the class draw nothing.
int OffhandItemWeapon(int localClientNum, int offhandClass) {
  if (!CG_ShouldDrawOffhandHud(localClientNum, offhandClass)) return 0;
  const int selected = cg_weaponSelects[localClientNum].offhandWeapon;
  const weapon_def_t *def = OffhandDef(selected);
  if (def && def->offhandClass == offhandClass) return selected;
  return CG_CheckedWeaponIndex(CG_GetOffhandOfClass(cgArray[localClientNum].predictedPlayerState, offhandClass));
}

}  // namespace

void CG_DrawOffHandIcon(const cg_owner_draw_t &r, int offhandClass) {
  CG_HudRecordCall("CG_DrawOffHandIcon", offhandClass, &r);
  const int lc = r.localClientNum;
  const weapon_def_t *def = OffhandDef(OffhandItemWeapon(lc, offhandClass));
  float itemColor[4], color[4];
  ItemColor(r, itemColor);
  if (!def || !def->hudIcon || !CG_OffhandItemColor(lc, itemColor, color)) return;
  Pic(r, color, def->hudIcon);
}

void CG_DrawOffHandHighlight(const cg_owner_draw_t &r, int offhandClass) {
  CG_HudRecordCall("CG_DrawOffHandHighlight", offhandClass, &r);
  const int lc = r.localClientNum;
  const weapon_def_t *selected = OffhandDef(cg_weaponSelects[lc].offhandWeapon);
  // Of the items for the different classes, only the one matching the selected weapon gets past
  // this test.
  if (!selected || selected->offhandClass != offhandClass || !OffhandItemWeapon(lc, offhandClass)) return;
  float itemColor[4], color[4];
  ItemColor(r, itemColor);
  if (!CG_OffhandItemColor(lc, itemColor, color)) return;
  if (!CG_CountOffhandAmmo(lc, offhandClass)) std::copy(kOffhandEmptyColor, kOffhandEmptyColor + 3, color);
  // The flash multiplies the faded alpha: a fade at 0.5 and a flash at 0.5 draw at 0.25. At the
  // low point of the flash the result can reach 0, and the picture is skipped for that frame.
  color[3] *= CG_OffhandFlashScale(lc);
  if (color[3] <= 0.0f) return;
  Pic(r, color, r.material);
}

void CG_DrawOffHandAmmo(const cg_owner_draw_t &r, int offhandClass) {
  CG_HudRecordCall("CG_DrawOffHandAmmo", offhandClass, &r);
  float itemColor[4], color[4];
  ItemColor(r, itemColor);
  // Enough for any 32-bit count: the longest, with its sign, takes 11 characters and the
  // terminator.
  char text[16];
  if (!CG_OffhandAmmoText(r.localClientNum, offhandClass, itemColor, text, sizeof(text), color)) return;
  Text(r, text, color);
}

void CG_DrawOffHandName(const cg_owner_draw_t &r, int offhandClass) {
  CG_HudRecordCall("CG_DrawOffHandName", offhandClass, &r);
  const int lc = r.localClientNum;
  float itemColor[4], color[4];
  ItemColor(r, itemColor);
  if (!OffhandItemWeapon(lc, offhandClass) || !CG_OffhandItemColor(lc, itemColor, color)) return;
  const char *name = CG_OffhandClassName(offhandClass);
  // An unknown class leaves here, before its empty name is passed on for translation.
  if (!name[0]) return;
  Text(r, UI_TranslateString(name), color);
}
