// Reliable server commands: the per-client queue of short texts repeated in every server message
// until the client acknowledges them; newer commands replace older unsent ones of the same kind.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "server/server.h"

namespace {

// The word after the letter and its space, up to the next space or the end.
bool SameFirstWord(const char *a, const char *b) {
  a += 2;
  b += 2;
  while (*a && *a != ' ' && *a == *b) {
    ++a;
    ++b;
  }
  return (*a == 0 || *a == ' ') && (*b == 0 || *b == ' ');
}

// Whether a new command makes a pending, not yet sent one redundant.
bool Replaces(const reliable_command_t &pending, const char *text) {
  if (pending.kind != SV_CMD_RELIABLE) return false;
  const char letter = text[0];
  if (!letter || pending.text[0] != letter) return false;
  if (letter == 'x' || letter == 'y' || letter == 'z') return false;
  if (!strcmp(pending.text + 1, text + 1)) return true;
  if (strchr("CDabopqrt", letter)) return true;
  if (letter == 'd' || letter == 'v')
    return text[1] == ' ' && pending.text[1] == ' ' && SameFirstWord(pending.text, text);
  return false;
}

reliable_command_t &Entry(sv_client_t *cl, int sequence) {
  return cl->reliableCommands[sequence & (MAX_RELIABLE_COMMANDS - 1)];
}

// Removes the unsent command at a sequence number; later unsent ones move down one place.
void RemoveUnsent(sv_client_t *cl, int sequence) {
  for (int n = sequence; n < cl->reliableSequence; ++n) Entry(cl, n) = Entry(cl, n + 1);
  --cl->reliableSequence;
}

void DropUnimportantUnsent(sv_client_t *cl) {
  int n = cl->reliableSent + 1;
  while (n <= cl->reliableSequence) {
    if (Entry(cl, n).kind == SV_CMD_CAN_IGNORE) RemoveUnsent(cl, n);
    else ++n;
  }
}

}  // namespace

void SV_AddServerCommand(sv_client_t *cl, int kind, const char *text) {
  if (cl->bIsTestClient) return;
  // The sent mark never trails the acknowledgement.
  if (cl->reliableSent < cl->reliableAcknowledge) cl->reliableSent = cl->reliableAcknowledge;
  if (cl->reliableSequence - cl->reliableAcknowledge >= MAX_RELIABLE_COMMANDS / 2 || cl->state != CS_ACTIVE) {
    DropUnimportantUnsent(cl);
    if (kind == SV_CMD_CAN_IGNORE) return;
  }
  for (int n = cl->reliableSent + 1; n <= cl->reliableSequence; ++n) {
    if (Replaces(Entry(cl, n), text)) {
      RemoveUnsent(cl, n);
      break;
    }
  }
  ++cl->reliableSequence;
  if (cl->reliableSequence - cl->reliableAcknowledge > MAX_RELIABLE_COMMANDS) {
    // Listed once: until the drop, the client can add commands without end (a squad owner's every
    // "followme" adds one to its own queue), and each listed the whole queue again.
    if (!cl->dropReason) {
      Com_Printf(CON_CHANNEL_SERVER, "===== pending server commands =====\n");
      for (int n = cl->reliableAcknowledge + 1; n < cl->reliableSequence; ++n)
        Com_Printf(CON_CHANNEL_SERVER, "cmd %5d: %8d: %s\n", n, Entry(cl, n).time, Entry(cl, n).text);
      Com_Printf(CON_CHANNEL_SERVER, "cmd %5d: %8d: %s\n", cl->reliableSequence, svs.time, text);
    }
    NET_OutOfBandPrint(NS_SERVER, cl->netchan.remoteAddress, "disconnect");
    if (cl->state != CS_ZOMBIE && !cl->dropReason) cl->dropReason = "EXE_SERVERCOMMANDOVERFLOW";
    text = va("%c \"EXE_SERVERCOMMANDOVERFLOW\"", 'w');
    kind = SV_CMD_RELIABLE;
  }
  reliable_command_t &entry = Entry(cl, cl->reliableSequence);
  MSG_CopyReliableCommand(text, entry.text);
  entry.time = svs.time;
  entry.kind = kind;
}

void SV_SendServerCommand(sv_client_t *cl, int kind, const char *fmt, ...) {
  static std::vector<char> message(MAX_MSGLEN);
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(message.data(), message.size(), fmt, ap);
  va_end(ap);
  const char *text = message.data();
  if (cl) {
    SV_AddServerCommand(cl, kind, text);
    return;
  }
  if (Com_IsDedicated() && !strncmp(text, "print", 5)) {
    // The echo shows line feeds as \n and leaves out the colour bytes of game messages.
    char echo[1022];
    int length = 0;
    for (const char *p = text; *p && length < static_cast<int>(sizeof(echo)) - 1; ++p) {
      if (*p == '\x14' || *p == '\x15') continue;
      if (*p == '\n') {
        if (length + 2 > static_cast<int>(sizeof(echo)) - 1) break;
        echo[length++] = '\\';
        echo[length++] = 'n';
        continue;
      }
      echo[length++] = *p;
    }
    echo[length] = 0;
    Com_Printf(CON_CHANNEL_SERVER, "broadcast: %s\n", echo);
  }
  const int count = sv_maxclients ? sv_maxclients->current.integer : 0;
  for (int i = 0; i < count && i < SV_MAX_CLIENTS; ++i) {
    sv_client_t *client = &svs.clients[i];
    if (client->state >= CS_CLIENTLOADING) SV_AddServerCommand(client, kind, text);
  }
}
