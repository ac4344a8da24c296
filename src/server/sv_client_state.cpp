// A connected client's way into the world and out of it: the kept user-info fields, the game state
// message, entering the world, dropping to a zombie and releasing what the game holds, the stats.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "delta/delta_public.h"
#include "script/script_public.h"
#include "server/server.h"
#include "sys/sys_public.h"

namespace {

// Seven low bits. SV_SendClientGameState tests for equality, so it holds the game state back until
// statPacketsReceived is exactly this value.
constexpr int STATS_COMPLETE_MASK = 0x7F;
// Indices below this take one byte each, from offset 4 of the stats block; from here up they take
// four bytes each, from offset 2004 (4 + 2000).
constexpr int MAX_BYTE_STAT = 2000;
// The highest valid index, inclusive. Its four bytes start at 2004 + 1497 * 4 = 7992, so the stats
// block must hold at least 7996 bytes.
constexpr int MAX_STAT_INDEX = 3497;

// The game-state message's operations.
constexpr int SVC_GAMESTATE = 1;
constexpr int SVC_CONFIGSTRINGS = 2;
constexpr int SVC_BASELINE = 3;
constexpr int SVC_DYNENTS = 5;
constexpr int SVC_DESTRUCTIBLES = 6;
constexpr int SVC_ROPES = 7;
constexpr int SVC_EOF = 12;
// Twelve bits reach indices 0 to 4095; a larger slot number could not be written.
constexpr int CONFIGSTRING_INDEX_BITS = 12;

// One static buffer serves every client, so one game state must be finished before the next is
// begun.
uint8_t g_gamestateBuffer[MAX_MSGLEN];

// The first matching row wins. A null result means that the slot has no default at all, which
// WriteConfigstrings treats differently from a default that is present.
const char *ConstDefault(int index) {
  for (int i = 0; i < CONST_CONFIGSTRING_COUNT; ++i)
    if (constConfigstrings[i].index == index) return constConfigstrings[i].name;
  return nullptr;
}

// The defaults of the constant rows by index, built once (the table does not change).
const char *const *ConstDefaults() {
  static const char *defaults[MAX_CONFIGSTRINGS];
  static bool built;
  if (!built) {
    // Searching the table for every slot is paid for once; later calls only index the array. The
    // entries point at the table's own names and are not copies.
    for (int i = 0; i < MAX_CONFIGSTRINGS; ++i) defaults[i] = ConstDefault(i);
    built = true;
  }
  return defaults;
}

void DisplayName(const sv_client_t *cl, char *out, int size) {
  // A clan "AB" and a name "Joe" give "[AB]Joe", cut to size. The temporary string lives until the
  // whole statement ends, so its c_str() stays valid during the copy.
  if (cl->clanAbbrev[0]) I_strncpyz(out, (std::string("[") + cl->clanAbbrev + "]" + cl->name).c_str(), size);
  else I_strncpyz(out, cl->name, size);
}

void WriteConfigstrings(msg_t *msg) {
  const char *const *defaults = ConstDefaults();
  int count = 0;
  // The count precedes the entries in the message, so the first pass only counts and the second
  // writes. Both must reach the same send decision for each slot, or the count would not match
  // what follows.
  for (int pass = 0; pass < 2; ++pass) {
    // Starting at -1 lets slot 0 count as the successor of the previous one.
    int previous = -1;
    for (int i = 0; i < MAX_CONFIGSTRINGS; ++i) {
      const char *text = sv.configstrings[i] ? Scr_StringIdToText(sv.configstrings[i], SCRIPTINSTANCE_SERVER) : "";
      const char *def = defaults[i];
      bool send;
      // A slot with a default is sent only when it differs from it, with case ignored from
      // CS_AMBIENT upwards. An emptied one differs too, so it goes out as an empty string.
      if (def) send = i < CS_AMBIENT ? strcmp(text, def) != 0 : I_stricmp(text, def) != 0;
      else send = text[0] != 0;
      if (!send) continue;
      if (pass == 0) {
        ++count;
        continue;
      }
      // An emptied slot with a default always carries its full index.
      if (i == previous + 1 && !(def && !text[0])) {
        // A single 1 bit means "the slot after the last one sent". If slots 5, 6 and 9 are sent, 5
        // and 9 each carry a 0 bit and their index, while 6 needs just the 1 bit.
        MSG_WriteBit1(msg);
      } else {
        MSG_WriteBit0(msg);
        MSG_WriteBits(msg, i, CONFIGSTRING_INDEX_BITS);
      }
      MSG_WriteBigString(msg, text);
      previous = i;
    }
    if (pass == 0) MSG_WriteShort(msg, count);
  }
}

}  // namespace

// ---- user info ----------------------------------------------------------------------------------

void SV_UserinfoChanged(sv_client_t *cl) {
  I_strncpyz(cl->name, Info_ValueForKey(cl->userinfo, "name"), sizeof(cl->name));
  // An empty or blank name could be neither kicked nor told apart in a listing.
  char shown[sizeof(cl->name)];
  // The blank test works on a copy because I_CleanString edits its argument, and the kept name
  // should stay as it was received.
  I_strncpyz(shown, cl->name, sizeof(shown));
  I_CleanString(shown);
  bool blank = true;
  // The cast keeps bytes above 127 from turning negative and counting as blank where char is
  // signed. An empty string skips the loop and stays blank.
  for (const char *c = shown; *c && blank; ++c) blank = static_cast<unsigned char>(*c) <= ' ';
  if (blank) I_strncpyz(cl->name, SV_DEFAULT_PLAYER_NAME, sizeof(cl->name));
  I_strncpyz(cl->clanAbbrev, Info_ValueForKey(cl->userinfo, "clanAbbrev"), sizeof(cl->clanAbbrev));
  const bool dedicatedInternet = com_dedicated && com_dedicated->current.integer == 2;
  // A LAN client skips the rate key and its limits, unless com_dedicated is 2; then it is treated
  // like any other address.
  if (NET_IsLanAddress(cl->netchan.remoteAddress) && !dedicatedInternet) {
    cl->rate = 99999;
  } else {
    const char *rate = Info_ValueForKey(cl->userinfo, "rate");
    if (!rate[0]) {
      cl->rate = 5000;
    } else {
      const int value = atoi(rate);
      // The result stays within 1000 to 90000: 500 becomes 1000 and 120000 becomes 90000. Text
      // that is not a number reads as 0 and so gives 1000, not the 5000 of an absent key.
      cl->rate = value < 1000 ? 1000 : (value > 90000 ? 90000 : value);
    }
  }
  const char *snaps = Info_ValueForKey(cl->userinfo, "snaps");
  if (!snaps[0]) {
    cl->snapshotMsec = 50;
  } else {
    int value = atoi(snaps);
    // Zero, negative or non-numeric values get the slowest interval, which also keeps zero out of
    // the division below. Otherwise 20 gives 50 ms, and 30 or more gives 33 ms.
    if (value < 1) cl->snapshotMsec = 1000;
    else cl->snapshotMsec = 1000 / (value > 30 ? 30 : value);
  }
  const char *voice = Info_ValueForKey(cl->userinfo, "cl_voice");
  // Uses the rate settled above, so this must come after it: at a rate of 4000 voice stays off
  // even if the client asks for it.
  cl->sendVoice = atoi(voice) > 0 && cl->rate >= 5000 ? 1 : 0;
  const char *www = Info_ValueForKey(cl->userinfo, "cl_wwwDownload");
  cl->wwwDownload = www[0] && strcmp(www, "0") != 0 ? 1 : 0;
}

// ---- the game state -----------------------------------------------------------------------------

void SV_WriteReliableCommands(sv_client_t *cl, msg_t *msg) {
  // With 10 acknowledged and a sequence of 13, commands 11, 12 and 13 are written. Unacknowledged
  // commands are written again on the next call, since only reliableSent moves here.
  for (int n = cl->reliableAcknowledge + 1; n <= cl->reliableSequence; ++n) {
    MSG_WriteByte(msg, 8);
    MSG_WriteLong(msg, n);
    // The mask works as a modulo only while MAX_RELIABLE_COMMANDS is a power of two.
    MSG_WriteString(msg, cl->reliableCommands[n & (MAX_RELIABLE_COMMANDS - 1)].text);
  }
  cl->reliableSent = cl->reliableSequence;
}

// SV_ClearNextFrame zeroes only what lies behind partVersions, so a field moved ahead of it would
// keep data from an earlier use of the frame.
static_assert(offsetof(client_frame_t, ps) == 0 && offsetof(client_frame_t, partVersions) >= sizeof(player_state_t),
              "the frame's player state and the versions of its parts come first");

void SV_ClearNextFrame(sv_client_t *cl) {
  client_frame_t &frame = cl->frames[cl->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
  // The player state and the versions of its parts are left: the snapshot build writes them
  // before anything reads them (a frame built with no game entity gets an empty one there).
  constexpr size_t kept = offsetof(client_frame_t, partVersions) + sizeof(frame.partVersions);
  memset(reinterpret_cast<uint8_t *>(&frame) + kept, 0, sizeof(frame) - kept);
  cl->frameTimes[cl->netchan.outgoingSequence & (PACKET_BACKUP - 1)] = {};
  // The frame's entity and client ranges start where the shared snapshot counters stand now.
  frame.first_entity = svs.nextSnapshotEntities;
  frame.first_client = svs.nextSnapshotClients;
}

// Moves a client to CS_CLIENTLOADING and sends it the whole game state as one message. While its
// stats are incomplete it returns with the state unchanged, and a later call has to try again.
void SV_SendClientGameState(sv_client_t *cl) {
  // Fragments left from an earlier message must go out before a new message is started on the
  // channel.
  while (cl->state != CS_FREE && cl->netchan.unsentFragments) {
    Netchan_TransmitNextFragment(&cl->netchan);
    if (!cl->netchan.unsentFragments) SV_ClearNextFrame(cl);
  }
  // A test client has no remote end to supply stats, so they are zeroed and marked complete.
  if (cl->bIsTestClient) {
    memset(cl->stats, 0, sizeof(cl->stats));
    cl->statPacketsReceived = STATS_COMPLETE_MASK;
  }
  if (cl->statPacketsReceived != STATS_COMPLETE_MASK) {
    // The request is sent only while nothing has arrived; once some packets are in, the function
    // just waits.
    if (!cl->statPacketsReceived) NET_OutOfBandPrint(NS_SERVER, cl->netchan.remoteAddress, "requeststats\n");
    return;
  }
  Com_DPrintf(CON_CHANNEL_SERVER, "SV_SendClientGameState() for %s\n", cl->name);
  Com_DPrintf(CON_CHANNEL_SERVER, "Going from CS_CONNECTED to CS_CLIENTLOADING for %s\n", cl->name);
  cl->state = CS_CLIENTLOADING;
  cl->pureAuthentic = 0;
  // Taken after the old fragments are flushed and before the send, so that it is the sequence
  // number this message goes out under.
  cl->gamestateMessageNum = cl->netchan.outgoingSequence;

  msg_t msg;
  MSG_Init(&msg, g_gamestateBuffer, sizeof(g_gamestateBuffer));
  MSG_WriteLong(&msg, cl->lastClientCommand);
  SV_WriteReliableCommands(cl, &msg);
  MSG_WriteByte(&msg, SVC_GAMESTATE);
  MSG_WriteLong(&msg, cl->reliableSequence);
  MSG_WriteByte(&msg, SVC_CONFIGSTRINGS);
  WriteConfigstrings(&msg);
  static const entity_state_t zero{};
  for (const sv_entity_t &svEnt : sv.svEntities) {
    // Number 0 marks an entity without a baseline.
    if (!svEnt.baseline.s.number) continue;
    MSG_WriteByte(&msg, SVC_BASELINE);
    MSG_WriteDeltaEntity(&msg, 0, &zero, &svEnt.baseline.s, true);
  }
  MSG_WriteByte(&msg, SVC_EOF);
  MSG_WriteLong(&msg, static_cast<int>(cl - svs.clients));
  MSG_WriteLong(&msg, sv.checksumFeed);
  // The dynamic entities, destructibles and ropes write their records between these brackets
  // once their subsystems keep any on the server.
  MSG_WriteByte(&msg, SVC_DYNENTS);
  MSG_WriteByte(&msg, SVC_DESTRUCTIBLES);
  MSG_WriteByte(&msg, SVC_ROPES);
  MSG_WriteByte(&msg, SVC_EOF);
  // One check after all the writes is enough, because the overflow flag stays set. The client is
  // dropped rather than sent a truncated state.
  if (msg.overflowed) {
    Com_PrintWarning(CON_CHANNEL_SERVER, "WARNING: msg overflowed for %s, trying to recover\n", cl->name);
    SV_DropClient(cl, "EXE_SERVERMESSAGEOVERFLOW");
    return;
  }
  Com_DPrintf(CON_CHANNEL_SERVER, "Sending %i bytes in gamestate to client: %i\n", msg.cursize,
              static_cast<int>(cl - svs.clients));
  SV_SendMessageToClient(&msg, cl);
  // Until the send step paces them by the rate, the remaining fragments follow at once.
  while (cl->state != CS_FREE && cl->netchan.unsentFragments) {
    Netchan_TransmitNextFragment(&cl->netchan);
    if (!cl->netchan.unsentFragments) SV_ClearNextFrame(cl);
  }
}

void SV_ClientEnterWorld(sv_client_t *cl, const usercmd_t *cmd) {
  Com_DPrintf(CON_CHANNEL_SERVER, "Going from CS_CLIENTLOADING to CS_ACTIVE for %s\n", cl->name);
  cl->state = CS_ACTIVE;
  const int clientNum = static_cast<int>(cl - svs.clients);
  cl->gameEntity = SV_GentityNum(clientNum);
  cl->gameEntity->s.number = clientNum;
  // No earlier frame can serve as a delta base, so the first snapshot has to be a full one.
  cl->deltaMessage = -1;
  cl->nextSnapshotTime = svs.time;
  cl->lastUsercmd = *cmd;
  // Called last, so that the game finds the state, entity and last command already set.
  sv_gameHooks.clientBegin(clientNum);
}

// ---- dropping -----------------------------------------------------------------------------------

void SV_FreeClient(sv_client_t *cl) {
  // Downloads are not built: nothing is open for a client yet.
  const int clientNum = static_cast<int>(cl - svs.clients);
  // Runs before the name and user info are emptied, so the game can still read them.
  if (sv.state == SS_GAME) sv_gameHooks.clientDisconnect(clientNum);
  // What SV_SetUserinfo does, without its bound on sv_maxclients: a slot beyond a lowered bound is
  // still emptied.
  cl->userinfo[0] = 0;
  cl->name[0] = 0;
  // After the script system is gone (process shutdown) there is nothing left to release.
  if (cl->scriptId && Scr_IsSystemActive()) Scr_RemoveRefToObject(SCRIPTINSTANCE_SERVER, cl->scriptId);
  // Cleared so that a second call for the same slot does not release the reference twice.
  cl->scriptId = 0;
}

void SV_ResetClientScriptObjects() {
  for (sv_client_t &cl : svs.clients) {
    // States are compared by their order, so slots below CS_CONNECTED get no script object.
    if (cl.state < CS_CONNECTED) continue;
    if (cl.scriptId) Scr_RemoveRefToObject(SCRIPTINSTANCE_SERVER, cl.scriptId);
    cl.scriptId = Scr_AllocObject(SCRIPTINSTANCE_SERVER);
  }
}

int SV_IsOnlineIdConnected(uint64_t onlineId) {
  for (const sv_client_t &cl : svs.clients)
    if (cl.state >= CS_CONNECTED && cl.onlineId == onlineId) return 1;
  return 0;
}

void SV_FreeClients() {
  // The slots keep their state here; SV_DropClient is what turns a client into a zombie.
  for (int i = 0; i < SV_MAX_CLIENTS; ++i)
    if (svs.clients[i].state >= CS_CONNECTED) SV_FreeClient(&svs.clients[i]);
}

void SV_DropClient(sv_client_t *drop, const char *reason) {
  // Makes a repeated drop harmless: nothing is released or announced twice.
  if (drop->state == CS_ZOMBIE) return;
  drop->dropReason = nullptr;
  const sv_client_state_t oldState = drop->state;
  char display[32];
  // Must be built before SV_FreeClient, which empties the name.
  DisplayName(drop, display, sizeof(display));
  Com_DPrintf(CON_CHANNEL_SERVER, "Going to CS_ZOMBIE from %i for %s\n", oldState, display);
  SV_FreeClient(drop);
  drop->state = CS_ZOMBIE;
  const char *shown = reason;
  // Only the line shown to players is reworded; the log and the dropped client get the original
  // reason.
  if (!I_stricmp(reason, "EXE_DISCONNECTED")) shown = "EXE_LEFTGAME";
  else if (!I_stricmp(reason, "EXE_PLAYERKICKED_BAN")) shown = "EXE_PLAYERKICKED";
  const char *translated = Loc_GetLocalizedString(reason);
  SV_SendServerCommand(nullptr, SV_CMD_CAN_IGNORE, "%c \"\x15%s^7 %s%s\"", 'e', display, translated ? "\x14" : "",
                       shown);
  const int clientNum = static_cast<int>(drop - svs.clients);
  Com_Printf(CON_CHANNEL_SERVER, "%i:%s %s\n", clientNum, display, reason);
  SV_SendServerCommand(nullptr, SV_CMD_RELIABLE, "%c %d", 'K', clientNum);
  // The state is already CS_ZOMBIE, so the saved one decides: a client that was active is told by
  // a reliable command, one still joining by an out-of-band packet.
  if (oldState != CS_ACTIVE) NET_OutOfBandPrint(NS_SERVER, drop->netchan.remoteAddress, va("disconnect %s", reason));
  else SV_SendServerCommand(drop, SV_CMD_RELIABLE, "%c \"%s\"", 'w', reason);
}

// ---- stats --------------------------------------------------------------------------------------

int SV_GetClientStat(int clientNum, int index) {
  // A bad index or client number gives 0, which a caller cannot tell from a stored 0.
  if (index > MAX_STAT_INDEX || index < 0 || clientNum < 0 || clientNum >= SV_MAX_CLIENTS) return 0;
  const sv_client_t *cl = &svs.clients[clientNum];
  if (index < MAX_BYTE_STAT) return cl->stats[4 + index];
  // Index 2001, for example, is read from offsets 2008 to 2011.
  const uint8_t *at = cl->stats + 2004 + (index - MAX_BYTE_STAT) * 4;
  // Joined byte by byte, lowest first, so the result does not depend on alignment or host byte
  // order. The unsigned casts keep the shift by 24 out of the sign bit of an int.
  return static_cast<int>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                          static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

void SV_SetClientStat(int clientNum, int index, int value) {
  if (index > MAX_STAT_INDEX || index < 0 || clientNum < 0 || clientNum >= SV_MAX_CLIENTS) return;
  sv_client_t *cl = &svs.clients[clientNum];
  if (index < MAX_BYTE_STAT) {
    uint8_t &stored = cl->stats[4 + index];
    // An unchanged value returns early and costs no reliable command.
    if (stored == static_cast<uint8_t>(value)) return;
    stored = static_cast<uint8_t>(value);
  } else {
    uint8_t *at = cl->stats + 2004 + (index - MAX_BYTE_STAT) * 4;
    const uint32_t v = static_cast<uint32_t>(value);
    // The same lowest-first order that SV_GetClientStat reads back.
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    if (!memcmp(at, bytes, 4)) return;
    memcpy(at, bytes, 4);
  }
  SV_SendServerCommand(cl, SV_CMD_RELIABLE, "%c %i %i", 'N', index, value);
}
