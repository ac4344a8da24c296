#pragma once
// The view of a local client: its modes and rigs, the kill cameras, and the effects that shape it
// (field of view and zoom, the camera tween, shakes, sway and the kick spring).
#include "cgame/cg_frame.h"
#include "gfx/gfx_public.h"

constexpr int CG_SHAKE_SLOTS = 4;

struct cg_shake_t {
  int start;
  float scale;
  int duration;
  float radius;
  vec3_t origin;
  float strength;    // at the view, recomputed when used
  float fadedScale;  // the scale faded by the time, recomputed when used
};

struct cg_sway_state_t {
  float angles[2];  // pitch, yaw
  float offset[2];  // horizontal, vertical
  vec3_t previousAngles;
  int lastTime;
};

// The frame's view record as the scene takes it, with what the view keeps from frame to frame.
struct cg_view_state_t {
  gfx_view_def_t def;
  float fov;
  float blur;
  float scale;
  float dof[6];  // near start, near end, far start, far end, near blur, far blur
  vec3_t refdefViewAngles;
  int viewMode;  // 0 normal, 1 pm_type 1, 2 driving, 3 passenger, 4 turret
  int lastVehicleSeat;
  float zoomSensitivity;
  float bobCycleAngle;
  float xyspeed;
  int cubemapFace;  // 0 none, 1..6
  int cubemapSize;
  float vehicleRef[3][3];
  int vehicleRebase;
  // the camera tween (its start and duration are the client game's)
  float tweenFov;
  vec3_t tweenOrigin;
  vec3_t tweenAngles;
  vec3_t tweenReference;
  vec3_t lastOrigin;
  vec3_t lastAngles;
  cg_shake_t shakes[CG_SHAKE_SLOTS];
  float shakePhase;
  float minShake;
  // written by the landing events
  float landChange;
  int landTime;
  cg_sway_state_t turretSway;
  cg_sway_state_t passengerSway;
  vec3_t killcamLastOrigin;
  vec3_t killcamLastAngles;
  int previousTime;
  int drawn;
  // Which way the sights move next: 1 in (set with the sights down), 0 out (set with them fully
  // up), kept in between; the view weapon keeps it.
  int adsZoomingIn;
  float lastWeaponPosFrac;
  // What the weapon's view-angle offsets keep between frames.
  weapon_view_state_t viewMotion;
  int viewIdleTime;
};
extern cg_view_state_t cg_views[CG_MAX_LOCAL_CLIENTS];

void CG_ClearView(int localClientNum);
void CG_RegisterKillCamDvars();
bool CG_IsKillCamSpecialView(int localClientNum);
// A landing the view lowers itself for: change in units (negative down) from now.
void CG_SetLanding(int localClientNum, float change);

// ---- vehicle rigs ----
// The box-traced camera from one point toward a desired one, skipping the player's vehicle or the player.
void CG_ClipThirdPersonCamera(int localClientNum, const float *from, const float *desired, float *out);
void CG_VehicleDriverView(int localClientNum);
void CG_VehicleViewJitter(int localClientNum);
void CG_VehiclePassengerView(int localClientNum);
void CG_VehicleChaseView(int localClientNum);
void CG_KamikazeView(int localClientNum);
float CG_KamikazeFov();
// Driving a vehicle of the kamikaze type (its camera keeps its own field of view).
bool CG_IsKamikazeView(int localClientNum);

// ---- the view handed to the renderer ----
// What the client game last handed to the renderer: the view record of the last scene view and
// how many scene starts and scene views there were.
struct cg_scene_view_record_t {
  gfx_view_def_t def;
  int begun;
  int rendered;
};
extern cg_scene_view_record_t cg_sceneViewRecords[CG_MAX_LOCAL_CLIENTS];
// The client's current viewport in display pixels: the window's real size from the client's
// placement, else the client game's own view size.
void CG_CurrentViewport(int localClientNum, int *x, int *y, int *width, int *height);

// ---- view effects ----
float CG_CalcBaseFov(int localClientNum);
void CG_SetFov(int localClientNum, float fov);
void CG_ApplyCameraTween(int localClientNum);
void CG_AnglesLerpShortest(const float *from, const float *to, float fraction, float *out);
void CG_StartShakeCamera(int localClientNum, const float *origin, float scale, int duration, float radius);
bool CG_ShakeStrengthAtView(int localClientNum, cg_shake_t *shake);
void CG_ApplyShakes(int localClientNum);
void CG_CalculateWeaponSway(const weapon_def_t *w, const player_state_t *ps, float *previousAngles, int frameTime,
                            float scale, float *swayAngles, float *swayOffset);
// One step of the kick spring over s seconds for one axis with the centring speed c.
void CG_ViewKickStep(float *angle, float *speed, float c, float s);
// The pitch and yaw the view is disturbed by shellshock (0 without).
void CG_ShellshockViewOffset(int localClientNum, float *pitchYaw);
