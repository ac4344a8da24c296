// Time-outs of the server frame: zombies are freed after their grace time, silent clients dropped.
#include "server/server.h"

void SV_CheckTimeouts() {
  if (!sv_maxclients || !sv_timeout || !sv_connectTimeout || !sv_zombietime) return;  // before SV_Init
  const int droppoint = svs.time - sv_timeout->current.integer * 1000;
  const int connectdroppoint = svs.time - sv_connectTimeout->current.integer * 1000;
  const int zombiepoint = svs.time - sv_zombietime->current.integer * 1000;
  const int count = sv_maxclients->current.integer < SV_MAX_CLIENTS ? sv_maxclients->current.integer : SV_MAX_CLIENTS;
  for (int i = 0; i < count; ++i) {
    sv_client_t &cl = svs.clients[i];
    if (cl.lastPacketTime > svs.time) cl.lastPacketTime = svs.time;
    if (cl.bIsTestClient) continue;
    if (cl.state == CS_ZOMBIE) {
      if (cl.lastPacketTime < zombiepoint) {
        Com_DPrintf(CON_CHANNEL_SERVER, "Going from CS_ZOMBIE to CS_FREE for client #%i\n", i);
        cl.state = CS_FREE;
        cl.lastPacketTime = 0;
      }
      continue;
    }
    // The shorter connect time-out is for clients still joining; an active one has sv_timeout.
    const bool joining = cl.state == CS_CONNECTED || cl.state == CS_CLIENTLOADING;
    if ((cl.state == CS_ACTIVE && cl.lastPacketTime < droppoint) || (joining && cl.lastPacketTime < connectdroppoint)) {
      if (++cl.timeoutCount > 5) {
        SV_DropClient(&cl, "EXE_TIMEDOUT");
        cl.timeoutCount = 0;
      }
    } else {
      cl.timeoutCount = 0;
    }
  }
}
