// Least form of the animation system's start-up services; the animation system replaces it.
#include "xanim/xanim_public.h"

uint8_t animCheckSwitch;
void XAnim_Init() {}
void XAnim_ResetInstanceState() {}
void XAnim_ClearLevelStateBlocks() {}

// Least releases of animation lists and records until the animation loader lands.
void XAnimFreeList(void *) {}
void XAnimFreePartsStrings(void *) {}
