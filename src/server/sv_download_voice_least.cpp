// Least forms of the parts of a server message that downloads and the voice relay add later.
#include "server/server.h"
#include "server/sv_snapshot.h"

void SV_WriteDownloadToClient(sv_client_t *, msg_t *) {}
void SV_SendClientVoiceData(sv_client_t *cl) { cl->voicePacketCount = 0; }
