#pragma once
// The server's face to the other subsystems.

// Non-zero when a server frame is due; command execution clears it and runs the frame first.
extern int serverFramePending;
// 2 while a game runs (a map has been spawned).
extern int serverState;
void SV_RunFrame();
// The height of the water surface above a point, or a height below the point when it has none
// (the water level of player movement, on both sides).
float SV_DepthInWater(const float *point);
// Stores key and value in a configuration string of the range [start, start + max).
void SV_SetConfigValueForKey(int start, int max, const char *key, const char *value);
// The server.
#include "universal/universal_public.h"

void SV_InitConstConfigStrings();
void SV_Init();
// Runs the server frames due (or the requested kill); returns the frame time for the rest of the frame.
int SV_CheckKillAndRunFrame(int msec);
void SV_Shutdown(const char *reason);
void SV_ShutdownGameProgs();
void SV_AddDedicatedCommands();
// Milliseconds the last server frame took.
int SV_GetLastFrameMsec();
// A packet for the running server (from its socket or the loopback).
void SV_PacketEvent(net_address_t from, msg_t *msg);
// The server's face.
#include "bgame/bgame_public.h"

// The entity record the server archives for itself: the networked state and its link data.
struct archived_entity_t {
  entity_state_t s;
  int svFlags;
  int clientMask[2];
  vec3_t absmin;
  vec3_t absmax;
};
static_assert(sizeof(archived_entity_t) == 320);
