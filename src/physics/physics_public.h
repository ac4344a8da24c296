#pragma once
// Physics.
#include "universal/universal_public.h"

void Phys_Init();
void Ragdoll_Frame();
void XDoll_Frame(int msec);

struct xmodel_t;
// Bounds of the eight corners of every collision brush's box of the model's physics collision map
// under the (already scaled) axis; 0 with the bounds left cleared when the model has no brushes.
int Phys_GetCollmapBounds(const float (*axis)[3], float *mins, float *maxs, const xmodel_t *model);

// Drops one reference of a physics object of an object set; at zero its body leaves the world.
void Phys_ObjRelease(int objectSet, int object);
