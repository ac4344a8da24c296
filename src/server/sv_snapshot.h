#pragma once
// Snapshots of the server's messages and the archive of past frames they can replay.
#include "server/server.h"

// Server message operations.
constexpr int SVC_SERVERCOMMAND = 8;
constexpr int SVC_SNAPSHOT = 10;
constexpr int SVC_EOF = 12;
// Snapshot flags.
constexpr int SNAPFLAG_RATE_DELAYED = 0x1;
constexpr int SNAPFLAG_NOT_ACTIVE = 0x2;
// A player rides a vehicle.
constexpr int EF_VEHICLE_RIDER = 0x4000;

// Archive and cache sizes.
constexpr int NUM_ARCHIVED_FRAMES = 1200;
constexpr int ARCHIVED_SNAPSHOT_BUFFER_SIZE = 33554432;
constexpr int NUM_CACHED_FRAMES = 512;
constexpr int NUM_CACHED_ENTITIES = 16384;
constexpr int NUM_CACHED_CLIENTS = 4096;
// How far back lag compensation reaches (ms).
constexpr int SV_POSITION_HISTORY_MSEC = 400;

struct sv_cached_frame_t {
  int32_t archivedFrame;
  int32_t serverTime;
  int32_t gameTime;
  int32_t num_entities;
  int32_t first_entity;
  int32_t num_clients;
  int32_t first_client;
  int32_t fromDelta;  // 1 when decoded from a delta frame
};

struct sv_cached_client_t {
  int32_t playerStateExists;
  client_state_t cs;
  player_state_t ps;
};

// Allocates the snapshot rings (once) and points svs at them.
void SV_AllocSnapshotRings();
// The client state of a game client as the snapshots carry it.
void SV_GameClientState(int clientNum, client_state_t *out);
// The entity numbers a client at the point may be sent; returns their count (at most 1024).
int SV_AddEntitiesVisibleFromPoint(const float *origin, int clientNum, int *list);
void SV_BuildClientSnapshot(sv_client_t *cl);
// False when the client was dropped while writing.
bool SV_WriteSnapshotToClient(sv_client_t *cl, msg_t *msg);
// Whether coded entity deltas are kept for the next client that needs the same (on by default;
// the output is the same either way). Turning it on again forgets what was kept.
void SV_SetEntityCodeCache(bool on);
void SV_BeginClientMessage(sv_client_t *cl, msg_t *msg);
void SV_EndClientMessage(sv_client_t *cl, msg_t *msg);
// The voice step of a server message.
void SV_SendClientVoiceData(sv_client_t *cl);

// ---- the archive ----
// Allocates the archive and cache rings (once).
void SV_AllocArchive();
void SV_ArchiveSnapshot();
const sv_cached_frame_t *SV_GetCachedSnapshot(int archivedFrame, int depth);
const sv_cached_frame_t *SV_FindCachedSnapshot(int *archiveTime);
const archived_entity_t *SV_CachedEntity(const sv_cached_frame_t *frame, int index);
const sv_cached_client_t *SV_CachedClient(const sv_cached_frame_t *frame, int index);
int SV_AddCachedEntitiesVisibleFromPoint(const sv_cached_frame_t *frame, const float *origin, int clientNum, int *list);
