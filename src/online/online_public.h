#pragma once
// Online services.
#include "universal/com_types.h"

void Live_Frame();
void Live_Init();
void Live_InitGlue();
void Live_RegisterCommands();
