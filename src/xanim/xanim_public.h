#pragma once
// Animated models: animation lists and trees, model instances, loaders.
#include "universal/com_types.h"

// Releases of loose-file records when the hunk drops them (data kinds 2, 4 and 6).
void XAnimClearList(void *list);
void XModelReleaseStrings(void *record);
void XAnimReleaseStrings(void *record);
// Set every frame from com_animCheck.
extern uint8_t animCheckSwitch;
void XAnim_Init();
void XAnim_ResetInstanceState();
// Clears the per-level state blocks (inverse kinematics, animation records).
void XAnim_ClearLevelStateBlocks();

struct xmodel_t;
// The "xmodel" release hook: frees the renderer resources of every surface of the model.
void XModelReleaseSurfaces(xmodel_t *model);
