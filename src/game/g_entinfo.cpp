// The entity information display selected by `g_entinfo`: a box and a text per entity, or the
// information of the one entity the local client's view rests on.
#include <cmath>
#include <cstdio>

#include "cgame/cgame_public.h"
#include "game/g_dvars.h"
#include "game/g_frame_steps.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

namespace {
constexpr float SELECT_TRACE_LENGTH = 16000.0f;
// The selection lapses once this much level time has passed since the last hit. After a hit at
// 5000 the entity is drawn up to 34999 and no longer at 35000.
constexpr int SELECTION_KEEP_MS = 30000;
constexpr int CONTENTS_SELECT_ACTORS = 0x8000;
constexpr int CONTENTS_SELECT_VEHICLES = 0x800000;
// Holds the actor bit 0x8000 and the vehicle bit 0x800000 among others, so the default trace also
// finds what types 1 and 2 look for.
constexpr int CONTENTS_SELECT_ANY = 0x80A080;

int selectionTime;

int DvarInt(const dvar_t *dvar) { return dvar ? dvar->current.integer : 0; }
float DvarFloat(const dvar_t *dvar, float fallback) { return dvar ? dvar->current.value : fallback; }

const char *StringOr(uint16_t id, const char *fallback) {
  return id ? Scr_StringIdToText(id, SCRIPTINSTANCE_SERVER) : fallback;
}

// The entity the view rests on: its number, ENTITYNUM_WORLD for world geometry, ENTITYNUM_NONE
// for nothing.
int EntityInView(const float *origin, const float *forward) {
  float end[3];
  Vec3Mad(origin, SELECT_TRACE_LENGTH, forward, end);
  // The trace passes through the entity that owns entity 0. Without an owner nothing is skipped.
  const gentity *owner = EntHandle_GetEnt(&g_entities[0].ownerNum);
  const int pass = owner ? owner->s.number : ENTITYNUM_NONE;
  const int type = DvarInt(gameDvars.g_entinfo_type);
  const int contents =
      type == 1 ? CONTENTS_SELECT_ACTORS : (type == 2 ? CONTENTS_SELECT_VEHICLES : CONTENTS_SELECT_ANY);
  trace_t tr;
  G_LocationalTrace(&tr, origin, end, pass, contents, 0);
  if (tr.fraction == 1.0f) return ENTITYNUM_NONE;
  if (tr.hitType == TRACE_HITTYPE_ENTITY) return tr.hitId;
  return ENTITYNUM_WORLD;
}

// Selection and drawing are separate steps. A hit stores the number in ai_debugEntIndex, and the
// drawing reads it back from there, so the choice outlives the moment the view moves off the
// entity.
void DrawSelected(const float *origin, const float *forward) {
  const int hit = EntityInView(origin, forward);
  // The range test must come before the table access. An entity whose handler has no entinfo
  // leaves the earlier selection and its time untouched.
  if (hit >= 0 && hit < GENTITY_COUNT && G_GetEntityHandler(&g_entities[hit])->entinfo) {
    Dvar_SetInt(gameDvars.ai_debugEntIndex, hit);
    selectionTime = level.time;
  }
  const int selected = DvarInt(gameDvars.ai_debugEntIndex);
  if (selected < 0 || selected >= GENTITY_COUNT || level.time - selectionTime >= SELECTION_KEEP_MS) return;
  gentity *ent = &g_entities[selected];
  // The cover display follows the selection only when it is already on (above 0) and the selected
  // entity is an actor.
  if (ent->actor && DvarInt(gameDvars.ai_debugCoverEntityNum) > 0)
    Dvar_SetInt(gameDvars.ai_debugCoverEntityNum, selected);
  if (auto entinfo = G_GetEntityHandler(ent)->entinfo) entinfo(ent, origin);
}

bool Considered(const gentity &ent, int v) {
  // Value 6 has its own filter and ignores g_entinfo_type: script models and clients, unless
  // flagged as not sent.
  if (v == 6) return !(ent.svFlags & SVF_NOT_SENT) && (ent.classname == scr_const.script_model || ent.client);
  switch (DvarInt(gameDvars.g_entinfo_type)) {
    case 1:
      return ent.actor != nullptr;
    case 2:
      return ent.vehicle != nullptr;
    default:
      return true;
  }
}
}  // namespace

void G_EntInfoScale(const gentity *ent, const float *source, float *scale, float *distance) {
  *distance = Vec3Distance(source, ent->currentOrigin);
  // The constant factors multiply to about 1 (0.8391 * 0.75 * 1.5890), so base is practically
  // g_entinfo_scale itself.
  const float base = DvarFloat(gameDvars.g_entinfo_scale, 1.0f) * std::tan(40.0f * static_cast<float>(M_PI) / 180.0f) *
                     0.75f * 1.5890048f;
  const float maxDist = DvarFloat(gameDvars.g_entinfo_maxdist, 0.0f);
  *scale = base;
  // Scale grows with distance: at 384 units it equals base, at 768 twice that. Only with g_entinfo
  // at 1 or below and a positive maximum distance does an entity beyond that maximum keep the
  // plain base.
  if (DvarInt(gameDvars.g_entinfo) > 1 || maxDist <= 0.0f || *distance <= maxDist) *scale = base * *distance / 384.0f;
}

void G_EntInfoText(gentity *self, const float *source) {
  static const float kMagenta[4] = {1, 0, 1, 1};
  G_DebugBox(self->currentOrigin, self->mins, self->maxs, self->currentAngles[1], kMagenta, 0);
  float scale, distance;
  G_EntInfoScale(self, source, &scale, &distance);
  char text[128];
  const int v = DvarInt(gameDvars.g_entinfo);
  // Values 4 and 5 print the number alone. The longer form is cut to the buffer by snprintf.
  if (v == 4 || v == 5) snprintf(text, sizeof(text), "%i", self->s.number);
  else
    snprintf(text, sizeof(text), "%i : %s : %i : %s", self->s.number, StringOr(self->targetname, "<noname>"),
             self->health, StringOr(self->classname, ""));
  float centre[3];
  Vec3Lerp(self->absmin, self->absmax, 0.5f, centre);
  G_DebugString(centre, kMagenta, scale, text, 0);
}

void G_DrawEntityInfo() {
  const int v = DvarInt(gameDvars.g_entinfo);
  if (!v || !G_DebugDrawActive()) return;
  const cg_frame_view_t &view = cg_frameViews[0];
  // These values draw the one entity in view; other nonzero values walk the whole list.
  if (v == 2 || v == 3 || v == 5 || v == 7) {
    DrawSelected(view.viewOrigin, view.viewAxis[0]);
    return;
  }
  for (int i = 0; i < level.num_entities && i < GENTITY_COUNT; ++i) {
    gentity &ent = g_entities[i];
    if (!ent.inuse || !ent.linked || !Considered(ent, v)) continue;
    if (auto entinfo = G_GetEntityHandler(&ent)->entinfo) entinfo(&ent, view.viewOrigin);
  }
}
