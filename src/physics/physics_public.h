#pragma once
// Physics.
#include "universal/com_types.h"

void Phys_Init();
void Ragdoll_Frame();
void XDoll_Frame(int msec);
