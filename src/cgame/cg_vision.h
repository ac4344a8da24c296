#pragma once
// Vision sets: the files, their cache of eight, the four channels' blends and night vision.
#include "cgame/cg_local.h"

constexpr int CG_VISION_CACHE_ENTRIES = 8;
constexpr int CG_VISION_NAKED = 0;
constexpr int CG_VISION_NIGHT = 1;
constexpr int CG_VISION_FLARE = 2;

struct cg_vision_cache_entry_t {
  char name[64];  // "" free
  vision_set_t set;
};
extern cg_vision_cache_entry_t cg_visionCache[CG_VISION_CACHE_ENTRIES];
// The flare ratio of the last frame after its limited rise and fall.
extern float cg_flareRatio[CG_MAX_LOCAL_CLIENTS];

void CG_RegisterNightVisionDvars();
// Reads the text of a vision file into the set (keys it lacks keep their values); false when the
// text holds nothing it could read is not a failure: only a missing file fails.
void CG_ParseVisionText(const char *text, const char *fileName, vision_set_t *set);
bool CG_LookupVisionSet(vision_set_t *result, const char *name);
void CG_StartVisionSet(int localClientNum, const char *name, int channel, int blendType, int duration);
void CG_SetNakedVisionFromConfigstring(int localClientNum);
void CG_SetNightVisionFromConfigstring(int localClientNum);
// The map restart's: both channels started again from their configstrings.
void CG_ReapplyVisionSets(int localClientNum);
void CG_UpdateVisionSets(int localClientNum);
void CG_ReloadVisionSets(int localClientNum);
void CG_InitVisionSets(int localClientNum);
float CG_VisionBlendFloat(int type, float from, float to, float fraction);
// The channel the view applies: 2 flare, 1 night vision, 0 naked; -1 when that one holds nothing.
int CG_ActiveVisionChannel(int localClientNum, bool nightVisionOn);
