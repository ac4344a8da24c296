#pragma once
// The aim assist's records: the per-frame aim targets and screen targets, the per-local-client
// state, and the steps the user-command builder and the client-game frame call.
#include "cgame/cg_local.h"

constexpr int AIM_MAX_TARGETS = 64;
constexpr int AIM_NO_TARGET = 1023;
constexpr int AIM_VIEW_INPUT_GRAPHS = 4;

struct aim_target_t {
  int entityNum;
  float distSqr;
  float mins[3];
  float maxs[3];
  float velocity[3];
};

struct aim_target_list_t {
  aim_target_t targets[AIM_MAX_TARGETS];
  int count;
};

struct aim_screen_target_t {
  int entityNum;
  float minX, minY, maxX, maxY;  // normalized device coordinates, y up
  float aimPos[3];
  float velocity[3];
  float distSqr;
  float screenDistSqr;
};

struct aim_assist_state_t {
  bool initialized;
  float slowdownRegion[2];
  float autoAimRegion[2];
  float autoMeleeRegion[2];
  float lockOnRegion[2];
  float viewOrigin[3];
  float viewAngles[3];
  float viewAxis[3][3];  // forward, left, up
  float fovTurnScale;
  float fovRegionScale;
  float adsFraction;
  float pitchSpeed;
  float yawSpeed;
  float viewWidth;
  float viewHeight;
  float viewProj[4][4];
  float invViewProj[4][4];
  aim_screen_target_t screenTargets[AIM_MAX_TARGETS];
  int screenTargetCount;
  int autoAimTarget;
  bool autoAimPressed;
  bool autoAimActive;
  float autoAimPitch, autoAimYaw, autoAimPitchTarget, autoAimYawTarget;
  bool autoAimFlags[2];
  bool slowdownActive;
  int slowdownTarget;
  int meleeTarget;
  bool meleeActive;
  bool meleeSearched;
  float meleeTrackPitch, meleeTrackYaw;
  float meleeTargetPitch, meleeTargetYaw;
  int lockOnTarget;
};

struct aim_input_t {
  float deltaTime;  // seconds
  float pitch;
  float pitchAxis;
  float pitchMax;  // 0: none
  float yaw;
  float yawAxis;
  float yawMax;
  float forwardAxis;
  float rightAxis;
  int buttons;
  int localClientNum;
  const player_state_t *ps;
};

struct aim_output_t {
  float pitch;
  float yaw;
  float meleeChargeYaw;
  uint8_t meleeChargeDist;
};

extern aim_assist_state_t aaGlobArray[CG_MAX_LOCAL_CLIENTS];
extern aim_target_list_t aimTargetBuildList[CG_MAX_LOCAL_CLIENTS];
extern aim_target_list_t aimTargetCurrentList[CG_MAX_LOCAL_CLIENTS];
extern graph_float_t aimViewInputGraphs[AIM_VIEW_INPUT_GRAPHS];

// The aim point of a player target (its "j_spine4" tag); false when it has none. The client
// entities fill it with their model's tag; tests replace it.
extern bool (*aimTargetTagPos)(int localClientNum, centity_t *cent, const char *tagName, float *out);

// Whether nothing hides a target's aim point from the view; tests replace it.
extern bool (*aimTargetLineOfSight)(int localClientNum, centity_t *cent, const float *from, const float *to);

// A client entity of the frame as an aim target: an enemy player with its client info, or a marked
// brush entity, in front of the view and in sight, joins the build list.
void AimTarget_ConsiderEntity(centity_t *cent, int localClientNum);
void AimAssist_RegisterDvars();
void AimTarget_RegisterDvars();
// Clears the state, registers the dvars and loads the four view-input graphs.
void AimAssist_Setup(int localClientNum);
void AimAssist_ClearState(int localClientNum);
void AimAssist_LoadGraphs();
// Reads one view-input graph from its text (after the file's identifier); a text with a double
// quote or a semicolon, or a graph that does not reach input 1, is a drop error.
void AimAssist_ParseGraph(graph_float_t *graph, const char *text, const char *path);
void AimTarget_ClearLists(int localClientNum);
void AimTarget_ClearBuildList(int localClientNum);
// Inserts by ascending squared distance; a full list drops its last entry first.
void AimTarget_AddToBuildList(int localClientNum, const aim_target_t &target);
void AimTarget_UpdateCurrentList(int localClientNum);
void AimAssist_BuildScreenTargets(int localClientNum, const float *viewOrigin, const float *viewAngles,
                                  float tanHalfFovX, float tanHalfFovY);
aim_output_t AimAssist_GamepadStep(const aim_input_t &input);
aim_output_t AimAssist_MouseStep(const aim_input_t &input);
