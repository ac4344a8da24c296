// Least storage of the sound system's alias records, so the engine core's start-up clearing has its
// target until the sound work lands and replaces this file.
#include "sound/sound_public.h"

snd_alias_record_t soundAliasRecords[SND_ALIAS_RECORD_COUNT];

void Com_ClearSoundAliasRecordNames() {
  for (snd_alias_record_t &record : soundAliasRecords) record.name[0] = 0;
}

namespace {
// Runs among the static initialisers, before the process entry.
[[maybe_unused]] const bool g_soundAliasRecordNamesCleared = (Com_ClearSoundAliasRecordNames(), true);
}  // namespace
