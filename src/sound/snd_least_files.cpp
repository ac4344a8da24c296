// Least form: no sound system runs yet, so nothing plays or streams.
#include "sound/sound_public.h"

void SND_CloseStreamFiles() {}
