#pragma once
// Rotated quads on the screen: the compass, the HUD-element clocks, the vehicle owner draws and the
// indicators turn their pictures with these. Angles are degrees; positive angles turn clockwise on
// the screen. Points turn in virtual units so that a turn keeps the aspect on any display.
#include "ui/ui_public.h"

struct material_t;

// The pixel rectangle turned about its centre (corners top-left, top-right, bottom-right,
// bottom-left, in the texture's corner order).
void CG_DrawRotatedQuad(const screen_placement_t *place, float x, float y, float w, float h, float angle,
                        const float *color, material_t *material);
// A virtual rectangle with its alignment codes, turned about its centre.
void CG_DrawRotatedPicAligned(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign,
                              int vertAlign, float angle, const float *color, material_t *material);
// Four corner points in pixels relative to a centre, turned about it and moved to the centre.
void CG_DrawRotatedQuadPoints(const screen_placement_t *place, const float (*points)[2], float centerX,
                              float centerY, float angle, const float *color, material_t *material);
// A strip 2 virtual units wide and h high whose texture's first axis runs down the strip.
void CG_DrawVerticalStrip(const screen_placement_t *place, float x, float y, float h, int horzAlign, int vertAlign,
                          const float *color, material_t *material);
// The corners the quad routines hand to the renderer (what they draw, for their callers' tests).
void CG_RotatedQuadCorners(const screen_placement_t *place, const float (*points)[2], float centerX, float centerY,
                           float angle, float (*out)[2]);
