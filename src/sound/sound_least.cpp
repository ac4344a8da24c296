// Least form of the sound services of start-up; the sound system replaces it.
#include "sound/sound_public.h"

void SND_Init() {}
void SND_InitOutput() {}
void SND_StreamUpdate() {}
void SND_StopSounds(int) {}
void SND_StartOcclusionThread() {}
