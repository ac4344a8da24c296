// Snapshots and server messages: each client whose snapshot time has come gets its unacknowledged
// reliable commands and a snapshot of what it can see, delta-coded against the frame it last
// acknowledged, in one shared message buffer.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "delta/delta_public.h"
#include "server/server.h"
#include "server/sv_large_array.h"
#include "server/sv_snapshot.h"
#include "sys/sys_public.h"

namespace {

constexpr int SNAPSHOT_ENTITY_RING = 172032;
constexpr int SNAPSHOT_CLIENT_RING_MAX = SV_MAX_CLIENTS * SV_MAX_CLIENTS * 32;
constexpr int MAX_SNAPSHOT_ENTITIES = 1024;
constexpr int SNAPSHOT_DELTA_WINDOW = 29;
constexpr int LIST_END = 9999;

large_array_t<archived_entity_t> g_snapshotEntities;
large_array_t<client_state_t> g_snapshotClients;

bool DvarOn(const char *name) {
  const dvar_t *d = Dvar_FindVar(name);
  return d && d->current.enabled;
}

bool Seen(const uint8_t *pvs, int cluster) { return !pvs || ((pvs[cluster >> 3] >> (cluster & 7)) & 1); }

archived_entity_t &RingEntity(int position) {
  return svs.snapshotEntities[static_cast<unsigned>(position) % static_cast<unsigned>(svs.numSnapshotEntities)];
}

client_state_t &RingClient(int position) {
  return svs.snapshotClients[static_cast<unsigned>(position) % static_cast<unsigned>(svs.numSnapshotClients)];
}

// Clients that acknowledged the same frame are sent the same entity deltas: the coded form of an
// entity's delta is kept and copied into the next message that needs it. Only the entity's index
// depends on the message (on the entity written before it); it is written afresh, and what
// follows it is kept. A message's bits go into slot bytes taken at its end as they fill, so where
// the kept bytes fall depends on the place of the next bit in its slot (0 to 7). The delta is
// written once, from a fresh slot, with every byte written whole marked; kept as its bits in
// order (the slot bytes) and its whole bytes with the number of bits written before each, it is
// placed at any place by taking them in that order, as the writer would have. Placed forms are
// kept per place.
constexpr int CODED_ENTITY_BYTES = 512;
struct coded_entity_t {
  bool valid;
  bool force;
  bool empty;  // the delta writes nothing, not even the index
  int number;
  int time;
  uint32_t fromVersion;  // the versions of from and to (0: unknown)
  uint32_t toVersion;
  uint32_t id;  // names this content for its placed forms
  int bitCount;
  int wholeCount;
  uint8_t bits[CODED_ENTITY_BYTES + 1];  // the bit stream, least significant bit first; 1 byte to read past
  uint8_t whole[CODED_ENTITY_BYTES];
  uint16_t bitsBefore[CODED_ENTITY_BYTES];
  entity_state_t from;
  entity_state_t to;
};
// What follows the index placed at one place of a slot byte: byte 0 holds the bits that go into
// the message's open slot (when there is one), the rest are the message's new bytes.
struct placed_entity_t {
  uint32_t id;
  int endBit;  // the bit after the write, counted from byte 0
  int length;
  uint8_t bytes[CODED_ENTITY_BYTES + 1];  // the kept bytes and byte 0
};
constexpr int CODED_ENTITY_SLOTS = 256;
std::vector<coded_entity_t> g_codedEntities;
std::vector<placed_entity_t> g_placedEntities;
uint32_t g_codedId;

// Forgets every kept code.
void ForgetEntityCodes() {
  for (coded_entity_t &c : g_codedEntities) c.valid = false;
  for (placed_entity_t &p : g_placedEntities) p.id = 0;
  g_codedId = 0;
}
bool g_entityCodeCache = true;

// Every entity and client state the build copies from the game into a ring carries a version:
// equal versions mean equal bytes (both copied from a game record that did not change in
// between), so the writer tells unchanged states and reuses kept codes without comparing them.
// A version is found by comparing the game's record with the last one copied of it, once per
// send step; 0 is "unknown" (a replayed state, or a ring slot the build did not write): compare.
// A ring slot's mark holds only for the position the build wrote there; it also gives the
// state's number, so that the lists of two frames merge without reading the states themselves.
struct ring_version_t {
  int32_t position;
  uint32_t version;
  int32_t number;
};

// What the writer knows of a ring state before reading it.
struct ring_entry_t {
  uint32_t version;
  int number;
};

template <typename State, int Count>
struct live_versions_t {
  State last[Count];
  uint32_t version[Count];
  uint32_t step[Count];  // the send step the version was found in, 0 outside one
};

uint32_t g_nextVersion;
uint32_t g_sendStep;  // counts the send steps; 0 while none runs
large_array_t<ring_version_t> g_entityVersions;
large_array_t<ring_version_t> g_clientVersions;
int32_t g_entityVersionTop, g_clientVersionTop;  // one past the highest position given a version
live_versions_t<entity_state_t, MAX_GENTITIES> *g_liveEntities;
live_versions_t<client_state_t, SV_MAX_CLIENTS> *g_liveClients;

// The client lists built: every frame of one send step gets the same one, and mostly the last
// step's. A list keeps its id while its numbers and versions stay the same; ids are never given
// twice.
std::vector<ring_entry_t> g_lastClientList;
uint64_t g_lastClientListId, g_nextClientListId;
uint32_t g_clientListStep;  // the send step whose list g_lastClientListId names

void ForgetVersions() {
  g_lastClientList.clear();
  g_lastClientListId = 0;
  g_clientListStep = 0;
  std::fill(g_entityVersions.begin(), g_entityVersions.end(), ring_version_t{-1, 0, 0});
  std::fill(g_clientVersions.begin(), g_clientVersions.end(), ring_version_t{-1, 0, 0});
  g_entityVersionTop = g_clientVersionTop = 0;
  memset(g_liveEntities->version, 0, sizeof(g_liveEntities->version));
  memset(g_liveEntities->step, 0, sizeof(g_liveEntities->step));
  memset(g_liveClients->version, 0, sizeof(g_liveClients->version));
  memset(g_liveClients->step, 0, sizeof(g_liveClients->step));
  g_nextVersion = 0;
  ForgetEntityCodes();
}

void AllocVersions() {
  if (g_liveEntities) return;
  g_entityVersions.resize(SNAPSHOT_ENTITY_RING, "snapshot entity marks");
  g_clientVersions.resize(SNAPSHOT_CLIENT_RING_MAX, "snapshot client marks");
  g_liveEntities = new live_versions_t<entity_state_t, MAX_GENTITIES>();
  g_liveClients = new live_versions_t<client_state_t, SV_MAX_CLIENTS>();
  ForgetVersions();
}

// The version of the game's record `now` of entity or client `index`.
template <typename State, int Count>
uint32_t LiveVersion(live_versions_t<State, Count> *live, int index, const State &now) {
  if (index < 0 || index >= Count) return 0;
  if (g_sendStep && live->step[index] == g_sendStep) return live->version[index];
  if (!live->version[index] || memcmp(&live->last[index], &now, sizeof(now)) != 0) {
    // Versions are never given twice while a slot may still hold one.
    if (g_nextVersion == UINT32_MAX) ForgetVersions();
    live->last[index] = now;
    live->version[index] = ++g_nextVersion;
  }
  live->step[index] = g_sendStep;
  return live->version[index];
}

// Marks a ring slot written by the build. A position below one already marked means the rings'
// counters started again (a new server): every mark is then forgotten, and the version given, taken
// before that, is not kept, since the versions given next may give it again.
void MarkRingVersion(large_array_t<ring_version_t> &marks, int32_t *top, int position, int ringSize,
                     uint32_t version, int number) {
  if (ringSize <= 0 || static_cast<size_t>(ringSize) > marks.size()) return;
  if (position < *top) {
    ForgetVersions();
    version = 0;
  }
  marks[static_cast<unsigned>(position) % static_cast<unsigned>(ringSize)] = {position, version, number};
  *top = position + 1;
}

// The mark of a ring position, or nothing (version 0) where it does not hold.
const ring_version_t *RingMark(const large_array_t<ring_version_t> &marks, int position, int ringSize) {
  if (ringSize <= 0 || static_cast<size_t>(ringSize) > marks.size()) return nullptr;
  const ring_version_t &m = marks[static_cast<unsigned>(position) % static_cast<unsigned>(ringSize)];
  return m.position == position && m.version ? &m : nullptr;
}

void AdvanceEntityRing() {
  if (++svs.nextSnapshotEntities >= 0x7FFFFFFE) Com_Error(ERR_FATAL, "svs.nextSnapshotEntities wrapped");
}

void AdvanceClientRing() {
  if (++svs.nextSnapshotClients >= 0x7FFFFFFE) Com_Error(ERR_FATAL, "svs.nextSnapshotClients wrapped");
}

ring_entry_t EntityEntry(int position) {
  if (const ring_version_t *m = RingMark(g_entityVersions, position, svs.numSnapshotEntities))
    return {m->version, m->number};
  return {0, RingEntity(position).s.number};
}

ring_entry_t ClientEntry(int position) {
  if (const ring_version_t *m = RingMark(g_clientVersions, position, svs.numSnapshotClients))
    return {m->version, m->number};
  return {0, RingClient(position).clientIndex};
}

// The parts of the player state that rarely change: the weapon arrays, the objectives with the
// weapon models, the HUD elements (together 14 KB of its 14.8). The game rewrites them every
// frame, mostly with the same bytes. Each client's parts as last copied into one of its frames
// carry versions: a frame whose slot still holds a part's current version keeps it instead of
// copying it again, and the writer tells equal parts of two frames by their versions. Versions
// are never given twice.
struct ps_part_t {
  size_t offset;
  size_t size;
};
constexpr int PS_PARTS = 3;
constexpr ps_part_t kStillParts[PS_PARTS] = {
    {offsetof(player_state_t, ammo), offsetof(player_state_t, weapons) - offsetof(player_state_t, ammo)},
    {offsetof(player_state_t, objectives), offsetof(player_state_t, deltaTime) - offsetof(player_state_t, objectives)},
    {offsetof(player_state_t, hudElemsA), sizeof(player_state_t::hudElemsA) + sizeof(player_state_t::hudElemsB)},
};
static_assert(offsetof(player_state_t, ammoclip) > offsetof(player_state_t, ammo) &&
              offsetof(player_state_t, heatpercent) > offsetof(player_state_t, ammoclip) &&
              offsetof(player_state_t, overheat) > offsetof(player_state_t, heatpercent) &&
              offsetof(player_state_t, weapons) == offsetof(player_state_t, overheat) + sizeof(player_state_t::overheat));
static_assert(offsetof(player_state_t, deltaTime) ==
              offsetof(player_state_t, weaponModels) + sizeof(player_state_t::weaponModels));
static_assert(offsetof(player_state_t, weaponModels) ==
              offsetof(player_state_t, objectives) + sizeof(player_state_t::objectives));
static_assert(offsetof(player_state_t, hudElemsB) == offsetof(player_state_t, hudElemsA) + sizeof(player_state_t::hudElemsA));

struct still_parts_t {
  uint8_t arrays[kStillParts[0].size];
  uint8_t objectives[kStillParts[1].size];
  uint8_t hud[kStillParts[2].size];
  uint64_t versions[PS_PARTS];
  uint8_t *Part(int part) { return part == 0 ? arrays : part == 1 ? objectives : hud; }
};
std::vector<still_parts_t> g_lastParts;
uint64_t g_nextPartVersion;

// The game's player state of client `clientNum` into its frame.
void CopyPlayerState(client_frame_t *frame, int clientNum, const player_state_t &ps) {
  if (clientNum < 0 || clientNum >= SV_MAX_CLIENTS) {
    frame->ps = ps;
    for (uint64_t &v : frame->partVersions) v = 0;
    return;
  }
  if (g_lastParts.empty()) g_lastParts.resize(SV_MAX_CLIENTS);
  still_parts_t &last = g_lastParts[static_cast<size_t>(clientNum)];
  auto *to = reinterpret_cast<uint8_t *>(&frame->ps);
  const auto *from = reinterpret_cast<const uint8_t *>(&ps);
  size_t done = 0;
  for (int k = 0; k < PS_PARTS; ++k) {
    const ps_part_t &part = kStillParts[k];
    memcpy(to + done, from + done, part.offset - done);
    uint8_t *kept = last.Part(k);
    if (!last.versions[k] || memcmp(kept, from + part.offset, part.size) != 0) {
      memcpy(kept, from + part.offset, part.size);
      last.versions[k] = ++g_nextPartVersion;
    }
    if (frame->partVersions[k] != last.versions[k]) {
      memcpy(to + part.offset, from + part.offset, part.size);
      frame->partVersions[k] = last.versions[k];
    }
    done = part.offset + part.size;
  }
  memcpy(to + done, from + done, sizeof(ps) - done);
}

void ClearPlayerState(client_frame_t *frame) {
  frame->ps = {};
  for (uint64_t &v : frame->partVersions) v = 0;
}

bool SamePart(const client_frame_t *a, const client_frame_t *b, int part) {
  return a && b && a->partVersions[part] && a->partVersions[part] == b->partVersions[part];
}

// Moves the times of a replayed entity forward to the present. A time may lie at the int range's
// end (a script's, held there): it stays there.
void ShiftEntityTimes(entity_state_t *s, int offset) {
  if (s->lerp.pos.trTime) s->lerp.pos.trTime = HeldInt(int64_t{s->lerp.pos.trTime} + offset);
  if (s->lerp.apos.trTime) s->lerp.apos.trTime = HeldInt(int64_t{s->lerp.apos.trTime} + offset);
  if (s->time2) s->time2 = HeldInt(int64_t{s->time2} + offset);
  if (s->eType == 0 || s->eType == 4 || s->eType == 77) {
    int word;
    memcpy(&word, &s->lerp.u, sizeof(word));
    word = HeldInt(int64_t{word} + offset);
    memcpy(&s->lerp.u, &word, sizeof(word));
  }
}


// Two states are the same when their versions say so, else when their bytes are.
template <typename State>
bool SameState(const State *a, uint32_t aVersion, const State *b, uint32_t bVersion) {
  if (aVersion && aVersion == bVersion) return true;
  return !memcmp(a, b, sizeof(*a));
}

// Writes the delta from a fresh slot with its whole bytes marked and keeps what follows the index
// as bits and bytes. The index written is the one-bit form (the entity after the last one
// written), the stream's first bit. False when it does not fit.
bool CodeEntity(coded_entity_t *c, int time, const entity_state_t *from, const entity_state_t *to, bool force) {
  uint8_t data[CODED_ENTITY_BYTES];
  uint8_t log[CODED_ENTITY_BYTES] = {};
  msg_t scratch;
  MSG_Init(&scratch, data, sizeof(data));
  scratch.wholeByteLog = log;
  scratch.lastEntityNum = to->number - 1;
  MSG_WriteDeltaEntity(&scratch, time, from, to, force);
  if (scratch.overflowed) return false;
  c->empty = scratch.cursize == 0;
  int slots = 0, wholeCount = 0;
  uint8_t stream[CODED_ENTITY_BYTES + 1];
  for (int i = 0; i < scratch.cursize; ++i) {
    if (!(log[i] & 0x80)) {
      stream[slots++] = data[i];
      continue;
    }
    // Bits written so far: the full slots before the last one, and what the last one holds.
    const int place = log[i] & 7;
    const int before = slots ? 8 * (slots - 1) + (place ? place : 8) : 0;
    if (before < 1) return false;  // a byte ahead of the index
    c->whole[wholeCount] = data[i];
    c->bitsBefore[wholeCount++] = static_cast<uint16_t>(before - 1);
  }
  const int place = scratch.bit & 7;
  const int bitCount = slots ? 8 * (slots - 1) + (place ? place : 8) : 0;
  if (!c->empty && (bitCount < 1 || !(stream[0] & 1))) return false;
  // The stream without the index bit.
  stream[slots] = 0;
  for (int i = 0; i < slots; ++i) c->bits[i] = static_cast<uint8_t>((stream[i] >> 1) | (stream[i + 1] << 7));
  c->bits[slots] = 0;
  c->bitCount = c->empty ? 0 : bitCount - 1;
  c->wholeCount = wholeCount;
  if (++g_codedId == 0) {
    for (placed_entity_t &p : g_placedEntities) p.id = 0;
    g_codedId = 1;
  }
  c->id = g_codedId;
  return true;
}

// The kept delta placed at `phase`, as the writer would have placed it: the open slot takes the
// first 8 - phase bits; then each new slot is taken as its first bit is written, so it comes
// after the whole bytes written before that bit and before the others. It fits: the kept bytes
// came from at most CODED_ENTITY_BYTES, and placing adds byte 0.
void PlaceEntity(placed_entity_t *p, const coded_entity_t &c, int phase) {
  const int free = phase ? 8 - phase : 0;
  const int open = std::min(free, c.bitCount);
  const int slots = c.bitCount > free ? (c.bitCount - free + 7) / 8 : 0;
  int n = 0;
  if (phase) p->bytes[n++] = static_cast<uint8_t>((c.bits[0] & ((1u << open) - 1)) << phase);
  int endBit = phase + open;
  int i = 0, j = 0;
  while (i < slots || j < c.wholeCount) {
    const int slotBit = free + 8 * i;
    if (j < c.wholeCount && (i == slots || c.bitsBefore[j] <= slotBit)) {
      p->bytes[n++] = c.whole[j++];
      continue;
    }
    // Stream bits [slotBit, slotBit + 8): free < 8, so they lie in stream bytes i and i + 1.
    const unsigned two = c.bits[i] | (static_cast<unsigned>(c.bits[i + 1]) << 8);
    p->bytes[n] = static_cast<uint8_t>(two >> free);
    endBit = n * 8 + std::min(8, c.bitCount - slotBit);
    ++n;
    ++i;
  }
  p->id = c.id;
  p->endBit = endBit;
  p->length = n;
}

// The states are read only when their codes are not kept. `number` is to's.
void WriteDeltaEntityCoded(msg_t *msg, int time, const entity_state_t *from, uint32_t fromVersion,
                           const entity_state_t *to, uint32_t toVersion, int number, bool force) {
  if (!g_entityCodeCache || msg->maxsize - msg->cursize < CODED_ENTITY_BYTES + 16) {
    MSG_WriteDeltaEntity(msg, time, from, to, force);
    return;
  }
  if (g_codedEntities.empty()) {
    g_codedEntities.resize(CODED_ENTITY_SLOTS);
    g_placedEntities.resize(CODED_ENTITY_SLOTS * 8);
    ForgetEntityCodes();
  }
  coded_entity_t &c = g_codedEntities[number & (CODED_ENTITY_SLOTS - 1)];
  const bool hit = c.valid && c.number == number && c.time == time && c.force == force &&
                   SameState(&c.to, c.toVersion, to, toVersion) && SameState(&c.from, c.fromVersion, from, fromVersion);
  if (!hit) {
    c.valid = to->number == number && CodeEntity(&c, time, from, to, force);
    if (!c.valid) {
      MSG_WriteDeltaEntity(msg, time, from, to, force);
      return;
    }
    c.force = force;
    c.number = number;
    c.time = time;
    c.from = *from;
    c.to = *to;
    c.fromVersion = fromVersion;
    c.toVersion = toVersion;
  }
  if (c.empty) return;
  MSG_WriteEntityIndex(msg, number, GENTITYNUM_BITS);
  const int phase = msg->bit & 7;
  placed_entity_t &p = g_placedEntities[(number & (CODED_ENTITY_SLOTS - 1)) * 8 + phase];
  if (p.id != c.id) PlaceEntity(&p, c, phase);
  const int start = msg->cursize;
  const int first = phase ? 1 : 0;  // placed bytes from here on are the message's new bytes
  if (phase) msg->data[msg->bit >> 3] |= p.bytes[0];
  memcpy(msg->data + start, p.bytes + first, static_cast<size_t>(p.length - first));
  msg->cursize = start + p.length - first;
  const int endByte = p.endBit >> 3;
  if (p.endBit != phase || p.length != first)
    msg->bit = (phase && endByte == 0 ? msg->bit >> 3 : start + endByte - first) * 8 + (p.endBit & 7);
}

void WriteSnapshotEntities(msg_t *msg, int time, const client_frame_t *from, const client_frame_t *to) {
  msg->lastEntityNum = 0;
  const int fromCount = from ? from->num_entities : 0;
  int oldIndex = 0, newIndex = 0;
  while (oldIndex < fromCount || newIndex < to->num_entities) {
    const bool haveNew = newIndex < to->num_entities, haveOld = oldIndex < fromCount;
    const entity_state_t *newEnt = haveNew ? &RingEntity(to->first_entity + newIndex).s : nullptr;
    const entity_state_t *oldEnt = haveOld ? &RingEntity(from->first_entity + oldIndex).s : nullptr;
    const ring_entry_t newEntry = haveNew ? EntityEntry(to->first_entity + newIndex) : ring_entry_t{0, LIST_END};
    const ring_entry_t oldEntry = haveOld ? EntityEntry(from->first_entity + oldIndex) : ring_entry_t{0, LIST_END};
    const int newnum = newEntry.number;
    const int oldnum = oldEntry.number;
    if (newnum == oldnum) {
      // An unchanged entity writes nothing (so does a delta between equal states): equal
      // versions need no look at the states.
      const bool sameVersion = newEntry.version && newEntry.version == oldEntry.version;
      if (!sameVersion)
        WriteDeltaEntityCoded(msg, time, oldEnt, oldEntry.version, newEnt, newEntry.version, newnum, false);
      ++oldIndex;
      ++newIndex;
    } else if (newnum < oldnum) {
      WriteDeltaEntityCoded(msg, time, &sv.svEntities[newnum].baseline.s, 0, newEnt, newEntry.version, newnum, true);
      ++newIndex;
    } else {
      MSG_WriteDeltaEntity(msg, time, oldEnt, nullptr, true);
      ++oldIndex;
    }
  }
  MSG_WriteEntityIndex(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
}

// False when the client list broke its order (the client is then dropped).
bool WriteSnapshotClients(msg_t *msg, int time, const client_frame_t *from, const client_frame_t *to) {
  msg->lastEntityNum = -1;
  // Equal lists write nothing but the end.
  if (from && from->clientListId && from->clientListId == to->clientListId && from->num_clients == to->num_clients) {
    MSG_WriteOneBit(msg, 0);
    return true;
  }
  const int fromCount = from ? from->num_clients : 0;
  int oldIndex = 0, newIndex = 0;
  while (oldIndex < fromCount || newIndex < to->num_clients) {
    const bool haveNew = newIndex < to->num_clients, haveOld = oldIndex < fromCount;
    const client_state_t *newCs = haveNew ? &RingClient(to->first_client + newIndex) : nullptr;
    const client_state_t *oldCs = haveOld ? &RingClient(from->first_client + oldIndex) : nullptr;
    const ring_entry_t newEntry = haveNew ? ClientEntry(to->first_client + newIndex) : ring_entry_t{0, LIST_END};
    const ring_entry_t oldEntry = haveOld ? ClientEntry(from->first_client + oldIndex) : ring_entry_t{0, LIST_END};
    const int newnum = newEntry.number;
    const int oldnum = oldEntry.number;
    const int number = newnum < oldnum ? newnum : oldnum;
    if (number <= msg->lastEntityNum) {
      Com_PrintError(CON_CHANNEL_ERROR,
                     "** Client index LE msg->lastEntityRef:\n**   lastEntityRef is %d  clientIndex is %d\n**   newnum "
                     "%d  oldnum %d  from_num_clients %d  to_num_clients %d\n**   from_first_client %d  "
                     "to_first_client %d  numSnapshotClients %d\n",
                     msg->lastEntityNum, number, newnum, oldnum, fromCount, to->num_clients,
                     from ? from->first_client : 0, to->first_client, svs.numSnapshotClients);
      MSG_WriteOneBit(msg, 0);
      return false;
    }
    if (newnum == oldnum) {
      if (!SameState(oldCs, oldEntry.version, newCs, newEntry.version))
        MSG_WriteDeltaClientState(msg, time, oldCs, newCs, false);
      ++oldIndex;
      ++newIndex;
    } else if (newnum < oldnum) {
      MSG_WriteDeltaClientState(msg, time, nullptr, newCs, true);
      ++newIndex;
    } else {
      MSG_WriteDeltaClientState(msg, time, oldCs, nullptr, true);
      ++oldIndex;
    }
  }
  MSG_WriteOneBit(msg, 0);
  return true;
}

void WriteReliableCommands(sv_client_t *cl, msg_t *msg, int limitSize) {
  const bool debug = DvarOn("sv_debugReliableCmds");
  if (debug) Com_Printf(CON_CHANNEL_SERVER, "Client %s has the following un-ack'd reliable commands:\n", cl->name);
  for (int n = cl->reliableAcknowledge + 1; n <= cl->reliableSequence; ++n) {
    const char *text = cl->reliableCommands[n & (MAX_RELIABLE_COMMANDS - 1)].text;
    if (limitSize && msg->cursize + static_cast<int>(strlen(text)) + 6 >= limitSize) break;
    if (debug) Com_Printf(CON_CHANNEL_SERVER, "%i: %s\n", n, text);
    MSG_WriteByte(msg, SVC_SERVERCOMMAND);
    MSG_WriteLong(msg, n);
    MSG_WriteString(msg, text);
  }
  cl->reliableSent = cl->reliableSequence;
}

uint64_t ClientListId(const client_frame_t *frame) {
  if (g_sendStep && g_clientListStep == g_sendStep) return g_lastClientListId;
  bool same = g_lastClientListId && g_lastClientList.size() == static_cast<size_t>(frame->num_clients);
  for (int k = 0; k < frame->num_clients && same; ++k) {
    const ring_entry_t e = ClientEntry(frame->first_client + k);
    same = e.version && e.version == g_lastClientList[static_cast<size_t>(k)].version &&
           e.number == g_lastClientList[static_cast<size_t>(k)].number;
  }
  if (!same) {
    g_lastClientList.clear();
    bool known = true;
    for (int k = 0; k < frame->num_clients; ++k) {
      const ring_entry_t e = ClientEntry(frame->first_client + k);
      known = known && e.version;
      g_lastClientList.push_back(e);
    }
    g_lastClientListId = known ? ++g_nextClientListId : 0;
  }
  g_clientListStep = g_sendStep;
  return g_lastClientListId;
}

bool CarriesSnapshot(const sv_client_t *cl) { return cl->state == CS_ACTIVE || cl->state == CS_ZOMBIE; }

// While one send step builds its snapshots, every client record is made once and copied into
// each snapshot (the game's records do not change in between).
struct step_client_states_t {
  bool active = false;
  bool made[SV_MAX_CLIENTS];
  client_state_t states[SV_MAX_CLIENTS];
};
step_client_states_t g_stepClients;

void StepClientState(int clientNum, client_state_t *out) {
  if (!g_stepClients.active) {
    SV_GameClientState(clientNum, out);
    return;
  }
  if (!g_stepClients.made[clientNum]) {
    SV_GameClientState(clientNum, &g_stepClients.states[clientNum]);
    g_stepClients.made[clientNum] = true;
  }
  *out = g_stepClients.states[clientNum];
}

}  // namespace

void SV_SetEntityCodeCache(bool on) {
  if (on && !g_entityCodeCache) ForgetEntityCodes();
  g_entityCodeCache = on;
}

gclient_t *SV_GameClient(int clientNum) {
  if (!sv.gameClients || clientNum < 0 || clientNum >= SV_MAX_CLIENTS) return nullptr;
  return reinterpret_cast<gclient_t *>(reinterpret_cast<uint8_t *>(sv.gameClients) +
                                       static_cast<size_t>(clientNum) * static_cast<size_t>(sv.gameClientSize));
}

void SV_AllocSnapshotRings() {
  if (g_snapshotEntities.empty()) {
    g_snapshotEntities.resize(SNAPSHOT_ENTITY_RING, "snapshot entities");
    g_snapshotClients.resize(SNAPSHOT_CLIENT_RING_MAX, "snapshot clients");
  }
  AllocVersions();
  svs.snapshotEntities = g_snapshotEntities.data();
  svs.snapshotClients = g_snapshotClients.data();
  if (svs.numSnapshotEntities <= 0 || svs.numSnapshotEntities > SNAPSHOT_ENTITY_RING)
    svs.numSnapshotEntities = SNAPSHOT_ENTITY_RING;
  if (svs.numSnapshotClients <= 0 || svs.numSnapshotClients > SNAPSHOT_CLIENT_RING_MAX)
    svs.numSnapshotClients = SNAPSHOT_CLIENT_RING_MAX;
}

void SV_GameClientState(int clientNum, client_state_t *out) {
  *out = {};
  const gclient_t *gc = SV_GameClient(clientNum);
  if (!gc) {
    out->clientIndex = clientNum;
    return;
  }
  *out = gc->sess.cs;
  out->clientIndex = clientNum;
  // The body the game gave the player's entity: the client builds the player's model from it.
  if (const gentity *ent = sv.gentities ? SV_GentityNum(clientNum) : nullptr) {
    if (!out->modelindex) out->modelindex = ent->model;
    for (int i = 0; i < 6 && i < MAX_ATTACHED_MODELS; ++i)
      if (!out->attachModelIndex[i]) out->attachModelIndex[i] = ent->attachModelNames[i];
  }
  out->team = gc->sess.sessionTeam;
  out->attachedVehSeat = gc->ps.vehiclePos;
  out->squadID = SV_GetClientSquadID(clientNum);
  I_strncpyz(out->name, gc->name, sizeof(out->name));
  I_strncpyz(out->clanAbbrev, gc->clanAbbrev, sizeof(out->clanAbbrev));
}

int SV_AddEntitiesVisibleFromPoint(const float *origin, int clientNum, int *list) {
  const int cluster = cm.leafs ? cm.leafs[CM_PointLeafnum(origin)].cluster : -1;
  const uint8_t *pvs = cluster >= 0 ? CM_ClusterVisibility(cluster) : nullptr;
  const bool cull = sv_entityCullDistSq != M_FLT_MAX;
  const int maskWord = clientNum >> 5;
  const int maskBit = 1 << (clientNum & 31);
  int count = 0;
  for (int e = 0; e < sv.num_entities && count < MAX_SNAPSHOT_ENTITIES; ++e) {
    gentity *ent = SV_GentityNum(e);
    if (!ent->linked || e == clientNum) continue;
    if (ent->broadcastTime == 0) {
      if (ent->svFlags & SVF_NOT_SENT) continue;
      if (ent->clientMask[maskWord] & maskBit) continue;
    } else if (ent->broadcastTime < 0 || ent->broadcastTime > svs.time) {
      list[count++] = e;
      continue;
    } else {
      ent->broadcastTime = 0;
    }
    if (!(ent->svFlags & (SVF_SEND_ALL | SVF_OBJECTIVE))) {
      if (e < SV_MAX_CLIENTS && (ent->s.lerp.eFlags & EF_VEHICLE_RIDER)) {
        client_state_t cs;
        SV_GameClientState(e, &cs);
        if (cs.attachedVehSeat == 0) continue;
      }
      const sv_entity_t &svEnt = sv.svEntities[e];
      if (svEnt.numClusters) {
        bool visible = false;
        for (int i = 0; i < svEnt.numClusters && !visible; ++i) visible = Seen(pvs, svEnt.clusternums[i]);
        if (!visible && svEnt.lastCluster) {
          for (int c = svEnt.clusternums[svEnt.numClusters - 1]; c <= svEnt.lastCluster && !visible; ++c)
            visible = Seen(pvs, c);
        }
        if (!visible) continue;
      }
    }
    if (cull && PointToBoxDistSqExceeds(origin, ent->absmin, ent->absmax, sv_entityCullDistSq)) continue;
    list[count++] = e;
  }
  return count;
}

void SV_BuildClientSnapshot(sv_client_t *cl) {
  AllocVersions();
  client_frame_t *frame = &cl->frames[cl->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
  frame->gameTime = svs.time;
  frame->num_entities = 0;
  frame->num_clients = 0;
  frame->clientListId = 0;
  if (!cl->gameEntity || cl->state == CS_ZOMBIE || sv.state != SS_GAME) ClearPlayerState(frame);
  if (!cl->gameEntity || cl->state == CS_ZOMBIE) return;
  frame->first_entity = svs.nextSnapshotEntities;
  frame->first_client = svs.nextSnapshotClients;
  if (sv.state != SS_GAME) return;
  gclient_t *gc = cl->gameEntity->client;
  int offset = 0;
  const sv_cached_frame_t *replay = nullptr;
  if (gc && gc->sess.archiveTime > 0) {
    replay = SV_FindCachedSnapshot(&gc->sess.archiveTime);
    if (replay) offset = svs.time - replay->serverTime;
  }
  if (gc) CopyPlayerState(frame, static_cast<int>(cl - svs.clients), gc->ps);
  else ClearPlayerState(frame);
  if (frame->ps.clientNum < 0 || frame->ps.clientNum >= MAX_GENTITIES)
    Com_Error(ERR_DROP, "SV_BuildClientSnapshot: bad gEnt");
  vec3_t org;
  Vec3Copy(frame->ps.origin, org);
  org[2] += frame->ps.viewHeightCurrent;
  Com_ApplyLeanToPosition(org, frame->ps.viewangles[1], frame->ps.leanf);
  if (!replay) {
    int list[MAX_SNAPSHOT_ENTITIES];
    const int count = SV_AddEntitiesVisibleFromPoint(org, frame->ps.clientNum, list);
    for (int i = 0; i < count; ++i) {
      archived_entity_t &slot = RingEntity(svs.nextSnapshotEntities);
      slot.s = SV_GentityNum(list[i])->s;
      slot.s.number = list[i];
      MarkRingVersion(g_entityVersions, &g_entityVersionTop, svs.nextSnapshotEntities, svs.numSnapshotEntities,
                      LiveVersion(g_liveEntities, list[i], slot.s), list[i]);
      AdvanceEntityRing();
      ++frame->num_entities;
    }
    const int maxClients = sv_maxclients ? sv_maxclients->current.integer : SV_MAX_CLIENTS;
    for (int i = 0; i < maxClients && i < SV_MAX_CLIENTS; ++i) {
      if (svs.clients[i].state < CS_CONNECTED) continue;
      client_state_t &slot = RingClient(svs.nextSnapshotClients);
      StepClientState(i, &slot);
      if (slot.clientIndex != i) continue;
      MarkRingVersion(g_clientVersions, &g_clientVersionTop, svs.nextSnapshotClients, svs.numSnapshotClients,
                      LiveVersion(g_liveClients, i, slot), i);
      AdvanceClientRing();
      ++frame->num_clients;
    }
    frame->clientListId = ClientListId(frame);
    return;
  }
  int list[MAX_SNAPSHOT_ENTITIES];
  const int count = SV_AddCachedEntitiesVisibleFromPoint(replay, org, frame->ps.clientNum, list);
  for (int i = 0; i < count; ++i) {
    archived_entity_t &slot = RingEntity(svs.nextSnapshotEntities);
    slot.s = SV_CachedEntity(replay, list[i])->s;
    ShiftEntityTimes(&slot.s, offset);
    MarkRingVersion(g_entityVersions, &g_entityVersionTop, svs.nextSnapshotEntities, svs.numSnapshotEntities, 0,
                    slot.s.number);
    AdvanceEntityRing();
    ++frame->num_entities;
  }
  for (int i = 0; i < replay->num_clients; ++i) {
    RingClient(svs.nextSnapshotClients) = SV_CachedClient(replay, i)->cs;
    MarkRingVersion(g_clientVersions, &g_clientVersionTop, svs.nextSnapshotClients, svs.numSnapshotClients, 0,
                    RingClient(svs.nextSnapshotClients).clientIndex);
    AdvanceClientRing();
    ++frame->num_clients;
  }
}

bool SV_WriteSnapshotToClient(sv_client_t *cl, msg_t *msg) {
  client_frame_t *frame = &cl->frames[cl->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
  frame->serverTime = svs.time;
  frame->gameTime = svs.time;
  const client_frame_t *base = nullptr;
  int deltaDistance = 0;
  // A delta request from the future (beyond what was sent) gets no base either.
  if (cl->deltaMessage > 0 && cl->state == CS_ACTIVE && cl->deltaMessage < cl->netchan.outgoingSequence) {
    deltaDistance = cl->netchan.outgoingSequence - cl->deltaMessage;
    if (deltaDistance >= SNAPSHOT_DELTA_WINDOW) {
      Com_DPrintf(CON_CHANNEL_SERVER, "%s: Delta request from out of date packet.\n", cl->name);
    } else {
      const client_frame_t *old = &cl->frames[cl->deltaMessage & (PACKET_BACKUP - 1)];
      if (old->first_entity < svs.nextSnapshotEntities - svs.numSnapshotEntities ||
          old->first_client < svs.nextSnapshotClients - svs.numSnapshotClients) {
        Com_PrintWarning(CON_CHANNEL_SERVER,
                         "%s: Delta request from out of date entities - delta against entity %i, oldest is %i, "
                         "current is %i.  Their old snapshot had %i entities in it\n",
                         cl->name, old->first_entity, svs.nextSnapshotEntities - svs.numSnapshotEntities,
                         svs.nextSnapshotEntities, old->num_entities);
      } else {
        base = old;
      }
    }
  }
  if (!base) deltaDistance = 0;
  int flags = svs.snapFlagServerBit;
  if (cl->rateDelayed) flags |= SNAPFLAG_RATE_DELAYED;
  if (cl->state != CS_ACTIVE) flags |= SNAPFLAG_NOT_ACTIVE;

  MSG_WriteByte(msg, SVC_SNAPSHOT);
  MSG_WriteLong(msg, frame->serverTime);
  MSG_WriteLong(msg, frame->gameTime);
  MSG_WriteByte(msg, deltaDistance);
  MSG_WriteByte(msg, flags);
  msg_ps_context_t context{};
  context.archiveRuleDisabled = false;
  context.clientArchive = sv_clientArchive && sv_clientArchive->current.enabled;
  Vec3Copy(cl->predictedOrigin, context.reportedOrigin);
  context.reportedCommandTime = cl->predictedOriginServerTime;
  context.weaponArraysSame = SamePart(base, frame, 0);
  context.objectivesSame = SamePart(base, frame, 1);
  context.hudElemsSame = SamePart(base, frame, 2);
  MSG_WriteDeltaPlayerState(msg, svs.time, &context, base ? &base->ps : nullptr, &frame->ps);
  WriteSnapshotEntities(msg, svs.time, base, frame);
  if (!WriteSnapshotClients(msg, svs.time, base, frame)) {
    SV_DropClient(cl, "EXE_TRANSMITERROR");
    return false;
  }
  const int pad = sv_padPackets ? sv_padPackets->current.integer : 0;
  // The dvar reaches the int's end: once the message is full, further bytes change nothing.
  for (int i = 0; i < pad && !msg->overflowed; ++i) MSG_WriteByte(msg, 0);
  return true;
}

void SV_BeginClientMessage(sv_client_t *cl, msg_t *msg) {
  MSG_Init(msg, svs.msgBuffer, sizeof(svs.msgBuffer));
  MSG_WriteLong(msg, cl->lastClientCommand);
  if (CarriesSnapshot(cl)) WriteReliableCommands(cl, msg, 0);
}

void SV_EndClientMessage(sv_client_t *cl, msg_t *msg) {
  if (cl->state != CS_ZOMBIE) SV_WriteDownloadToClient(cl, msg);
  MSG_WriteByte(msg, SVC_EOF);
  if (msg->overflowed) {
    Com_PrintWarning(CON_CHANNEL_SERVER, "WARNING: msg overflowed for %s, trying to recover\n", cl->name);
    bool recovered = false;
    if (CarriesSnapshot(cl)) {
      Com_Printf(CON_CHANNEL_SERVER, "-- Unacknowledged Server Commands for client %i:%s --\n",
                 static_cast<int>(cl - svs.clients), cl->name);
      for (int n = cl->reliableAcknowledge + 1; n <= cl->reliableSequence; ++n) {
        const reliable_command_t &c = cl->reliableCommands[n & (MAX_RELIABLE_COMMANDS - 1)];
        Com_Printf(CON_CHANNEL_SERVER, "cmd %5d: %8d: %s\n", n, c.time, c.text);
      }
      Com_Printf(CON_CHANNEL_SERVER, "----------\n");
      MSG_Init(msg, svs.msgBuffer, sizeof(svs.msgBuffer));
      MSG_WriteLong(msg, cl->lastClientCommand);
      WriteReliableCommands(cl, msg, MAX_MSGLEN);
      MSG_WriteByte(msg, SVC_EOF);
      recovered = !msg->overflowed;
    }
    if (!recovered) {
      Com_PrintWarning(CON_CHANNEL_SERVER, "WARNING: client disconnected for msg overflow: %s\n", cl->name);
      NET_OutOfBandPrint(NS_SERVER, cl->netchan.remoteAddress, "disconnect");
      SV_DropClient(cl, "EXE_SERVERMESSAGEOVERFLOW");
      return;
    }
  }
  SV_SendMessageToClient(msg, cl);
}

void SV_SendClientMessages() {
  SV_AllocSnapshotRings();
  bool marked[SV_MAX_CLIENTS] = {};
  g_stepClients.active = true;
  memset(g_stepClients.made, 0, sizeof(g_stepClients.made));
  static uint32_t steps;
  g_sendStep = ++steps ? steps : ++steps;
  for (int i = 0; i < SV_MAX_CLIENTS; ++i) {
    sv_client_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE || svs.time < cl->nextSnapshotTime) continue;
    if (cl->netchan.unsentFragments) {
      cl->nextSnapshotTime = svs.time + SV_RateMsec(cl, cl->netchan.unsentLength - cl->netchan.unsentFragmentStart);
      Netchan_TransmitNextFragment(&cl->netchan);
      if (!cl->netchan.unsentFragments) SV_ClearNextFrame(cl);
      continue;
    }
    marked[i] = true;
    if (CarriesSnapshot(cl)) SV_BuildClientSnapshot(cl);
  }
  g_stepClients.active = false;
  g_sendStep = 0;
  for (int i = 0; i < SV_MAX_CLIENTS; ++i) {
    if (!marked[i]) continue;
    sv_client_t *cl = &svs.clients[i];
    msg_t msg;
    SV_BeginClientMessage(cl, &msg);
    if (CarriesSnapshot(cl) && !SV_WriteSnapshotToClient(cl, &msg)) continue;
    SV_EndClientMessage(cl, &msg);
    SV_SendClientVoiceData(cl);
  }
  if (sv.state == SS_GAME) SV_ArchiveSnapshot();
}
