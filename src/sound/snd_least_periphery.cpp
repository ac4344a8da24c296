// Least storage of the sound system's alias records, so the engine core's start-up clearing has its
// target until the sound work lands and replaces this file.
#include "sound/sound_public.h"

snd_alias_record_t soundAliasRecords[SND_ALIAS_RECORD_COUNT];
