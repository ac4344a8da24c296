#pragma once
// Turrets: mounted weapons a player can take over. The record table, creation from a turret weapon,
// the idle rest, mounting, aiming within the arcs, firing, leaving, and the pose choice of the user.
#include "game/game_public.h"

constexpr int MAX_TURRETS = 32;
constexpr int TURRET_FLAG_SNAP_ANGLES = 0x800;  // snap the gun angles on the next update
constexpr int EF_TURRET_STAND = 0x300;
constexpr int EF_TURRET_PRONE = 0x100;        // alone: prone on the turret
constexpr int EF_TURRET_CROUCH = 0x200;       // alone: crouching on the turret
constexpr int EF_TURRET_FIXED_POSE = 0x4000;  // a turret the user is not posed on (middle column)
constexpr int TURRET_STANCE_NONE = -1;

struct turret_info_t {
  int inUse;
  int flags;
  int fireTime;     // ms until the next shot may leave
  float arcmin[2];  // pitch (<= 0, up), yaw (<= 0, right), degrees relative to the turret
  float arcmax[2];  // pitch (>= 0, down), yaw (>= 0, left)
  float dropPitch;  // the pitch at rest; -90 until computed
  int stance;       // the weapon's: 0 stand, 1 crouch, 2 prone
  int prevStance;   // the user's when mounting, -1 none
  int soundTime;    // ms the firing loop keeps playing
  vec3_t userOrigin;
  float playerSpread;
  int reserved[3];
  int triggerDown;  // the attack button is held for a single-shot weapon
  uint16_t loopFireSound;
  uint16_t loopFireSoundPlayer;
  uint16_t stopFireSound;
  uint16_t stopFireSoundPlayer;
};

extern turret_info_t turretInfo[MAX_TURRETS];

// All records free (level start).
void G_ClearTurrets();
bool G_IsTurretUsable(gentity *turret, gentity *player);
void G_TurretUserFrame(gentity *turret);
void G_ClientStopUsingTurret(gentity *turret);
void G_FreeTurret(gentity *turret);


// The user's pose on the turret: two neighbouring columns (yaw positions) and two neighbouring rows
// (heights) of the pose animation, each with its blend weight; a weight of 0 leaves a child out.
struct turret_pose_choice_t {
  int column[2];
  float columnWeight[2];
  int row[2];
  float rowWeight[2];
};
// Column c = (rightArc + gunYaw) (n - 1) / (rightArc + leftArc), clamped to 0..n - 1; the middle
// column for a fixed pose or when both arcs are 0.
void G_TurretPoseColumns(float rightArc, float leftArc, float gunYaw, int columns, bool fixedPose,
                         turret_pose_choice_t *out);
// Rows from the top: the first whose delta height lies below the height and the one above it.
void G_TurretPoseRows(const float *rowHeights, int rows, float height, turret_pose_choice_t *out);
