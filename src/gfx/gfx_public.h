#pragma once
// The renderer.
#include "universal/com_types.h"

typedef void (*gfx_enum_callback_t)(void *asset, void *userData);
// Every material, technique set and image the renderer holds (used without fast files).
void Material_EnumAll(gfx_enum_callback_t callback, void *userData);
void Techset_EnumAll(gfx_enum_callback_t callback, void *userData);
void Image_EnumAll(gfx_enum_callback_t callback, void *userData);
// Registers r_reflectionProbeGenerate and the other reflection-probe settings.
void R_ReflectionProbeRegisterDvars();
// The description of the display adapter that the renderer device would use; false without a device.
bool R_GetAdapterDescription(char *out, int size);
