// Least form of the animation system's per-level instance state; the animation trees replace it.
#include "xanim/xanim_public.h"

uint8_t animCheckSwitch;
void XAnim_Init() { XAnimInit(); }
void XAnim_ResetInstanceState() {}
void XAnim_ClearLevelStateBlocks() {}
