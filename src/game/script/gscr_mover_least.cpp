// Least forms of the script movers' spawn functions until script movers land: a brush model takes
// its submodel's box and contents and is linked; models and origins keep their map fields.
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"

void SP_script_brushmodel(gentity *ent) {
  if (ent->s.index > 0) SV_SetBrushModel(ent);
}
void SP_script_model(gentity *) {}
void SP_script_origin(gentity *) {}
