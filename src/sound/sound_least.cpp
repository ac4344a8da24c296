// Least form of the sound services of start-up; the sound system replaces it.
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
