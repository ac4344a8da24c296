// Animating client entities' model instances: each frame the anim tree of every instance the
// snapshot names advances by the frame time, and the notetracks it passed are handled (gun hand,
// dog footsteps, script sounds).
#include <cstring>

#include "cgame/cg_entities.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_script.h"

namespace {

// Notetracks are both sent to script waits (1) and collected for the client (2).
constexpr int ANIM_UPDATE_NOTIFY_AND_COLLECT = 3;
constexpr uint32_t NOTE_FLAG_GUN_HAND = 0x1;

uint32_t DogFeet(const char *name) {
  // The ninth character names the feet, a tenth "F" the front one of that side.
  switch (name[8]) {
    case 'L':
    case 'l':
      return (name[9] == 'F' || name[9] == 'f') ? CENT_DOGSTEP_LEFT_FRONT : CENT_DOGSTEP_LEFT_BACK;
    case 'R':
    case 'r':
      return (name[9] == 'F' || name[9] == 'f') ? CENT_DOGSTEP_RIGHT_FRONT : CENT_DOGSTEP_RIGHT_BACK;
    case 'F':
    case 'f':
      return CENT_DOGSTEP_LEFT_FRONT | CENT_DOGSTEP_RIGHT_FRONT;
    default:
      return CENT_DOGSTEP_LEFT_BACK | CENT_DOGSTEP_RIGHT_BACK;
  }
}

}  // namespace

void CG_UpdateAnimTrees(const cgame_glob_t *cg, DObj *obj) {
  if (!obj) return;
  XAnimUpdateTree(obj, static_cast<float>(cg->frametime) * 0.001f, ANIM_UPDATE_NOTIFY_AND_COLLECT);
}

void CG_ProcessEntityNotetracks(int localClientNum, int entityNum) {
  centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  if (!cent) return;
  int count = 0;
  const xanim_notetrack_hit_t *hits = XAnimGetNotetrackHits(&count);
  for (int i = 0; i < count; ++i) {
    const char *name = hits[i].name;
    if (!name) continue;
    if ((hits[i].notifyType & NOTE_FLAG_GUN_HAND) && entityNum < MAX_CLIENTS) {
      cg_client_info_t &ci = cgArray[localClientNum].animScriptData.clientInfo[entityNum];
      if (!I_stricmp(name, "anim_gunhand = \"left\"")) {
        ci.leftHandGun = 1;
        ci.leftHandGunSet = 1;
        continue;
      }
      if (!I_stricmp(name, "anim_gunhand = \"right\"")) {
        ci.leftHandGun = 0;
        ci.leftHandGunSet = 1;
        continue;
      }
    }
    if (!I_strnicmp(name, "dogstep_", 8)) {
      if (cent->nextState.eType == ET_ACTOR) cent->flags |= DogFeet(name);
      continue;
    }
    if (!I_strnicmp(name, "sound_", 6)) {
      ++cg_soundNotetracks[localClientNum];
      CG_ScriptSoundNotify(localClientNum, entityNum, name);
      continue;
    }
  }
}

int cg_soundNotetracks[CG_MAX_LOCAL_CLIENTS];

void CG_AnimateSnapshotEntities(int localClientNum) {
  CG_TraceFrameStep("animate entities");
  cgame_glob_t &cg = cgArray[localClientNum];
  const cg_snapshot_t *next = cg.nextSnap;
  if (!next) return;
  const int count = next->numEntities < CG_MAX_SNAPSHOT_ENTITIES ? next->numEntities : CG_MAX_SNAPSHOT_ENTITIES;
  for (int i = 0; i < count; ++i) {
    const int number = next->entities[i].number;
    if (number < 0 || number >= CG_MAX_ENTITIES) continue;
    DObj *obj = Com_GetClientDObj(number, localClientNum);
    if (!obj) continue;
    CG_UpdateAnimTrees(&cg, obj);
    CG_ProcessEntityNotetracks(localClientNum, number);
  }
}
