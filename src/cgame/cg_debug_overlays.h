#pragma once
// The developer overlays' own state beside the client game's face.
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"

// The renderer's figures the developer column shows, gathered while its scene figures are drawn.
extern gfx_debug_figures_t cg_debugFigures;

// Whether a sorts before b in the sound list's order, and the sort of a list by it.
bool CG_SoundInfoBefore(int sort, const snd_channel_info_t &a, const snd_channel_info_t &b);
void CG_SortSoundInfo(snd_channel_info_t *records, int count, int sort);
