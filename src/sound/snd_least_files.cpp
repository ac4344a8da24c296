// Least form: no sound system runs yet, so nothing plays or streams.
#include "sound/sound_public.h"

void SND_StopSounds(int flags) { (void)flags; }
void SND_CloseStreamFiles() {}
