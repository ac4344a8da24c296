// Server messages for a connected client and for an active one holding snapshots to delta from:
// each input picks the state, then a run of message bodies (coded as the server codes them) under
// increasing message numbers; after each the client game asks for the newest snapshot and the
// newest server command, as its frame would.
#include <cstdio>
#include <cstring>
#include <vector>

#include "cl_fuzz_client.h"
#include "client/client.h"
#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "universal/universal_public.h"

namespace {

uint8_t g_coded[MAX_MSGLEN * 2];
cg_snapshot_t g_snapshot;

void PrepareClient(bool active, uint8_t seed) {
  clfuzz::ResetClient();
  client_connection_t &clc = clientConnections[0];
  client_active_t &cl = clients[0];
  clc.serverMessageSequence = 100;
  clc.serverCommandSequence = seed;
  CL_SetState(0, active ? CA_ACTIVE : CA_CONNECTED);
  if (!active) return;
  // Snapshots 90..100 held, each with a few entities and clients in the rings.
  for (int n = 90; n <= 100; ++n) {
    client_snapshot_t &s = cl.snapshots[n & PACKET_MASK];
    s = {};
    s.valid = 1;
    s.messageNum = n;
    s.serverTime = n * 50;
    s.parseEntitiesNum = cl.parseEntitiesNum;
    s.parseClientsNum = cl.parseClientsNum;
    for (int e = 0; e < 4; ++e) {
      cl.parseEntities[cl.parseEntitiesNum & PARSE_MASK] = {};
      cl.parseEntities[cl.parseEntitiesNum++ & PARSE_MASK].number = 10 * e + (seed & 7);
      ++s.numEntities;
    }
    for (int c = 0; c < 2; ++c) {
      cl.parseClients[cl.parseClientsNum & PARSE_MASK] = {};
      cl.parseClients[cl.parseClientsNum++ & PARSE_MASK].clientIndex = 3 * c;
      ++s.numClients;
    }
    cl.snap = s;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  clfuzz::StartClient(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  PrepareClient(data[0] & 1, data[0]);
  size_t at = 1;
  for (int message = 0; message < 8 && at < size; ++message) {
    size_t length = data[at++];
    if (at < size) length |= static_cast<size_t>(data[at++] & 0x3f) << 8;
    if (length > size - at) length = size - at;
    const int n = MSG_HuffmanCompress(static_cast<int>(length), data + at, g_coded);
    at += length;
    msg_t msg{};
    MSG_InitReadOnly(&msg, g_coded, n);
    MSG_BeginReading(&msg);
    ++clientConnections[0].serverMessageSequence;
    FuzzGuarded([&] { CL_ParseServerMessage(&msg); });
    FuzzGuarded([&] {
      const client_active_t &cl = clients[0];
      if (cl.snap.valid) CL_GetSnapshot(0, cl.snap.messageNum, &g_snapshot);
      const client_connection_t &clc = clientConnections[0];
      if (clc.serverCommandSequence > 0) CL_CGameNeedsServerCommand(0, clc.serverCommandSequence);
      Cmd_ResetArgStacks();
    });
  }
  return 0;
}
