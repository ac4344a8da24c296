// Least form of a client-game sound service: weapon fire effects on tags are only recorded until
// effects are drawn.
#include "cgame/cgame_public.h"

int cg_leastFxOnTagCount;
cg_fx_on_tag_call_t cg_leastFxOnTagLast;
cg_fx_on_tag_call_t cg_leastFxOnTagKept[CG_LEAST_FX_ON_TAG_KEPT];

void CG_PlayFxOnEntityTag(int localClientNum, const void *effect, int entity, int effectArg0, int effectArg1) {
  cg_leastFxOnTagLast = cg_fx_on_tag_call_t{localClientNum, effect, entity, effectArg0, effectArg1};
  if (cg_leastFxOnTagCount >= 0 && cg_leastFxOnTagCount < CG_LEAST_FX_ON_TAG_KEPT)
    cg_leastFxOnTagKept[cg_leastFxOnTagCount] = cg_leastFxOnTagLast;
  ++cg_leastFxOnTagCount;
}
