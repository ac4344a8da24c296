// Least form of the physics services of the frame; physics replaces it.
#include "physics/physics_public.h"

// The ragdoll records are cleared once per process; the dvars are there for every client start.
void Phys_Init() {
  Ragdoll_RegisterDvars();
  Ragdoll_InitOnce();
}
void XDoll_Frame(int) {}
