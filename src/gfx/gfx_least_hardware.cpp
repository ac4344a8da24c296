// Least form of the adapter description, until the renderer device exists: no adapter.
#include "gfx/gfx_public.h"

bool R_GetAdapterDescription(char *, int) { return false; }
