#pragma once
// Animated models: the animation system and the model instances.
#include "universal/com_types.h"

// Set every frame from com_animCheck.
extern uint8_t animCheckSwitch;
void XAnim_Init();
void XAnim_ResetInstanceState();
// Clears the per-level state blocks (inverse kinematics, animation records).
void XAnim_ClearLevelStateBlocks();
