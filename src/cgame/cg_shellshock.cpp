// Shellshock on the client: the active shock's sound (reverb, bus volumes and its loop), look
// control and view kick every frame, and its blurred or flashed screen.
#include <cmath>

#include "cgame/cg_servercmds.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_view.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"

// Turns a shock's start time, duration and parameters into per-client state in cg_shockStates.
// CG_ShellshockUpdate derives the sound, look control and view kick from the time elapsed, and
// CG_ShellshockViewOffset hands out the kick it left. CG_DrawShellshockEffects works from the time
// remaining instead and picks the flash or the blur, which share the screenActive flag saying that
// a screen has been captured. A zero start time means no shock: the update then returns look
// control, kick and the screen flag to neutral.
cg_shock_state_t cg_shockStates[CG_MAX_LOCAL_CLIENTS];

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kNoiseEntries = 128;

// Pseudo-random pairs in -1..1, the first three repeated at the end so four in a row can always be read.
struct noise_table_t {
  float pairs[kNoiseEntries + 3][2];
  noise_table_t() {
    // The fixed seed builds the same table on every run, so equal shocks kick the view alike.
    uint32_t seed = 0x1234567u;
    for (int i = 0; i < kNoiseEntries; ++i)
      for (float &v : pairs[i]) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly: 0 gives -1, 8388608 gives 0 and the largest,
        // 16777215, just under 1.
        v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
      }
    for (int i = 0; i < 3; ++i) {
      pairs[kNoiseEntries + i][0] = pairs[i][0];
      pairs[kNoiseEntries + i][1] = pairs[i][1];
    }
  }
};
const noise_table_t kNoise;

// The shock's bus volumes take priority slot 3, above the level's and the held breath's.
constexpr int kShockBusSlot = 3;

void SetShockMix(const shellshock_params_t &p, int fade) {
  CG_NoteServerCmdEffect("reverb 2 %s %g %g %i", p.soundRoomType, p.soundDryLevel, p.soundWetLevel, fade);
  CG_NoteServerCmdEffect("busvolumes 3 shock %i", fade);
  float volumes[SND_MAX_BUSES];
  // Buses beyond those a shock defines get volume 1.
  for (int i = 0; i < SND_MAX_BUSES; ++i) volumes[i] = i < SHELLSHOCK_MAX_BUSES ? p.busVolumes[i] : 1.0f;
  SND_SetBusVolumes(kShockBusSlot, fade, volumes);
}

void UpdateSound(int localClientNum, const shellshock_params_t &p, int elapsed, int duration) {
  cg_shock_state_t &st = cg_shockStates[localClientNum];
  if (!p.sound) {
    CG_EndShellshockSound(localClientNum);
    return;
  }
  bool on = false;
  if (elapsed < p.soundFadeInTime) {
    // Passing the time left keeps the fade's end fixed although this is reissued every frame: 300
    // ms into a 1000 ms fade asks for 700.
    SetShockMix(p, p.soundFadeInTime - elapsed);
    on = true;
  } else {
    // In 64 bits: a cg_shellshock line may give a duration anywhere in the int range.
    const int r = HeldInt(int64_t{duration} + p.soundModEndDelay + p.soundFadeOutTime - elapsed);
    // With duration 5000, end delay 1000 and fade-out 2000, the mix holds until 6000 ms have
    // elapsed, then is released over whatever remains up to 8000. Past that nothing more is
    // issued.
    if (r > p.soundFadeOutTime) {
      SetShockMix(p, 0);
      on = true;
    } else if (r >= 0) {
      CG_NoteServerCmdEffect("reverb off 2 %i", r);
      CG_NoteServerCmdEffect("busvolumes off 3 %i", r);
      SND_DeactivateBusVolumes(kShockBusSlot, r);
    }
  }
  st.soundActive = on;
  // A negative handle means no loop is running, so the start and the fade are each noted once per
  // change, not every frame.
  if (st.loopHandle < 0) {
    if (on && p.soundLoop[0]) {
      // From silence at 1000 / fade time per second, or 5 without a fade time.
      const float rate = p.soundLoopFadeTime > 0 ? 1000.0f / static_cast<float>(p.soundLoopFadeTime) : 5.0f;
      CG_NoteServerCmdEffect("shock loop start %s rate %g", p.soundLoop, rate);
      st.loopHandle = 1;
    }
  } else if (!on) {
    CG_NoteServerCmdEffect("shock loop fade %i", p.soundLoopFadeTime);
    st.loopHandle = -1;
  }
}

void UpdateLookControl(cg_shock_state_t &st, const shellshock_params_t &p, int duration, int elapsed) {
  st.sensitivityScale = 1.0f;
  st.maxPitchSpeed = st.maxYawSpeed = 0.0f;
  if (!p.lookControl) return;
  const int r = HeldInt(int64_t{duration} - elapsed);
  if (r < p.lookControlFadeTime) {
    // Leaves the neutral values set above, and keeps f above zero for the divisions below.
    if (r < 1) return;
    const float f = static_cast<float>(r) / static_cast<float>(p.lookControlFadeTime);
    // The scale drifts back to 1 while the speed limits grow. With 500 ms left of a 2000 ms fade,
    // f is 0.25: a scale of 0.5 becomes 0.875 and the limits are four times as high.
    st.sensitivityScale = (p.lookControlMouseSensitivityScale - 1.0f) * f + 1.0f;
    st.maxPitchSpeed = p.lookControlMaxPitchSpeed / f;
    st.maxYawSpeed = p.lookControlMaxYawSpeed / f;
    return;
  }
  st.sensitivityScale = p.lookControlMouseSensitivityScale;
  st.maxPitchSpeed = p.lookControlMaxPitchSpeed;
  st.maxYawSpeed = p.lookControlMaxYawSpeed;
}

void UpdateViewKick(cg_shock_state_t &st, const shellshock_params_t &p, int duration, int elapsed) {
  st.kick[0] = st.kick[1] = 0.0f;
  const int r = HeldInt(int64_t{duration} - elapsed);
  if (r < 1) return;
  const float f = r < p.viewKickFadeTime ? static_cast<float>(r) / 3000.0f : 1.0f;
  // Smoothstep: f of 1 gives the full radius, 0.5 gives half, and the curve is flat at both ends.
  const float strength = (3.0f - 2.0f * f) * f * f * p.viewKickRadius;
  const float phase = static_cast<float>(elapsed) * p.viewKickRate;
  const float k = std::floor(phase);
  const float e = phase - k;
  // The duration shifts the starting row, so shocks of different lengths usually kick differently:
  // 5000 starts at row 104.
  const int index = static_cast<int>((static_cast<long long>(k) + static_cast<long long>(duration) * 61) % kNoiseEntries);
  // A C++ remainder keeps its sign, so negatives move up by one table length. start is then 0 to
  // 127 and start + 3 at most 130, the last row.
  const int start = index < 0 ? index + kNoiseEntries : index;
  for (int c = 0; c < 2; ++c) {
    const float s0 = kNoise.pairs[start][c], s1 = kNoise.pairs[start + 1][c];
    const float s2 = kNoise.pairs[start + 2][c], s3 = kNoise.pairs[start + 3][c];
    const float t = s3 - s2 + s1 - s0;
    // A cubic running from s1 at e = 0 to s2 at e = 1, with slopes s2 - s0 and s3 - s1. Value and
    // slope therefore match when k steps to the next row, and the view doesn't jerk.
    st.kick[c] = ((((s0 - s1 - t) + t * e) * e + (s2 - s0)) * e + s1) * strength;
  }
}

// Maps 0..1 onto 0..1 with soft ends: 0.25 gives about 0.15, 0.5 gives 0.5.
float Ease(float x) { return (std::sin((x - 0.5f) * kPi) + 1.0f) * 0.5f; }

// The shock's time left for its screen; 0 when it shows nothing (and the screen flag is cleared).
int ScreenRemaining(int localClientNum, int start, int duration) {
  // In 64 bits: the server's state may carry any start, and a cg_shellshock line any duration.
  const int remaining = HeldInt(int64_t{duration} + start - cgArray[localClientNum].time);
  if (start && duration > 0 && remaining > 0) return remaining;
  // With the flag cleared, the next shock captures a fresh screen before it draws anything.
  cg_shockStates[localClientNum].screenActive = false;
  return 0;
}

}  // namespace

// Cuts the mix with no fade. It can run every frame for a shock without sound, so clearing
// soundMarked keeps the abort line from repeating.
void CG_EndShellshockSound(int localClientNum) {
  cg_shock_state_t &st = cg_shockStates[localClientNum];
  CG_NoteServerCmdEffect("busvolumes off 3 0");
  CG_NoteServerCmdEffect("reverb off 2 0");
  SND_DeactivateBusVolumes(kShockBusSlot, 0);
  if (st.soundMarked) {
    st.soundMarked = false;
    CG_NoteServerCmdEffect("shock sound shellshock_end_abort");
  }
}

void CG_UpdateShellshock(int localClientNum, int start, int duration, const shellshock_params_t *params) {
  cg_shock_state_t &st = cg_shockStates[localClientNum];
  const int elapsed = HeldInt(int64_t{cgArray[localClientNum].time} - start);
  // This branch stays in use after the duration has run out, because the sound's end delay and
  // fade-out outlast it; each helper finds its own end.
  if (start && params && elapsed >= 0) {
    UpdateSound(localClientNum, *params, elapsed, duration);
    if (st.soundActive) st.soundMarked = true;
    UpdateLookControl(st, *params, duration, elapsed);
    UpdateViewKick(st, *params, duration, elapsed);
    return;
  }
  // Only a shock that ran leaves anything to end.
  if (st.running) CG_EndShellshockSound(localClientNum);
  st.sensitivityScale = 1.0f;
  st.maxPitchSpeed = st.maxYawSpeed = 0.0f;
  st.kick[0] = st.kick[1] = 0.0f;
  st.screenActive = false;
  st.running = false;
}

void CG_ShellshockUpdate(int localClientNum) {
  CG_TraceFrameStep("shellshock update");
  const cgame_glob_t &cg = cgArray[localClientNum];
  CG_UpdateShellshock(localClientNum, cg.shellshockStartTime, cg.shellshockDuration, cg.shellshockParams);
  // Set after the update, whose idle path clears it. The first frame without a shock thus still
  // finds it set and ends the sound once.
  if (cg.shellshockStartTime && cg.shellshockParams) cg_shockStates[localClientNum].running = true;
}

void CG_DrawShellshockBlur(int localClientNum, int start, int duration, const shellshock_params_t *p) {
  cg_shock_state_t &st = cg_shockStates[localClientNum];
  const int remaining = ScreenRemaining(localClientNum, start, duration);
  if (!remaining) return;
  int blurTime = p->screenBlurBlendFadeTime;
  if (remaining < p->screenBlurBlendTime)
    blurTime = static_cast<int>(std::lround(static_cast<double>(remaining) / p->screenBlurBlendTime * p->screenBlurBlendFadeTime));
  // Queued ahead of this frame's save, so it needs a screen from an earlier frame; the first frame
  // only saves.
  if (st.screenActive) R_AddCmdBlur(blurTime, 0.0f, 0.0f, 1.0f, 1.0f);
  R_AddCmdSaveScreen(R_SHELLSHOCK_SAVED_SCREEN_SLOT);
  st.screenActive = true;
}

void CG_DrawShellshockFlash(int localClientNum, int start, int duration, const shellshock_params_t *p) {
  cg_shock_state_t &st = cg_shockStates[localClientNum];
  const int remaining = ScreenRemaining(localClientNum, start, duration);
  if (!remaining) return;
  const auto part = [&](int fadeTime) {
    // Stays at 1 until the time left drops below the fade time, then eases to 0. A fade time of 0
    // holds it at 1.
    const float x = fadeTime > 0 ? static_cast<float>(remaining) / static_cast<float>(fadeTime) : 1.0f;
    return Ease(x < 1.0f ? x : 1.0f);
  };
  if (st.screenActive) {
    R_AddCmdShellshockFlash(part(p->screenFlashWhiteFadeTime), part(p->screenFlashShotFadeTime), 0.0f, 0.0f, 1.0f, 1.0f);
    return;
  }
  // The first frame only captures what the flash shows from then on.
  R_AddCmdSaveScreen(R_SHELLSHOCK_SAVED_SCREEN_SLOT);
  st.screenActive = true;
}

void CG_DrawShellshockEffects(int localClientNum) {
  CG_TraceFrameStep("shellshock effects");
  const cgame_glob_t &cg = cgArray[localClientNum];
  const dvar_t *draw = Dvar_FindVar("cg_drawShellshock");
  // A dvar that is missing or not a bool leaves the effects on.
  if (draw && draw->type == DVAR_TYPE_BOOL && !draw->current.enabled) return;
  if (!cg.shellshockParams) return;
  if (cg.shellshockParams->screenType != 0)
    CG_DrawShellshockFlash(localClientNum, cg.shellshockStartTime, cg.shellshockDuration, cg.shellshockParams);
  else
    CG_DrawShellshockBlur(localClientNum, cg.shellshockStartTime, cg.shellshockDuration, cg.shellshockParams);
}

// Overwrites both values instead of adding to them, with the kick from the latest
// CG_ShellshockUpdate.
void CG_ShellshockViewOffset(int localClientNum, float *pitchYaw) {
  pitchYaw[0] = cg_shockStates[localClientNum].kick[0];
  pitchYaw[1] = cg_shockStates[localClientNum].kick[1];
}
