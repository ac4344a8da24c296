/*
 * Generates repeatable entity data from a fixed seed, so that benchmarks sharing it do the same
 * work. BuildEntities fills pairs of baseline and changed state, and WriteEntities encodes each
 * pair as a delta into a message its caller has initialised. SnapshotMessage chains the two and
 * joins whole messages until it can cut 1400 bytes from them.
 */
#pragma once
// Snapshot-like content shared by the network benchmarks: 64 entities moving a little from their
// baselines, and the message their deltas make.
#include <cstring>
#include <vector>

#include "bgame/bgame_public.h"
#include "delta/delta_public.h"
#include "universal/universal_public.h"

namespace netbench {

struct EntityFrame {
  entity_state_t baselines[64];
  entity_state_t current[64];
};

inline void BuildEntities(EntityFrame *frame) {
  memset(frame, 0, sizeof(*frame));
  // The first draw gives x = 2745024 and returns 41, so the first baseline coordinate is 41 - 2000
  // = -1959. Adding or moving a draw changes all values after it.
  uint32_t x = 1;
  auto next = [&x] {
    x = x * 214013 + 2531011;
    return static_cast<int>((x >> 16) & 0x7fff);
  };
  for (int i = 0; i < 64; ++i) {
    entity_state_t &b = frame->baselines[i];
    b.number = i * 3;
    b.eType = i < 18 ? ET_PLAYER : (i < 40 ? ET_GENERAL : (i < 50 ? ET_MISSILE : ET_SCRIPTMOVER));
    b.lerp.pos.trType = 1;
    for (int k = 0; k < 3; ++k) b.lerp.pos.trBase[k] = static_cast<float>(next() % 4000 - 2000);
    b.lerp.apos.trBase[1] = static_cast<float>(next() % 360);
    b.lerp.eFlags = next() & 0xFF;
    b.weapon = next() & 31;
    b.groundEntityNum = ENTITYNUM_WORLD;
    b.un2.anim.legsAnim = next() & 511;
    b.un2.anim.torsoAnim = next() & 511;
    b.lerp.pos.trTime = 100000 - (next() & 127);
    entity_state_t &c = frame->current[i];
    // Copying first leaves a delta only in the fields changed below.
    c = b;
    for (int k = 0; k < 3; ++k) c.lerp.pos.trBase[k] += static_cast<float>(next() % 21 - 10);
    c.lerp.apos.trBase[1] += static_cast<float>(next() % 30);
    c.lerp.apos.trBase[0] = static_cast<float>(next() % 20 - 10);
    c.lerp.pos.trDelta[0] = static_cast<float>(next() % 300 - 150);
    c.lerp.pos.trDelta[1] = static_cast<float>(next() % 300 - 150) * 0.5f;
    if (next() & 1) c.un2.anim.legsAnim = next() & 511;
    // About one entity in eight gets an event; the others draw no event values.
    if ((next() & 7) == 0) {
      c.eventSequence = b.eventSequence + 1;
      c.events[0] = next() & 0xFF;
      c.eventParms[0] = next() & 0xFF;
    }
    c.lerp.pos.trTime = 100000 - (next() & 63);
  }
}

inline int WriteEntities(msg_t *msg, const EntityFrame &frame, int time) {
  msg->lastEntityNum = -1;
  for (int i = 0; i < 64; ++i) MSG_WriteDeltaEntity(msg, time, &frame.baselines[i], &frame.current[i], true);
  MSG_WriteEntityIndex(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
  // Counts the whole message, including what the caller wrote before the entities.
  return msg->cursize;
}

// A 1400-byte message of snapshot content: entity deltas repeated to fill it.
inline std::vector<uint8_t> SnapshotMessage() {
  // Rebuilt on each call, so the shifts made in the loop below don't carry over to the next.
  static EntityFrame frame;
  BuildEntities(&frame);
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(16384);
  while (out.size() < 1400) {
    msg_t msg;
    MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
    MSG_WriteByte(&msg, 7);  // a snapshot command byte
    MSG_WriteLong(&msg, 100000);
    WriteEntities(&msg, frame, 100000);
    out.insert(out.end(), buffer.begin(), buffer.begin() + msg.cursize);
    // Baselines stay put, so an x offset of 4 becomes 7, then 10, and successive messages differ.
    for (auto &e : frame.current) e.lerp.pos.trBase[0] += 3;
  }
  // The cut can fall inside the last message, so the tail may be incomplete.
  out.resize(1400);
  return out;
}

}  // namespace netbench
