// Least forms of the steps around a game frame that later work fills in: the test clients' user
// commands and client messages.
#include "server/server.h"

void SV_BotUserMove(sv_client_t *) {}
void SV_SendClientMessages() {}
