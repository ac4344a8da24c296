#pragma once
// The compass's records and geometry: per local client the other players (last position, radar,
// footstep, firing and voice pings), tracked vehicles and dogs, flak markers and the radar sweep,
// fed by the client game; and the mapping of the world onto the compass and the full map.
#include <cstdint>

#include "cgame/hud/cg_hud_local.h"

constexpr int COMPASS_ACTORS = 64;
constexpr int COMPASS_VEHICLES = 16;
constexpr int COMPASS_DOGS = 8;
constexpr int COMPASS_FLAK_POINTS = 6;
constexpr int COMPASS_FRESH_MS = 1500;

// Times from the snapshots may lie anywhere: differences and sums are taken wide and held in range.
inline int CompassTimeSince(int now, int then) {
  const int64_t d = static_cast<int64_t>(now) - then;
  return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : static_cast<int>(d);
}
inline int CompassTimeAfter(int base, int delta) {
  const int64_t sum = static_cast<int64_t>(base) + delta;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int>(sum);
}
// A float cut to an int within +-1e9, far from the int's ends (NaN gives 0).
inline int CompassFloatToInt(float value) {
  if (!(value == value)) return 0;
  if (value >= 1e9f) return 1000000000;
  if (value <= -1e9f) return -1000000000;
  return static_cast<int>(value);
}

struct compass_actor_t {
  int lastUpdateTime;
  float lastPos[2];
  float lastEnemyPos[2];
  float lastYaw;
  int chatBlinkEndTime;
  int firingTime;
  int radarPingTime;
  int voicePingTime;
  uint8_t enemy;
  uint8_t inVehicle;
  int squad;
  int perks;
  int secondChance;
  float drawnAlpha;
};

// A vehicle or a dog: entity number (0 free), last update, position, yaw, side (low 2 bits of the
// owner word) and the rest of that word.
struct compass_tracked_t {
  int entityNum;
  int lastUpdateTime;
  float lastPos[2];
  float lastYaw;
  int team;
  int ownerIndex;
};

struct compass_flak_t {
  float pos[2];
  int time;
};

struct cg_compass_state_t {
  compass_actor_t actors[COMPASS_ACTORS];
  compass_tracked_t vehicles[COMPASS_VEHICLES];
  compass_tracked_t dogs[COMPASS_DOGS];
  compass_flak_t flak[COMPASS_FLAK_POINTS];
  float radarSweepFraction;
  float previousSweepFraction;
  int lastDogUpdateTime;
  uint32_t flakSeed;  // the flak offsets' generator, seedable
  // The location selector's cursor as fractions of the map's width and height (the client game's).
  float selectionCursor[2];
};
extern cg_compass_state_t cg_compassStates[CG_MAX_LOCAL_CLIENTS];

// Entity types and flags the compass reads.
constexpr int COMPASS_ET_PLAYER = 1;
constexpr int COMPASS_ET_PLAYER_CORPSE = 2;
constexpr int COMPASS_ET_VEHICLE = 14;
constexpr int COMPASS_ET_VEHICLE_CORPSE = 16;
constexpr int COMPASS_ET_ACTOR = 17;
constexpr int COMPASS_EF_DEAD = 0x40000;
constexpr int COMPASS_EF_IN_VEHICLE = 0x4000;
constexpr int COMPASS_EF_CHAT = 0x400000;
constexpr int COMPASS_PS_EF_CHAT = 0x800000;
constexpr int PERK_GPSJAMMER = 0x1;
constexpr int PERK_RECONNAISSANCE = 0x2;
constexpr int PERK_PISTOLDEATH = 0x100;
constexpr int PERK_QUIETER = 0x200;

void CG_CompassRegisterDvars();
// Everything back at zero for a local client (the game's start).
void CG_CompassReset(int localClientNum);

// ---- entry points of the client game ----
// CG_CompassUpdateActors is declared with the HUD's layers, the firing, vehicle, dog and flak
// entry points with the HUD's face.
void CG_CompassUpdateRadar(int localClientNum);
float CG_GetCompassFadeColor(int localClientNum);
// The player's position in the map's texture coordinates, clamped into the map square.
void CG_CompassGetPlayerMapPos(int localClientNum, float *out);

// ---- geometry ----
struct compass_dims_t {
  float x, y, w, h;
};
// The compass rectangle of an item: false (nothing to draw) for an item of zero size or a
// compassSize of 0.
bool CG_CompassCalcDimensions(int localClientNum, bool fullMap, const cg_owner_draw_t &request, compass_dims_t *out);
// The offset of a world position from the compass centre, clamped into the rectangle along the ray
// from the centre; true when it clamped. unclamped may be null.
bool CG_WorldPosToCompass(int localClientNum, float *clamped, const float *worldPos, const compass_dims_t &dims,
                          const float *playerPos, bool fullMap, const float *cosSin, float *unclamped);
// The (cos, sin) pair the compass turns by: the view yaw's with compassRotation on the compass,
// else north's.
void CG_CompassRotation(int localClientNum, bool fullMap, float *cosSin);
// The player's position and view yaw (degrees) as the compass reads them.
void CG_CompassPlayerPos(int localClientNum, float *out);
float CG_CompassViewYaw(int localClientNum);
// A map point given as fractions (bits 0-7 and 8-15 of a word, /255) of the map's width and height.
void CG_CompassDecodeMapPoint(int localClientNum, int word, float *out);
// The iCompassPlayerInfo word: client, position relative to the local player, yaw.
struct compass_player_info_t {
  int client;
  float offset[2];
  float yaw;
};
compass_player_info_t CG_CompassDecodePlayerInfo(int word);
// A record updated within the last 1.5 s (a time ahead of now counts as never).
bool CG_CompassRecordFresh(int updateTime, int now);
// The sweep line's signed distance of a point at a sweep fraction.
float CG_CompassSweepDistance(int localClientNum, const float *pos, float fraction);
// The compass's window into the map texture: its centre (the player's map coordinate), half span
// with the factors of the two axes, and the map's turn (degrees).
struct compass_map_texture_t {
  float centerS, centerT;
  float radius;
  float scaleS, scaleT;
  float angle;
};
compass_map_texture_t CG_CompassMapTexture(int localClientNum);
