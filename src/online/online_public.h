#pragma once
// Online services.
#include "universal/universal_public.h"

void Live_Frame();
void Live_Init();
void Live_InitGlue();
void Live_RegisterCommands();
