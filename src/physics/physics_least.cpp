// Least form of the physics services of the frame; physics replaces it.
#include "physics/physics_public.h"

void Phys_Init() {}
void Ragdoll_Frame() {}
void XDoll_Frame(int) {}
