// The warnings drawn around the screen centre: the red damage flash, the markers pointing to where
// damage came from, and the grenade indicator with an icon and a turning pointer per live grenade
// near the player (listed by the entity pass, drawn in the same frame).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cgame/hud/cg_hud_local.h"
#include "cgame/hud/cg_rotated_quad.h"
#include "client/client_public.h"
#include "gfx/gfx_public.h"

namespace {

constexpr float DEG_TO_RAD = 0.0174532924f;
constexpr float RAD_TO_DEG = 57.2957795f;
constexpr int WEAPTYPE_GRENADE_HUD = 1;
constexpr int WEAPTYPE_MINE_HUD = 6;
constexpr int EXPLOSION_GRENADE = 0;
constexpr int EXPLOSION_FLASHBANG = 2;
constexpr int EXPLOSION_HEAVY = 6;
constexpr int PM_NORMAL_HUD = 4;
constexpr int OTHERFLAG_NO_INDICATORS = 0x2;
constexpr int CURSOR_HINT_THROWBACK = 7;
constexpr int MAX_CLIENTS_HUD = 64;

// Gives null for weapon 0, for negative numbers and for numbers past either bg_numWeapons or
// MAX_WEAPONS, so an entity's weapon number can be passed in without a range check first.
const weapon_def_t *WeaponDef(int weapon) {
  return weapon > 0 && weapon <= bg_numWeapons && weapon < MAX_WEAPONS ? BG_GetWeaponDef(weapon) : nullptr;
}

// True while a shellshock with a nonzero screenType is still running. The sum is widened to 64
// bits so that start plus duration cannot overflow. With start 1000 and duration 500 it holds at
// time 1499 and ends at 1500.
bool ShellshockHidesHud(int lc) {
  const cgame_glob_t &cg = cgArray[lc];
  return cg.shellshockParams && int64_t{cg.shellshockStartTime} + cg.shellshockDuration - cg.time > 0 &&
         cg.shellshockParams->screenType != 0;
}

// The centre the markers turn about, in pixels; false when they are not drawn (scoped and the
// in-scope dvar off).
bool IndicatorCentre(int lc, const char *inScopeDvar, float *cx, float *cy) {
  const screen_placement_t *place = CL_ViewPlacement();
  // Both offsets stay 0 when no scope overlay is active; with one, the aim offset moves the centre
  // so that the markers follow the aim point. On a false return cx and cy are left unset, so
  // callers must leave at once.
  float dx = 0, dy = 0, fraction;
  if (CG_IsScopeOverlayActive(lc, &fraction)) {
    if (!CG_HudDvarBool(inScopeDvar, false)) return false;
    CG_GetAimOffset(lc, &dx, &dy);
  }
  *cx = ScreenPlace_ApplyX(place, 1, dx);
  *cy = ScreenPlace_ApplyY(place, 1, dy);
  return true;
}

// Heading of a vector in degrees, counted from 0 upwards, with the height ignored. atan2 gives
// -180 to 180, so negative results are lifted by a full turn: (0, -1) gives -90 and then 270. A
// purely vertical vector yields 0.
float Yaw(const float *v) {
  if (v[0] == 0 && v[1] == 0) return 0;
  float yaw = std::atan2(v[1], v[0]) * RAD_TO_DEG;
  if (yaw < 0) yaw += 360.0f;
  return yaw;
}

// Reads one component of a vector dvar, or the fallback when the dvar is missing or is neither a
// two nor a four component vector. The index is not checked, so callers must keep it within the
// vector they registered.
float DvarVecComponent(const char *name, int i, float fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  if (!d || (d->type != DVAR_TYPE_FLOAT_2 && d->type != DVAR_TYPE_FLOAT_4)) return fallback;
  return d->current.vector[i];
}

// The team of a client in the latest snapshot's client states; 0 when it is not there.
int SnapshotTeam(const cg_snapshot_t &snap, int client) {
  if (client < 0 || client >= MAX_CLIENTS_HUD) return 0;
  // The count is clamped to the array size so that a bad value in the snapshot cannot drive the
  // loop outside clients.
  const int count = std::clamp(snap.numClients, 0, CG_MAX_SNAPSHOT_CLIENTS);
  for (int i = 0; i < count; ++i)
    if (snap.clients[i].clientIndex == client) return snap.clients[i].team;
  return 0;
}

}  // namespace

// Registers the dvars that the drawing and listing code reads by name. Those reads repeat the
// defaults as fallbacks, so a default changed here must be changed there as well. The range and
// height values act as upper limits in CG_AddGrenadeIndicator.
void CG_IndicatorRegisterDvars() {
  struct row_t {
    const char *name;
    float value, min, max;
    uint16_t flags;
    const char *description;
  };
  static constexpr row_t kFloats[] = {
      {"cg_hudDamageIconWidth", 128, 0, 512, 0x1, "The width of the damage icon"},
      {"cg_hudDamageIconHeight", 64, 0, 512, 0x1, "The height of the damage icon"},
      {"cg_hudDamageIconOffset", 128, 0, 512, 0x1, "The offset from the center of the damage icon"},
      {"cg_hudGrenadeIconMaxRangeFrag", 250, 0, 1000, 0x1080,
       "The minimum distance that a grenade has to be from a player in order to be shown on the grenade indicator"},
      {"cg_hudGrenadeIconMaxRangeFlash", 500, 0, 2000, 0x1080,
       "The minimum distance that a flashbang has to be from a player in order to be shown on the grenade "
       "indicator"},
      {"cg_hudGrenadeIconMaxHeight", 104, 0, 1000, 0x1,
       "The minimum height difference between a player and a grenade for the grenade to be shown on the grenade "
       "indicator"},
      {"cg_hudGrenadeIconOffset", 50, 0, 512, 0x1, "The offset from the center of the screen for a grenade icon"},
      {"cg_hudGrenadeIconWidth", 25, 0, 512, 0x1, "The width of the grenade indicator icon"},
      {"cg_hudGrenadeIconHeight", 25, 0, 512, 0x1, "The height of the grenade indicator icon"},
      {"cg_hudGrenadePointerWidth", 25, 0, 512, 0x1, "The width of the grenade indicator pointer"},
      {"cg_hudGrenadePointerHeight", 12, 0, 512, 0x1, "The height of the grenade indicator pointer"},
      {"cg_hudGrenadePointerPulseFreq", 1.7f, 0.1f, 50, 0,
       "The number of times per second that the grenade indicator flashes in Hertz"},
      {"cg_hudGrenadePointerPulseMax", 1.85f, 0, 3, 0,
       "The maximum alpha of the grenade indicator pulse. Values higher than 1 will cause the indicator to remain "
       "at full brightness for longer"},
      {"cg_hudGrenadePointerPulseMin", 0.3f, -3, 1, 0,
       "The minimum alpha of the grenade indicator pulse. Values lower than 0 will cause the indicator to remain at "
       "full transparency for longer"},
  };
  for (const row_t &row : kFloats) Dvar_RegisterFloat(row.name, row.value, row.min, row.max, row.flags, row.description);
  Dvar_RegisterBool("cg_hudDamageIconInScope", false, 0x1,
                    "Draw damage icons when aiming down the sight of a scoped weapon");
  Dvar_RegisterBool("cg_hudGrenadeIconInScope", false, 0x1,
                    "Show the grenade indicator when aiming down the sight of a scoped weapon");
  Dvar_RegisterBool("cg_hudGrenadeIconEnabledFlash", false, 0x1, "Show the grenade indicator for flash grenades");
  Dvar_RegisterVec2("cg_hudGrenadePointerPivot", 12, 27, 0, 512, 0x1,
                    "The pivot point of th grenade indicator pointer");
  Dvar_RegisterBool("cg_hudGrenadeIndicatorFadeUp", false, 0, "Draw grenade indicator with distance fade(TRH3 style)");
  Dvar_RegisterVec4("cg_hudGrenadeIndicatorStartColor", 1, 1, 1, 1, 0, "");
  Dvar_RegisterVec4("cg_hudGrenadeIndicatorTargetColor", 1, 1, 1, 1, 0, "");
}

// Fills the view with dark red whose opacity falls as damageTime comes nearer, so no separate fade
// state is kept.
void CG_DrawDamageFlash(int localClientNum) {
  CG_HudRecordCall("CG_DrawDamageFlash", -1, nullptr);
  const cgame_glob_t &cg = cgArray[localClientNum];
  const cg_hud_view_t &v = cg_hudView[localClientNum];
  if (!cg.snap || v.damageTime <= cg.time) return;
  // Remaining milliseconds times damageValue, scaled and capped at 5. With 500 ms left and a
  // damageValue of 1 this gives 1 and an alpha of 0.14; the cap limits the alpha to 0.7.
  const float value =
      std::fmin(std::fabs(static_cast<float>(int64_t{v.damageTime} - cg.time) * v.damageValue * 0.002f), 5.0f);
  const float color[4] = {0.2f, 0, 0, value * 0.2f * 0.7f};
  const screen_placement_t *place = CL_ViewPlacement();
  UI_FillScreenRect(place->realViewportSize[0] + 10, place->realViewportSize[1] + 10, color);
}

// Draws one quad per live damage marker, turned about the indicator centre by the difference
// between the view yaw and the marker's yaw. Since the view yaw is read anew on each call, markers
// swing round as the player turns.
void CG_DrawDamageDirectionIndicators(int localClientNum) {
  CG_HudRecordCall("CG_DrawDamageDirectionIndicators", -1, nullptr);
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap || ShellshockHidesHud(localClientNum)) return;
  float cx, cy;
  if (!IndicatorCentre(localClientNum, "cg_hudDamageIconInScope", &cx, &cy)) return;
  const screen_placement_t *place = CL_ViewPlacement();
  const float w = CG_HudDvarFloat("cg_hudDamageIconWidth", 128) * place->scaleVirtualToReal[0];
  const float o = CG_HudDvarFloat("cg_hudDamageIconOffset", 128) * place->scaleVirtualToReal[1];
  const float h = CG_HudDvarFloat("cg_hudDamageIconHeight", 64) * place->scaleVirtualToReal[1];
  // Corners are relative to the turning centre, and the offset keeps the quad's near edge away
  // from it, so rotation carries the icon along a circle. The corner order starts half a turn away
  // from the one used for the grenade pointer.
  const float points[4][2] = {{w / 2, o + h}, {-w / 2, o + h}, {-w / 2, o}, {w / 2, o}};
  const float viewYaw = Yaw(cg_frameViews[localClientNum].viewAxis[0]);
  material_t *material = R_MaterialForHandle(R_RegisterMaterialHandle("hit_direction"));
  for (const cg_hud_damage_marker_t &m : cg_hudView[localClientNum].damageMarkers) {
    const int64_t elapsed = int64_t{cg.time} - m.startTime;
    // Skips markers that have not started or have run out. It also rejects a zero duration, which
    // protects the division below.
    if (elapsed <= 0 || elapsed >= m.duration) continue;
    // Full opacity for the first half of the duration, then a linear fade. With a duration of
    // 1000, 250 ms gives 1.5, capped to 1, and 750 ms gives 0.5.
    const float alpha = std::fmin(2.0f - 2.0f * static_cast<float>(elapsed) / static_cast<float>(m.duration), 1.0f);
    const float color[4] = {1, 1, 1, alpha};
    CG_DrawRotatedQuadPoints(place, points, cx, cy, viewYaw - m.yaw, color, material);
  }
}

// Appends a grenade to the view's list if it passes the tests on weapon, distance, height, team
// and speed. The tests come before a slot is taken, so a rejected grenade leaves the list
// untouched. Neither this function nor the drawing resets grenadeCount, so the list has to be
// emptied before each new pass.
void CG_AddGrenadeIndicator(int localClientNum, const centity_t *cent) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  cg_hud_view_t &v = cg_hudView[localClientNum];
  if (!cent || !cg.snap) return;
  const entity_state_t &es = cent->currentState;
  const weapon_def_t *wd = WeaponDef(es.weapon);
  if (!wd || (wd->weaponType != WEAPTYPE_GRENADE_HUD && wd->weaponType != WEAPTYPE_MINE_HUD)) return;
  const int kind = wd->projExplosionType;
  if ((kind != EXPLOSION_GRENADE && kind != EXPLOSION_FLASHBANG && kind != EXPLOSION_HEAVY) || !wd->timedDetonation)
    return;
  const bool flash = kind == EXPLOSION_FLASHBANG;
  const player_state_t &ps = cg.predictedPlayerState;
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = cent->pose.origin[i] - ps.origin[i];
  float range = CG_HudDvarFloat(flash ? "cg_hudGrenadeIconMaxRangeFlash" : "cg_hudGrenadeIconMaxRangeFrag",
                                flash ? 500.0f : 250.0f);
  // A large blast widens the range: a dvar value of 250 with a radius of 300 gives 300. A dvar
  // value of 0 is left alone, so it still turns the indicator off for anything not exactly at the
  // player's origin.
  if (!flash && range != 0.0f) range = std::fmax(range, static_cast<float>(wd->explosionRadius));
  const float dist2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  if (dist2 > range * range) return;
  const float maxHeight = CG_HudDvarFloat("cg_hudGrenadeIconMaxHeight", 104);
  if (d[2] < -maxHeight) return;
  // The upper limit starts from the eye height rather than the feet, so a view height of 60 with
  // the default 104 allows 164, or less when ceilingHeight is lower.
  if (d[2] > std::fmin(ps.viewHeightCurrent + maxHeight, v.ceilingHeight)) return;
  // The ratio uses squared distances: at 125 units of a 250 range it is 0.25, giving a nearness of
  // 0.75, not 0.5. The test on range avoids dividing by zero.
  const float fraction = range > 0 ? std::clamp(dist2 / (range * range), 0.001f, 1.0f) : 1.0f;
  // The owner's number comes from the server: only a client slot is looked up.
  const int owner = es.lerp.u.missile.parentClientNum;
  const int ownerTeam = SnapshotTeam(*cg.snap, owner);
  // Hides a teammate's grenade while scr_team_fftype is 0. The player's own grenades still show,
  // and so do those whose owner has team 0 or is not in the snapshot.
  if (ownerTeam && ownerTeam == SnapshotTeam(*cg.snap, ps.clientNum) && owner != ps.clientNum &&
      !CG_HudDvarInt("scr_team_fftype", 0))
    return;
  const float *velocity = es.lerp.pos.trDelta;
  const float speed2 = velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2];
  const float maxSpeed = flash ? 1.0f : CG_HudDvarFloat("bg_maxGrenadeIndicatorSpeed", 27.0f);
  // Grenades still moving fast are left out; squares are compared to save a root. Flashbangs must
  // be almost at rest, with a limit of 1.
  if (speed2 > maxSpeed * maxSpeed) return;
  // When the list is full, further grenades are dropped in arrival order, whatever their distance.
  // The check must stay ahead of the write to the next slot.
  if (v.grenadeCount < 0 || v.grenadeCount >= CG_MAX_GRENADE_INDICATORS) return;
  const char *material = "hud_grenadeicon";
  if (flash) {
    if (!CG_HudDvarBool("cg_hudGrenadeIconEnabledFlash", false)) return;
    material = "hud_flashbangicon";
  } else if (cg.snap->ps.cursorHint >= CURSOR_HINT_THROWBACK && cg.snap->ps.cursorHintEntIndex == es.number) {
    material = "hud_grenadethrowback";
  }
  cg_grenade_indicator_t &entry = v.grenades[v.grenadeCount++];
  for (int i = 0; i < 3; ++i) entry.origin[i] = cent->pose.origin[i];
  entry.nearness = 1.0f - fraction;
  const int duration = es.lerp.u.missile.fuseTime;
  // Share of the fuse already burnt: launched at 10000 with a fuse of 4000, it is 0.25 at time
  // 11000. A launch time still ahead clamps to 0, and a missing fuse time counts as fully burnt.
  entry.fuseFraction =
      duration > 0
          ? std::clamp(static_cast<float>(int64_t{cg.time} - es.lerp.u.missile.launchTime) / static_cast<float>(duration),
                       0.0f, 1.0f)
          : 1.0f;
  entry.material = R_RegisterMaterialHandle(material);
}

void CG_AddMissileIndicator(int localClientNum, const centity_t *cent) { CG_AddGrenadeIndicator(localClientNum, cent); }

// Sine wave between the minimum and maximum dvars, clamped to a valid alpha. With the defaults it
// swings from 0.3 to 1.85 around 1.075, so the clamp holds it at 1 for more than half of each
// cycle.
float CG_GrenadePulseAlpha(int time) {
  const float lo = CG_HudDvarFloat("cg_hudGrenadePointerPulseMin", 0.3f);
  const float hi = CG_HudDvarFloat("cg_hudGrenadePointerPulseMax", 1.85f);
  const float k = (hi - lo) * 0.5f;
  const float freq = CG_HudDvarFloat("cg_hudGrenadePointerPulseFreq", 1.7f);
  // Computed in double because time is in milliseconds, and a float stops holding each whole
  // number above 16777216, under five hours, which would make the pulse jerky.
  const double phase = static_cast<double>(time) * freq * 2.0 * 3.14159265358979 / 1000.0;
  return std::clamp(lo + k + k * static_cast<float>(std::sin(phase)), 0.0f, 1.0f);
}

// Places each listed grenade on an ellipse or circle around the indicator centre, according to its
// direction from the player, and draws the turned pointer first and the icon over it.
void CG_DrawGrenadeIndicators(int localClientNum) {
  CG_HudRecordCall("CG_DrawGrenadeIndicators", -1, nullptr);
  const cgame_glob_t &cg = cgArray[localClientNum];
  const cg_hud_view_t &v = cg_hudView[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  if (!cg.snap || ps.pm_type == PM_NORMAL_HUD || (ps.otherFlags & OTHERFLAG_NO_INDICATORS) || v.grenadeCount <= 0)
    return;
  float cx, cy;
  if (!IndicatorCentre(localClientNum, "cg_hudGrenadeIconInScope", &cx, &cy)) return;
  const screen_placement_t *place = CL_ViewPlacement();
  const float sx = place->scaleVirtualToReal[0], sy = place->scaleVirtualToReal[1];
  const float offset = CG_HudDvarFloat("cg_hudGrenadeIconOffset", 50);
  const float px = DvarVecComponent("cg_hudGrenadePointerPivot", 0, 12) * sx;
  const float py = DvarVecComponent("cg_hudGrenadePointerPivot", 1, 27) * sy;
  const float pw = CG_HudDvarFloat("cg_hudGrenadePointerWidth", 25) * sx;
  const float ph = CG_HudDvarFloat("cg_hudGrenadePointerHeight", 12) * sy;
  const float iw = CG_HudDvarFloat("cg_hudGrenadeIconWidth", 25) * sx;
  const float ih = CG_HudDvarFloat("cg_hudGrenadeIconHeight", 25) * sy;
  const bool fadeUp = CG_HudDvarBool("cg_hudGrenadeIndicatorFadeUp", false);
  material_t *pointer = R_MaterialForHandle(R_RegisterMaterialHandle("hud_grenadepointer"));
  const int count = std::min(v.grenadeCount, CG_MAX_GRENADE_INDICATORS);
  for (int n = 0; n < count; ++n) {
    const cg_grenade_indicator_t &g = v.grenades[n];
    const float d[3] = {g.origin[0] - ps.origin[0], g.origin[1] - ps.origin[1], g.origin[2] - ps.origin[2]};
    // Direction relative to the view, brought into one positive turn. A grenade at yaw 10 seen
    // with view yaw 350 gives -340 and then 20, slightly to the left.
    float theta = std::fmod(Yaw(d) - ps.viewangles[1], 360.0f);
    if (theta < 0) theta += 360.0f;
    float color[4] = {1, 1, 1, 1};
    // With fade up, the colour follows the fuse and the opacity follows nearness, held at 0.1 or
    // more so that distant grenades stay visible. Only three components of the colour dvars are
    // read. Otherwise all the indicators are white and pulse together.
    if (fadeUp) {
      for (int i = 0; i < 3; ++i) {
        const float a = DvarVecComponent("cg_hudGrenadeIndicatorStartColor", i, 1);
        const float b = DvarVecComponent("cg_hudGrenadeIndicatorTargetColor", i, 1);
        color[i] = a + (b - a) * g.fuseFraction;
      }
      color[3] = std::clamp(g.nearness, 0.1f, 1.0f);
    } else {
      color[3] = CG_GrenadePulseAlpha(cg.time);
    }
    const float t = theta * DEG_TO_RAD;
    // Angle 0 lies above the centre and 90 to its left, as yaw grows anticlockwise while screen y
    // grows downwards.
    const float ax = cx - sx * std::sin(t) * offset, ay = cy - sy * std::cos(t) * offset;
    // The corners are shifted so that the pivot lies at the origin, about which the quad turns.
    // With the defaults and a scale of 1, x runs from -12 to 13 and y from -27 to -15, so the
    // pointer circles the icon.
    const float points[4][2] = {{-px, -py}, {pw - px, -py}, {pw - px, ph - py}, {-px, ph - py}};
    CG_DrawRotatedQuadPoints(place, points, ax, ay, -theta, color, pointer);
    // The icon is built directly in screen pixels without rotation, so it stays upright while the
    // pointer turns.
    const float quad[4][2] = {{ax - iw / 2, ay - ih / 2}, {ax + iw / 2, ay - ih / 2}, {ax + iw / 2, ay + ih / 2},
                              {ax - iw / 2, ay + ih / 2}};
    R_AddCmdDrawQuadPic(quad, color, R_MaterialForHandle(g.material));
  }
}
