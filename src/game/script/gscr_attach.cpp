// Entity methods that change what an entity's model shows and what it follows: models attached to
// tags, hidden parts (bones) of the animated model, visibility to one squad, and links to another
// entity or to a tag of its model.
#include <cstring>

#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "game/vehicles/game_vehicles_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

// Implements script methods that read their arguments by position from the server script instance
// and act on the entity they are called on. Each method first resolves that entity and does
// nothing further when the result is null. Attachments live in parallel per-slot arrays on the
// entity, where a zero model index ends the list. Part hiding keeps one bit per bone in both the
// entity state and the server's model object. Linking needs a flag on the child, which the
// enabling method sets, and a failed link is diagnosed afterwards from the parent's model and tag.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr uint8_t kSvfClientMask = 0x80;
constexpr int kEfInVehicle = 0x4000;
constexpr uint8_t kBoneIndexUnknown = BONE_INDEX_NONE - 1;

// The optional tag at a parameter, lower-cased; "" when absent.
scr_string_t TagParam(unsigned int index) {
  // The count must exceed the zero-based index: a tag at index 1 is read only when at least two
  // parameters were passed.
  return Scr_GetNumParam(kInst) > static_cast<int>(index) ? Scr_GetLowercaseStringId(kInst, index)
                                                          : scr_const.emptystring;
}

// Model indices are offsets into the config strings from CS_MODELS. The result is the caller's own
// buffer, so it lives only as long as that buffer and the next call with the same one overwrites
// it.
const char *ModelName(int modelIndex, char *buffer, int size) {
  SV_GetConfigstring(CS_MODELS + modelIndex, buffer, size);
  return buffer;
}

// The used attachment slot of parameter 0 ("bad index" otherwise), or -1 after the error.
int SlotParam(const gentity *ent) {
  const int slot = Scr_GetInt(kInst, 0);
  // The range test must come first, since it guards the array read. A slot inside the range is
  // still refused when its model index is 0, which marks it as empty.
  if (slot < 0 || slot >= MAX_ATTACHED_MODELS || !ent->attachModelNames[slot]) {
    Scr_ParamError(0, "bad index", kInst);
    return -1;
  }
  return slot;
}

// The bone of hidepart and showpart, or -1 after the error.
int PartBone(const gentity *ent, DObj **objOut) {
  DObj *obj = Com_GetServerDObj(ent->s.number);
  if (!obj) {
    Scr_Error("entity has no model", kInst, false);
    return -1;
  }
  const scr_string_t tag = Scr_GetLowercaseStringId(kInst, 0);
  uint8_t bone = kBoneIndexUnknown;
  // With one parameter the tag is looked up in the whole object; otherwise parameter 1 names the
  // attached or base model whose bones are searched.
  if (Scr_GetNumParam(kInst) == 1) {
    if (!DObjGetBoneIndex(obj, tag, &bone)) {
      Scr_ErrorF(kInst, false, "cannot find part '%s' in entity model", Scr_StringIdToText(tag, kInst));
      return -1;
    }
  } else {
    const char *model = Scr_GetString(kInst, 1);
    if (!DObjGetModelBoneIndex(obj, model, tag, &bone)) {
      Scr_ErrorF(kInst, false, "cannot find part '%s' in entity model '%s'", Scr_StringIdToText(tag, kInst), model);
      return -1;
    }
  }
  *objOut = obj;
  // The object pointer is handed out only on this path, so callers must test for a negative bone
  // before using it.
  return bone;
}

void SetPart(scr_entref_t ref, bool hidden) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  DObj *obj = nullptr;
  const int bone = PartBone(ent, &obj);
  if (bone < 0) return;
  // Bones count down from the top bit of each 32-bit word. Bone 37 lands in word 1 with bit
  // 0x80000000 >> 5 = 0x04000000.
  const uint32_t bit = 0x80000000u >> (bone & 31);
  uint32_t word = static_cast<uint32_t>(ent->s.partBits[bone >> 5]);
  word = hidden ? word | bit : word & ~bit;
  // The changed word starts from the entity state and is then stored in both places, so the
  // object's word is replaced as a whole rather than merged.
  ent->s.partBits[bone >> 5] = static_cast<int>(word);
  obj->hiddenParts[bone >> 5] = word;
}

// Why a link failed, as precisely as the parent's model tells.
void LinkError(const gentity *parent, scr_string_t tag) {
  // Runs after the link attempt has failed and goes from the most basic cause to the most
  // specific: no model object, then a missing tag, then a general message. The tag test relies on
  // the earlier return, because it is reached only when the parent has an object.
  char model[MAX_STRING_CHARS];
  if (!SV_EntityHasDObj(parent)) {
    if (!parent->model) Scr_Error("failed to link entity since parent has no model", kInst, false);
    else
      Scr_ErrorF(kInst, false, "failed to link entity since parent model '%s' is invalid",
                 ModelName(parent->model, model, sizeof(model)));
    return;
  }
  if (tag && SV_DObjGetBoneIndex(parent, tag) < 0) {
    SV_DObjDumpInfo(parent);
    Scr_ErrorF(kInst, false, "failed to link entity since tag '%s' does not exist in parent model '%s'",
               Scr_StringIdToText(tag, kInst), ModelName(parent->model, model, sizeof(model)));
    return;
  }
  Scr_Error("failed to link entity", kInst, false);
}

}  // namespace

void GScr_Attach(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const char *model = Scr_GetString(kInst, 0);
  const scr_string_t tag = TagParam(1);
  // Collision is kept for the attached model unless a third parameter says otherwise.
  const int ignoreCollision = Scr_GetNumParam(kInst) > 2 ? Scr_GetInt(kInst, 2) : 0;
  const char *tagText = Scr_StringIdToText(tag, kInst);
  if (G_EntDetach(ent, model, tag)) {
    Scr_ErrorF(kInst, false, "model '%s' already attached to tag '%s'", model, tagText);
    return;
  }
  if (!G_EntAttach(ent, model, tag, ignoreCollision))
    Scr_ErrorF(kInst, false, "failed to attach model '%s' to tag '%s'", model, tagText);
}

void GScr_Detach(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const char *model = Scr_GetString(kInst, 0);
  const scr_string_t tag = TagParam(1);
  if (G_EntDetach(ent, model, tag)) return;
  // The attachments are printed before the error is raised, so the log shows which model and tag
  // pairs would have matched.
  Com_Printf(CON_CHANNEL_PARSERSCRIPT, "Current attachments:\n");
  char name[MAX_STRING_CHARS];
  for (int i = 0; i < MAX_ATTACHED_MODELS && ent->attachModelNames[i]; ++i)
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "model: '%s', tag: '%s'\n",
               ModelName(ent->attachModelNames[i], name, sizeof(name)),
               Scr_StringIdToText(ent->attachTagNames[i], kInst));
  Scr_ErrorF(kInst, false, "failed to detach model '%s' from tag '%s'", model, Scr_StringIdToText(tag, kInst));
}

void GScr_DetachAll(scr_entref_t ref) {
  if (gentity *ent = GScr_GetEntityOfMethod(ref)) G_EntDetachAll(ent);
}

void GScr_GetAttachSize(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  // Counting stops at the first empty slot, so the result equals the number of attachments only
  // while used slots stay packed from 0.
  int count = 0;
  while (count < MAX_ATTACHED_MODELS && ent->attachModelNames[count]) ++count;
  Scr_PushInt(kInst, count);
}

void GScr_GetAttachModelName(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const int slot = SlotParam(ent);
  if (slot < 0) return;
  char name[MAX_STRING_CHARS];
  Scr_PushString(kInst, ModelName(ent->attachModelNames[slot], name, sizeof(name)));
}

void GScr_GetAttachTagName(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const int slot = SlotParam(ent);
  if (slot < 0) return;
  Scr_PushString(kInst, Scr_StringIdToText(ent->attachTagNames[slot], kInst));
}

void GScr_GetAttachIgnoreCollision(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const int slot = SlotParam(ent);
  if (slot < 0) return;
  // One bit per slot: with a mask of 5 (binary 101), slot 2 gives (5 >> 2) & 1 = 1 and slot 1
  // gives 0.
  Scr_PushInt(kInst, (ent->attachIgnoreCollision >> slot) & 1);
}

void GScr_HidePart(scr_entref_t ref) { SetPart(ref, true); }
void GScr_ShowPart(scr_entref_t ref) { SetPart(ref, false); }

void GScr_ShowAllParts(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  DObj *obj = Com_GetServerDObj(ent->s.number);
  if (!obj) {
    Scr_Error("entity has no model", kInst, false);
    return;
  }
  // Four words of 32 bits cover 128 bones; both copies are cleared together, as hiding a part sets
  // both.
  for (int i = 0; i < 4; ++i) {
    ent->s.partBits[i] = 0;
    obj->hiddenParts[i] = 0;
  }
}

void GScr_SetVisibleToSquad(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  if (Scr_GetNumParam(kInst) != 1) {
    Scr_ParamError(0, "setvisibletosquad requires squad number as parameter. ", kInst);
    return;
  }
  const int squad = Scr_GetInt(kInst, 0);
  ent->svFlags |= kSvfClientMask;
  // A set bit excludes a client. Both words start full, and the loop then clears the bits of squad
  // members: client 37 is bit 5 of word 1. The mask is a snapshot, so a later squad change needs
  // another call.
  ent->clientMask[0] = ent->clientMask[1] = -1;
  for (int i = 0; i < level.num_entities; ++i) {
    const gentity &other = g_entities[i];
    if (!other.inuse || !other.client) continue;
    const int clientNum = other.s.number;
    const int clientSquad = clientNum < 0 || clientNum >= CLIENT_SLOT_COUNT ? 0 : G_GetClientSquad(other.client);
    if (clientSquad == squad) ent->clientMask[clientNum >> 5] &= ~(1 << (clientNum & 31));
  }
}

void GScr_LinkTo(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  if (Scr_GetNumParam(kInst) < 1) {
    Scr_ErrorF(kInst, false, "parameter %d does not exist", 1);
    return;
  }
  gentity *parent = GScr_GetEntity(0);
  if (!parent) return;
  if (!(ent->flags & FL_SUPPORTS_LINKTO)) {
    Scr_ObjectErrorF("entity (classname: '%s') does not currently support linkTo",
                     Scr_StringIdToText(ent->classname, kInst));
    return;
  }
  const int count = Scr_GetNumParam(kInst);
  scr_string_t tag = count > 1 ? Scr_GetLowercaseStringId(kInst, 1) : 0;
  // An empty tag text becomes 0, which links to the parent itself and also skips the tag check in
  // LinkError.
  if (tag && !Scr_StringIdToText(tag, kInst)[0]) tag = 0;
  float originOffset[3] = {}, anglesOffset[3] = {};
  if (count > 2) {
    Scr_GetVector(kInst, 2, originOffset);
    Scr_GetVector(kInst, 3, anglesOffset);
  }
  // The link must succeed before the offsets are stored, because they are written through the
  // child's tagInfo.
  if (!G_EntLinkTo(ent, parent, tag)) return LinkError(parent, tag);
  if (count > 2) {
    // The angles fill the three rotation rows and the origin goes in row 3. Without explicit
    // offsets, G_CalcEntLinkOffset supplies them instead.
    AnglesToAxis(anglesOffset, ent->tagInfo->axis);
    Vec3Copy(originOffset, ent->tagInfo->axis[3]);
  } else {
    G_CalcEntLinkOffset(ent, false);
  }
}

void GScr_Unlink(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  // A player flagged as being in a vehicle leaves through the vehicle code; other entities are
  // simply unlinked.
  if (ent->client && (ent->client->ps.eFlags & kEfInVehicle)) VEH_UnlinkPlayer(ent, nullptr, 0, "ScrCmd_Unlink");
  else G_EntUnlink(ent);
}

void GScr_EnableLinkTo(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  // Enabling twice is an error, so scripts must call this once per entity and before linkTo, which
  // refuses a child without the flag.
  if (ent->flags & FL_SUPPORTS_LINKTO) {
    Scr_ObjectError("entity already has linkTo enabled");
    return;
  }
  // Only general entities without a physics object qualify.
  if (ent->s.eType != ET_GENERAL || ent->physicsObject) {
    Scr_ObjectErrorF("entity (classname: '%s') does not currently support enableLinkTo",
                     Scr_StringIdToText(ent->classname, kInst));
    return;
  }
  ent->flags |= FL_SUPPORTS_LINKTO;
}
