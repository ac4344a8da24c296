#pragma once
// Sound.
#include "universal/com_types.h"

void SND_Init();
void SND_InitOutput();
void SND_StreamUpdate();
void SND_StopSounds(int flags);
void SND_StartOcclusionThread();
