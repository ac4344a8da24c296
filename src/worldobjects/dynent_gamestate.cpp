// The game state's record of the dyn-ents that moved away from their placement on this process's
// client side: id, raw origin bits, a byte per quaternion component and whether it is simulated.
#include <cmath>
#include <cstring>

#include "worldobjects/dynent_local.h"

namespace {
// A map's angles may be NaN (or infinite), and so the quaternion made of them: converted within
// range, NaN as 0.
uint8_t QuatByte(float q) { return static_cast<uint8_t>(HeldInt(int64_t{128} + TruncToIntClamped(q * 128.0f))); }

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}
float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof(f));
  return f;
}
}  // namespace

void DynEnt_WriteGameState(msg_t *msg) {
  const int before = msg->cursize;
  const dynent_world_t &w = dynEntWorld;
  for (int kind = 0; kind < 2; ++kind) {
    const int count = kind == 0 ? w.mapModelCount : w.clientCount[1];
    for (int i = 0; i < count; ++i) {
      const dynent_client_t *c = DynEnt_Client(kind, i);
      const dynent_pose_t *pose = DynEnt_Pose(kind, i);
      const dynent_definition_t *def = DynEnt_Def(kind, i);
      if (!c || !pose || !def || !(c->flags & DYNENT_CL_PRESENT) || DynEnt_SamePosition(pose->origin, def->origin))
        continue;
      MSG_WriteShort(msg, DynEnt_MakeId(i, kind));
      for (int k = 0; k < 3; ++k) MSG_WriteBits(msg, static_cast<int>(FloatBits(pose->origin[k])), 32);
      for (int k = 0; k < 4; ++k) MSG_WriteByte(msg, QuatByte(pose->quat[k]));
      if (c->physObj) {
        MSG_WriteBit1(msg);
        // The least physics world keeps no velocities a reader could take over: they travel as 0.
        for (int k = 0; k < 6; ++k) MSG_WriteBits(msg, 0, 32);
      } else {
        MSG_WriteBit0(msg);
      }
    }
  }
  MSG_WriteShort(msg, 0xffff);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "--\nDynEnt_WriteGameState wrote %i bytes\n--\n", msg->cursize - before);
}

void DynEnt_ReadGameState(msg_t *msg, int localClientNum) {
  for (;;) {
    const uint16_t id = static_cast<uint16_t>(MSG_ReadShort(msg));
    if (id == 0xffff || msg->overflowed) return;
    float origin[3], quat[4];
    for (float &v : origin) v = BitsFloat(static_cast<uint32_t>(MSG_ReadBits(msg, 32)));
    for (float &q : quat) q = static_cast<float>(MSG_ReadByte(msg) - 128) / 128.0f;
    const float length = std::sqrt(quat[0] * quat[0] + quat[1] * quat[1] + quat[2] * quat[2] + quat[3] * quat[3]);
    if (length > 0)
      for (float &q : quat) q /= length;
    const bool simulated = MSG_ReadBit(msg) != 0;
    if (simulated)
      for (int k = 0; k < 6; ++k) MSG_ReadBits(msg, 32);
    if (msg->overflowed) return;
    int kind, index;
    if (localClientNum != 0 || !DynEnt_SplitId(id, &kind, &index)) continue;
    // A record may only move what the map placed: run-time slots are never written.
    if (kind == 0 && index >= dynEntWorld.mapModelCount) continue;
    dynent_pose_t *pose = DynEnt_Pose(kind, index);
    dynent_client_t *c = DynEnt_Client(kind, index);
    const dynent_definition_t *def = DynEnt_Def(kind, index);
    if (!pose || !c || !def) continue;
    std::memcpy(pose->origin, origin, sizeof(origin));
    std::memcpy(pose->quat, quat, sizeof(quat));
    if (simulated && !c->physObj) DynEntCl_CreatePhysObj(*def, *c, *pose);
    if (kind == 0) DynEntCl_RelinkModel(index);
    else DynEntCl_RelinkBrush(index);
  }
}
