// Least form of the model-instance operations the engine core's registry calls, until the animation
// work replaces them: the model list is kept, bones and trees are not evaluated.
#include <cstring>

#include "xanim/xanim_public.h"

// Sets up a model instance, and parks or brings back its model list. Compacting copies the list
// and the state that goes with it into the object's save block, then empties the live list.
// Restoring sends the block through the same creation path and puts back what creation resets. A
// restore runs only while the saved mark is set; both freeing and restoring clear it.
void DObjCreate(DObj *obj, DObjModel_s *modelList, uint16_t numModels, XAnimTree_s *tree, uint16_t entnum) {
  memset(&obj->cached, 0, sizeof(obj->cached));
  const uint16_t count = numModels > DOBJ_MAX_SUBMODELS ? DOBJ_MAX_SUBMODELS : numModels;
  obj->tree = tree;
  obj->entnum = entnum;
  obj->numModels = count;
  obj->owner = 255;
  obj->flags = 0;
  obj->ignoreCollision = 0;
  for (uint16_t i = 0; i < count; ++i) {
    obj->models[i] = modelList[i].model;
    obj->parentBones[i] = 0;
    // Bit i stands for models[i]: marks on models 0 and 2 give binary 101, which is 5.
    if (modelList[i].ignoreCollision) obj->ignoreCollision |= 1u << i;
  }
}

void DObjFree(DObj *obj) {
  obj->tree = nullptr;
  obj->numModels = 0;
  obj->save.saved = 0;
}

void DObjCompactModelList(DObj *obj) {
  DObjModelListSave &save = obj->save;
  memcpy(save.models, obj->models, sizeof(save.models));
  memcpy(save.parentBones, obj->parentBones, sizeof(save.parentBones));
  memcpy(save.hidePartBits, obj->cached.hidePartBits, sizeof(save.hidePartBits));
  save.ignoreCollision = obj->ignoreCollision;
  save.numModels = obj->numModels;
  save.owner = obj->owner;
  save.flags = obj->flags;
  save.tree = obj->tree;
  save.entnum = obj->entnum;
  save.saved = 1;
  memset(obj->models, 0, sizeof(obj->models));
  obj->numModels = 0;
}

void DObjRestoreModelList(DObj *obj) {
  DObjModelListSave &save = obj->save;
  if (!save.saved) return;
  DObjModel_s list[DOBJ_MAX_SUBMODELS];
  for (int i = 0; i < save.numModels; ++i)
    list[i] = DObjModel_s{save.models[i], 0, (save.ignoreCollision >> i & 1) != 0};
  DObjCreate(obj, list, save.numModels, save.tree, save.entnum);
  // These copies must follow DObjCreate, which zeroes the parent bones and cached block and sets
  // owner to 255 and flags to 0.
  memcpy(obj->parentBones, save.parentBones, sizeof(obj->parentBones));
  memcpy(obj->cached.hidePartBits, save.hidePartBits, sizeof(save.hidePartBits));
  obj->owner = save.owner;
  obj->flags = save.flags;
  save.saved = 0;
}
