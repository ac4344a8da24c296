// The sun's effect settings: the 21 variables, their per-map file, the console commands and the
// world's sun effect record that the back end's sprite, flare, blind and glare read.
#pragma once

#include <cstdint>

struct material_t;

struct gfx_sun_fx_t {
  int32_t valid;
  material_t *spriteMaterial;
  material_t *flareMaterial;
  float spriteSize;
  float flareMinSize, flareMinDot, flareMaxSize, flareMaxDot, flareMaxAlpha;
  int32_t flareFadeInTime, flareFadeOutTime;  // milliseconds
  float blindMinDot, blindMaxDot, blindMaxDarken;
  int32_t blindFadeInTime, blindFadeOutTime;
  float glareMinDot, glareMaxDot, glareMaxLighten;
  int32_t glareFadeInTime, glareFadeOutTime;
  float sunFxPosition[3];  // unit direction towards the sun effect
};

constexpr int GFX_SUN_DVAR_COUNT = 21;
constexpr int GFX_SUN_FILE_MAX = 8192;

// The variables' names in the order of the file.
extern const char *const gfxSunDvarNames[GFX_SUN_DVAR_COUNT];

void R_RegisterSunDvars();
// The world's sun effect record (zeroed at each world load).
gfx_sun_fx_t *R_WorldSunFx();
void R_UpdateSunEffect(gfx_sun_fx_t *sun);
// Reads "sun/<base>.sun" into the variables and the record; false (with the warning) when there is
// no such file.
bool R_LoadSunFile(const char *baseName, gfx_sun_fx_t *sun);
// r_loadsun's read: the file r_savesun wrote for that name (the per-user folder) when there is one,
// else R_LoadSunFile's.
bool R_LoadSavedSunFile(const char *name, gfx_sun_fx_t *sun);
// The variables from a sun file's text (as R_LoadSunFile after reading the file).
bool R_LoadSunFromText(const char *text, const char *fileName, gfx_sun_fx_t *sun);
void R_InitSunForWorld(const char *mapPath, gfx_sun_fx_t *sun);
// Writes the variables to "sun/<name>.sun" in the per-user folder; false when nothing was written.
bool R_SaveSunFile(const char *name);
// The file text of the variables (false: it does not fit in 8,192 bytes).
bool R_WriteSunText(char *buffer, int size);
// Whether a sun name from the console names a file inside sun/: no "..", no '/', '\' or ':', not
// absolute, not empty.
bool R_IsSafeSunName(const char *name);

// The console commands.
void R_LoadSun_f();
void R_SaveSun_f();
