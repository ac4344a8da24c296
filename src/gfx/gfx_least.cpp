// Least form of the renderer services of start-up and the frame; the renderer replaces it.
#include "gfx/gfx_public.h"

