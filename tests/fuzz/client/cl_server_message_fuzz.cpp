// Server messages for a connected client and for an active one holding snapshots to delta from:
// each input picks the state, then a run of message bodies (coded as the server codes them) under
// increasing message numbers; after each the client game asks for the newest snapshot and the
// newest server command, as its frame would.
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "fixtures/core_setup.h"
#include "universal/universal_public.h"

namespace {

uint8_t g_coded[MAX_MSGLEN * 2];
cg_snapshot_t g_snapshot;

template <typename F>
void Guarded(F f) {
  try {
    RecoveryPoint recovery;
    f();
  } catch (const com_error_exception_t &) {
    Com_ResetErrorState();
    Cmd_ResetArgStacks();
  }
}

void PrepareClient(bool active, uint8_t seed) {
  clientUIActives[0] = {};
  clients[0] = {};
  clientConnections[0] = {};
  cls = {};
  clientUIActives[0].active = 1;
  clientUIActives[0].initialized = 1;
  // The game state starts nothing beyond the parser: the client game counts as running.
  clientUIActives[0].cgameStarted = 1;
  client_connection_t &clc = clientConnections[0];
  client_active_t &cl = clients[0];
  clc.serverMessageSequence = 100;
  clc.serverCommandSequence = seed;
  cls.realtime = 10000;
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
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  MSG_InitHuffman();
  CL_InitOnce();
  Dvar_SetCommand("developer", "1");
  // As on a listen server: the game state restarts no file system and loads no map.
  Dvar_SetBool(com_sv_running, true);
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
    Guarded([&] { CL_ParseServerMessage(&msg); });
    Guarded([&] {
      const client_active_t &cl = clients[0];
      if (cl.snap.valid) CL_GetSnapshot(0, cl.snap.messageNum, &g_snapshot);
      const client_connection_t &clc = clientConnections[0];
      if (clc.serverCommandSequence > 0) CL_CGameNeedsServerCommand(0, clc.serverCommandSequence);
      Cmd_ResetArgStacks();
    });
  }
  return 0;
}
