// The health owner draws (bar with its damage trail, pulse, low-health overlay), the driven
// vehicle's part icons and turret direction, the capture progress meter, the war status line and
// the talkers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cgame/hud/cg_hud_local.h"
#include "cgame/hud/cg_rotated_quad.h"
#include "client/client_public.h"
#include "gfx/gfx_public.h"

// Draws status pictures and texts for one local client from its snapshot, predicted state,
// cg_hudView and cg_hudProgress. The bar, pulse and overlay share CG_GetHealthFraction, where zero
// stands for nothing to show, and keep their trail, pulse start and overlay phase here between
// frames. That memory moves forward inside the draw calls, so an element that returns early also
// stops its animation. CG_DrawHealthOverlay has to run CG_UpdateHealthOverlay before it blends,
// because the update picks the alphas and the phase start that the blend reads. The progress blink
// keeps its start time in cg_hudProgress instead.
cg_health_hud_state_t cg_healthHudStates[1];

namespace {

constexpr int PM_DEAD_FIRST = 8;
constexpr int STAT_HEALTH_HUD = 0;
constexpr int STAT_MAX_HEALTH_HUD = 2;
constexpr int EF_IN_VEHICLE = 0x4000;
constexpr int ET_VEHICLE_HUD = 14;
constexpr int MAX_CLIENTS_HUD = 64;
constexpr float PULSE_RED[3] = {0.89f, 0.18f, 0.01f};
constexpr float TRAIL_DROP_PER_MS = 0.0012f;

cg_health_hud_state_t &State(int lc) { return cg_healthHudStates[lc]; }
const player_state_t &Ps(int lc) { return cgArray[lc].predictedPlayerState; }

// An item without a colour counts as opaque white, so callers can scale or replace channels
// without testing the pointer again.
void ItemColor(const cg_owner_draw_t &r, float *out) {
  for (int i = 0; i < 4; ++i) out[i] = r.color ? r.color[i] : 1.0f;
}

void Pic(const cg_owner_draw_t &r, float x, float w, float s0, float s1, const float *color, material_t *material) {
  CL_DrawPicAligned(CL_ViewPlacement(), x, r.y, w, r.h, r.horzAlign, r.vertAlign, s0, 0, s1, 1, color, material);
}
void WholePic(const cg_owner_draw_t &r, const float *color) { Pic(r, r.x, r.w, 0, 1, color, r.material); }
// Width and texture range shrink by the same fraction, so the picture is cropped from the right
// and not squeezed. At 0.4 a 200-wide item draws 80 units showing the left 40 percent of its
// material.
void CutPic(const cg_owner_draw_t &r, float fraction, const float *color) {
  Pic(r, r.x, r.w * fraction, 0, fraction, color, r.material);
}

float HealthFade(int lc) {
  const dvar_t *fade = Dvar_FindVar("hud_fade_healthbar");
  // The dvar holds seconds, while the fade takes whole milliseconds: 1.5 becomes 1500.
  const int ms = static_cast<int>(std::lround(CG_HudDvarFloat("hud_fade_healthbar", 0.0f) * 1000.0f));
  return CG_GetHudFadeColor(lc, cgArray[lc].hudShowTimes[HUD_GROUP_HEALTH], ms, fade);
}

int PeriodMs(const char *name) { return static_cast<int>(std::lround(CG_HudDvarFloat(name, 0.0f) * 1000.0f)); }

// A pulse start that lies in the future or more than a period back restarts now.
float PulseAlpha(int &start, int now, int period) {
  // The reference writes the restart back to the caller's stored time, which is what makes the
  // pulse repeat. The subtraction is done in 64 bits so that distant times cannot overflow.
  if (start > now || int64_t{now} - start > period) start = now;
  return static_cast<float>(int64_t{start} - now + period) / static_cast<float>(period);
}

float NormalizeDegrees(float angle) {
  // fmod keeps the sign and leaves less than a full turn either way, so one correction is enough:
  // 270 becomes -90 and -190 becomes 170.
  angle = std::fmod(angle, 360.0f);
  if (angle > 180.0f) angle -= 360.0f;
  if (angle < -180.0f) angle += 360.0f;
  return angle;
}

// The vehicle the view is locked to; null unless it is one whose drawings these are.
const centity_t *DrivenVehicle(int lc) {
  const centity_t *cent = CG_GetClientEntity(lc, Ps(lc).viewlocked_entNum);
  if (!cent || cent->nextState.eType != ET_VEHICLE_HUD || cent->nextState.un2.vehicleState.vehicleType != 1)
    return nullptr;
  return cent;
}

// Unpacks one 6-bit field of the packed status word into 0 to 1. The fields used start at bits 0,
// 6 and 12; bits 18 and 19 are separate flags that the callers test themselves.
float StatusValue(int status, int shift) { return static_cast<float>((status >> shift) & 63) / 63.0f; }

// Runs from red at 0 through orange to yellow, then jumps to near white when blue switches on at
// 0.95. For a 6-bit field that means 60 and up, since 59 / 63 is about 0.937.
void StatusColor(float x, float *out) {
  out[0] = 1;
  out[1] = x;
  out[2] = x >= 0.95f ? 1.0f : 0.0f;
  out[3] = 1;
}

// Multiplies all four channels, alpha included, so the menu item's tint and fade still apply on
// top of a status colour.
void TimesItem(const cg_owner_draw_t &r, float *color) {
  for (int i = 0; i < 4; ++i) color[i] *= r.color ? r.color[i] : 1.0f;
}

// Checks the range alone; a record that is returned may still have infoValid unset, which
// CG_DrawTalker tests for itself.
const cg_client_info_t *ClientInfo(int lc, int client) {
  if (client < 0 || client >= MAX_CLIENTS_HUD) return nullptr;
  return &cgArray[lc].animScriptData.clientInfo[client];
}

void Translated(const char *reference, char *out, int size) {
  // When the lookup gives no text the reference itself is shown, so the output is filled in either
  // case.
  const char *text = Loc_LocalizeMessage(reference, "game message", 0);
  I_strncpyz(out, text ? text : reference, size);
}

}  // namespace

// Reads the snapshot, not the predicted state. Missing snapshot, zero health, zero maximum and the
// dead pm_type all give 0, which also keeps the division from having a zero divisor. Negative
// health clamps to 0, and 150 of 100 clamps to 1.
float CG_GetHealthFraction(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap) return 0;
  const player_state_t &ps = cg.snap->ps;
  const int health = ps.stats[STAT_HEALTH_HUD], maxHealth = ps.stats[STAT_MAX_HEALTH_HUD];
  if (!health || !maxHealth || ps.pm_type == PM_DEAD_FIRST) return 0;
  return std::clamp(static_cast<float>(health) / static_cast<float>(maxHealth), 0.0f, 1.0f);
}

void CG_DrawHealthBar(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawHealthBar", arg, &r);
  const int lc = r.localClientNum;
  const cgame_glob_t &cg = cgArray[lc];
  if (!CG_HudDvarBool("cg_drawHealth", true) || !cg.snap) return;
  const float fade = HealthFade(lc);
  if (fade == 0.0f) return;
  float color[4];
  ItemColor(r, color);
  // The group fade replaces the item's alpha and does not multiply it, so an alpha set in the menu
  // has no effect on the bar.
  color[3] = fade;
  const float f = CG_GetHealthFraction(lc);
  if (f > 0) {
    // Above half, red and blue shrink as health rises: at 0.75 they are halved, at full health
    // they are gone and the bar is green. At or below half, green is lowered instead: an item
    // green of 1 gives 1.0 at 0.5 but 0.6 at 0.1.
    if (f > 0.5f) {
      color[0] *= (1 - f) * 2;
      color[2] *= (1 - f) * 2;
    } else {
      color[1] = (f + 0.2f) * color[1] + 0.3f;
    }
    CutPic(r, f, color);
  }
  cg_health_hud_state_t &s = State(lc);
  // Puts the trail level with the bar and arms the hold again, so the next loss starts with a held
  // frame before the drain.
  auto reset = [&] {
    s.trail = f;
    s.trailHold = 1;
  };
  // When the view moves to another player the trail snaps to his health; otherwise the difference
  // between two players would be drawn as damage.
  if (cg.snap->ps.clientNum != s.trailClient) {
    s.trailClient = cg.snap->ps.clientNum;
    reset();
  } else if (s.trail > f) {
    // The hold counts down in frame time and the drain waits for a later frame. In 64 bits the
    // subtraction cannot overflow, and the floor at 0 keeps the hold from going negative, which
    // would still test as true.
    if (s.trailHold) {
      s.trailHold = static_cast<int>(std::max<int64_t>(0, int64_t{s.trailHold} - cg.frametime));
    } else {
      s.trail -= TRAIL_DROP_PER_MS * static_cast<float>(cg.frametime);
      if (s.trail <= f) reset();
    }
  } else {
    reset();
  }
  if (s.trail > f) {
    // Fills the strip between current health and the trail, using the matching part of the
    // texture. With width 100, health 0.4 and trail 0.7 it starts 40 units in and is 30 wide.
    const float red[4] = {1, 0, 0, fade};
    Pic(r, r.x + r.w * f, r.w * (s.trail - f), f, s.trail, red, r.material);
  }
}

void CG_DrawHealthPulse(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawHealthPulse", arg, &r);
  const int lc = r.localClientNum;
  if (!CG_HudDvarBool("cg_drawHealth", true)) return;
  const float fade = HealthFade(lc);
  if (fade == 0.0f) return;
  float color[4];
  ItemColor(r, color);
  color[3] = fade;
  // The item's own picture goes down first, and the red pulse is laid over it in a second pass.
  // With zero health or no pulse period the first pass is all that shows.
  WholePic(r, color);
  const float f = CG_GetHealthFraction(lc);
  if (f <= 0) return;
  int period = 0;
  // The critical limit has to be tested first, since a fraction below it is normally below the
  // injured limit too. At the defaults 0.2 pulses at the critical rate, 0.6 at the injured rate,
  // and full health not at all.
  if (f < CG_HudDvarFloat("hud_health_startpulse_critical", 0.33f)) period = PeriodMs("hud_health_pulserate_critical");
  else if (f < CG_HudDvarFloat("hud_health_startpulse_injured", 1.0f))
    period = PeriodMs("hud_health_pulserate_injured");
  if (period <= 0) return;
  const float alpha = PulseAlpha(State(lc).pulseStart, cgArray[lc].time, period);
  // Taking the smaller alpha keeps the pulse from outshining a bar that is fading out.
  const float pulse[4] = {PULSE_RED[0], PULSE_RED[1], PULSE_RED[2], std::fmin(alpha, fade)};
  WholePic(r, pulse);
}

void CG_UpdateHealthOverlay(int localClientNum, float f) {
  static constexpr float kPeaks[4] = {1.0f, 0.8f, 0.6f, 0.3f};
  cg_health_hud_state_t &s = State(localClientNum);
  const int now = cgArray[localClientNum].time;
  const float pulseStart = CG_HudDvarFloat("hud_healthOverlay_pulseStart", 0.55f);
  // A loss counts when it leaves health below the pulse limit. It sends the pulse back to its
  // strongest peak and restarts the recovery clock, but lets the running phase finish.
  if (s.overlayPrevFraction > f && pulseStart > f) {
    s.overlayLastDamageTime = now;
    s.overlayPulseCount = 0;
  }
  // Stored before the early returns, so the next call compares with this frame's health even while
  // a phase is still running.
  s.overlayPrevFraction = f;
  if (int64_t{s.overlayPhaseStart} + s.overlayPhaseDuration > now) return;
  // An active overlay goes on through its remaining pulses after health climbs above the limit; a
  // new one starts only below it.
  if (!(f < pulseStart || s.overlayActive)) return;
  s.overlayActive = 1;
  // Each phase begins at the alpha the last one aimed for, which keeps the brightness continuous
  // across the change.
  s.overlayStartAlpha = s.overlayTargetAlpha;
  s.overlayPhaseStart = now;
  // Four weakened pulses end the run. The count stays at 4, so while health remains low later
  // calls come back here and hold the end alpha until fresh damage resets the count.
  if (s.overlayPulseCount >= 4) {
    s.overlayActive = 0;
    s.overlayTargetAlpha = CG_HudDvarFloat("hud_healthOverlay_phaseEnd_toAlpha", 0.0f);
    s.overlayPhaseDuration = CG_HudDvarInt("hud_healthOverlay_phaseEnd_pulseDuration", 700);
    s.overlayPhase = 0;
    return;
  }
  const float peak = kPeaks[std::clamp(s.overlayPulseCount, 0, 3)];
  if (s.overlayPhase == 0) {
    s.overlayTargetAlpha = peak;
    s.overlayPhaseDuration = CG_HudDvarInt("hud_healthOverlay_phaseOne_pulseDuration", 150);
    s.overlayPhase = 1;
  } else if (s.overlayPhase == 1) {
    s.overlayTargetAlpha = peak * CG_HudDvarFloat("hud_healthOverlay_phaseTwo_toAlphaMultiplier", 0.7f);
    s.overlayPhaseDuration = CG_HudDvarInt("hud_healthOverlay_phaseTwo_pulseDuration", 320);
    s.overlayPhase = 2;
  } else {
    s.overlayTargetAlpha = peak * CG_HudDvarFloat("hud_healthOverlay_phaseThree_toAlphaMultiplier", 0.6f);
    s.overlayPhaseDuration = CG_HudDvarInt("hud_healthOverlay_phaseThree_pulseDuration", 400);
    s.overlayPhase = 0;
    const int64_t phases = int64_t{CG_HudDvarInt("hud_healthOverlay_phaseOne_pulseDuration", 150)} +
                           CG_HudDvarInt("hud_healthOverlay_phaseTwo_pulseDuration", 320) +
                           CG_HudDvarInt("hud_healthOverlay_phaseThree_pulseDuration", 400);
    // Three cycles of 150 + 320 + 400 ms take 2610 ms, so with the defaults the count starts
    // rising 5390 ms after the last damage. The remaining cycles peak at 0.8, 0.6 and 0.3 and
    // finish at about the 8000 ms pause.
    if (now >= int64_t{s.overlayLastDamageTime} + CG_HudDvarInt("hud_healthOverlay_regenPauseTime", 8000) - 3 * phases)
      ++s.overlayPulseCount;
  }
  s.overlayTargetAlpha = std::clamp(s.overlayTargetAlpha, 0.0f, 1.0f);
}

void CG_DrawHealthOverlay(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawHealthOverlay", arg, &r);
  const int lc = r.localClientNum;
  const float f = CG_GetHealthFraction(lc);
  if (f == 0.0f) return;
  CG_UpdateHealthOverlay(lc, f);
  const cg_health_hud_state_t &s = State(lc);
  const int64_t elapsed = std::max<int64_t>(0, int64_t{cgArray[lc].time} - s.overlayPhaseStart);
  float alpha = s.overlayTargetAlpha;
  // Blends linearly through the phase: from 0.6 to 1.0 over 150 ms gives 0.8 after 75 ms. The test
  // also avoids dividing by a zero duration, in which case the target applies at once.
  if (s.overlayPhaseDuration > 0 && elapsed < s.overlayPhaseDuration)
    alpha = s.overlayStartAlpha + (s.overlayTargetAlpha - s.overlayStartAlpha) * static_cast<float>(elapsed) /
                                      static_cast<float>(s.overlayPhaseDuration);
  float color[4];
  ItemColor(r, color);
  color[3] = alpha;
  // Written through the item's own colour pointer, so the menu item carries this alpha after the
  // call. It comes before the early returns and therefore happens even on frames that draw
  // nothing.
  if (r.color) r.color[3] = alpha;
  if (alpha == 0.0f) return;
  const killcam_state_t &kc = cgArray[lc].killcam;
  // Hides the picture in this kind of killcam, although the phase state above has already
  // advanced.
  if (kc.active && kc.kind != 0) return;
  WholePic(r, color);
}

void CG_DrawVehicleStatusIcon(const cg_owner_draw_t &r, int mode) {
  CG_HudRecordCall("CG_DrawVehicleStatusIcon", mode, &r);
  const int lc = r.localClientNum;
  if (!(Ps(lc).eFlags & EF_IN_VEHICLE)) return;
  const centity_t *vehicle = DrivenVehicle(lc);
  if (!vehicle) return;
  const int status = cg_hudView[lc].vehicleStatus;
  const float angle = NormalizeDegrees(cg_hudView[lc].viewYaw - vehicle->pose.angles[1]);
  float color[4] = {1, 1, 1, 1};
  if (mode == 0) {
    StatusColor(StatusValue(status, 0), color);
  } else if (mode == 1 || mode == 2) {
    const float x = StatusValue(status, mode == 1 ? 6 : 12);
    // An empty field turns dark grey here, where StatusColor would give full red. Mode 0 makes no
    // such exception.
    if (x == 0.0f) color[0] = color[1] = color[2] = 0.25f;
    else StatusColor(x, color);
  } else if (mode == 4 && (status & (1 << 18))) {
    // Clearing red and blue leaves green. With the flag unset, or in a mode not handled above, the
    // icon keeps the item's own colour.
    color[0] = 0;
    color[2] = 0;
  }
  TimesItem(r, color);
  CG_DrawRotatedPicAligned(CL_ViewPlacement(), r.x, r.y, r.w, r.h, r.horzAlign, r.vertAlign, angle, color,
                           r.material);
}

void CG_DrawVehicleTurretIcon(const cg_owner_draw_t &r, int mode) {
  CG_HudRecordCall("CG_DrawVehicleTurretIcon", mode, &r);
  const int lc = r.localClientNum;
  if (!DrivenVehicle(lc)) return;
  const int status = cg_hudView[lc].vehicleStatus;
  const float angle = NormalizeDegrees(cg_hudView[lc].viewYaw - cg_hudView[lc].vehicleTurretYaw);
  float x = r.x, y = r.y, w = r.w, h = r.h;
  // The rectangle is placed on the screen first because the quad below is built from the resulting
  // sizes and passed without alignment values.
  ScreenPlace_ApplyRect(CL_ViewPlacement(), &x, &y, &w, &h, r.horzAlign, r.vertAlign);
  float color[4] = {1, 1, 1, 1};
  if (mode == 3) {
    StatusColor(StatusValue(status, 0), color);
  } else if (mode == 5 && (status & (1 << 19))) {
    color[0] = 0;
    color[2] = 0;
  }
  TimesItem(r, color);
  // Offsets from the point (x + w / 2, y): three quarters of the height lie above it and one
  // quarter below. A height of 40 reaches 30 up and 10 down, so the picture is off centre around
  // that point.
  const float points[4][2] = {{-w / 2, -0.75f * h}, {w / 2, -0.75f * h}, {w / 2, 0.25f * h}, {-w / 2, 0.25f * h}};
  CG_DrawRotatedQuadPoints(CL_ViewPlacement(), points, x + w / 2, y, angle, color, r.material);
}

void CG_DrawProgressMeter(const cg_owner_draw_t &r, int number) {
  CG_HudRecordCall("CG_DrawProgressMeter", number, &r);
  const cg_hud_progress_t &p = cg_hudProgress[r.localClientNum];
  static constexpr float A[4] = {0.7f, 0.5f, 0.2f, 1};
  static constexpr float B[4] = {0.7f, 0.3f, 0, 1};
  float item[4];
  ItemColor(r, item);
  // The comparison turns negative values and NaN into 0; there is no upper limit here.
  const float fraction = p.fraction > 0 ? p.fraction : 0.0f;
  switch (number) {
    case 171:
      if (p.state < 2) WholePic(r, item);
      break;
    case 172:
      if (p.state < 2) CutPic(r, fraction, item);
      else WholePic(r, item);
      break;
    case 173:
      if (p.state >= 2) WholePic(r, item);
      break;
    case 174:
      if (p.state >= 2 && p.fraction > 0) CutPic(r, p.fraction, item);
      break;
    // Two layers show two stages. Below state 2, A grows over the item's colour; in state 2, B
    // grows over a full A; after that B covers everything. With fraction 0.4 and width 200 the
    // upper layer is 80 wide.
    case 284:
      if (p.state < 2) {
        WholePic(r, item);
        CutPic(r, fraction, A);
      } else if (p.state == 2) {
        WholePic(r, A);
        CutPic(r, fraction, B);
      } else {
        WholePic(r, B);
      }
      break;
    default:
      break;
  }
}

void CG_DrawProgressMeterBar(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawProgressMeterBar", arg, &r);
  const cg_hud_progress_t &p = cg_hudProgress[r.localClientNum];
  const float bar[4] = {p.state >= 2 ? 1.0f : 0.01f, 0.9f, 0.01f, 1};
  float item[4];
  ItemColor(r, item);
  // State 2 puts a green background under a yellow bar, and state 3 shows the full yellow that the
  // bar was growing towards. Below 2 a green bar grows over the item's own colour.
  if (p.state == 2 || p.state == 3) {
    const float state[4] = {p.state == 2 ? 0.01f : 1.0f, 0.9f, 0.01f, 1};
    memcpy(item, state, sizeof(item));
  }
  WholePic(r, item);
  if (p.fraction > 0 && p.state < 3) CutPic(r, p.fraction, bar);
}

void CG_DrawProgressMeterFrame(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawProgressMeterFrame", arg, &r);
  const int state = cg_hudProgress[r.localClientNum].state;
  const float frame[4] = {1, 0.9f, 0.4f, 1};
  if (state == 2 || state == 3) WholePic(r, frame);
}

void CG_DrawProgressMeterBlink(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawProgressMeterBlink", arg, &r);
  cg_hud_progress_t &p = cg_hudProgress[r.localClientNum];
  if (p.state != 3) return;
  // A count below 10 makes the blink about three times as fast.
  const int period = p.count < 10 ? 650 : 2000;
  float color[4];
  ItemColor(r, color);
  // The floor keeps the picture visible at the end of each blink: 520 ms into a 650 ms period the
  // pulse is 0.2, but 0.25 is drawn.
  color[3] = std::fmax(PulseAlpha(p.blinkStart, cgArray[r.localClientNum].time, period), 0.25f);
  WholePic(r, color);
}

void CG_DrawWarStatus(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawWarStatus", arg, &r);
  const int lc = r.localClientNum;
  const cg_client_info_t *local = ClientInfo(lc, Ps(lc).clientNum);
  if (!local || (local->team != 1 && local->team != 2)) return;
  const dvar_t *sb = Dvar_FindVar("war_sb");
  if (!sb || sb->type != DVAR_TYPE_STRING || !sb->current.string) return;
  const char *status = sb->current.string;
  // The tests run left to right, so the third character is read only after the first two are known
  // not to end the string. That letter, a to e, selects the dvar war_a to war_e.
  if (!status[0] || !status[1] || status[2] < 'a' || status[2] > 'e') return;
  char flagDvar[8];
  snprintf(flagDvar, sizeof(flagDvar), "war_%c", status[2]);
  const dvar_t *flag = Dvar_FindVar(flagDvar);
  const char *flagName = flag && flag->type == DVAR_TYPE_STRING && flag->current.string ? flag->current.string : "";
  if (flagName[0] == '@') ++flagName;
  char flagText[256];
  Translated(flagName, flagText, sizeof(flagText));
  const int team = local->team;
  char text[1024];
  float color[4];
  ItemColor(r, color);
  const char *reference = nullptr;
  // The arguments hold pointers into flagText and teamText, so both buffers are declared outside
  // the branches and live until UI_ReplaceLocArgs has run.
  loc_args_t args{1, {flagText}};
  char teamText[256];
  if (status[0] == 'c') {
    reference = "MENU_WAR_STATUS_CONTESTED";
    const float yellow[4] = {1, 1, 0.3f, 1};
    memcpy(color, yellow, sizeof(color));
  } else if ((status[0] == 'a' && team == 2) || (status[0] == 'x' && team == 1)) {
    reference = "MENU_WAR_STATUS_WERE_RAISING";
  } else if ((status[0] == 'a' && team == 1) || (status[0] == 'x' && team == 2)) {
    // A team 1 player gets the side named by scr_allies and a team 2 player the one named by
    // scr_axis. Without that name the sentence would have a gap, so nothing is drawn.
    const dvar_t *side = Dvar_FindVar(team == 1 ? "scr_allies" : "scr_axis");
    if (!side || side->type != DVAR_TYPE_STRING || !side->current.string || !side->current.string[0]) return;
    char teamRef[256];
    snprintf(teamRef, sizeof(teamRef), "MPUI_%s", side->current.string);
    Translated(teamRef, teamText, sizeof(teamText));
    reference = "MENU_WAR_STATUS_TAKING";
    args = {2, {teamText, flagText}};
    const float red[4] = {1, 0.3f, 0.3f, 1};
    memcpy(color, red, sizeof(color));
  } else {
    return;
  }
  UI_ReplaceLocArgs(UI_TranslateString(reference), &args, text, sizeof(text));
  rect_def_t rect{r.x, r.y, r.w, r.h, r.horzAlign, r.vertAlign};
  UI_DrawWrappedText(CL_FullScreenPlacement(), text, &rect, r.font, r.x + r.textX, r.y + r.textY, r.scale, color,
                     r.textStyle, r.textAlign, &rect);
}

void CG_DrawTalker(const cg_owner_draw_t &r, int index) {
  CG_HudRecordCall("CG_DrawTalker", index, &r);
  const int lc = r.localClientNum;
  const dvar_t *mode = Dvar_FindVar("cg_drawTalk");
  const int drawTalk = mode ? mode->current.integer : 1;
  if (drawTalk == 0 || index < 0 || index >= CG_HUD_TALKERS) return;
  const int talker = cg_hudView[lc].talkers[index];
  const cg_client_info_t *ci = ClientInfo(lc, talker);
  // This must come before the warned array is touched: it rejects client numbers outside 0 to 63,
  // which would index past its end.
  if (!ci) return;
  // The talker list comes from other players' voice: each bad record is reported once until it
  // becomes valid again, not every frame.
  static bool warned[MAX_CLIENTS_HUD];
  if (!ci->infoValid) {
    if (!warned[talker])
      Com_PrintWarning(CON_CHANNEL_CLIENT, "client %i has invalid info but they are talking\n", talker);
    warned[talker] = true;
    return;
  }
  warned[talker] = false;
  const cg_client_info_t *local = ClientInfo(lc, cgArray[lc].clientNum);
  const int localTeam = local ? local->team : 0;
  // Mode 2 keeps the player's own team and mode 3 the others. With a local team of 0, mode 2
  // filters nobody and mode 3 hides everyone.
  if (drawTalk == 2 && localTeam && ci->team != localTeam) return;
  if (drawTalk == 3 && !(localTeam && ci->team != localTeam)) return;
  float color[4];
  ItemColor(r, color);
  CL_DrawPicAligned(CL_ViewPlacement(), r.x, r.y, r.w, r.h, r.horzAlign, r.vertAlign, 0, 0, 1, 1, color,
                    R_MaterialForHandle(R_RegisterMaterialHandle("voice_on")));
  char name[33];
  I_strncpyz(name, ci->name, sizeof(name));
  // The scale is the menu file's: cut in floats, past the int's range too.
  const float lineHeight = std::trunc(r.scale * 48.0f);
  // The name starts 2 units right of the icon. With y 100, height 16 and scale 0.25 the line
  // height is 12, so the text is placed at 100 + 2 + 12 = 114.
  UI_DrawText(CL_ViewPlacement(), name, 32, r.font, r.x + r.w + 2, r.y + (r.h - lineHeight) / 2 + lineHeight,
              r.horzAlign, r.vertAlign, r.scale, color, r.textStyle);
}
