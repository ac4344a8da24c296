// Server messages: reliable server commands, the game state (configstrings with the shared default
// table, entity baselines) and delta-coded snapshots into the snapshot, entity and client rings.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "client/client.h"
#include "database/database_public.h"
#include "delta/delta_public.h"
#include "universal/universal_public.h"

namespace {
// Stands for the end of the old list. It has to stay above the entity and client numbers, so that
// the loops copying old states below a new number stop by themselves.
constexpr int OLD_NUMBER_END = 99999;

uint8_t g_body[MAX_MSGLEN];
client_game_state_t g_rebuild;
// Checksum feed of the last restart CL_ParseGamestate made, so that an unchanged feed does not
// restart the file system again.
int g_lastChecksumFeed;
// Names whose refusal was printed; bounded so that a server sending ever new names fills nothing.
std::set<std::string> g_refusedNames;
constexpr size_t MAX_REPORTED_REFUSALS = 256;
constexpr int EXTERNAL_DVAR_RESERVE = 256;

int ShowNet() { return cl_shownet ? cl_shownet->current.integer : 0; }

bool DvarOn(const char *name) { return Dvar_GetBoolByName(name); }

const char *OperationName(int op) {
  switch (op) {
    case SVC_NOP: return "svc_nop";
    case SVC_GAMESTATE: return "svc_gamestate";
    case SVC_SERVERCOMMAND: return "svc_serverCommand";
    case SVC_DOWNLOAD: return "svc_download";
    case SVC_SNAPSHOT: return "svc_snapshot";
    case SVC_EOF: return "svc_EOF";
    default: return nullptr;
  }
}

void ShowNetPart(const msg_t *msg, const char *what) {
  if (ShowNet() >= 2) Com_Printf(CON_CHANNEL_CLIENT, "%3i:%s\n", msg->readcount - 1, what);
}

// No bit is left to read: the list ran past the message's end.
bool AtEnd(const msg_t *msg) { return (msg->bit & 7) == 0 && MSG_BytesLeft(msg) <= 0; }

// Sets the flag callers test and moves the position past both parts of the message, so that
// nothing more is read from it.
void MarkIllegible(msg_t *msg) {
  msg->overflowed = 1;
  msg->readcount = msg->cursize + msg->splitSize;
}

bool StartsWithNoCase(const char *s, const char *prefix) { return !I_strnicmp(s, prefix, static_cast<int>(strlen(prefix))); }

bool EndsWithNoCase(const char *s, const char *suffix) {
  const size_t n = strlen(s), m = strlen(suffix);
  return n >= m && !I_stricmp(s + n - m, suffix);
}

// Settings that run commands, reach files, downloads or the network, or hold access rights.
bool IsGuardedName(const char *name) {
  if (!I_stricmp(name, "activeAction") || !I_stricmp(name, "nextmap") || !I_stricmp(name, "nextdemo") ||
      !I_stricmp(name, "password"))
    return true;
  // Of these names fs_game alone may pass; CL_SystemInfoChanged checks its value with
  // IsPlainModFolder.
  if (StartsWithNoCase(name, "fs_")) return I_stricmp(name, "fs_game") != 0;
  if (StartsWithNoCase(name, "cl_") && EndsWithNoCase(name, "Download")) return true;
  return StartsWithNoCase(name, "net_") || StartsWithNoCase(name, "rcon");
}

// Dots and slashes fail, so the name cannot lead out of its folder. An empty text passes, which is
// why IsPlainModFolder tests s[5] itself. isalnum needs the cast, since a negative char is outside
// its range.
bool IsPlainFolderName(const char *s) {
  for (; *s; ++s)
    if (!isalnum(static_cast<unsigned char>(*s)) && *s != '_' && *s != '-') return false;
  return true;
}

// A mod folder is "mods/" and a plain folder name below it (or none at all).
bool IsPlainModFolder(const char *s) {
  if (!s[0]) return true;
  // "mods/abc" passes; "mods/", "mods/a/b" and "Mods/abc" do not.
  return !strncmp(s, "mods/", 5) && s[5] && IsPlainFolderName(s + 5);
}

// Adds a text to the packed block and points the index at it. With dataCount 1, storing "abc"
// gives offset 1 and leaves dataCount at 5. Offset 0 means no text, so callers start dataCount at
// 1.
void AppendString(client_game_state_t *gs, int index, const char *text) {
  const int length = static_cast<int>(strlen(text));
  if (gs->dataCount + length + 1 > MAX_GAMESTATE_CHARS) Com_Error(ERR_DROP, "\x15MAX_GAMESTATE_CHARS exceeded");
  gs->stringOffsets[index] = gs->dataCount;
  memcpy(gs->stringData + gs->dataCount, text, static_cast<size_t>(length) + 1);
  gs->dataCount += length + 1;
}

// Reads the configstring block; the default rows fill every index the block leaves out.
void ParseConfigstrings(client_game_state_t *gs, msg_t *msg) {
  const int count = MSG_ReadShort(msg);
  const const_configstring_t *row = constConfigstrings;
  // One before the first index, so that a leading 1 bit means index 0.
  int index = -1;
  for (int i = 0; i < count && !msg->overflowed; ++i) {
    // A 1 bit stands for the next index, a 0 bit for 12 bits that spell it out: 20 spelt out and
    // then two 1 bits give 20, 21 and 22.
    if (MSG_ReadBit(msg)) ++index;
    else index = MSG_ReadBits(msg, 12);
    if (msg->overflowed) return;
    // The literal is split because the c would otherwise be read as a further hex digit of \x15.
    if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "\x15" "configstring > MAX_CONFIGSTRINGS");
    // Merges the default table, which has to be in rising order and ends at index 0. With rows 10,
    // 12 and 15 and a message text for 12, row 10 is stored, row 12 gives way to the message, and
    // row 15 follows after the loop.
    for (; row->index && row->index <= index; ++row)
      if (row->index < index) AppendString(gs, row->index, row->name);
    AppendString(gs, index, MSG_ReadBigString(msg));
  }
  for (; row->index; ++row) AppendString(gs, row->index, row->name);
}

// Numbers missing from the text stay 0. CL_ParseGamestate calls this right after the
// configstrings, so that the baselines behind them are read with the new centre set.
void ReadMapCodingOrigin() {
  float origin[3] = {};
  sscanf(CL_GetConfigString(CS_MAP_CODING_ORIGIN), "%f %f %f", &origin[0], &origin[1], &origin[2]);
  MSG_SetMapCenter(origin);
}

int StateNumber(const entity_state_t &s) { return s.number; }
int StateNumber(const client_state_t &s) { return s.clientIndex; }

// The old frame's list walked beside the new one in a parse ring; a kept state is copied to the
// ring's next slot.
template <typename State>
struct old_list_t {
  State *ring;
  uint32_t first;
  int count;
  int index = 0;
  const State *state = nullptr;
  int number = OLD_NUMBER_END;
  // Steps to the next old state. Past the last one, state is null and number is the end mark, so
  // Keep must not be called then.
  void Next() {
    if (index >= count) {
      state = nullptr;
      number = OLD_NUMBER_END;
      return;
    }
    state = &ring[(first + index++) & PARSE_MASK];
    number = StateNumber(*state);
  }
  // The ring number counts on without being masked; the mask is applied at each access. This lets
  // CL_ParseSnapshot measure how far back an old frame lies.
  void Keep(uint32_t *ringNum, int *frameCount) {
    ring[*ringNum & PARSE_MASK] = *state;
    ++*ringNum;
    ++*frameCount;
  }
};

// Merges the old frame's sorted list with the changes in the message. With 3, 5 and 9 in the old
// frame and 5 and 7 in the message, 3 is copied, 5 is read against its old state, 7 against its
// baseline, and 9 is copied at the end. Without an old frame, all entities start from baselines.
void ParsePacketEntities(client_active_t &cl, msg_t *msg, int serverTime, const client_snapshot_t *oldframe,
                         client_snapshot_t *newframe) {
  newframe->parseEntitiesNum = cl.parseEntitiesNum;
  newframe->numEntities = 0;
  const int shownet = ShowNet();
  old_list_t<entity_state_t> old{cl.parseEntities, oldframe ? oldframe->parseEntitiesNum : 0u,
                                 oldframe ? oldframe->numEntities : 0};
  const entity_state_t *&oldState = old.state;
  int &oldnum = old.number;
  const auto nextOld = [&] { old.Next(); };
  const auto keepOld = [&] { old.Keep(&cl.parseEntitiesNum, &newframe->numEntities); };
  nextOld();
  int lastNew = -1;
  while (!msg->overflowed) {
    if (AtEnd(msg)) Com_Error(ERR_DROP, "\x15" "CL_ParsePacketEntities: end of message");
    // A number the entity pool cannot hold leaves the message overflowed: it cannot be read.
    const int newnum = MSG_ReadEntityIndex(msg, GENTITYNUM_BITS);
    if (msg->overflowed) return;
    if (newnum == ENTITYNUM_NONE) break;
    // A list out of order would mix up the delta bases: the message cannot be read.
    if (newnum <= lastNew) {
      msg->overflowed = 1;
      return;
    }
    lastNew = newnum;
    while (oldnum < newnum) {
      if (shownet == 3) Com_Printf(CON_CHANNEL_CLIENT, "%3i:  unchanged: %i\n", msg->readcount, oldnum);
      keepOld();
      nextOld();
    }
    entity_state_t *slot = &cl.parseEntities[cl.parseEntitiesNum & PARSE_MASK];
    const entity_state_t *from;
    if (oldnum == newnum) {
      if (shownet == 3) Com_Printf(CON_CHANNEL_CLIENT, "%3i:  delta: %i\n", msg->readcount, newnum);
      from = oldState;
    } else {
      if (shownet == 3) Com_Printf(CON_CHANNEL_CLIENT, "%3i:  baseline: %i\n", msg->readcount, newnum);
      from = &cl.entityBaselines[newnum];
    }
    // The base may be the slot being written (a ring that wrapped): read from a copy.
    const entity_state_t base = *from;
    // A nonzero result means the entity is gone: the ring number stays, and the next state
    // overwrites the slot.
    if (!MSG_ReadDeltaEntity(msg, serverTime, &base, slot, newnum)) {
      ++cl.parseEntitiesNum;
      ++newframe->numEntities;
    }
    // Steps past the old state even when the entity was removed, or the loop at the end would
    // bring it back.
    if (oldnum == newnum) nextOld();
  }
  const bool dump = msg_dumpEnts && msg_dumpEnts->current.enabled;
  while (oldnum != OLD_NUMBER_END) {
    if (dump) {
      if (oldState->eType > 19)
        Com_Printf(CON_CHANNEL_CLIENT, "%3i: unchanged ent, eType Event %s (%i) at %f, %f, %f\n", oldnum,
                   MSG_EntityTypeName(oldState->eType), oldState->eType, oldState->lerp.pos.trBase[0],
                   oldState->lerp.pos.trBase[1], oldState->lerp.pos.trBase[2]);
      else
        Com_Printf(CON_CHANNEL_CLIENT, "%3i: unchanged ent, eType %s at %f, %f, %f\n", oldnum,
                   MSG_EntityTypeName(oldState->eType), oldState->lerp.pos.trBase[0], oldState->lerp.pos.trBase[1],
                   oldState->lerp.pos.trBase[2]);
    }
    keepOld();
    nextOld();
  }
  if (DvarOn("cl_shownuments") || dump) Com_Printf(CON_CHANNEL_CLIENT, "Entities in packet: %i\n", newframe->numEntities);
}

// Merges like ParsePacketEntities, but a 1 bit announces each client and a 0 bit ends the list.
// There are no baselines: a client missing from the old frame is read against a zeroed state.
void ParsePacketClients(client_active_t &cl, msg_t *msg, int serverTime, const client_snapshot_t *oldframe,
                        client_snapshot_t *newframe) {
  newframe->parseClientsNum = cl.parseClientsNum;
  newframe->numClients = 0;
  old_list_t<client_state_t> old{cl.parseClients, oldframe ? oldframe->parseClientsNum : 0u,
                                 oldframe ? oldframe->numClients : 0};
  const client_state_t *&oldState = old.state;
  int &oldnum = old.number;
  const auto nextOld = [&] { old.Next(); };
  const auto keepOld = [&] { old.Keep(&cl.parseClientsNum, &newframe->numClients); };
  nextOld();
  int lastNew = -1;
  while (!msg->overflowed) {
    if (AtEnd(msg)) Com_Error(ERR_DROP, "\x15" "CL_ParsePacketClients: end of message");
    const int more = MSG_ReadOneBit(msg);
    if (msg->overflowed || !more) break;
    const int newnum = MSG_ReadEntityIndex(msg, 6);
    if (msg->overflowed) return;
    if (newnum <= lastNew) {
      msg->overflowed = 1;
      return;
    }
    lastNew = newnum;
    while (oldnum < newnum) {
      keepOld();
      nextOld();
    }
    client_state_t *slot = &cl.parseClients[cl.parseClientsNum & PARSE_MASK];
    const bool fromOld = oldnum == newnum;
    // A copy, since the old state may lie in the slot about to be written.
    const client_state_t base = fromOld ? *oldState : client_state_t{};
    if (!MSG_ReadDeltaClientState(msg, serverTime, &base, slot, newnum)) {
      ++cl.parseClientsNum;
      ++newframe->numClients;
    }
    if (fromOld) nextOld();
  }
  while (oldnum != OLD_NUMBER_END) {
    keepOld();
    nextOld();
  }
  if (DvarOn("cl_shownuments")) Com_Printf(CON_CHANNEL_CLIENT, "Clients in packet: %i\n", newframe->numClients);
}
}  // namespace

bool clVidRestartNeeded;

// Returns "" for a bad index or an unset text, never null. The pointer leads into the live game
// state, so it does not outlast a new game state or CL_ConfigstringModified.
const char *CL_GetConfigString(int index) {
  if (index < 0 || index >= MAX_CONFIGSTRINGS) return "";
  const client_game_state_t &gs = clients[0].gameState;
  const int offset = gs.stringOffsets[index];
  return offset > 0 && offset < MAX_GAMESTATE_CHARS ? gs.stringData + offset : "";
}

void CL_ParseServerMessage(msg_t *msg) {
  client_connection_t &clc = clientConnections[0];
  const int shownet = ShowNet();
  if (shownet == 1) Com_Printf(CON_CHANNEL_CLIENT, "%i ", msg->cursize);
  else if (shownet >= 2) Com_Printf(CON_CHANNEL_CLIENT, "------------------\n");
  // What is left to read in both parts of the message. The limit below keeps it within the static
  // buffer.
  const int coded = msg->cursize + msg->splitSize - msg->readcount;
  if (coded > MAX_MSGLEN) Com_Error(ERR_DROP, "Compressed msg overflow in CL_ParseServerMessage");
  int length = 0;
  if (coded > 0) {
    static uint8_t packed[MAX_MSGLEN];
    // Bytes left in the first part; negative once reading has moved into the split block.
    const int first = msg->cursize - msg->readcount;
    if (first >= coded) {
      length = MSG_HuffmanDecompress(msg->data + msg->readcount, coded, g_body, sizeof(g_body));
    } else {
      // A message read on from its split block is decoded from one copy of both parts.
      const int inData = first > 0 ? first : 0;
      memcpy(packed, msg->data + msg->readcount, static_cast<size_t>(inData));
      // With cursize 100, splitSize 50 and readcount 80, 20 bytes come from data and 50 from the
      // start of splitData. With readcount 120, all 30 come from splitData at offset 20.
      memcpy(packed + inData, msg->splitData + (msg->readcount + inData - msg->cursize),
             static_cast<size_t>(coded - inData));
      length = MSG_HuffmanDecompress(packed, coded, g_body, sizeof(g_body));
    }
  }
  msg_t in{};
  // A decompressed length of 0 or less gives an empty message, whose first read overflows and
  // marks it illegible.
  MSG_InitReadOnly(&in, g_body, length > 0 ? length : 0);
  MSG_BeginReading(&in);
  // An illegible message is dropped whole: its server commands are asked for again.
  const int oldCommandSequence = clc.serverCommandSequence;
  bool illegible = false;
  for (;;) {
    const int op = MSG_ReadByte(&in);
    // A message has to end with SVC_EOF; running out before it makes the whole message illegible.
    if (in.overflowed) {
      illegible = true;
      break;
    }
    if (op == SVC_EOF) {
      ShowNetPart(&in, "END OF MESSAGE");
      break;
    }
    if (shownet >= 2) {
      if (const char *name = OperationName(op)) Com_Printf(CON_CHANNEL_CLIENT, "%3i:%s\n", in.readcount - 1, name);
      else Com_Printf(CON_CHANNEL_CLIENT, "%3i:BAD CMD %i\n", in.readcount - 1, op);
    }
    if (op == SVC_NOP) {
    } else if (op == SVC_GAMESTATE) {
      CL_ParseGamestate(0, &in);
    } else if (op == SVC_SERVERCOMMAND) {
      CL_ParseCommandString(&in);
    } else if (op == SVC_DOWNLOAD) {
      CL_ParseDownload(&in);
    } else if (op == SVC_SNAPSHOT) {
      CL_ParseSnapshot(&in);
    } else {
      Com_PrintError(CON_CHANNEL_ERROR, "CL_ParseServerMessage: Illegible server message %d\n", op);
      illegible = true;
      break;
    }
    if (in.overflowed) break;
  }
  if (illegible || in.overflowed) {
    // Parsing ran on the local message, so the failure is passed to the caller's msg, where
    // CL_ProcessPacket looks for it.
    clc.serverCommandSequence = oldCommandSequence;
    MarkIllegible(msg);
  }
}

// The text is read before the number is judged, so that a command that is dropped still leaves the
// position at the next operation.
void CL_ParseCommandString(msg_t *msg) {
  client_connection_t &clc = clientConnections[0];
  const int number = MSG_ReadLong(msg);
  char text[MAX_STRING_CHARS];
  MSG_ReadStringBuffer(msg, text, sizeof(text));
  if (msg->overflowed) return;
  // Only the next commands are kept: an old or far-future number would wrap over unread ones.
  if (number <= clc.serverCommandSequence ||
      static_cast<int64_t>(number) - clc.serverCommandSequence > MAX_RELIABLE_COMMANDS)
    return;
  clc.serverCommandSequence = number;
  I_strncpyz(clc.serverCommands[number & RELIABLE_MASK], text, MAX_STRING_CHARS);
}

void CL_ParseGamestate(int localClientNum, msg_t *msg) {
  client_connection_t &clc = clientConnections[localClientNum];
  client_active_t &cl = clients[localClientNum];
  clc.connectPacketCount = 0;
  // Clears the snapshots and parse rings too, so no later delta can build on a frame from before
  // this game state.
  memset(static_cast<void *>(&cl), 0, sizeof(cl));
  // The server numbers the baselines from 0.
  msg->lastEntityNum = 0;
  const float zero[3] = {};
  MSG_SetMapCenter(zero);
  clc.serverCommandSequence = MSG_ReadLong(msg);
  cl.gameState.dataCount = 1;
  bool defaultsStored = false;
  for (;;) {
    const int op = MSG_ReadByte(msg);
    if (op == SVC_EOF) break;
    if (op == SVC_CONFIGSTRING) {
      ParseConfigstrings(&cl.gameState, msg);
      defaultsStored = true;
      ReadMapCodingOrigin();
    } else if (op == SVC_BASELINE) {
      const int number = MSG_ReadEntityIndex(msg, GENTITYNUM_BITS);
      // The entity-number reader refuses anything outside the baselines.
      if (msg->overflowed) return;
      static const entity_state_t none{};
      MSG_ReadDeltaEntity(msg, 0, &none, &cl.entityBaselines[number], number);
    } else {
      Com_PrintError(CON_CHANNEL_ERROR, "CL_ParseGamestate: bad command byte %d\n", op);
      MarkIllegible(msg);
      return;
    }
    if (msg->overflowed) return;
  }
  if (!defaultsStored) {
    for (const const_configstring_t *row = constConfigstrings; row->index; ++row)
      AppendString(&cl.gameState, row->index, row->name);
  }
  clc.clientNum = MSG_ReadLong(msg);
  clc.checksumFeed = MSG_ReadLong(msg);
  if (msg->overflowed) return;
  // Needs the configstrings in place and may change fs_game, so it comes before the tests of that
  // setting's modified flag.
  CL_SystemInfoChanged();
  if (fs_gameDirVar && fs_gameDirVar->modified) clVidRestartNeeded = true;
  // With a server running in this process the file system is left alone; otherwise a changed mod
  // folder or checksum feed restarts it.
  if (!com_sv_running->current.enabled &&
      ((fs_gameDirVar && fs_gameDirVar->modified) || clc.checksumFeed != g_lastChecksumFeed)) {
    g_lastChecksumFeed = clc.checksumFeed;
    FS_Restart(localClientNum, clc.checksumFeed);
  }
  CL_InitDownloads(localClientNum);
  // The dynamic entities, destructibles and ropes keep no game-state records yet: their code
  // bytes are passed over.
  MSG_ReadByte(msg);
  MSG_ReadByte(msg);
  MSG_ReadByte(msg);
  if (cl_paused) Dvar_SetInt(cl_paused, 0);
}

// Decides by name, then by the flags of an existing dvar: a cheat setting passes only with
// cheatsAllowed. A name not yet known also needs room in the pool.
bool CL_ServerMaySetDvar(const char *name, bool cheatsAllowed) {
  const dvar_t *dvar = Dvar_FindVar(name);
  bool refused = IsGuardedName(name) || Dvar_IsSecretName(name);
  if (dvar) {
    refused = refused || (dvar->flags & DVAR_ROM) || Dvar_IsSecret(dvar);
    refused = refused || ((dvar->flags & DVAR_CHEAT) && !cheatsAllowed);
  } else {
    // New names would fill the dvar pool, whose end is fatal: the server keeps a reserve free.
    refused = refused || Dvar_GetCount() >= DVAR_MAX_COUNT - EXTERNAL_DVAR_RESERVE;
  }
  if (!refused) return true;
  // insert reports whether the name is new, so a refusal is printed once per name. The size test
  // comes first, so a full set takes no more.
  if (g_refusedNames.size() < MAX_REPORTED_REFUSALS && g_refusedNames.insert(name).second)
    Com_PrintWarning(CON_CHANNEL_CLIENT, "The server may not set the dvar %s\n", name);
  return false;
}

// Takes over the settings in the system info configstring, after a game state and whenever that
// string changes.
void CL_SystemInfoChanged() {
  client_connection_t &clc = clientConnections[0];
  client_active_t &cl = clients[0];
  const char *info = CL_GetConfigString(CS_SYSTEMINFO);
  cl.serverId = atoi(Info_ValueForKey(info, "sv_serverid"));
  const char *serverGame = Info_ValueForKey(info, "fs_game");
  // The mod folder becomes part of file paths: only a plain folder name is taken.
  if (!IsPlainModFolder(serverGame)) Com_Error(ERR_DROP, "\x15Invalid mod folder from the server: %s", serverGame);
  // A demo stops after the mod folder test: another mod folder ends playback, an empty one clears
  // fs_game, and none of the settings below is applied.
  if (clc.demoplaying) {
    const char *current = fs_gameDirVar ? fs_gameDirVar->current.string : "";
    if (serverGame[0] && I_stricmp(serverGame, current)) Com_Error(ERR_DROP, "PATCH_LOADMOD_DEMO\x15%s", serverGame);
    if (!serverGame[0] && current[0]) Dvar_SetStringByName("fs_game", "");
    return;
  }
  const bool cheats = atoi(Info_ValueForKey(info, "sv_cheats")) != 0;
  const bool serverRunning = com_sv_running->current.enabled;
  if (!serverRunning && CL_State(0) < CA_ACTIVE && !cheats) Dvar_ResetCheatDvars();
  if (FS_PureServerSetLoadedVkds(Info_ValueForKey(info, "sv_vkds"), Info_ValueForKey(info, "sv_vkdNames")))
    clVidRestartNeeded = true;
  FS_SetServerReferencedVkds(Info_ValueForKey(info, "sv_referencedVkds"), Info_ValueForKey(info, "sv_referencedVkdNames"));
  FS_SetServerReferencedFastFiles(Info_ValueForKey(info, "sv_referencedFFCheckSums"),
                                  Info_ValueForKey(info, "sv_referencedFFNames"));
  if (!serverRunning) {
    const char *s = info;
    char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
    for (;;) {
      Info_NextPair(&s, key, sizeof(key), value, sizeof(value));
      if (!key[0]) break;
      // The client's own copy is read-only to its user: the server's word is how cheats come on.
      if (!I_stricmp(key, "sv_cheats")) {
        if (sv_cheats) Dvar_SetBoolFromSource(sv_cheats, cheats, DVAR_SOURCE_INTERNAL);
        continue;
      }
      if (CL_ServerMaySetDvar(key, cheats)) Dvar_SetFromStringByNameFromSource(key, value, DVAR_SOURCE_INTERNAL);
    }
  }
}

// Changes one text by rebuilding the packed block, since a longer text would not fit in its old
// place. With "ab" at 1 and "cd" at 4, changing the first to "wxyz" moves the second to 6.
void CL_ConfigstringModified() {
  const int index = atoi(Cmd_GetArg(1));
  if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "\x15" "configstring > MAX_CONFIGSTRINGS");
  const char *text = Cmd_GetArg(2);
  // An unchanged text returns early, which also spares a repeat of CL_SystemInfoChanged.
  if (!strcmp(CL_GetConfigString(index), text)) return;
  client_game_state_t &gs = clients[0].gameState;
  g_rebuild = gs;
  memset(&gs, 0, sizeof(gs));
  gs.dataCount = 1;
  for (int i = 0; i < MAX_CONFIGSTRINGS; ++i) {
    const int offset = g_rebuild.stringOffsets[i];
    const char *s = i == index ? text : (offset > 0 ? g_rebuild.stringData + offset : "");
    if (s[0]) AppendString(&gs, i, s);
  }
  if (index == CS_SYSTEMINFO) CL_SystemInfoChanged();
}

// Builds the snapshot in next and copies it into cl only when all of it has been read, so a failed
// one leaves cl.snap as it was.
void CL_ParseSnapshot(msg_t *msg) {
  client_connection_t &clc = clientConnections[0];
  client_active_t &cl = clients[0];
  static client_snapshot_t next;
  next = {};
  next.serverCommandNum = clc.serverCommandSequence;
  next.serverTime = MSG_ReadLong(msg);
  next.physicsTime = MSG_ReadLong(msg);
  next.messageNum = clc.serverMessageSequence;
  // Distance back to the base snapshot, 0 for none: message 120 with 3 builds on 117.
  const int delta = MSG_ReadByte(msg);
  // A demo's message numbers are any int: one below the least is no earlier message, a full one.
  next.deltaNum = delta ? HeldInt(int64_t{next.messageNum} - delta) : -1;
  next.snapFlags = MSG_ReadByte(msg);
  if (msg->overflowed) return;
  const client_snapshot_t *old = nullptr;
  if (next.deltaNum <= 0) {
    clc.demowaiting = 0;
    next.valid = 1;
  } else {
    old = &cl.snapshots[next.deltaNum & PACKET_MASK];
    if (!old->valid) {
      Com_PrintError(CON_CHANNEL_CLIENT, "Delta from invalid frame (not supposed to happen!).\n");
      msg->overflowed = 1;
      return;
    }
    // The slot may hold another message by now, since numbers a ring length apart share it.
    if (old->messageNum != next.deltaNum) {
      Com_DPrintf(CON_CHANNEL_CLIENT, "Delta frame too old.\n");
      msg->overflowed = 1;
      return;
    }
    // The old frame's entities must still be in the ring; too far back, newer ones may have
    // overwritten them.
    if (cl.parseEntitiesNum - old->parseEntitiesNum > PARSE_DELTA_REACH) {
      Com_DPrintf(CON_CHANNEL_CLIENT, "Delta parseEntitiesNum too old.\n");
      msg->overflowed = 1;
      return;
    }
    if (cl.parseClientsNum - old->parseClientsNum > PARSE_DELTA_REACH) {
      Com_DPrintf(CON_CHANNEL_CLIENT, "Delta parseClientsNum too old.\n");
      msg->overflowed = 1;
      return;
    }
    next.valid = 1;
  }
  if (ShowNet() >= 2) Com_Printf(CON_CHANNEL_CLIENT, "%3i:%s\n", msg->readcount, "playerstate");
  MSG_ReadDeltaPlayerState(msg, next.serverTime, old ? &old->ps : nullptr, &next.ps, true);
  // The server numbers the entity list from 0 and the client list from -1.
  msg->lastEntityNum = 0;
  if (ShowNet() >= 2) Com_Printf(CON_CHANNEL_CLIENT, "%3i:%s\n", msg->readcount, "packet entities");
  ParsePacketEntities(cl, msg, next.serverTime, old, &next);
  msg->lastEntityNum = -1;
  if (ShowNet() >= 2) Com_Printf(CON_CHANNEL_CLIENT, "%3i:%s\n", msg->readcount, "packet clients");
  ParsePacketClients(cl, msg, next.serverTime, old, &next);
  if (msg->overflowed) return;
  // In 64 bits: a demo's message numbers jump anywhere in the int range.
  int64_t stale = int64_t{cl.snap.messageNum} + 1;
  if (next.messageNum - stale >= PACKET_BACKUP) stale = next.messageNum - (PACKET_BACKUP - 1);
  // Marks the slots of skipped messages invalid, so that no delta builds on what they held before.
  // After 100, message 103 does this for 101 and 102.
  for (; stale < next.messageNum; ++stale) cl.snapshots[stale & PACKET_MASK].valid = 0;
  cl.prevSnapServerTime = cl.snap.serverTime;
  next.ping = 999;
  // Walks back from the newest sent packet to the first one that commandTime has reached. With
  // commandTime 5000, packets at 5100 and 5050 are passed over and one at 5000 is taken; sent at
  // 9020 and matched at 9080, it gives a ping of 60. Without a match the ping stays 999.
  for (int i = 0; i < PACKET_BACKUP; ++i) {
    const out_packet_t &packet = cl.outPackets[(clc.netchan.outgoingSequence - 1 - i) & PACKET_MASK];
    if (next.ps.commandTime >= packet.p_serverTime) {
      next.ping = ClockSince(cls.realtime, packet.p_realtime);  // the client's clock runs round the int range
      break;
    }
  }
  cl.snap = next;
  cl.snapshots[next.messageNum & PACKET_MASK] = next;
  if (ShowNet() == 3)
    Com_Printf(CON_CHANNEL_CLIENT, "   snapshot:%i  delta:%i  ping:%i\n", next.messageNum, next.deltaNum, next.ping);
  cl.newSnapshots = 1;
}

// Looks from the newest row back for the first that is not later than serverTime, so an older
// state can stand in for a missing one. On false the outputs are untouched.
bool CL_FindPredictedStateForServerTime(int serverTime, float *origin, float *velocity, float *viewangles,
                                        int *bobCycle, int *movementDir) {
  const client_active_t &cl = clients[0];
  // Rows never written hold no prediction.
  for (int i = 1; i <= cl.predictionHistoryCount; ++i) {
    const predicted_state_t &row = cl.predictionHistory[(cl.predictionHistoryHead - i) & (PREDICTION_HISTORY - 1)];
    if (row.serverTime > serverTime) continue;
    if (row.serverTime != serverTime)
      Com_Printf(CON_CHANNEL_CLIENT, "Couldn't find exact match for servertime %i, using servertime %i\n", serverTime,
                 row.serverTime);
    memcpy(origin, row.origin, sizeof(row.origin));
    memcpy(velocity, row.velocity, sizeof(row.velocity));
    memcpy(viewangles, row.viewangles, sizeof(row.viewangles));
    *bobCycle = row.bobCycle;
    *movementDir = row.movementDir;
    return true;
  }
  return false;
}

bool CL_FindArchivedPrediction(int commandTime, float *origin, float *velocity, float *viewangles, int *bobCycle,
                               int *movementDir) {
  return CL_FindPredictedStateForServerTime(commandTime, origin, velocity, viewangles, bobCycle, movementDir);
}
