// Least form of the animation system's per-level instance state; the animation trees replace it.
#include "xanim/xanim_public.h"

uint8_t animCheckSwitch;
void XAnim_Init() {
  XAnimInit();
  IK_Init();
}
void XAnim_ResetInstanceState() {}
// The instances of the level are gone: no state may stay bound to their addresses.
void XAnim_ClearLevelStateBlocks() { IK_ClearStates(); }
