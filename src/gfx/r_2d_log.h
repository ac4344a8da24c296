#pragma once
// The adders' side of the 2-D call log (gfx_public.h has the tests' side).
#include "gfx/gfx_public.h"

bool R_2DCallLogOn();
void R_Log2DPic(r_2d_kind_t kind, float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                float angle, const float *color, const material_t *material);
void R_Log2DQuad(const float verts[4][2], const float *color, const material_t *material);
void R_Log2DText(const char *text, int maxChars, const font_t *font, float x, float y, float xScale, float yScale,
                 float rotation, const float *color, int style);
// The letter effect of the text just logged.
void R_Log2DTextEffects(int fxBirthTime, int fxLetterTime, int fxDecayStartTime, int fxDecayDuration);
void R_Log2DCursor(int cursorPos, char cursorChar);
void R_Log2DConsoleText(const char *pool, int poolSize, int first, int count, const font_t *font, float x, float y,
                        float xScale, float yScale, const float *color, int style, r_2d_console_text_t kind,
                        const float *glowColor, int fxBirthTime, int fxLetterTime, int fxDecayStartTime,
                        int fxDecayDuration);
// A saved-screen call (save, blur, flash) with its slot, time, strengths and rectangle.
void R_Log2DScreen(r_2d_kind_t kind, int slot, int timeMs, float white, float shot, float s, float t, float ds,
                   float dt);
