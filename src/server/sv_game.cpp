// The server's services to the game: server commands, the configstring table and its change
// protocol, brush models, skeleton memory, map and client queries, and the game module's start,
// restart and shutdown.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client_public.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "script/script_public.h"
#include "server/server.h"
#include "sound/sound_public.h"
#include "sys/sys_public.h"
#include "xanim/xanim_public.h"

// Gives the game access to server state, and starts and stops the game through sv_gameHooks.
// Configstrings are reference-counted string ids in sv.configstrings; SV_InitConfigstrings fills
// the table, and SV_SetConfigstring then changes a slot and tells the clients. Skeletons share one
// arena with no single frees: advancing sv.skelTimeStamp makes them all stale and starts the arena
// over. SV_InitGameVM and SV_ShutdownGameProgs enclose the game's life, and g_gameModuleRunning
// records whether a shutdown is still owed.
int sv_restarting;

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
// The longest configstring command text: 1024 minus the letter, two spaces and a terminator.
constexpr int kConfigstringCommandChars = 1020;

bool g_gameModuleRunning;

// One static block, 16-byte aligned; the last 16 bytes are never handed out.
alignas(16) uint8_t g_skelMemory[SV_SKEL_MEMORY_SIZE];
// The stamp a wrap made: further wraps under it stay silent until the next regular reset.
int g_skelWrapStamp;

// Slots from CS_AMBIENT on hold lower-cased text, so a lookup by id has to fold its key the same
// way.
bool CaseFolded(int index) { return index >= CS_AMBIENT; }

// The size counts the terminator. The reference gained belongs to the slot that stores the id.
scr_string_t InternConfigstring(int index, const char *text) {
  const unsigned int size = static_cast<unsigned int>(strlen(text)) + 1;
  return CaseFolded(index) ? Scr_InternLowercaseStringOfSize(kInst, text, 0, size)
                           : Scr_InternStringOfSize(kInst, text, 0, size);
}

int DecimalDigits(int value) {
  char digits[16];
  return snprintf(digits, sizeof(digits), "%i", value);
}

// Checks against both sv_maxclients and the array's fixed size, so the dvar alone cannot let an
// index run past svs.clients.
sv_client_t *ClientOrNull(int clientNum) {
  if (!sv_maxclients || clientNum < 0 || clientNum >= sv_maxclients->current.integer || clientNum >= SV_MAX_CLIENTS)
    return nullptr;
  return &svs.clients[clientNum];
}

void AdvanceSkelStamp() {
  ++sv.skelTimeStamp;
  // Zero is skipped when the counter wraps, so a skeleton stamped 0 never passes for a current
  // one.
  if (!sv.skelTimeStamp) sv.skelTimeStamp = 1;
  sv.skelMemPos = 0;
}

// A fresh skeleton for a model instance: its calculated-bone state cleared when stale, bone
// matrices taken from the arena.
void MakeFreshSkeleton(DObj *obj) {
  if (obj->skelStamp != sv.skelTimeStamp) DObjClearSkeleton(obj);
  // The allocation can wrap the arena and advance the stamp, so the stamp is read only afterwards.
  // Taken earlier, it would leave this new skeleton stale at once. If the request is refused,
  // boneMats is null and the next call tries again.
  void *memory = SV_AllocSkelMemory(32u * obj->boneCount);
  obj->boneMats = static_cast<dobj_anim_mat_t *>(memory);
  obj->skelStamp = sv.skelTimeStamp;
}

}  // namespace

// ---- server commands ---------------------------------------------------------------------------

void SV_GameSendServerCommand(int clientNum, int kind, const char *text) {
  // Client -1 means everyone; any other number out of range is dropped silently. The text goes
  // through "%s" so that percent signs in it are not read as formats.
  if (clientNum == -1) {
    SV_SendServerCommand(nullptr, kind, "%s", text);
    return;
  }
  sv_client_t *cl = ClientOrNull(clientNum);
  if (cl) SV_SendServerCommand(cl, kind, "%s", text);
}

// ---- configstrings -----------------------------------------------------------------------------

void SV_InitConfigstrings() {
  sv.emptyConfigString = Scr_InternStringOfSize(kInst, "", 0, 1);
  // Each slot takes its own reference to the empty string, because SV_ClearConfigstrings releases
  // one per slot. An empty slot therefore still holds an id, and 0 means the table is not set up.
  for (uint16_t &slot : sv.configstrings) slot = Scr_InternStringOfSize(kInst, "", 0, 1);
}

void SV_ClearConfigstrings() {
  for (uint16_t &slot : sv.configstrings) {
    if (slot) Scr_RemoveRefToString(slot, kInst);
    slot = 0;
  }
  if (sv.emptyConfigString) Scr_RemoveRefToString(sv.emptyConfigString, kInst);
  sv.emptyConfigString = 0;
}

// The id is lent: no reference is added for the caller. An index out of range gives 0, which the
// getters below turn into an empty text or length 0.
uint16_t SV_GetConfigstringConst(int index) {
  if (index < 0 || index >= MAX_CONFIGSTRINGS) return 0;
  return sv.configstrings[index];
}

int SV_GetConfigstringLength(int index) {
  const uint16_t id = SV_GetConfigstringConst(index);
  return id ? static_cast<int>(strlen(Scr_StringIdToText(id, kInst))) : 0;
}

void SV_GetConfigstring(int index, char *buffer, int size) {
  if (size <= 0) return;
  const uint16_t id = SV_GetConfigstringConst(index);
  I_strncpyz(buffer, id ? Scr_StringIdToText(id, kInst) : "", size);
}

void SV_SetConfigstring(int index, const char *text) {
  if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "SV_SetConfigstring: bad index %i\n", index);
  // Before the table is filled, or after it is cleared, a change is ignored.
  if (!sv.configstrings[index]) return;
  if (!text) text = "";
  // Unchanged text stops here, so a script that sets the same value every frame sends nothing.
  if (!strcmp(text, Scr_StringIdToText(sv.configstrings[index], kInst))) return;
  const scr_string_t id = InternConfigstring(index, text);
  Scr_RemoveRefToString(sv.configstrings[index], kInst);
  sv.configstrings[index] = id;
  // Outside a running game only the table changes, unless a restart is under way, when the clients
  // are told as well.
  if (sv.state != SS_GAME && !sv_restarting) return;

  // The stored text (lower-cased from CS_AMBIENT on) is what clients get.
  const std::string stored = Scr_StringIdToText(id, kInst);
  // The index is part of the command, so its digits reduce the room: a three-digit index leaves
  // 1017 characters for text.
  const int maxChunk = kConfigstringCommandChars - DecimalDigits(index);
  std::vector<std::string> pieces;
  const int length = static_cast<int>(stored.size());
  if (length > maxChunk) {
    // No piece after the first may begin with a space (the client's tokenizer would drop it).
    for (int pos = 0; pos < length;) {
      int chunk = length - pos;
      if (chunk > maxChunk) {
        // Looks at the character that would open the next piece and backs up while it is a space.
        // With a space at 1017 and a letter at 1016, this piece ends after 1016 characters and the
        // next opens with the letter.
        chunk = maxChunk;
        while (chunk > 0 && stored[pos + chunk] == ' ') --chunk;
        // A full chunk of spaces offers no place to cut; without this stop, pos would never
        // advance.
        if (!chunk) Com_Error(ERR_DROP, "SV_SetConfigstring: big config string with %d empty spaces", maxChunk);
      }
      pieces.push_back(stored.substr(pos, chunk));
      pos += chunk;
    }
  }
  const int count = sv_maxclients ? sv_maxclients->current.integer : 0;
  for (int i = 0; i < count && i < SV_MAX_CLIENTS; ++i) {
    sv_client_t *cl = &svs.clients[i];
    if (cl->state < CS_CLIENTLOADING) continue;
    if (pieces.empty()) {
      SV_SendServerCommand(cl, SV_CMD_RELIABLE, "%c %i %s", 'd', index, stored.c_str());
      continue;
    }
    for (size_t p = 0; p < pieces.size(); ++p) {
      // The letters tell the client how to reassemble: 2,500 characters at 1017 each go as x, y
      // and z with 1017, 1017 and 466. Splitting happens only above one chunk, so there is at
      // least an x and a z.
      const char letter = p == 0 ? 'x' : (p + 1 == pieces.size() ? 'z' : 'y');
      SV_SendServerCommand(cl, SV_CMD_RELIABLE, "%c %i %s", letter, index, pieces[p].c_str());
    }
  }
}

// Keys fill max slots from start, and their values the next max slots in the same order. With
// start 100 and max 20, a key in slot 103 has its value in 123. A key goes to its fixed slot if it
// has one in the range, else where it already stands, else to the first free slot.
void SV_SetConfigValueForKey(int start, int max, const char *key, const char *value) {
  const scr_string_t keyId = CaseFolded(start) ? Scr_FindLowercaseString(key, kInst) : Scr_FindString(key, kInst);
  int offset = -1;
  const int row = sv_gameHooks.findConstConfigstring(key);
  if (row >= 0) {
    const int fixed = constConfigstrings[row].index;
    if (fixed >= start && fixed < start + max) {
      SV_SetConfigstring(fixed, key);
      offset = fixed - start;
    }
  }
  // Comparing ids is enough, since equal text shares one id. An id of 0 means the key was never
  // interned, so no slot can hold it.
  if (offset < 0 && keyId) {
    for (int i = 0; i < max; ++i)
      if (sv.configstrings[start + i] == keyId) {
        offset = i;
        break;
      }
  }
  if (offset < 0) {
    for (int i = 0; i < max; ++i) {
      // Reserved slots are passed over even while empty, so that their own keys still find them
      // free.
      if (SV_GetConfigstringLength(start + i) == 0 && !sv_gameHooks.isReservedConfigstring(start + i)) {
        SV_SetConfigstring(start + i, key);
        offset = i;
        break;
      }
    }
  }
  if (offset < 0) {
    Com_Printf(CON_CHANNEL_SERVER, "Overflow at config string start value of %i: key values printed below\n", start);
    for (int i = 0; i < max; ++i)
      Com_Printf(CON_CHANNEL_SERVER, "%i: %i ( %s )\n", start + i, sv.configstrings[start + i],
                 Scr_StringIdToText(sv.configstrings[start + i], kInst));
    // The line after this relies on Com_Error not returning: an offset of -1 would write into the
    // last key slot.
    Com_Error(ERR_DROP, "SV_SetConfigValueForKey: overflow");
  }
  SV_SetConfigstring(start + max + offset, value);
}

void SV_SetGameEndTime(int time) {
  // Room for the longest int, "-2147483648", and its terminator.
  char text[12];
  SV_GetConfigstring(CS_GAME_ENDTIME, text, sizeof(text));
  // The time is any int a script gives: the gap is figured in 64 bits.
  const int64_t gap = int64_t{atoi(text)} - time;
  // Differences up to 500 are not sent, which spares clients a command for small shifts. The
  // comparison is with the stored value, so small shifts cannot add up unnoticed: from 60000,
  // 60400 is ignored and 60501 is set.
  if (gap > 500 || gap < -500) SV_SetConfigstring(CS_GAME_ENDTIME, va("%i", time));
}

// ---- models ------------------------------------------------------------------------------------

int SV_SetBrushModel(gentity *ent) {
  // s.index must already hold the brush model's clip handle.
  const col_submodel_t *model = CM_ClipHandleToModel(ent->s.index);
  Vec3Copy(model->mins, ent->mins);
  Vec3Copy(model->maxs, ent->maxs);
  ent->bmodel = 1;
  ent->contents = model->leaf.brushContents | model->leaf.terrainContents;
  // Linked last, once the new bounds and contents are in place.
  SV_LinkEntity(ent);
  return 1;
}

XModel *SV_XModelGet(const char *name) { return XModelFind(name); }

int SV_EntityHasDObj(const gentity *ent) { return Com_GetServerDObj(ent->s.number) != nullptr; }

int SV_DObjGetBoneIndex(const gentity *ent, unsigned int tagName) {
  const DObj *obj = Com_GetServerDObj(ent->s.number);
  if (!obj) return -1;
  uint8_t index = 254;
  // An entity without a model and a model without this bone both give -1.
  if (!DObjGetBoneIndex(obj, static_cast<uint16_t>(tagName), &index)) return -1;
  return index;
}

void SV_DObjDumpInfo(const gentity *ent) {
  if (!Dvar_GetIntByName("developer")) return;
  const DObj *obj = Com_GetServerDObj(ent->s.number);
  if (!obj) {
    Com_Printf(CON_CHANNEL_SERVER, "no model.\n");
    return;
  }
  DObjPrintInfo(obj);
}

void SV_DrawEntityHitBoxes(const gentity *ent) {
  const DObj *obj = Com_GetServerDObj(ent->s.number);
  // Draws only a skeleton already posed under the current stamp and never creates one; with an
  // older stamp, the matrices may lie in memory handed out again.
  if (!obj || !obj->boneMats || obj->skelStamp != sv.skelTimeStamp) return;
  if (!CL_EnsureDebugLineBuffers()) return;
  std::vector<XModelBoneVolume *> volumes(obj->boneCount);
  DObjGetBoneInfo(obj, volumes.data());
  float entityAxis[3][3];
  AnglesToAxis(ent->currentAngles, entityAxis);
  static const float kWhite[4] = {1, 1, 1, 1};
  // The 12 edges of a box as pairs of corner numbers (bit 0 x, bit 1 y, bit 2 z: max when set).
  static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                    {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  // Counts across all the models, matching the order of volumes and boneMats, so it must advance
  // for skipped bones as well.
  int bone = 0;
  for (int m = 0; m < obj->modelCount; ++m) {
    const int modelBones = obj->models[m]->numBones;
    const bool collides = !((obj->noCollisionModels >> m) & 1);
    for (int k = 0; k < modelBones; ++k, ++bone) {
      // Only bones posed in the current skeleton have a place to draw at.
      if (!collides || !(obj->skelDoneBits[bone >> 5] & (0x80000000u >> (bone & 31)))) continue;
      const XModelBoneVolume *volume = volumes[bone];
      // Volumes with a radius under 2 units are not drawn.
      if (!volume || volume->radiusSquared < 4.0f) continue;
      const dobj_anim_mat_t &pose = obj->boneMats[bone];
      float boneAxis[3][3];
      QuatToAxis(pose.quat, boneAxis);
      float corners[8][3];
      // Corner 5 is binary 101: maximum x, minimum y, maximum z. Each corner is taken from bone to
      // model space by the pose, then to the world by the entity's axes and origin.
      for (int c = 0; c < 8; ++c) {
        const float local[3] = {(c & 1) ? volume->maxs[0] : volume->mins[0],
                                (c & 2) ? volume->maxs[1] : volume->mins[1],
                                (c & 4) ? volume->maxs[2] : volume->mins[2]};
        float model[3];
        for (int i = 0; i < 3; ++i)
          model[i] = pose.trans[i] + local[0] * boneAxis[0][i] + local[1] * boneAxis[1][i] + local[2] * boneAxis[2][i];
        for (int i = 0; i < 3; ++i)
          corners[c][i] = ent->currentOrigin[i] + model[0] * entityAxis[0][i] + model[1] * entityAxis[1][i] +
                          model[2] * entityAxis[2][i];
      }
      for (const auto &edge : kEdges)
        CL_AddDebugLineToList(&clDebug.clLines, corners[edge[0]], corners[edge[1]], kWhite, 0, 1);
    }
  }
}

// ---- skeleton memory ---------------------------------------------------------------------------

void SV_ResetSkeletonCache() { AdvanceSkelStamp(); }

// Hands out 16-byte aligned pieces from the front of the arena. When the rest is too small it
// starts over at the front and advances the stamp, so skeletons whose memory may now be
// overwritten no longer count as current. Nothing is freed singly.
void *SV_AllocSkelMemory(unsigned int size) {
  // A request of 100 bytes takes 112. Sizes near the top of the unsigned range would round to 0,
  // which is why the check below tests the raw size as well.
  const unsigned int rounded = (size + 15u) & ~15u;
  // A request the arena can never hold is refused; wrapping would not make room for it.
  if (size > static_cast<unsigned int>(SV_SKEL_MEMORY_USED) ||
      rounded > static_cast<unsigned int>(SV_SKEL_MEMORY_USED)) {
    Com_PrintWarning(CON_CHANNEL_SERVER, "SV_AllocSkelMemory: request of %u bytes exceeds the skeleton memory (%i)\n",
                     size, SV_SKEL_MEMORY_USED);
    return nullptr;
  }
  if (sv.skelMemPos + static_cast<int>(rounded) > SV_SKEL_MEMORY_USED) {
    // The warning appears for the first wrap after a regular reset; later wraps find the stamp
    // that the last one made.
    if (g_skelWrapStamp != sv.skelTimeStamp) Com_Printf(CON_CHANNEL_SERVER, "WARNING: SV_SKEL_MEMORY_SIZE exceeded\n");
    AdvanceSkelStamp();
    g_skelWrapStamp = sv.skelTimeStamp;
  }
  void *block = g_skelMemory + sv.skelMemPos;
  sv.skelMemPos += static_cast<int>(rounded);
  return block;
}

// Returns 1 when the bone is already posed in the current skeleton and 0 when the caller still has
// to calculate it. A stale or missing skeleton is replaced first, which leaves no bone done.
int SV_DObjCreateSkelForBone(DObj *obj, int boneIndex) {
  if (obj->skelStamp == sv.skelTimeStamp && obj->boneMats) {
    // Bones count from the high bit: bone 37 is word 1, mask 0x80000000 >> 5 = 0x04000000.
    return (obj->skelDoneBits[boneIndex >> 5] & (0x80000000u >> (boneIndex & 31))) != 0;
  }
  MakeFreshSkeleton(obj);
  return 0;
}

// As for one bone, but returns 1 only when every bone asked for is done. The sets are four words,
// so 128 bones.
int SV_DObjCreateSkelForBones(DObj *obj, const uint32_t *boneBits) {
  if (obj->skelStamp == sv.skelTimeStamp && obj->boneMats) {
    for (int w = 0; w < 4; ++w)
      if ((boneBits[w] & obj->skelDoneBits[w]) != boneBits[w]) return 0;
    return 1;
  }
  MakeFreshSkeleton(obj);
  return 0;
}

// ---- maps and clients --------------------------------------------------------------------------

int SV_MapExists(const char *name) {
  fs_handle_t file = 0;
  const int length = FS_FOpenFileRead(va("maps/mp/%s.d3dbsp", FS_GetMapBaseName(name)), &file);
  if (file) FS_FCloseFile(file);
  // An empty file still counts as a map; only a negative length means it is missing.
  return length >= 0;
}

// Gives 0 for a client number out of range.
int SV_GetGuid(int clientNum) {
  const sv_client_t *cl = ClientOrNull(clientNum);
  return cl ? cl->guid : 0;
}

// Bots count as local, along with the loopback player.
int SV_IsLocalClient(int clientNum) {
  const sv_client_t *cl = ClientOrNull(clientNum);
  if (!cl) return 0;
  const net_address_type_t type = cl->netchan.remoteAddress.type;
  return type == NA_LOOPBACK || type == NA_BOT;
}

// Takes no text: it only empties the client's stored userinfo and name.
void SV_SetUserinfo(int clientNum) {
  sv_client_t *cl = ClientOrNull(clientNum);
  if (!cl) Com_Error(ERR_DROP, "SV_SetUserinfo: bad index %i\n", clientNum);
  cl->userinfo[0] = 0;
  cl->name[0] = 0;
}

void SV_InitGameType() {
  sv_gametype = Dvar_RegisterString("g_gametype", "tdm", DVAR_SERVERINFO | DVAR_LATCH, "Game Type");
  char gametype[64];
  // Lower-cased in a copy, because the dvar's own string must change only through Dvar_SetString,
  // at the end.
  I_strncpyz(gametype, sv_gametype->current.string, sizeof(gametype));
  for (char *p = gametype; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
  if (!sv_gameHooks.isGameType(gametype)) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "g_gametype %s is not a valid gametype, defaulting to dm\n", gametype);
    I_strncpyz(gametype, "dm", sizeof(gametype));
  }
  Dvar_SetString(sv_gametype, gametype);
}

// ---- the game module ---------------------------------------------------------------------------

void SV_InitGameVM(int restart, int keepPersistent) {
  // Parsing of the map's entities starts from the beginning on each start, so a restart spawns
  // them all again. Without entity text both positions are null.
  if (cm.mapEnts && cm.mapEnts->entityString) {
    spawnVarParsePosition.start = cm.mapEnts->entityString;
    spawnVarParsePosition.current = cm.mapEnts->entityString;
  } else {
    spawnVarParsePosition = {};
  }
  SV_ResetSkeletonCache();
  Sys_DrainEvents();
  // Running from the first step: a start that fails part way still gets its shutdown, which lets
  // go of the weapon registry and the scripts (the next start would read a freed registry).
  g_gameModuleRunning = true;
  sv_gameHooks.initGame(sv.time, Sys_Milliseconds(), restart, keepPersistent);
  if (Com_IsDedicated()) {
    float sprintTime = 0.0f;
    // The script's sprint time may be a float dvar or one of another type, whose text is then
    // parsed. Without it, 0 is written to player_sprintTime.
    if (const dvar_t *source = Dvar_FindVar("scr_player_sprinttime"))
      sprintTime = source->type == DVAR_TYPE_FLOAT ? source->current.value
                                                   : static_cast<float>(atof(Dvar_DisplayableValue(source)));
    if (Dvar_FindVar("player_sprintTime")) Dvar_SetFromStringByName("player_sprintTime", va("%f", sprintTime));
  }
  Sys_DrainEvents();
  // Until an entity is set again, SV_CalcPings gives an active client a ping of 999.
  for (sv_client_t &cl : svs.clients) cl.gameEntity = nullptr;
  if (Com_IsDedicated()) Dvar_Dump(CON_CHANNEL_LOGFILEONLY, nullptr);
}

// The renderer and its workers are waited for before the game's data goes. The hook gets 0 for a
// restart and 1 for the final shutdown, and the server state is left alone.
void SV_RestartGameProgs(int keepPersistent) {
  R_WaitForRenderThread();
  R_WaitWorkerCmds();
  sv_gameHooks.shutdownGame(0);
  SV_InitGameVM(1, keepPersistent);
}

void SV_ShutdownGameProgs() {
  R_WaitForRenderThread();
  R_WaitWorkerCmds();
  // Both copies of the state go dead before the module check, so this holds even when no game was
  // running.
  sv.state = SS_DEAD;
  serverState = SS_DEAD;
  SND_ClearServerAliasState();
  // A second call ends here, so the hook runs once for each start.
  if (!g_gameModuleRunning) return;
  sv_gameHooks.shutdownGame(1);
  g_gameModuleRunning = false;
}

// Old debug lines and strings expire before the game adds new ones; SV_EndDebugFrame takes the
// snapshot after the game has run.
void SV_BeginDebugFrame() {
  CL_ExpireDebugLines();
  CL_ExpireDebugStrings();
}

void SV_EndDebugFrame() { CL_SnapshotServerDebugDraw(); }
