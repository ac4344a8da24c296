#pragma once
// Server message bodies in the server's layout, coded with the engine's writers: the game state,
// reliable commands and snapshots, for the tests of the client's reading of them.
#include <string>
#include <utility>
#include <vector>

#include "bgame/bgame_public.h"
#include "delta/delta_public.h"
#include "universal/universal_public.h"

namespace vkclienttest {

// One message body as the server writes it before coding.
struct Body {
  std::vector<uint8_t> data = std::vector<uint8_t>(MAX_MSGLEN);
  msg_t msg{};
  Body() { MSG_Init(&msg, data.data(), static_cast<int>(data.size())); }
  msg_t *operator->() { return &msg; }
};

inline void WriteCommand(Body &b, int number, const char *text) {
  MSG_WriteByte(&b.msg, 8);
  MSG_WriteLong(&b.msg, number);
  MSG_WriteString(&b.msg, text);
}

// A game state: the configstring block (index, text pairs in ascending order; none: no block), the
// baselines, the client number and checksum feed.
inline void WriteGamestate(Body &b, int commandSequence, const std::vector<std::pair<int, std::string>> &strings,
                    const std::vector<entity_state_t> &baselines = {}, bool block = true) {
  MSG_WriteByte(&b.msg, 1);
  MSG_WriteLong(&b.msg, commandSequence);
  if (block) {
    MSG_WriteByte(&b.msg, 2);
    MSG_WriteShort(&b.msg, static_cast<int>(strings.size()));
    int previous = -1;
    for (const auto &[index, text] : strings) {
      if (index == previous + 1) {
        MSG_WriteBit1(&b.msg);
      } else {
        MSG_WriteBit0(&b.msg);
        MSG_WriteBits(&b.msg, index, 12);
      }
      MSG_WriteBigString(&b.msg, text.c_str());
      previous = index;
    }
  }
  static const entity_state_t zero{};
  for (const entity_state_t &s : baselines) {
    MSG_WriteByte(&b.msg, 3);
    MSG_WriteDeltaEntity(&b.msg, 0, &zero, &s, true);
  }
  MSG_WriteByte(&b.msg, 12);
  MSG_WriteLong(&b.msg, 3);
  MSG_WriteLong(&b.msg, 0);
  MSG_WriteByte(&b.msg, 5);
  MSG_WriteByte(&b.msg, 6);
  MSG_WriteByte(&b.msg, 7);
}

// What the server knows of the live client: the archive rule on, no prediction reported.
inline const msg_ps_context_t *LiveContext() {
  static msg_ps_context_t context = [] {
    msg_ps_context_t c{};
    c.clientArchive = true;
    c.reportedOrigin[0] = 1e6f;
    c.reportedCommandTime = -1;
    return c;
  }();
  return &context;
}

struct SnapshotSpec {
  int serverTime = 1000;
  int delta = 0;
  int flags = 0;
  const player_state_t *fromPs = nullptr;
  player_state_t ps{};
  // Entity numbers with their states against the baselines or the old list.
  std::vector<entity_state_t> entities;
  std::vector<entity_state_t> oldEntities;
  std::vector<client_state_t> clients;
};

// A snapshot 50 ms after `full`, delta coded from the message before it: its player state and old
// list are full's, for the caller to change.
inline SnapshotSpec DeltaFrom(const SnapshotSpec &full) {
  SnapshotSpec delta;
  delta.serverTime = full.serverTime + 50;
  delta.delta = 1;
  delta.fromPs = &full.ps;
  delta.ps = full.ps;
  delta.oldEntities = full.entities;
  return delta;
}

inline void WriteSnapshot(Body &b, const SnapshotSpec &s) {
  MSG_WriteByte(&b.msg, 10);
  MSG_WriteLong(&b.msg, s.serverTime);
  MSG_WriteLong(&b.msg, s.serverTime);
  MSG_WriteByte(&b.msg, s.delta);
  MSG_WriteByte(&b.msg, s.flags);
  MSG_WriteDeltaPlayerState(&b.msg, s.serverTime, LiveContext(), s.fromPs, &s.ps);
  b->lastEntityNum = 0;
  static const entity_state_t zero{};
  for (const entity_state_t &e : s.entities) {
    const entity_state_t *from = &zero;
    for (const entity_state_t &o : s.oldEntities)
      if (o.number == e.number) from = &o;
    MSG_WriteDeltaEntity(&b.msg, s.serverTime, from, &e, true);
  }
  MSG_WriteEntityIndex(&b.msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
  b->lastEntityNum = -1;
  for (const client_state_t &c : s.clients) MSG_WriteDeltaClientState(&b.msg, s.serverTime, nullptr, &c, true);
  MSG_WriteOneBit(&b.msg, 0);
}

}  // namespace vkclienttest
