#pragma once
// Shellshock on the client: what the active shock does to sound, look control, the view and the screen.
#include "cgame/cg_frame.h"

struct cg_shock_state_t {
  float sensitivityScale = 1.0f;
  float maxPitchSpeed = 0.0f;  // 0: no limit
  float maxYawSpeed = 0.0f;
  float kick[2] = {};  // pitch, yaw
  bool screenActive = false;
  int loopHandle = -1;
  bool soundActive = false;
  bool soundMarked = false;
  bool running = false;
};
extern cg_shock_state_t cg_shockStates[CG_MAX_LOCAL_CLIENTS];

void CG_UpdateShellshock(int localClientNum, int start, int duration, const shellshock_params_t *params);
void CG_EndShellshockSound(int localClientNum);
void CG_DrawShellshockBlur(int localClientNum, int start, int duration, const shellshock_params_t *params);
void CG_DrawShellshockFlash(int localClientNum, int start, int duration, const shellshock_params_t *params);
