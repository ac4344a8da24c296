#pragma once
// Physics.
#include "universal/universal_public.h"

void Phys_Init();
void Ragdoll_Frame();
void XDoll_Frame(int msec);

struct XModel;
// Bounds of the eight corners of every collision brush's box of the model's physics collision map
// under the (already scaled) axis; 0 with the bounds left cleared when the model has no brushes.
int Phys_GetCollmapBounds(const float (*axis)[3], float *mins, float *maxs, const XModel *model);

struct PhysPreset;
struct phys_constraints_t;
struct collision_geom_list_t;
// The named preset or constraint set ("physic/%s" without fast files); null with the report when
// it cannot be found.
PhysPreset *Phys_FindOrLoadPreset(const char *name);
phys_constraints_t *Phys_FindOrLoadConstraints(const char *name);
// The collision map of a model: "phys_collmaps/%s.map" (physics 1) or "collmaps/%s.map"; null when absent.
collision_geom_list_t *Phys_LoadCollmap(const char *modelName, int physics);

// Drops one reference of a physics object of an object set; at zero its body leaves the world.
void Phys_ObjRelease(int objectSet, int object);
