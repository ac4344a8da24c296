// Least form of the renderer services the hunk uses; the renderer work replaces these (they
// are weak so that its definitions win).
#include "gfx/gfx_public.h"
#include "universal/universal_public.h"

__attribute__((weak)) void Material_EnumAll(gfx_enum_callback_t callback, void *userData) {
  (void)callback;
  (void)userData;
}
__attribute__((weak)) void Techset_EnumAll(gfx_enum_callback_t callback, void *userData) {
  (void)callback;
  (void)userData;
}
__attribute__((weak)) void Image_EnumAll(gfx_enum_callback_t callback, void *userData) {
  (void)callback;
  (void)userData;
}
