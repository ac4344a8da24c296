// Least form of the physics services of the frame; physics replaces it.
#include "physics/physics_public.h"

void Phys_Init() {}
void Ragdoll_Frame() {}
void XDoll_Frame(int) {}
void Phys_RunToTime(int) {}
// No rigid-body world exists yet, so an object has nothing to release.
void Phys_ObjRelease(int, int) {}
