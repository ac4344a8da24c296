// The send step of a server frame: every client whose time has come gets its next message (or the
// next fragment of a long one). Snapshots are not built yet: active and zombie clients get their
// unacknowledged reliable commands, the others the bare message that keeps their channel going.
#include "server/server.h"

namespace {

constexpr int SVC_EOF = 12;

}  // namespace

void SV_SendClientMessages() {
  bool marked[SV_MAX_CLIENTS] = {};
  for (int i = 0; i < SV_MAX_CLIENTS; ++i) {
    sv_client_t &cl = svs.clients[i];
    if (cl.state == CS_FREE || svs.time < cl.nextSnapshotTime) continue;
    if (cl.netchan.unsentFragments) {
      cl.nextSnapshotTime = svs.time + SV_RateMsec(&cl, cl.netchan.unsentLength - cl.netchan.unsentFragmentStart);
      Netchan_TransmitNextFragment(&cl.netchan);
      if (!cl.netchan.unsentFragments) SV_ClearNextFrame(&cl);
      continue;
    }
    marked[i] = true;
  }
  for (int i = 0; i < SV_MAX_CLIENTS; ++i) {
    if (!marked[i]) continue;
    sv_client_t &cl = svs.clients[i];
    msg_t msg;
    MSG_Init(&msg, svs.msgBuffer, sizeof(svs.msgBuffer));
    MSG_WriteLong(&msg, cl.lastClientCommand);
    if (cl.state == CS_ACTIVE || cl.state == CS_ZOMBIE) SV_WriteReliableCommands(&cl, &msg);
    if (cl.state != CS_ZOMBIE) SV_WriteDownloadToClient(&cl, &msg);
    MSG_WriteByte(&msg, SVC_EOF);
    SV_SendMessageToClient(&msg, &cl);
  }
}
