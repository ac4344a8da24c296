// Least form of the online services of start-up and the frame; the online services replace it.
#include "online/online_public.h"

void Live_Frame() {}
void Live_Init() {}
void Live_InitGlue() {}
void Live_RegisterCommands() {}
