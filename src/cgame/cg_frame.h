#pragma once
// The client-game frame and the prediction of the local player: their own state beside cgame_glob_t,
// the frame's later steps in their least forms, and the calls tests reach.
#include <string>
#include <vector>

#include "cgame/cg_local.h"
#include "effects/effects_public.h"

constexpr int CG_DAMAGE_DIRECTIONS = 8;
constexpr int CG_KEPT_OLD_VELOCITIES = 128;  // one for each command of the client's ring
constexpr int CG_PERF_HISTORIES = 6;
constexpr int CG_PERF_SAMPLES = 32;

struct cg_damage_direction_t {
  int startTime;
  int duration;
  float yaw;
};

// One timed screen effect (burning, electrified, transporter).
struct cg_timed_screen_fx_t {
  float contrast;
  float brightness;
  float desaturation;
  float magnitude;
  float lightTint[3];
  float darkTint[3];
  float distortionScaleFactor;
  float fps;
  int active;
  int fadeStartTime;
  int fadeCurrentTime;
  int fadeDuration;
};

struct cg_water_sheeting_t {
  float contrast;
  float brightness;
  float desaturation;
  float lightTint[3];
  float darkTint[3];
  float radius[3];
  float magnitude;
  float distortionScaleFactor;
  float scroll;
  float offset[2];
  float strength;
  float intensity;
  int startTime;
  int duration;
  int active;
};

struct perf_history_t {
  int samples[CG_PERF_SAMPLES];
  int count;
  int index;
  int last;
  int total;
  float average;
  float deviation;
  int minimum;
  int maximum;
};

struct cg_frame_state_t {
  // prediction
  int predictedErrorTime;
  float previousAimSpread;
  float viewZSmooth;
  int stepViewTime;
  int swayChosen;
  float swayOffset[2];
  float kickForward;  // damage feedback: the forward kick (pitch)
  float kickSide;     // and the side kick (roll)
  int damageTime;
  int damageSnapshotTime;
  cg_damage_direction_t damageDirections[CG_DAMAGE_DIRECTIONS];
  int itemPickupTime[CG_MAX_ENTITIES];
  int offHandIndexAtReset;
  int resetTime;
  // The smoothed horizontal velocity, which snapshots do not carry, as this client's moves left it
  // after each command (slot: command number): the server's, wherever the moves were predicted right.
  struct kept_old_velocity_t {
    int commandTime;
    float oldVelocity[2];
  } keptOldVelocities[CG_KEPT_OLD_VELOCITIES];
  // frame
  int snapshotTime;
  float eyeOrigin[3];
  float viewOrigin[3];
  float viewAngles[3];
  float tanHalfFovX;
  float tanHalfFovY;
  int viewTime;
  float overheadClearance;
  int clearanceFrames;
  float poisonFraction;
  float poisonTarget;
  cg_timed_screen_fx_t burning;
  cg_timed_screen_fx_t electrified;
  cg_timed_screen_fx_t transporter;
  cg_water_sheeting_t waterSheeting;
  float blurDirection[2];
  float blurAmount;
  float previousViewOrigin[3];
  float previousViewAngles[3];
  float locationCursor[2];
  float kickAngles[3];
  float kickSpeeds[3];
  int viewlockedEntity;
  int aimTargetCount;
  int previousAimTargetCount;
  int menusClosedForLoading;
  // The damage flash's strength: the kick of the last damage feedback.
  float damageValue;
};
extern cg_frame_state_t cgFrameArray[CG_MAX_LOCAL_CLIENTS];
extern perf_history_t cg_perfHistories[CG_PERF_HISTORIES];

// A dvar's value by name; a missing one, or one of another type (made by a set before its owner
// registered it), gives the fallback.
float CG_DvarFloat(const char *name, float fallback);
int CG_DvarInt(const char *name, int fallback);

// ---- prediction ----
void CG_PredictPlayerState(int localClientNum);
void CG_InterpolatePlayerState(int grabAngles, int localClientNum);
void CG_TransitionPlayerState(player_state_t *ps, int localClientNum, player_state_t *ops);
void CG_DamageFeedback(int yawByte, int pitchByte, int localClientNum, int damage);
void CG_CheckPlayerstateEvents(player_state_t *ps, int localClientNum, player_state_t *ops);
void CG_TouchItems(int localClientNum);
void CG_UpdateVehicleViewClamp(int localClientNum, player_state_t *ps, const usercmd_t *cmd);
// The pitch limit of a tank seat at a relative yaw: table set 0 "t34", 1 "panzer"; seat 0 the
// driver's table, others the gunner's.
float CG_VehicleSeatPitchLimit(int tableSet, int seat, float relativeYaw);
// The seats' table set of a vehicle name: 0 "t34", 1 "panzer" (any case), -1 other vehicles.
int CG_VehicleTableSetForName(const char *name);
int CG_VehicleTableSet(int localClientNum, int vehicleEntityNum);
float CG_VehicleTurretYaw(int localClientNum, int vehicleEntityNum);
float CG_VehicleGunPitch(int localClientNum, int vehicleEntityNum);
// The prediction error after a miss d at the frame's times (the decay of the old error, then d).
void CG_AddPredictionError(int localClientNum, const float *d);

// ---- frame ----
int CG_RunClientFrame(int serverTime, int localClientNum, bool demoPlayback, bool cubemapShot, int cubemapFace,
                      bool shouldDraw);
void CG_SnapshotStartFrame(int localClientNum);
void CG_SetFrameEyeOrigin(int localClientNum);
void CG_UpdateThirdPerson(int localClientNum);
void CG_StartFlameFX(int localClientNum, int flag);
void CG_StartElectrifiedFX(int localClientNum, int flag);
void CG_StartTransporterFX(int localClientNum, int flag);
void CG_TimedScreenFxFade(int localClientNum, cg_timed_screen_fx_t *fx);
void CG_UpdateOverheadClearance(int localClientNum);
// With cg_dumpAnims an entity number, prints that entity's animation tree (0: the view model's).
void CG_DumpAnims(int localClientNum);
void CG_UpdatePoisonFraction(int localClientNum);
void CG_UpdateWaterSheeting(int localClientNum);
void CG_UpdateMotionBlur(int localClientNum);
void CG_UpdateDepthOfFieldFromState(int localClientNum);
// The aim-down-sight focus: idle while not aimed, blended while aiming, eased once fully aimed.
void CG_UpdateAdsDepthOfField(int localClientNum);
void CG_ValidateWeaponSelect(int localClientNum);
void CG_AddPerfSample(perf_history_t *history, int sample);
void CG_InitPerfHistories();
void CG_UpdatePerfHistories(int rendererMsec);

// ---- the frame's later steps, least forms (cg_least_frame.cpp) ----
// Every least step appends its name to the frame trace while tests turn it on.
void CG_SetFrameTrace(std::vector<std::string> *trace);
void CG_TraceFrameStep(const char *name);
void CG_AdjustPositionForMover(int localClientNum, const float *in, int entityNum, int fromTime, int toTime,
                               float *out, float *deltaAngles);
void CG_EntityEvent(int localClientNum, entity_state_t *es, int event);
int CG_AddPacketEntities(int localClientNum);
void CG_UpdateViewKick(int localClientNum);
void CG_UpdateViewTurnLimits(int localClientNum);
void CG_UpdateViewWeaponAnim(int localClientNum);
void CG_CalcViewValues(int localClientNum);
void CG_LocalPlayerWaterEffects(int localClientNum);
void CG_KillCamHoldView(int localClientNum);
void CG_AddViewWeapon(int localClientNum);
void CG_AddPlayerEntity(int localClientNum);
void CG_AddViewLockedEntity(int localClientNum, int entityNum);
void CG_UpdateAimAssist(int localClientNum);
void CG_DrawShellshockEffects(int localClientNum);
void CG_Draw2D(int localClientNum);
void CG_ClientSoundsFrame(int localClientNum);
void CG_RunClientScriptFrame(int localClientNum);
void CG_EffectsWorkerCommand(int localClientNum, int type);
void CG_ShellshockUpdate(int localClientNum);
void CG_UpdateIKTimes(int localClientNum);
void CG_VisionUpdate(int localClientNum);
void CG_AnimateSnapshotEntities(int localClientNum);
void CG_ClientPhysicsFrame(int localClientNum);
void CG_FireClientStep(int localClientNum);
void CG_FlamethrowerClientStep(int localClientNum);
// The events the least entity-event step was handed, newest last (tests read them).
struct cg_played_event_t {
  int entityNum;
  int event;
  int parm;
};
extern std::vector<cg_played_event_t> cg_playedEvents;
