// The crosshair and what draws over the 3-D view: the centre reticle and its four side pieces that
// spread with inaccuracy, the friend and enemy colours, the turret and vehicle crosshairs, the
// scope overlay with its borders and the matching restriction of the scene, and night vision.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cgame/hud/cg_hud_local.h"
#include "cgame/hud/cg_rotated_quad.h"
#include "cgame/hud/cg_scoreboard.h"
#include "client/client_public.h"
#include "gfx/gfx_public.h"

cg_hud_view_t cg_hudView[1];

namespace {

constexpr float DEG_TO_RAD = 0.0174532924f;
constexpr int EF_ON_TURRET = 0x300;
constexpr int EF_IN_VEHICLE = 0x4000;
constexpr int WEAPFLAG_OFFHAND = 0x2;
constexpr int WEAPFLAG_FRIEND = 0x8;
constexpr int WEAPFLAG_ENEMY = 0x10;
constexpr int ENTITYNUM_NONE_HUD = 1023;
constexpr int ET_TURRET_HUD = 11;
constexpr int WEAPTYPE_GRENADE_HUD = 1;
constexpr int WEAPTYPE_MINE_HUD = 6;
constexpr int PERK_BIT_CROSSHAIR_FLASH = 24;
constexpr int ALIGN_CENTER = 2;
constexpr int ALIGN_FULL = 4;
constexpr int MAX_CLIENTS_HUD = 64;

// Night vision's picture: registered at the client game's start; 0 when it was not. The missing
// picture is reported once until it is registered again: the server turns night vision on.
int g_nightVisionMaterial[1];
bool g_nightVisionReported[1];

const weapon_def_t *WeaponDef(int weapon) {
  return weapon > 0 && weapon <= bg_numWeapons && weapon < MAX_WEAPONS ? BG_GetWeaponDef(weapon) : nullptr;
}

const player_state_t &Ps(int lc) { return cgArray[lc].predictedPlayerState; }

bool ShellshockHidesHud(int lc) {
  const cgame_glob_t &cg = cgArray[lc];
  return cg.shellshockParams && int64_t{cg.shellshockStartTime} + cg.shellshockDuration - cg.time > 0 &&
         cg.shellshockParams->screenType != 0;
}

bool PausedAndHidden() { return CG_HudDvarInt("cl_paused", 0) != 0 && CG_HudDvarBool("cg_drawpaused", true); }

void DrawCentred(float x, float y, float w, float h, const float *color, material_t *material) {
  CL_DrawPicAligned(CL_ViewPlacement(), x, y, w, h, ALIGN_CENTER, ALIGN_CENTER, 0, 0, 1, 1, color, material);
}

// The weapon the scope overlay belongs to: the offhand while one is in hand.
int ScopeWeapon(const player_state_t &ps) {
  if (!(ps.weapFlags & WEAPFLAG_OFFHAND)) return ps.weapon;
  if (ps.throwBackGrenadeOwner != ENTITYNUM_NONE_HUD) return BG_FindWeaponIndexForName("frag_grenade_mp");
  return ps.offHandIndex;
}

// The black frame around an overlay's inner rectangle (pixels), in the texture's first column or row.
void DrawBorders(float x0, float y0, float x1, float y1, const float *color, material_t *material) {
  const screen_placement_t *place = CL_ViewPlacement();
  const float W = place->realViewportSize[0], H = place->realViewportSize[1];
  if (x0 > 0) R_AddCmdDrawStretchPic(0, 0, x0, H, 0, 0, 0, 1, color, material);
  if (W - x1 > 0) R_AddCmdDrawStretchPic(x1, 0, W - x1, H, 0, 0, 0, 1, color, material);
  if (x1 - x0 > 0 && y0 > 0) R_AddCmdDrawStretchPic(x0, 0, x1 - x0, y0, 0, 0, 1, 0, color, material);
  if (x1 - x0 > 0 && H - y1 > 0) R_AddCmdDrawStretchPic(x0, y1, x1 - x0, H - y1, 0, 0, 1, 0, color, material);
}

// A pixel coordinate truncated to an integer; out-of-range values (and NaN) stay within the screen
// sizes any display has.
int64_t Truncate(float v) {
  if (!(v > -1e9f)) return v != v ? 0 : -1000000000;
  if (v > 1e9f) return 1000000000;
  return static_cast<int64_t>(v);
}

void RestrictScene(int lc, float x, float y, float w, float h) {
  cg_hud_view_t &v = cg_hudView[lc];
  const int64_t left = v.viewportX, top = v.viewportY;
  const int64_t right = left + std::max(0, v.viewportWidth), bottom = top + std::max(0, v.viewportHeight);
  const int64_t x0 = std::clamp(Truncate(x) + left, left, right);
  const int64_t y0 = std::clamp(Truncate(y) + top, top, bottom);
  const int64_t x1 = std::clamp(x0 + Truncate(w), left, right);
  const int64_t y1 = std::clamp(y0 + Truncate(h), top, bottom);
  v.useScissor = 1;
  v.scissorX = static_cast<int>(x0);
  v.scissorY = static_cast<int>(y0);
  v.scissorWidth = static_cast<int>(x1 - x0);
  v.scissorHeight = static_cast<int>(y1 - y0);
}

void DrawAdsOverlay(int lc, const weapon_def_t &wd, float cx, float cy, const float *color) {
  const screen_placement_t *place = CL_ViewPlacement();
  material_t *material = wd.adsOverlayShader;
  if (place->realViewportSize[1] <= 480.0f && wd.adsOverlayShaderLowRes) material = wd.adsOverlayShaderLowRes;
  if (!material) return;
  const float w = wd.adsOverlayWidth, h = wd.adsOverlayHeight;
  if (w <= 320.0f && h <= 240.0f) {
    const screen_placement_t *p = place;
    CL_DrawPicAligned(p, cx - w, cy - h, w, h, ALIGN_CENTER, ALIGN_CENTER, 0, 0, 1, 1, color, material);
    CL_DrawPicAligned(p, cx, cy - h, w, h, ALIGN_CENTER, ALIGN_CENTER, 1, 0, 0, 1, color, material);
    CL_DrawPicAligned(p, cx - w, cy, w, h, ALIGN_CENTER, ALIGN_CENTER, 0, 1, 1, 0, color, material);
    CL_DrawPicAligned(p, cx, cy, w, h, ALIGN_CENTER, ALIGN_CENTER, 1, 1, 0, 0, color, material);
    float x = cx - w, y = cy - h, rw = 2 * w, rh = 2 * h;
    ScreenPlace_ApplyRect(p, &x, &y, &rw, &rh, ALIGN_CENTER, ALIGN_CENTER);
    DrawBorders(x, y, x + rw, y + rh, color, material);
    return;
  }
  float x = cx - w * 0.5f, y = cy - h * 0.5f, rw = w, rh = h;
  ScreenPlace_ApplyRect(place, &x, &y, &rw, &rh, ALIGN_CENTER, ALIGN_CENTER);
  if (!CG_HudDvarBool("cg_debug_overlay_viewport", false)) {
    CL_DrawPicAligned(place, cx - w * 0.5f, cy - h * 0.5f, w, h, ALIGN_CENTER, ALIGN_CENTER, 0, 0, 1, 1, color,
                      material);
    DrawBorders(x, y, x + rw, y + rh, color, material);
  }
  if (color[3] > 0.99f) RestrictScene(lc, x, y, rw, rh);
}

void DrawReticle(material_t *material, float size, float dx, float dy, const float *color) {
  DrawCentred(dx - size * 0.5f, dy - size * 0.5f, size, size, color, material);
}

void DrawTurretCrosshair(int lc) {
  if (!CG_HudDvarBool("cg_drawTurretCrosshair", true) || PausedAndHidden()) return;
  const centity_t *cent = CG_GetClientEntity(lc, Ps(lc).viewlocked_entNum);
  if (!cent || cent->nextState.eType != ET_TURRET_HUD) return;
  const weapon_def_t *wd = WeaponDef(cent->nextState.weapon);
  if (!wd || !wd->reticleCenter || CG_HudDvarFloat("cg_crosshairAlpha", 1.0f) < 0.01f) return;
  float color[4];
  CG_GetCrosshairColor(lc, color, 1.0f);
  const float size = static_cast<float>(wd->reticleCenterSize);
  DrawReticle(wd->reticleCenter, size, 0, 0, color);
}

void DrawVehicleCrosshair(int lc) {
  const player_state_t &ps = Ps(lc);
  const centity_t *cent = CG_GetClientEntity(lc, ps.viewlocked_entNum);
  if (!cent || !cent->nextState.number || !cent->nextState.weapon) return;
  const weapon_def_t *wd = WeaponDef(CG_GetPlayerCurrentWeapon(&ps, lc));
  if (!wd || !wd->reticleCenter || CG_HudDvarFloat("cg_crosshairAlpha", 1.0f) < 0.01f) return;
  float color[4];
  CG_GetCrosshairColor(lc, color, 1.0f);
  DrawReticle(wd->reticleCenter, static_cast<float>(wd->reticleCenterSize), 0, 0, color);
}

bool CrosshairBlockedByState(int weaponstate) {
  switch (weaponstate) {
    case 1: case 2: case 3: case 4: case 7: case 13: case 14: case 15: return true;
    default: return false;
  }
}

}  // namespace

void CG_CrosshairRegisterDvars() {
  Dvar_RegisterBool("cg_drawCrosshair", true, DVAR_ARCHIVE, "Turn on weapon crosshair");
  Dvar_RegisterBool("cg_drawTurretCrosshair", true, DVAR_ARCHIVE, "Draw a cross hair when using a turret");
  Dvar_RegisterFloat("cg_crosshairAlpha", 1.0f, 0, 1, 0x81, "The alpha value of the crosshair");
  Dvar_RegisterFloat("cg_crosshairAlphaMin", 0.5f, 0, 1, 0x81,
                     "The minimum alpha value of the crosshair when it fades in");
  Dvar_RegisterBool("cg_crosshairDynamic", false, 0x81, "Crosshair is Dynamic");
  Dvar_RegisterBool("cg_crosshairEnemyColor", true, 0x81, "The crosshair color when over an enemy");
  Dvar_RegisterBool("cg_drawpaused", true, 0, "Draw paused screen");
  Dvar_RegisterBool("cg_debug_overlay_viewport", false, 0x80,
                    "Remove the sniper overlay so you can check that the scissor window is correct.");
}

void CG_RegisterCrosshairMedia(int localClientNum) {
  g_nightVisionMaterial[localClientNum] = R_RegisterMaterialHandle("nightvision_overlay_goggles");
  g_nightVisionReported[localClientNum] = false;
}

void CG_ReleaseCrosshairMedia(int localClientNum) { g_nightVisionMaterial[localClientNum] = 0; }

void CG_GetAimOffset(int localClientNum, float *dx, float *dy) {
  const cg_hud_view_t &v = cg_hudView[localClientNum];
  const cg_frame_view_t &view = cg_frameViews[localClientNum];
  *dx = *dy = 0;
  const float p = v.aimAngles[0] * DEG_TO_RAD, y = v.aimAngles[1] * DEG_TO_RAD;
  const float d[3] = {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
  auto dot = [&](const float *a) { return d[0] * a[0] + d[1] * a[1] + d[2] * a[2]; };
  const float z = dot(view.viewAxis[0]);
  if (z <= 0 || v.tanHalfFovX <= 0 || v.tanHalfFovY <= 0) return;
  *dx = -320.0f * dot(view.viewAxis[1]) / (v.tanHalfFovX * z);
  *dy = -240.0f * dot(view.viewAxis[2]) / (v.tanHalfFovY * z);
}

bool CG_IsScopeOverlayActive(int localClientNum, float *fraction) {
  const player_state_t &ps = Ps(localClientNum);
  *fraction = 0;
  const weapon_def_t *wd = WeaponDef(ScopeWeapon(ps));
  if (!wd || (!wd->adsOverlayShader && !wd->adsOverlayReticle) || ps.fWeaponPosFrac == 0.0f) return false;
  const float z = cg_hudView[localClientNum].adsIn ? wd->adsZoomInFrac : wd->adsZoomOutFrac;
  float f = ps.fWeaponPosFrac - (1.0f - z);
  if (f > 0 && z != 0) f /= z;
  if (f <= 0.01f) return false;
  *fraction = std::fmin(f, 1.0f);
  return true;
}

float CG_DrawScopeOverlay(int localClientNum) {
  float fraction;
  if (!CG_IsScopeOverlayActive(localClientNum, &fraction)) return 1.0f;
  const weapon_def_t *wd = WeaponDef(ScopeWeapon(Ps(localClientNum)));
  float dx, dy;
  CG_GetAimOffset(localClientNum, &dx, &dy);
  const float color[4] = {1, 1, 1, fraction};
  DrawAdsOverlay(localClientNum, *wd, dx, dy, color);
  return 1.0f - fraction;
}

void CG_GetCrosshairColor(int localClientNum, float *color, float alphaScale) {
  const player_state_t &ps = Ps(localClientNum);
  const cg_hud_view_t &v = cg_hudView[localClientNum];
  color[0] = color[1] = color[2] = color[3] = 1.0f;
  const weapon_def_t *wd = WeaponDef(CG_GetPlayerCurrentWeapon(&ps, localClientNum));
  if ((wd && wd->crosshairColorChange) || (ps.eFlags & EF_IN_VEHICLE)) {
    const int64_t seen = int64_t{v.crosshairClientLastTime} - v.crosshairClientTime;
    if ((ps.weapFlags & WEAPFLAG_FRIEND) && seen >= CG_HudDvarInt("cg_friendlyNameFadeIn", 0)) {
      const int target = v.crosshairClientNum;
      const int squad = target >= 0 && target < MAX_CLIENTS_HUD ? CG_GetClientSquad(localClientNum, target) : 0;
      const bool sameSquad = squad && squad == CG_GetClientSquad(localClientNum, cgArray[localClientNum].clientNum);
      Dvar_GetColorByName(sameSquad ? "g_TeamColor_Squad" : "g_TeamColor_MyTeam", color);
    } else if ((ps.weapFlags & WEAPFLAG_ENEMY) && CG_HudDvarBool("cg_crosshairEnemyColor", true) &&
               seen >= CG_HudDvarInt("cg_enemyNameFadeIn", 250)) {
      Dvar_GetColorByName("g_TeamColor_EnemyTeam", color);
    }
  }
  color[3] = CG_HudDvarFloat("cg_crosshairAlpha", 1.0f) * alphaScale;
}

void CG_DrawCrosshairAndOverlays(int localClientNum) {
  CG_HudRecordCall("CG_DrawCrosshairAndOverlays", -1, nullptr);
  const int lc = localClientNum;
  const cgame_glob_t &cg = cgArray[lc];
  const player_state_t &ps = Ps(lc);
  if (cg.renderingThirdPerson) return;
  if (ps.eFlags & EF_ON_TURRET) {
    const weapon_def_t *turret = WeaponDef(CG_GetPlayerTurretWeapon(lc));
    if (turret && turret->adsOverlayShader) {
      const float white[4] = {1, 1, 1, 1};
      DrawAdsOverlay(lc, *turret, 0, 0, white);
      return;
    }
    if (ShellshockHidesHud(lc) || !cg.snap) return;
    const bool sees = (cg.snap->ps.perks & (1 << PERK_BIT_CROSSHAIR_FLASH)) || cg.snap->ps.visionSetLerpRatio < 0.25f;
    if (sees && CG_ShouldDrawHud(lc) && ps.viewlocked_entNum != ENTITYNUM_NONE_HUD) DrawTurretCrosshair(lc);
    return;
  }
  if (ps.eFlags & EF_IN_VEHICLE) {
    if (ps.fWeaponPosFrac != 0.0f && ps.vehiclePos >= 1 && ps.vehiclePos <= 4) return;
    DrawVehicleCrosshair(lc);
    return;
  }
  const weapon_def_t *wd = WeaponDef(BG_GetViewmodelWeaponIndex(&ps));
  if (!wd) return;
  // The overlay is drawn once a frame; the side pieces reuse its alpha.
  const float alphaScale = CG_DrawScopeOverlay(lc);
  if (CG_IsFlashbangBlinding(lc) || CG_IsFlashbangOverlayStrong(lc) || !CG_ShouldDrawHud(lc)) return;
  float color[4];
  CG_GetCrosshairColor(lc, color, alphaScale);
  if (color[3] < 0.01f) return;
  const bool drawGun = CG_HudDvarBool("cg_drawGun", true);
  if (ps.fWeaponPosFrac == 1.0f && drawGun) return;
  if (PausedAndHidden() || !CG_HudDvarBool("cg_drawCrosshair", true) || !CG_HudDvarBool("ui_drawCrosshair", true) ||
      CrosshairBlockedByState(ps.weaponstate))
    return;
  float dx, dy;
  CG_GetAimOffset(lc, &dx, &dy);
  float scale = 1.0f, adsShift = 0.0f;
  const cg_hud_view_t &v = cg_hudView[lc];
  if (ps.fWeaponPosFrac != 0.0f) {
    const float f = v.adsIn ? wd->adsCrosshairInFrac : wd->adsCrosshairOutFrac;
    float t = ps.fWeaponPosFrac - (1.0f - f);
    if (t > 0 && f != 0) {
      t /= f;
      scale = 1.0f - t * 0.5f;
      if (v.tanHalfFovY > 0) adsShift = std::tan(wd->adsAimPitch * DEG_TO_RAD) / v.tanHalfFovY * t * 240.0f;
    }
    if (!drawGun && scale < 1.0f && wd->reticleCenter) {
      const float size = static_cast<float>(wd->reticleCenterSize) * (1.5f - scale);
      DrawReticle(wd->reticleCenter, size, dx, dy, color);
    }
  }
  if (ps.fWeaponPosFrac == 1.0f) return;
  if (!CG_HudDvarBool("cg_crosshairDynamic", false)) {
    dx = 0;
    dy = adsShift;
  }
  if (CG_HudDvarBool("ui_hud_hardcore", false) || R_IsStereoActive()) return;
  if (wd->reticleCenter) {
    float size = static_cast<float>(wd->reticleCenterSize);
    if ((wd->weaponType == WEAPTYPE_GRENADE_HUD || wd->weaponType == WEAPTYPE_MINE_HUD) && wd->cookOffHold &&
        ps.grenadeTimeLeft)
      size += static_cast<float>(ps.grenadeTimeLeft % 1000) * 0.01f;
    DrawReticle(wd->reticleCenter, size * scale, dx, dy, color);
  }
  if (!wd->reticleSide) return;
  const float spreadScale = ps.aimSpreadScale / 255.0f;
  float alpha = (1.0f - spreadScale) * CG_HudDvarFloat("cg_crosshairAlpha", 1.0f) * alphaScale;
  alpha = std::fmax(alpha, CG_HudDvarFloat("cg_crosshairAlphaMin", 0.5f));
  if (alpha < 0.01f) return;
  const float side[4] = {color[0], color[1], color[2], alpha};
  const float s = static_cast<float>(wd->reticleSideSize) * scale;
  float minSpread, maxSpread;
  BG_GetWeaponSpread(&ps, wd, &minSpread, &maxSpread);
  const float spread = minSpread + (maxSpread - minSpread) * spreadScale;
  float r = v.tanHalfFovY > 0 ? std::tan(spread * scale * DEG_TO_RAD) / v.tanHalfFovY * 240.0f : 0.0f;
  r = std::fmax(r, static_cast<float>(wd->reticleMinOfs));
  const float o = r - s * wd->hipReticleSidePos;
  const float pieces[4][3] = {
      {0, dx - s / 2, dy - o - s - s / 8},
      {90, dx + o, dy - s / 2},
      {180, dx - s / 2 - s / 8, dy + o},
      {270, dx - o - s - s / 8, dy - s / 2 - s / 8},
  };
  for (const auto &piece : pieces)
    CG_DrawRotatedPicAligned(CL_ViewPlacement(), piece[1], piece[2], s, s, ALIGN_CENTER, ALIGN_CENTER, piece[0], side,
                             wd->reticleSide);
}

void CG_DrawNightVisionOverlay(int localClientNum) {
  CG_HudRecordCall("CG_DrawNightVisionOverlay", -1, nullptr);
  if (!cg_hudView[localClientNum].nightVisionOn) return;
  const int handle = g_nightVisionMaterial[localClientNum];
  if (!handle) {
    if (!g_nightVisionReported[localClientNum])
      Com_Printf(CON_CHANNEL_CLIENT, "CG_DrawNightVisionOverlay(): Nightvision Assets not Precached.\n");
    g_nightVisionReported[localClientNum] = true;
    return;
  }
  const float white[4] = {1, 1, 1, 1};
  CL_DrawPicAligned(CL_ViewPlacement(), 0, 0, 640, 480, ALIGN_FULL, ALIGN_FULL, 0, 0, 1, 1, white,
                    R_MaterialForHandle(handle));
}
