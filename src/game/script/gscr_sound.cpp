// Entity sounds: one-shot sounds as temporary event entities (for everybody, a team or one player),
// the entity's looping sound with its fades, and soundexists.
#include <cstring>

#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_entity_methods.h"
#include "game/script/gscr_functions.h"
#include "sound/sound_public.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr float kMaxLoopFade = 32.0f;
constexpr int kStopBroadcastDelay = 300;

int AliasIndex(unsigned int param) {
  return G_FindConfigstringIndex(Scr_GetString(kInst, param), CS_SOUND_ALIASES, MAX_SOUND_ALIASES, 1, nullptr);
}

bool CountIsOne(const char *name) {
  const int count = Scr_GetNumParam(kInst);
  if (count == 1) return true;
  Scr_ErrorF(kInst, false, "%s has %d parameters.  There should be exactly one.", name, count);
  return false;
}

// The team a team name parameter names (0 after the error).
int TeamParam(unsigned int index) {
  const char *name = Scr_GetString(kInst, index);
  if (!strcmp(name, "allies")) return TEAM_ALLIES;
  if (!strcmp(name, "axis")) return TEAM_AXIS;
  Scr_ErrorF(kInst, false, "Illegal team string '%s'. Must be allies, or axis.", name);
  return 0;
}

// A player parameter: the entity with a client, null (after the error) otherwise.
gentity *PlayerParam(unsigned int index) {
  gentity *ent = GScr_GetEntity(index);
  if (!ent) return nullptr;
  if (!ent->client) {
    Scr_ParamErrorF(index, kInst, "entity %i is not a player", static_cast<int>(ent - g_entities));
    return nullptr;
  }
  return ent;
}

void ClearClientBit(gentity *ev, int clientNum) { ev->clientMask[clientNum >> 5] &= ~(1 << (clientNum & 31)); }

// The shared first steps: the event entity at the entity's origin, sent to everybody.
gentity *SoundEvent(const gentity *ent, int event, int alias) {
  gentity *ev = G_TempEntity(ent->currentOrigin, event);
  ev->s.eventParm = alias;
  ev->svFlags |= SVF_SEND_ALL;
  return ev;
}

// Every player of the team except one hears the event; nobody else does.
void MaskToTeam(gentity *ev, int team, const gentity *except) {
  ev->clientMask[0] = ev->clientMask[1] = -1;
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
    const gentity *player = &g_entities[i];
    if (!player->inuse || !player->client || player == except) continue;
    if (player->client->sess.sessionTeam == team) ClearClientBit(ev, i);
  }
}

// The optional excepted player at a parameter (null without one or after the error).
bool ExceptParam(unsigned int index, gentity **except) {
  *except = nullptr;
  if (Scr_GetNumParam(kInst) <= static_cast<int>(index)) return true;
  *except = PlayerParam(index);
  return *except != nullptr;
}

void OneShot(scr_entref_t ref, int event, const char *name) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent || !CountIsOne(name)) return;
  const int alias = AliasIndex(0);
  if (!Scr_GetPendingError(kInst)) SoundEvent(ent, event, alias);
}

// A fade parameter in seconds, within 0 to 32; false after the error.
bool FadeParam(unsigned int index, const char *name, float *fade) {
  *fade = Scr_GetFloat(kInst, index);
  if (Scr_GetPendingError(kInst)) return false;
  if (*fade >= 0.0f && *fade <= kMaxLoopFade) return true;
  Scr_ParamErrorF(index, kInst, "%s: invalid fade value %f. it must be between 0 and 32 seconds.", name, *fade);
  return false;
}

int LoopWord(int alias, int fadeMs) {
  return static_cast<int>((static_cast<unsigned int>(alias) & 0xffffu) | (static_cast<unsigned int>(fadeMs) << 16));
}

}  // namespace

// The parameter count is checked before the event entity exists, so a wrong call leaves none behind.
void GScr_PlaySound(scr_entref_t ref) { OneShot(ref, EV_SOUND_ALIAS, "playsound"); }
void GScr_PlaySoundAsMaster(scr_entref_t ref) { OneShot(ref, EV_SOUND_ALIAS_AS_MASTER, "playsoundasmaster"); }

void GScr_PlaySoundToTeam(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const int team = TeamParam(1);
  gentity *except;
  if (!team || !ExceptParam(2, &except)) return;
  const int alias = AliasIndex(0);
  if (Scr_GetPendingError(kInst)) return;
  MaskToTeam(SoundEvent(ent, EV_SOUND_ALIAS, alias), team, except);
}

void GScr_PlayBattleChatterToTeam(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const int team = TeamParam(2);
  gentity *except;
  if (!team || !ExceptParam(3, &except)) return;
  const int alias = AliasIndex(0);
  const int second = AliasIndex(1);
  if (Scr_GetPendingError(kInst)) return;
  gentity *ev = SoundEvent(ent, EV_SOUND_BATTLECHAT_ALIAS, alias);
  ev->s.un1.value = second;
  MaskToTeam(ev, team, except);
}

void GScr_PlaySoundToPlayer(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const gentity *player = PlayerParam(1);
  if (!player) return;
  const int alias = AliasIndex(0);
  if (Scr_GetPendingError(kInst)) return;
  gentity *ev = SoundEvent(ent, EV_SOUND_ALIAS, alias);
  ev->clientMask[0] = ev->clientMask[1] = -1;
  ClearClientBit(ev, static_cast<int>(player - g_entities));
}

void GScr_PlayLoopSound(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  float fade = 0.0f;
  if (Scr_GetNumParam(kInst) > 1 && !FadeParam(1, "playloopsound", &fade)) return;
  const int alias = AliasIndex(0);
  if (Scr_GetPendingError(kInst)) return;
  ent->broadcastTime = -1;
  ent->s.loopSound = LoopWord(alias, static_cast<int>(fade * 1000.0f));
}

void GScr_StopLoopSound(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  if (Scr_GetNumParam(kInst) > 0) {
    float fade;
    if (!FadeParam(0, "stoploopsound", &fade)) return;
    // The alias stays so that clients fade the sound out.
    ent->s.loopSound = LoopWord(ent->s.loopSound & 0xffff, static_cast<int>(fade * -1000.0f));
  } else {
    ent->s.loopSound = 0;
  }
  ent->broadcastTime = level.time + kStopBroadcastDelay;
}

void GScr_SoundExists() {
  const char *name = Scr_GetString(kInst, 0);
  const bool fromZones = useFastFile && useFastFile->current.enabled;
  Scr_PushInt(kInst, (fromZones ? SND_FindAliasListAsset(name) : SND_FindAliasListInHash(name)) != nullptr);
}
