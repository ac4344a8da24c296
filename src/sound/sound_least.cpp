// The server's share of the sound state, which the dedicated server links without the rest.
#include "sound/sound_public.h"

#include "universal/universal_public.h"

// The server's share of the per-level sound-alias state: whether it was filled.
bool sndServerAliasesFilled;
void SND_ClearServerAliasState() { sndServerAliasesFilled = false; }
