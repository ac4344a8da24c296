// Least form of the sound services of start-up; the sound system replaces it.
#include "database/database_public.h"
#include "sound/sound_public.h"

#include "universal/universal_public.h"

void SND_Init() { SND_InitOutput(); }
// The output starts the stream thread, which waits until streaming is enabled.
void SND_InitOutput() {
  if (!Sys_ThreadExists(THREAD_STREAM)) Sys_SpawnStreamThread(Sys_StreamThreadMain);
}
void SND_StreamUpdate() {}
void SND_StopSounds(int) {}
void SND_StartOcclusionThread() {}

// No aliases are loaded yet.
snd_alias_list_t *SND_FindAliasList(const char *) { return nullptr; }

static const char *const *sndLeastBusNames;
static int sndLeastBusCount;

void SND_LeastSetBuses(const char *const *names, int count) {
  sndLeastBusNames = names;
  sndLeastBusCount = names && count > 0 ? (count < SND_MAX_BUSES ? count : SND_MAX_BUSES) : 0;
}
int SND_GetBusCount() { return sndLeastBusCount; }
const char *SND_GetBusName(int bus) { return bus >= 0 && bus < sndLeastBusCount ? sndLeastBusNames[bus] : nullptr; }

// No aliases are loaded by the least sound system: the hash holds none, and the server's share of
// the level's alias state is never filled.
bool sndServerAliasesFilled;
void SND_ClearServerAliasState() { sndServerAliasesFilled = false; }
snd_alias_list_t *SND_FindAliasListInHash(const char *) { return nullptr; }

snd_alias_list_t *SND_FindAliasListAsset(const char *name) {
  if (!name || !*name || DB_IsXAssetDefault(ASSET_TYPE_SOUND, name)) return nullptr;
  return DB_FindXAssetHeader(ASSET_TYPE_SOUND, name, true, -1).sound;
}
