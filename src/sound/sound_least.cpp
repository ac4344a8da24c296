// Least form of the sound services that wait for the streaming and occlusion work.
#include "sound/sound_public.h"

#include "universal/universal_public.h"

void SND_StreamUpdate() {}
void SND_StopSounds(int) {}
void SND_StartOcclusionThread() {}

// The server's share of the per-level sound-alias state: whether it was filled.
bool sndServerAliasesFilled;
void SND_ClearServerAliasState() { sndServerAliasesFilled = false; }
