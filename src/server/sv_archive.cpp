// The snapshot archive: every game frame the world as any client could see it, bit-coded into a
// byte ring of the last 1200 frames (about one full frame a second, deltas against it between),
// decoded on demand into a cache from which replays and lag compensation read.
#include <algorithm>
#include <cstring>
#include <limits>

#include "delta/delta_public.h"
#include "server/server.h"
#include "server/sv_large_array.h"
#include "server/sv_snapshot.h"

namespace {

// Position is a running byte total, not an offset into the ring: the offset is position %
// ARCHIVED_SNAPSHOT_BUFFER_SIZE. Kept unwrapped, it shows by plain comparison whether later frames
// have written over it.
struct archived_frame_t {
  int32_t position;  // a nextArchivedSnapshotBuffer value
  int32_t size;
};

// The origins the last frames archived of each client; their bounds over the position lookups'
// window are kept with each frame, so that a shot can leave alone players it cannot reach.
constexpr int kPositionRing = 64;
// An archived frame's entry lies at frame % kPositionRing. Before an origin is read, its frame[]
// must match the number looked for, since the slot may still hold an older frame.
struct position_history_t {
  int32_t frame[kPositionRing];  // the archived frame of each entry, -1 where the client had no state
  float origin[kPositionRing][3];
  int32_t inWindow;  // how many of the window's frames hold an origin
};

struct archive_rings_t {
  archived_frame_t frames[NUM_ARCHIVED_FRAMES];
  position_history_t positions[SV_MAX_CLIENTS];
  sv_position_bounds_t positionBounds;
  int32_t boundsFrame;  // the nextArchivedSnapshotFrames and window the bounds stand for (-1 none)
  int32_t boundsWindow;
  large_array_t<uint8_t> bytes;
  // Decoded frames. Each names its entities and clients by running index into the two rings below,
  // so a frame record can outlive the data it points to; Usable tells whether it has.
  sv_cached_frame_t cachedFrames[NUM_CACHED_FRAMES];
  large_array_t<archived_entity_t> cachedEntities;
  large_array_t<sv_cached_client_t> cachedClients;
};

archive_rings_t *g_archive;
uint8_t g_archiveMessage[MAX_MSGLEN];
uint8_t g_readBuffer[MAX_MSGLEN];

// One below the largest int, so that ++ on a counter reaches the limit before it can overflow.
constexpr int COUNTER_LIMIT = 0x7FFFFFFE;
constexpr int OTHERFLAG_ARCHIVED = 0x4;
constexpr int OTHERFLAG_FROZEN = 0x2;
constexpr uint8_t SVF_NOT_ARCHIVED = 0x80;

// The counters only grow, and are reduced by modulo where a ring is indexed. Ages are told by
// subtracting them, which a wrapped counter would break, so reaching the limit is fatal.
void Advance(int32_t *counter, const char *name) {
  if (++*counter >= COUNTER_LIMIT) Com_Error(ERR_FATAL, "%s wrapped", name);
}

// Never zero or negative, as callers divide by it; 20 stands in for a missing or non-positive
// setting.
int Fps() { return sv_fps && sv_fps->current.integer > 0 ? sv_fps->current.integer : 20; }

// The unsigned cast keeps the index inside the ring even for a negative n, where a signed
// remainder would be negative.
sv_cached_frame_t &CachedFrame(int n) { return g_archive->cachedFrames[static_cast<unsigned>(n) % NUM_CACHED_FRAMES]; }
archived_entity_t &CachedEntityAt(int n) {
  return g_archive->cachedEntities[static_cast<unsigned>(n) % NUM_CACHED_ENTITIES];
}
sv_cached_client_t &CachedClientAt(int n) {
  return g_archive->cachedClients[static_cast<unsigned>(n) % NUM_CACHED_CLIENTS];
}

// Whether a cached frame's entities and clients are still in their rings. The writer may take a
// frame right at the edge; readers may not.
bool Usable(const sv_cached_frame_t &f, bool writer) {
  // With a ring of 8 and a next index of 20, entries 12 to 19 are held and the next store lands on
  // 12. The writer may start at 12, because with a base found it stores nothing in the cache; a
  // decode does store, so readers need 13 or later.
  const int oldestEntity = svs.nextCachedSnapshotEntities - NUM_CACHED_ENTITIES;
  const int oldestClient = svs.nextCachedSnapshotClients - NUM_CACHED_CLIENTS;
  if (writer) return f.first_entity >= oldestEntity && f.first_client >= oldestClient;
  return f.first_entity > oldestEntity && f.first_client > oldestClient;
}

// A frame's first byte is the first to be written over, so testing its position alone covers the
// whole frame.
bool Overwritten(const archived_frame_t &f) {
  return f.position < svs.nextArchivedSnapshotBuffer - ARCHIVED_SNAPSHOT_BUFFER_SIZE;
}

// Frame numbers the ring still holds: the last 1200 written.
bool Archived(int frame) {
  // With 3000 frames written, 1800 to 2999 pass. This speaks only for the frame's record; its
  // bytes may be gone sooner, which Overwritten checks.
  return frame >= 0 && frame < svs.nextArchivedSnapshotFrames &&
         frame >= svs.nextArchivedSnapshotFrames - NUM_ARCHIVED_FRAMES;
}

const sv_cached_client_t *FindClient(const sv_cached_frame_t *frame, int clientNum) {
  if (!frame) return nullptr;
  // A frame holds each slot once, in slot order: with every slot below it there, the client is at
  // its own number (the records are large, so the walk to it is not cheap).
  if (clientNum >= 0 && clientNum < frame->num_clients) {
    const sv_cached_client_t &c = CachedClientAt(frame->first_client + clientNum);
    if (c.cs.clientIndex == clientNum) return &c;
  }
  // Reached when a lower slot is absent. With slots 0, 2 and 3 held, client 2 lies at index 1: the
  // guess above looks at index 2, finds client 3, and the walk has to find it.
  for (int i = 0; i < frame->num_clients; ++i) {
    const sv_cached_client_t &c = CachedClientAt(frame->first_client + i);
    if (c.cs.clientIndex == clientNum) return &c;
  }
  return nullptr;
}

// The order of the tests matters: a broadcasting entity is taken even with SVF_NOT_SENT, but not
// when unlinked or kept out by SVF_NOT_ARCHIVED. The rest must be sent to all, be objectives, or
// touch at least one visibility cluster.
bool Archivable(const gentity *ent, int number) {
  if (!ent->linked || (ent->svFlags & SVF_NOT_ARCHIVED)) return false;
  if (ent->broadcastTime) return true;
  if (ent->svFlags & SVF_NOT_SENT) return false;
  return (ent->svFlags & (SVF_SEND_ALL | SVF_OBJECTIVE)) || sv.svEntities[number].numClusters > 0;
}

// A time may lie at the int range's end (a script's, held there): it stays there.
void ShiftIfSet(int *time, int offset) {
  // Zero stands for no time and stays zero. The sum is made in 64 bits so that it cannot overflow
  // before it is held to the int range.
  if (*time) *time = HeldInt(int64_t{*time} + offset);
}

// How many of the last archived frames a lookup up to SV_POSITION_HISTORY_MSEC back can read.
int PositionWindow() { return SV_POSITION_HISTORY_MSEC * Fps() / 1000 + 1; }

// Grows a slot's bounds by an origin (first: the bounds are that origin alone).
void GrowBounds(sv_position_bounds_t &b, int client, const float *origin, bool first) {
  for (int i = 0; i < 3; ++i) {
    float lo, hi;
    SV_OriginSpan(origin[i], &lo, &hi);
    b.mins[client][i] = first ? lo : std::min(b.mins[client][i], lo);
    b.maxs[client][i] = first ? hi : std::max(b.maxs[client][i], hi);
  }
}

// Whether the bounds may shrink when the origin leaves them.
bool OnBoundsFace(const sv_position_bounds_t &b, int client, const float *origin) {
  // An origin strictly inside the box set none of its sides, so the box stays exact without it. A
  // NaN (v != v) compares equal to nothing and is counted as on a face, which forces the bounds to
  // be taken afresh.
  for (int i = 0; i < 3; ++i) {
    const float v = origin[i];
    if (v != v || v == b.mins[client][i] || v == b.maxs[client][i]) return true;
  }
  return false;
}

// A slot without origins gets bounds that hold nothing (lower sides above upper), so that readers
// may take them in without looking at its bit.
void SetHeld(sv_position_bounds_t &b, int client, bool held) {
  // One bit for each slot in a 64-bit word, so client must be 0 to 63.
  const uint64_t bit = uint64_t{1} << client;
  b.held = held ? b.held | bit : b.held & ~bit;
  if (held) return;
  for (int i = 0; i < 3; ++i) {
    b.mins[client][i] = std::numeric_limits<float>::infinity();
    b.maxs[client][i] = -std::numeric_limits<float>::infinity();
  }
}

// The bounds of the client's archived origins in the window's frames, taken afresh.
void TakeOriginBounds(int client, int window) {
  position_history_t &h = g_archive->positions[client];
  sv_position_bounds_t &b = g_archive->positionBounds;
  h.inWindow = 0;
  const int next = svs.nextArchivedSnapshotFrames;
  // Needs nextArchivedSnapshotFrames already advanced past the newest frame. The lower end is held
  // at 0 while fewer frames than the window exist.
  for (int f = std::max(next - window, 0); f < next; ++f) {
    const int slot = f % kPositionRing;
    // Skips frames in which the client had no state (-1) and slots still holding another frame.
    if (h.frame[slot] != f) continue;
    GrowBounds(b, client, h.origin[slot], h.inWindow == 0);
    ++h.inWindow;
  }
  SetHeld(b, client, h.inWindow > 0);
}

// After a frame is archived: its origins go into the history, and each client's bounds follow the
// window as it moves on by one frame. They are taken afresh only when an origin on their faces
// leaves, or when they stood for another frame or window.
void RecordArchivedPositions(int frame) {
  const int window = PositionWindow();
  // The bounds can be carried on only if they stood for the frames just before this one:
  // boundsFrame was then the next number to be written, which is this frame's.
  const bool follow = window <= kPositionRing && g_archive->boundsFrame == frame && g_archive->boundsWindow == window;
  sv_position_bounds_t &b = g_archive->positionBounds;
  const int slot = frame % kPositionRing;
  // With a window of 10, archiving frame 500 turns the frames 490 to 499 into 491 to 500, so 490
  // leaves.
  const int leaving = frame - window;
  for (int i = 0; i < SV_MAX_CLIENTS; ++i) {
    position_history_t &h = g_archive->positions[i];
    bool afresh = !follow;
    // The leaving origin has to be read before the new one is stored: with a window of exactly
    // kPositionRing both share one slot.
    if (!afresh && leaving >= 0 && h.frame[leaving % kPositionRing] == leaving) {
      --h.inWindow;
      afresh = OnBoundsFace(b, i, h.origin[leaving % kPositionRing]);
    }
    const gclient_t *gc = svs.clients[i].state >= CS_CONNECTED ? SV_GameClient(i) : nullptr;
    // The same flag decides in SV_ArchiveSnapshot whether a player state is stored, so the history
    // holds origins for the states a lookup can find.
    if (gc && (gc->ps.otherFlags & OTHERFLAG_ARCHIVED)) {
      h.frame[slot] = frame;
      Vec3Copy(gc->ps.origin, h.origin[slot]);
    } else {
      h.frame[slot] = -1;
    }
    // The history is still recorded, so that bounds can be taken from it should a lower frame rate
    // bring the window back within the ring.
    if (window > kPositionRing) continue;
    if (afresh) {
      TakeOriginBounds(i, window);
      continue;
    }
    if (h.frame[slot] == frame) {
      // An empty window passes first as true: the new origin replaces whatever the bounds held
      // instead of being joined to it.
      GrowBounds(b, i, h.origin[slot], h.inWindow == 0);
      ++h.inWindow;
    }
    SetHeld(b, i, h.inWindow > 0);
  }
  // Equals nextArchivedSnapshotFrames by now, which is what SV_ArchivedPositionBounds compares it
  // with.
  g_archive->boundsFrame = frame + 1;
  g_archive->boundsWindow = window;
}

}  // namespace

// May be called again at no cost; only the first call allocates. Entries are marked -1 because 0
// is a real frame number, and a boundsFrame of -1 matches no frame, so the first frame archived
// takes its bounds afresh.
void SV_AllocArchive() {
  if (g_archive) return;
  g_archive = new archive_rings_t();
  for (position_history_t &h : g_archive->positions)
    for (int32_t &f : h.frame) f = -1;
  for (int i = 0; i < SV_MAX_CLIENTS; ++i) SetHeld(g_archive->positionBounds, i, false);
  g_archive->boundsFrame = -1;
  g_archive->bytes.resize(ARCHIVED_SNAPSHOT_BUFFER_SIZE, "snapshot archive");
  g_archive->cachedEntities.resize(NUM_CACHED_ENTITIES, "cached snapshot entities");
  g_archive->cachedClients.resize(NUM_CACHED_CLIENTS, "cached snapshot clients");
}

void SV_ArchiveSnapshot() {
  if (sv.state != SS_GAME) return;
  SV_AllocArchive();
  const int time = svs.time;
  msg_t msg;
  MSG_Init(&msg, g_archiveMessage, sizeof(g_archiveMessage));

  const sv_cached_frame_t *base = nullptr;
  // Looks for a full frame to delta against, newest first, and stops at the first cached frame
  // more than a second of frames old. At 20 frames a second with 500 written, anything below 480
  // ends the search and a new full frame is written.
  for (int n = svs.nextCachedSnapshotFrames - 1; n >= 0 && n >= svs.nextCachedSnapshotFrames - NUM_CACHED_FRAMES; --n) {
    const sv_cached_frame_t &f = CachedFrame(n);
    if (f.archivedFrame < svs.nextArchivedSnapshotFrames - Fps()) break;
    // Frames decoded from deltas are passed over, so a delta rests on a full frame and never on
    // another delta.
    if (!f.fromDelta && Usable(f, true)) {
      base = &f;
      break;
    }
  }
  sv_cached_frame_t *cached = nullptr;
  if (base) {
    MSG_WriteBit0(&msg);
    MSG_WriteLong(&msg, base->archivedFrame);
  } else {
    MSG_WriteBit1(&msg);
    // Only full frames enter the cache as they are written, ready to be the base of those that
    // follow. Delta frames get there when SV_GetCachedSnapshot decodes them.
    cached = &CachedFrame(svs.nextCachedSnapshotFrames);
    *cached = {};
    cached->archivedFrame = svs.nextArchivedSnapshotFrames;
    cached->serverTime = time;
    cached->gameTime = time;
    cached->first_entity = svs.nextCachedSnapshotEntities;
    cached->first_client = svs.nextCachedSnapshotClients;
  }
  // Read back as serverTime and gameTime. The order here (full bit, base number for a delta, two
  // times, clients, entities) must match SV_GetCachedSnapshot read for read.
  MSG_WriteLong(&msg, time);
  MSG_WriteLong(&msg, time);

  // The reader sets lastEntityNum to the same values at the same two points, -1 before the clients
  // and 0 before the entities; the two sides have to stay in step.
  msg.lastEntityNum = -1;
  const int maxClients = sv_maxclients ? sv_maxclients->current.integer : SV_MAX_CLIENTS;
  for (int i = 0; i < maxClients && i < SV_MAX_CLIENTS; ++i) {
    if (svs.clients[i].state < CS_CONNECTED) continue;
    // Static because the record is large. It keeps the last client's data between rounds, so the
    // player state is cleared below when there is none.
    static sv_cached_client_t current;
    SV_GameClientState(i, &current.cs);
    current.playerStateExists = 0;
    const gclient_t *gc = SV_GameClient(i);
    if (gc && (gc->ps.otherFlags & OTHERFLAG_ARCHIVED)) {
      current.ps = gc->ps;
      // The current HUD elements are left out of the archive.
      for (int h = 0; h < MAX_HUDELEMS && current.ps.hudElemsB[h].type; ++h) current.ps.hudElemsB[h] = {};
      current.playerStateExists = 1;
    } else {
      current.ps = {};
    }
    // Null for a client the base did not hold; it is then written without a base, and the reader,
    // not finding it either, does the same.
    const sv_cached_client_t *from = FindClient(base, i);
    MSG_WriteDeltaClientState(&msg, time, from ? &from->cs : nullptr, &current.cs, true);
    MSG_WriteOneBit(&msg, current.playerStateExists);
    if (current.playerStateExists)
      MSG_WriteDeltaPlayerState(&msg, time, nullptr, from && from->playerStateExists ? &from->ps : nullptr,
                                &current.ps);
    if (cached) {
      CachedClientAt(svs.nextCachedSnapshotClients) = current;
      Advance(&svs.nextCachedSnapshotClients, "svs.nextCachedSnapshotClients");
      ++cached->num_clients;
    }
  }
  // A 0 bit where the reader expects another client ends its loop.
  MSG_WriteOneBit(&msg, 0);

  msg.lastEntityNum = 0;
  for (int e = 0; e < sv.num_entities; ++e) {
    const gentity *ent = SV_GentityNum(e);
    if (!Archivable(ent, e)) continue;
    archived_entity_t ae{};
    ae.s = ent->s;
    ae.s.number = e;
    // broadcastTime itself is not archived. Turned into SVF_SEND_ALL, it still lets the entity
    // skip the visibility test when the frame is read.
    ae.svFlags = ent->svFlags | (ent->broadcastTime ? SVF_SEND_ALL : 0);
    ae.clientMask[0] = ent->clientMask[0];
    ae.clientMask[1] = ent->clientMask[1];
    Vec3Copy(ent->absmin, ae.absmin);
    Vec3Copy(ent->absmax, ae.absmax);
    // Entities are deltas against their baselines, not against the base frame. The decoder uses
    // the baselines in sv.svEntities at the time it runs, so changing one alters what frames
    // already archived decode to.
    archived_entity_t baseline = sv.svEntities[e].baseline;
    baseline.s.number = e;
    MSG_WriteDeltaArchivedEntity(&msg, time, &baseline, &ae, true);
    if (cached) {
      CachedEntityAt(svs.nextCachedSnapshotEntities) = ae;
      Advance(&svs.nextCachedSnapshotEntities, "svs.nextCachedSnapshotEntities");
      ++cached->num_entities;
    }
  }
  // Ends the entity list: the reader stops at this number.
  MSG_WriteEntityIndex(&msg, ENTITYNUM_NONE, GENTITYNUM_BITS);

  // Counted before the overflow check, since the clients and entities are already in their rings.
  // On overflow the record is disowned with -1, which no lookup asks for, and the archived frame
  // number goes to the next snapshot.
  if (cached) Advance(&svs.nextCachedSnapshotFrames, "svs.nextCachedSnapshotFrames");
  if (msg.overflowed) {
    Com_DPrintf(CON_CHANNEL_SERVER, "SV_ArchiveSnapshot: ignoring snapshot because it overflowed.\n");
    // A cached record of a frame that was never stored must not be found.
    if (cached) cached->archivedFrame = -1;
    return;
  }
  archived_frame_t &record = g_archive->frames[svs.nextArchivedSnapshotFrames % NUM_ARCHIVED_FRAMES];
  record.position = svs.nextArchivedSnapshotBuffer;
  record.size = msg.cursize;
  const int start = svs.nextArchivedSnapshotBuffer % ARCHIVED_SNAPSHOT_BUFFER_SIZE;
  // A message that reaches the ring's end is split. With 100 bytes left there, one of 250 puts 100
  // at the end and 150 at the start.
  const int first = std::min(msg.cursize, ARCHIVED_SNAPSHOT_BUFFER_SIZE - start);
  memcpy(g_archive->bytes.data() + start, msg.data, static_cast<size_t>(first));
  if (first < msg.cursize) memcpy(g_archive->bytes.data(), msg.data + first, static_cast<size_t>(msg.cursize - first));
  if (svs.nextArchivedSnapshotBuffer + msg.cursize >= COUNTER_LIMIT)
    Com_Error(ERR_FATAL, "svs.nextArchivedSnapshotBuffer wrapped");
  svs.nextArchivedSnapshotBuffer += msg.cursize;
  // The number is kept before the counter moves on, and the positions are recorded after, because
  // TakeOriginBounds reads up to the advanced counter.
  const int written = svs.nextArchivedSnapshotFrames;
  Advance(&svs.nextArchivedSnapshotFrames, "svs.nextArchivedSnapshotFrames");
  RecordArchivedPositions(written);
  svs.archivedSnapshotWritten = 1;
}

// Returns null for a frame no longer held, otherwise the cached copy or one decoded now. The
// pointer leads into the cache ring, so it must not be kept across later calls, which may store
// over it.
const sv_cached_frame_t *SV_GetCachedSnapshot(int archivedFrame, int depth) {
  if (!g_archive || depth >= 5 || !Archived(archivedFrame)) return nullptr;
  const archived_frame_t record = g_archive->frames[archivedFrame % NUM_ARCHIVED_FRAMES];
  if (Overwritten(record) || record.size <= 0 || record.size > MAX_MSGLEN) return nullptr;
  for (int n = svs.nextCachedSnapshotFrames - 1; n >= 0 && n >= svs.nextCachedSnapshotFrames - NUM_CACHED_FRAMES; --n) {
    const sv_cached_frame_t &f = CachedFrame(n);
    if (f.archivedFrame == archivedFrame && Usable(f, false)) return &f;
  }

  const int start = record.position % ARCHIVED_SNAPSHOT_BUFFER_SIZE;
  const int first = std::min(record.size, ARCHIVED_SNAPSHOT_BUFFER_SIZE - start);
  memcpy(g_readBuffer, g_archive->bytes.data() + start, static_cast<size_t>(first));
  if (first < record.size)
    memcpy(g_readBuffer + first, g_archive->bytes.data(), static_cast<size_t>(record.size - first));
  msg_t msg;
  MSG_InitReadOnly(&msg, g_readBuffer, record.size);
  MSG_BeginReading(&msg);
  // Run after each group of reads, before the counters advance, so that a record cut short is
  // never counted as stored.
  auto endOfMessage = [&msg]() {
    if (msg.overflowed) Com_Error(ERR_DROP, "SV_GetCachedSnapshot: end of message");
  };

  const bool full = MSG_ReadBit(&msg) == 1;
  const sv_cached_frame_t *base = nullptr;
  // The base's clients are read while new ones are stored; a copy keeps them whatever the ring does.
  static sv_cached_client_t baseClients[SV_MAX_CLIENTS];
  int baseClientCount = 0;
  if (!full) {
    const int baseFrame = MSG_ReadLong(&msg);
    endOfMessage();
    // A delta can outlast its base, which was written earlier and is lost first. Such a frame
    // cannot be decoded any more.
    if (!Archived(baseFrame) || Overwritten(g_archive->frames[baseFrame % NUM_ARCHIVED_FRAMES])) return nullptr;
    base = SV_GetCachedSnapshot(baseFrame, depth + 1);
    if (!base) return nullptr;
    if (base->first_client == svs.nextCachedSnapshotClients) return nullptr;
    baseClientCount = std::min(base->num_clients, SV_MAX_CLIENTS);
    for (int i = 0; i < baseClientCount; ++i) baseClients[i] = CachedClientAt(base->first_client + i);
  }
  // Built apart from the ring and stored once everything is read, so an error on the way leaves no
  // half-read frame to be found. The first indexes are taken only now, as fetching the base may
  // itself have stored records.
  sv_cached_frame_t frame{};
  frame.archivedFrame = archivedFrame;
  frame.serverTime = MSG_ReadLong(&msg);
  frame.gameTime = MSG_ReadLong(&msg);
  frame.first_entity = svs.nextCachedSnapshotEntities;
  frame.first_client = svs.nextCachedSnapshotClients;
  frame.fromDelta = full ? 0 : 1;
  endOfMessage();
  const int time = frame.serverTime;

  msg.lastEntityNum = -1;
  while (MSG_ReadBit(&msg) == 1) {
    // Six bits hold slots 0 to 63.
    const int number = MSG_ReadEntityIndex(&msg, 6);
    endOfMessage();
    if (frame.num_clients >= SV_MAX_CLIENTS) Com_Error(ERR_DROP, "SV_GetCachedSnapshot: end of message");
    const sv_cached_client_t *from = nullptr;
    for (int i = 0; i < baseClientCount && !from; ++i)
      if (baseClients[i].cs.clientIndex == number) from = &baseClients[i];
    sv_cached_client_t &slot = CachedClientAt(svs.nextCachedSnapshotClients);
    MSG_ReadDeltaClientState(&msg, time, from ? &from->cs : nullptr, &slot.cs, number);
    slot.cs.clientIndex = number;
    slot.playerStateExists = MSG_ReadBit(&msg) == 1;
    if (slot.playerStateExists) {
      // Stands in where the base had no player state; the writer passed null there.
      static const player_state_t none{};
      MSG_ReadDeltaPlayerState(&msg, time, from && from->playerStateExists ? &from->ps : &none, &slot.ps, false);
    } else {
      // The ring slot still holds an older client's state, which has to be cleared.
      slot.ps = {};
    }
    endOfMessage();
    Advance(&svs.nextCachedSnapshotClients, "svs.nextCachedSnapshotClients");
    ++frame.num_clients;
  }
  endOfMessage();

  msg.lastEntityNum = 0;
  for (;;) {
    const int number = MSG_ReadEntityIndex(&msg, GENTITYNUM_BITS);
    endOfMessage();
    if (number == ENTITYNUM_NONE) break;
    if (frame.num_entities >= MAX_GENTITIES) Com_Error(ERR_DROP, "SV_GetCachedSnapshot: end of message");
    archived_entity_t baseline = sv.svEntities[number].baseline;
    baseline.s.number = number;
    archived_entity_t &slot = CachedEntityAt(svs.nextCachedSnapshotEntities);
    MSG_ReadDeltaArchivedEntity(&msg, time, &baseline, &slot, number);
    slot.s.number = number;
    endOfMessage();
    Advance(&svs.nextCachedSnapshotEntities, "svs.nextCachedSnapshotEntities");
    ++frame.num_entities;
  }
  sv_cached_frame_t &stored = CachedFrame(svs.nextCachedSnapshotFrames);
  stored = frame;
  Advance(&svs.nextCachedSnapshotFrames, "svs.nextCachedSnapshotFrames");
  return &stored;
}

// archiveTime is ms back from now and is changed for the caller: cut to what the ring holds if it
// asks for more, 0 if nothing could be decoded. A time of 0 or less gives null and is left alone.
const sv_cached_frame_t *SV_FindCachedSnapshot(int *archiveTime) {
  if (*archiveTime <= 0) return nullptr;
  const int fps = Fps();
  const int next = svs.nextArchivedSnapshotFrames;
  // A script's archive time reaches a thousand million ms: its frame count is figured in 64 bits.
  const int64_t back = int64_t{*archiveTime} * fps / 1000;
  int start;
  // Further back than the ring or than the first frame: the oldest frame held is taken. With 3000
  // frames at 20 a second, 100000 ms asks for 2000 back; the start becomes 1800 and the time
  // 60000.
  if (next - back < next - NUM_ARCHIVED_FRAMES || next - back < 0) {
    start = std::max(next - NUM_ARCHIVED_FRAMES, 0);
    *archiveTime = (next - start) * 1000 / fps;
  } else {
    start = static_cast<int>(next - back);
  }
  // Goes on to newer frames when one cannot be decoded, as happens to the oldest deltas once their
  // base is gone.
  for (int f = start; f < next; ++f) {
    const sv_cached_frame_t *frame = SV_GetCachedSnapshot(f, 0);
    if (frame) return frame;
  }
  *archiveTime = 0;
  return nullptr;
}

// The index is not checked: it must lie below the frame's num_entities, and the frame must still
// be usable.
const archived_entity_t *SV_CachedEntity(const sv_cached_frame_t *frame, int index) {
  return &CachedEntityAt(frame->first_entity + index);
}

const sv_cached_client_t *SV_CachedClient(const sv_cached_frame_t *frame, int index) {
  return &CachedClientAt(frame->first_client + index);
}

// Fills list with indexes for SV_CachedEntity, not entity numbers, and needs room for 1024. A
// point outside every cluster sees nothing.
int SV_AddCachedEntitiesVisibleFromPoint(const sv_cached_frame_t *frame, const float *origin, int clientNum,
                                         int *list) {
  if (!cm.leafs) return 0;
  const int cluster = cm.leafs[CM_PointLeafnum(origin)].cluster;
  if (cluster < 0) return 0;
  const uint8_t *pvs = CM_ClusterVisibility(cluster);
  const bool cull = sv_entityCullDistSq != M_FLT_MAX;
  // Client 37 has word 1, bit 5. A set bit hides the entity from that client.
  const int maskWord = clientNum >> 5;
  const int maskBit = 1 << (clientNum & 31);
  int count = 0;
  for (int i = 0; i < frame->num_entities && count < 1024; ++i) {
    const archived_entity_t &ae = *SV_CachedEntity(frame, i);
    if (ae.s.number == clientNum) continue;
    if (ae.svFlags & SVF_NOT_SENT) continue;
    if (ae.clientMask[maskWord] & maskBit) continue;
    // Entities sent to all and objectives skip the cluster test, but not the distance test after
    // it.
    if (!(ae.svFlags & (SVF_SEND_ALL | SVF_OBJECTIVE))) {
      uint16_t leaves[MAX_BOX_LEAFNUMS];
      int lastLeaf = 0;
      const int leafCount = CM_BoxLeafnums(ae.absmin, ae.absmax, leaves, &lastLeaf);
      bool anyCluster = false, visible = false;
      for (int l = 0; l < leafCount && !visible; ++l) {
        const int c = cm.leafs[leaves[l]].cluster;
        if (c < 0) continue;
        anyCluster = true;
        // Cluster 19 is bit 3 of byte 2 in the visibility row.
        visible = (pvs[c >> 3] >> (c & 7)) & 1;
      }
      // A box touching no cluster at all is kept: only one whose clusters are all out of sight is
      // dropped.
      if (anyCluster && !visible) continue;
    }
    if (cull && PointToBoxDistSqExceeds(origin, ae.absmin, ae.absmax, sv_entityCullDistSq)) continue;
    list[count++] = i;
  }
  return count;
}

int SV_GetArchivedPlayerState(int *archiveTime, int clientNum, player_state_t *ps, client_state_t *cs) {
  const int asked = *archiveTime;
  const sv_cached_frame_t *frame = SV_FindCachedSnapshot(archiveTime);
  if (!frame) {
    // A null frame has two meanings. If a time was asked for, the archive could not serve it and
    // the call fails; at 0 or less the live client is used, and then only cs is filled, ps being
    // left as it was.
    if (asked > 0) return 0;
    if (clientNum < 0 || clientNum >= SV_MAX_CLIENTS || svs.clients[clientNum].state != CS_ACTIVE) return 0;
    const gclient_t *gc = SV_GameClient(clientNum);
    if (!gc || gc->sess.sessionState != 0) return 0;
    SV_GameClientState(clientNum, cs);
    return 1;
  }
  const sv_cached_client_t *c = FindClient(frame, clientNum);
  if (!c || !c->playerStateExists) return 0;
  *ps = c->ps;
  *cs = c->cs;
  // Moves the archived times into the present. With the server at 10000 and the frame from 7000,
  // the offset is 3000 and a commandTime of 6990 becomes 9990, as old as it was in the frame.
  const int offset = svs.time - frame->serverTime;
  ShiftIfSet(&ps->commandTime, offset);
  ShiftIfSet(&ps->pm_time, offset);
  ShiftIfSet(&ps->foliageSoundTime, offset);
  ShiftIfSet(&ps->jumpTime, offset);
  ShiftIfSet(&ps->viewHeightLerpTime, offset);
  ShiftIfSet(&ps->shellshockTime, offset);
  ps->deltaTime += offset;
  for (int h = 0; h < MAX_HUDELEMS && ps->hudElemsA[h].type; ++h) {
    hudelem_t &e = ps->hudElemsA[h];
    ShiftIfSet(&e.time, offset);
    ShiftIfSet(&e.scaleStartTime, offset);
    ShiftIfSet(&e.moveStartTime, offset);
    // Held at the current time: in the same example a fade start of 8000 would become 11000 and is
    // cut to 10000.
    if (e.fadeStartTime) e.fadeStartTime = std::min(e.fadeStartTime + offset, svs.time);
  }
  return 1;
}

namespace {

// What a position lookup reads of one archived (or the current) player state, without copying
// the whole state: a shot rewinds every client through several frames.
struct archived_position_t {
  float origin[3];
  int commandTime;
  int otherFlags;
};

// The player's position archiveTime ms back (0: now), with the archive's time adjusted as
// SV_GetArchivedPlayerState adjusts it; false where that call gives no state.
bool ArchivedPosition(int *archiveTime, int clientNum, archived_position_t *out) {
  const int asked = *archiveTime;
  const sv_cached_frame_t *frame = SV_FindCachedSnapshot(archiveTime);
  if (!frame) {
    if (asked > 0) return false;
    if (clientNum < 0 || clientNum >= SV_MAX_CLIENTS || svs.clients[clientNum].state != CS_ACTIVE) return false;
    const gclient_t *gc = SV_GameClient(clientNum);
    if (!gc || gc->sess.sessionState != 0) return false;
    Vec3Copy(gc->ps.origin, out->origin);
    out->commandTime = gc->ps.commandTime;
    out->otherFlags = gc->ps.otherFlags;
    return true;
  }
  const sv_cached_client_t *c = FindClient(frame, clientNum);
  if (!c || !c->playerStateExists) return false;
  Vec3Copy(c->ps.origin, out->origin);
  // Zero is kept, so that SV_GetClientPositionAtTime still sees a state without a command time and
  // refuses it.
  out->commandTime = c->ps.commandTime ? c->ps.commandTime + (svs.time - frame->serverTime) : 0;
  out->otherFlags = c->ps.otherFlags;
  return true;
}

}  // namespace

// Steps back from the live state one frame at a time until a sample is as old as serverTime or
// older, then blends it with the one before. Returns 0, with origin untouched, if any sample on
// the way is missing, frozen or not flagged as archived, or the history ends first.
int SV_GetClientPositionAtTime(int clientNum, int serverTime, float *origin) {
  const int back = svs.time - serverTime;
  const int step = 1000 / Fps();
  archived_position_t previous{};
  int previousTime = 0;
  bool havePrevious = false;
  for (int k = 0; k <= SV_POSITION_HISTORY_MSEC / step; ++k) {
    int archiveTime = k * step;
    archived_position_t at;
    if (!ArchivedPosition(&archiveTime, clientNum, &at)) return 0;
    if (at.commandTime <= 0 || !(at.otherFlags & OTHERFLAG_ARCHIVED) || (at.otherFlags & OTHERFLAG_FROZEN)) return 0;
    if (archiveTime == back) {
      Vec3Copy(at.origin, origin);
      return 1;
    }
    // At 20 frames a second and 70 ms back, the samples at 50 and 100 enclose the time: (100 - 70)
    // / (100 - 50) = 0.6 of the way from the older to the newer. A serverTime still to come passes
    // at the first sample, which has no previous one, and gives the live origin.
    if (archiveTime > back) {
      const archived_position_t &p = havePrevious ? previous : at;
      const int p_time = havePrevious ? previousTime : archiveTime;
      const float fraction = archiveTime == p_time
                                 ? 1.0f
                                 : static_cast<float>(archiveTime - back) / static_cast<float>(archiveTime - p_time);
      for (int i = 0; i < 3; ++i) origin[i] = at.origin[i] + (p.origin[i] - at.origin[i]) * fraction;
      return 1;
    }
    previous = at;
    previousTime = archiveTime;
    havePrevious = true;
  }
  return 0;
}

// Null means the bounds cannot be told, because the window outgrows the history; callers must not
// read it as no origins. Without an archive the answer is a set of bounds that hold nothing.
const sv_position_bounds_t *SV_ArchivedPositionBounds() {
  static const sv_position_bounds_t none = [] {
    sv_position_bounds_t b{};
    for (int i = 0; i < SV_MAX_CLIENTS; ++i) SetHeld(b, i, false);
    return b;
  }();
  if (!g_archive) return &none;
  const int window = PositionWindow();
  if (window > kPositionRing) return nullptr;
  // Taken afresh if the frame rate has changed the window since the last frame was archived, or if
  // the bounds stand for another frame count.
  if (g_archive->boundsFrame != svs.nextArchivedSnapshotFrames || g_archive->boundsWindow != window) {
    for (int i = 0; i < SV_MAX_CLIENTS; ++i) TakeOriginBounds(i, window);
    g_archive->boundsFrame = svs.nextArchivedSnapshotFrames;
    g_archive->boundsWindow = window;
  }
  return &g_archive->positionBounds;
}

// The box starts from the live origin, which a lookup at the current time returns, and grows by
// the archived bounds where the slot holds some. On false, mins and maxs are not written.
bool SV_GetClientPositionBounds(int clientNum, float *mins, float *maxs) {
  if (clientNum < 0 || clientNum >= SV_MAX_CLIENTS) return false;
  const gclient_t *gc = SV_GameClient(clientNum);
  const sv_position_bounds_t *b = SV_ArchivedPositionBounds();
  if (!gc || !b) return false;
  const bool held = (b->held >> clientNum) & 1;
  for (int i = 0; i < 3; ++i) {
    SV_OriginSpan(gc->ps.origin[i], &mins[i], &maxs[i]);
    if (!held) continue;
    mins[i] = std::min(mins[i], b->mins[clientNum][i]);
    maxs[i] = std::max(maxs[i], b->maxs[clientNum][i]);
  }
  return true;
}
