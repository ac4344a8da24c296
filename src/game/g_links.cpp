// Entity links and attached models: an entity linked to another (optionally to a tag of its
// animated model) follows it by a fixed offset; an entity carries up to 19 attached models, and its
// server animated model is rebuilt from its model and the attached ones.
#include <cstring>

#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

// Keeps a moving hierarchy of entities and the server animated models they are built from. Each
// link is a record in script memory, owned by the child and threaded through the parent's child
// list; its offset is stored in the parent's space and turned back into a world placement on
// update. Attachments are packed arrays on the entity, and a change to them leads to a rebuild, at
// once for plain entities and through a comparison with the last built body for players. A rebuild
// also looks up the tagged children's bones again, dropping links whose bone is gone.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// Pointer distance into g_entities, so the argument must be an element of that array.
int EntityNumber(const gentity *ent) { return static_cast<int>(ent - g_entities); }

// Gives -1 both when the entity has no animated model instance and when the instance lacks the
// bone, so callers treat the two alike.
int BoneIndexOf(const gentity *ent, uint16_t tagName) {
  const DObj *obj = Com_GetServerDObj(EntityNumber(ent));
  if (!obj) return -1;
  uint8_t index = 254;
  return DObjGetBoneIndex(obj, tagName, &index) ? index : -1;
}

// Takes the entity out of its parent's child list and returns its record.
void RemoveLinkRecord(gentity *ent) {
  // The entity must be linked: the record is read without a check.
  tag_info_t *tag = ent->tagInfo;
  if (gentity *parent = tag->parent) {
    for (gentity **slot = &parent->tagChildren; *slot; slot = &(*slot)->tagInfo->next) {
      if (*slot != ent) continue;
      *slot = tag->next;
      break;
    }
  }
  // The pointer is cleared before the record goes back to script memory, so the entity never holds
  // a freed record. The tag name's reference, taken in G_EntLinkTo, is given back here.
  ent->tagInfo = nullptr;
  if (tag->name) Scr_RemoveRefToString(tag->name, kInst);
  MT_FreePointer(tag, sizeof(*tag), kInst);
}

}  // namespace

// Fills four rows: three axes, then the origin in row 3. The entity must be linked.
void G_CalcTagParentTransform(const gentity *ent, float (*axis)[3]) {
  const tag_info_t *tag = ent->tagInfo;
  const gentity *parent = tag->parent;
  // A bone's pose comes with the skeletons of the animated models; until then a tagged link
  // follows the parent's own placement.
  AnglesToAxis(parent->currentAngles, axis);
  Vec3Copy(parent->currentOrigin, axis[3]);
}

// Stores the child's placement relative to the parent, the inverse of what G_UpdateTagChild
// applies. With rotationOnly the stored translation in row 3 is left as it was.
void G_CalcEntLinkOffset(gentity *ent, bool rotationOnly) {
  tag_info_t *tag = ent->tagInfo;
  float parent[4][3];
  G_CalcTagParentTransform(ent, parent);
  float own[3][3];
  AnglesToAxis(ent->currentAngles, own);
  float parentT[3][3];
  MatrixTranspose(parent, parentT);
  MatrixMultiply(own, parentT, tag->axis);
  if (rotationOnly) return;
  vec3_t delta;
  Vec3Sub(ent->currentOrigin, parent[3], delta);
  // Dotting with the parent's axes turns the world delta into parent space. A parent at (100,0,0)
  // with yaw 90 and a child at (100,10,0) give delta (0,10,0); the parent's forward axis is
  // (0,1,0), so the offset is (10,0,0).
  for (int i = 0; i < 3; ++i) tag->axis[3][i] = Vec3Dot(delta, parent[i]);
}

// Links without computing an offset: the new record's axis is all zero until it is filled, for
// instance by G_CalcEntLinkOffset. The old link is dropped first, so a refused call still leaves
// the entity unlinked.
bool G_EntLinkTo(gentity *ent, gentity *parent, uint16_t tagName) {
  G_EntUnlink(ent);
  int boneIndex = -1;
  if (tagName) {
    boneIndex = BoneIndexOf(parent, tagName);
    if (boneIndex < 0) return false;
  }
  // Refuses loops, including a link to itself: if A hangs on B, linking B to A walks A, then B,
  // and stops. A loop let through would make later walks up the chain endless. Both refusals come
  // before the allocation, so nothing has to be undone.
  for (const gentity *up = parent; up; up = up->tagInfo ? up->tagInfo->parent : nullptr)
    if (up == ent) return false;
  const uint16_t node = MT_AllocIndex(kInst, static_cast<int>(sizeof(tag_info_t)));
  auto *tag = static_cast<tag_info_t *>(MT_NodeAddress(kInst, node));
  memset(tag, 0, sizeof(*tag));
  tag->parent = parent;
  tag->name = tagName;
  if (tagName) Scr_AddRefToString(tagName, kInst);
  tag->index = boneIndex;
  tag->next = parent->tagChildren;
  parent->tagChildren = ent;
  ent->tagInfo = tag;
  // Only the normal and dead movement types have a linked twin; others stay unchanged. G_EntUnlink
  // maps the same two back.
  if (gclient_t *client = ent->client) {
    if (client->ps.pm_type == PM_NORMAL) client->ps.pm_type = PM_NORMAL_LINKED;
    else if (client->ps.pm_type == PM_DEAD) client->ps.pm_type = PM_DEAD_LINKED;
  }
  return true;
}

// Does nothing on an unlinked entity. The current placement is set as the entity's own before the
// record goes, so it stays where the link last put it.
void G_EntUnlink(gentity *ent) {
  if (!ent->tagInfo) return;
  G_SetOrigin(ent, ent->currentOrigin);
  G_SetAngle(ent, ent->currentAngles);
  RemoveLinkRecord(ent);
  if (gclient_t *client = ent->client) {
    if (client->ps.pm_type == PM_NORMAL_LINKED) client->ps.pm_type = PM_NORMAL;
    else if (client->ps.pm_type == PM_DEAD_LINKED) client->ps.pm_type = PM_DEAD;
  }
}

// Reads the parent's current placement, so in a chain the parent has to be updated before its
// children. This call does not go on to the entity's own children.
void G_UpdateTagChild(gentity *ent) {
  const tag_info_t *tag = ent->tagInfo;
  if (!tag) return;
  float parent[4][3];
  G_CalcTagParentTransform(ent, parent);
  float world[4][3];
  MatrixMultiply43(tag->axis, parent, world);
  Vec3Copy(world[3], ent->currentOrigin);
  AxisToAngles(world, ent->currentAngles);
  // With no delta, time or duration, the trajectory bases written below carry the whole placement.
  for (trajectory_t *tr : {&ent->s.lerp.pos, &ent->s.lerp.apos}) {
    tr->trType = TR_INTERPOLATE;
    tr->trTime = 0;
    tr->trDuration = 0;
    Vec3Clear(tr->trDelta);
  }
  Vec3Copy(ent->currentOrigin, ent->s.lerp.pos.trBase);
  Vec3Copy(ent->currentAngles, ent->s.lerp.apos.trBase);
  // Linked last, once the new origin and angles are in place.
  SV_LinkEntity(ent);
}

namespace {

// What a player's animated model was last built from: its model, attachments and their collision bits.
struct client_body_t {
  uint16_t model;
  uint16_t attachModels[MAX_ATTACHED_MODELS];
  uint16_t attachTags[MAX_ATTACHED_MODELS];
  uint32_t ignoreCollision;
};
// Indexed by entity number; G_UpdateClientInfo checks the range before using it.
client_body_t g_clientBodies[CLIENT_SLOT_COUNT];

void RebuildDObj(gentity *ent);

const char *ModelName(uint16_t index) {
  const char *name = index ? Scr_StringIdToText(SV_GetConfigstringConst(CS_MODELS + index), kInst) : nullptr;
  return name ? name : "";
}

// The player's animation client info: what a corpse made from him copies and rebuilds his body from.
void CopyBodyToClientInfo(const gentity *ent, cg_client_info_t *ci) {
  // Unused slots are written as empty strings, so names from an earlier, longer attachment list do
  // not linger.
  ci->infoValid = 1;
  I_strncpyz(ci->model, ModelName(ent->model), sizeof(ci->model));
  for (int i = 0; i < ANIM_BODY_MODEL_ATTACHMENTS; ++i) {
    const bool used = i < MAX_ATTACHED_MODELS && ent->attachModelNames[i];
    const char *tag = used && ent->attachTagNames[i] ? Scr_StringIdToText(ent->attachTagNames[i], kInst) : nullptr;
    I_strncpyz(ci->attachModelNames[i], used ? ModelName(ent->attachModelNames[i]) : "", sizeof(ci->attachModelNames[i]));
    I_strncpyz(ci->attachTagNames[i], tag ? tag : "", sizeof(ci->attachTagNames[i]));
  }
}

}  // namespace

// The animation info is refreshed on every call for a real client, while the costly rebuild runs
// only when the body differs from the stored one or its instance is missing.
void G_UpdateClientInfo(gentity *ent) {
  const int number = EntityNumber(ent);
  if (number < 0 || number >= CLIENT_SLOT_COUNT) return;
  if (number < MAX_CLIENTS && ent->client) {
    cg_client_info_t *ci = &G_GetAnimScriptData()->clientInfo[number];
    Vec3Copy(ent->client->ps.viewangles, ci->viewAngles);
    CopyBodyToClientInfo(ent, ci);
  }
  client_body_t &body = g_clientBodies[number];
  const bool changed = body.model != ent->model ||
                       memcmp(body.attachModels, ent->attachModelNames, sizeof(body.attachModels)) ||
                       memcmp(body.attachTags, ent->attachTagNames, sizeof(body.attachTags)) ||
                       body.ignoreCollision != ent->attachIgnoreCollision;
  // A freed instance (a map restart, a dropped start) is built again as well.
  if (!changed && (!ent->model || Com_GetServerDObj(number))) return;
  body.model = ent->model;
  memcpy(body.attachModels, ent->attachModelNames, sizeof(body.attachModels));
  memcpy(body.attachTags, ent->attachTagNames, sizeof(body.attachTags));
  body.ignoreCollision = ent->attachIgnoreCollision;
  RebuildDObj(ent);
}

// Players are skipped: their rebuild waits for G_UpdateClientInfo, which sees the changed fields.
void G_UpdateEntityDObj(gentity *ent) {
  if (ent->client) return;
  RebuildDObj(ent);
}

namespace {

void RebuildDObj(gentity *ent) {
  const int number = EntityNumber(ent);
  // The old instance goes first, so an entity whose model was cleared ends with none.
  Com_SafeServerDObjFree(number);
  if (!ent->model) {
    for (gentity *child = ent->tagChildren; child;) {
      // The next child is read before G_EntUnlink, which frees the record holding it. Without a
      // model no tag can exist, so tagged children are dropped while untagged ones stay linked.
      gentity *next = child->tagInfo->next;
      if (child->tagInfo->name) G_EntUnlink(child);
      else child->tagInfo->index = -1;
      child = next;
    }
    return;
  }
  dobj_model_entry_t models[1 + MAX_ATTACHED_MODELS] = {};
  int count = 0;
  // The entity's own model leads, without a tag; attachments follow up to the first empty slot.
  // Bit i of attachIgnoreCollision belongs to attachment i, which is entry i + 1 here.
  models[count++] = {g_cachedModels[ent->model], 0, 0};
  for (int i = 0; i < MAX_ATTACHED_MODELS && ent->attachModelNames[i]; ++i)
    models[count++] = {g_cachedModels[ent->attachModelNames[i]], ent->attachTagNames[i],
                       static_cast<uint8_t>((ent->attachIgnoreCollision >> i) & 1)};
  switch (ent->s.eType) {
    case ET_GENERAL:
    case ET_SCRIPTMOVER:
    case ET_PLANE:
    case ET_MG42:
    case ET_ACTOR:
    case ET_ACTOR_CORPSE:
      ent->s.index = ent->model;
      break;
    case ET_VEHICLE:
    case ET_HELICOPTER:
      ent->s.un3 = ent->model;
      break;
    default:
      break;
  }
  // A model the level never loaded has no instance (its slot holds nothing).
  for (int i = 0; i < count; ++i)
    if (!models[i].model) return;
  // The pool raises "No free DObjs" when it is empty.
  DObj *obj = Com_ServerDObjCreate(number, models, static_cast<uint16_t>(count), nullptr);
  // The new instance starts from the entity's part bits, so hidden parts stay hidden across a
  // rebuild.
  for (int i = 0; i < 4; ++i) obj->hiddenParts[i] = static_cast<uint32_t>(ent->s.partBits[i]);
  for (gentity *child = ent->tagChildren; child;) {
    gentity *next = child->tagInfo->next;
    if (child->tagInfo->name) {
      // A different model may number its bones differently, so each tagged child's index is looked
      // up again.
      const int bone = BoneIndexOf(ent, child->tagInfo->name);
      if (bone < 0) G_EntUnlink(child);
      else child->tagInfo->index = bone;
    }
    child = next;
  }
}

}  // namespace

// Takes the first empty slot, keeping the list free of gaps, which the loops that stop at an empty
// slot rely on. Fails when all slots are taken or the model has no index.
bool G_EntAttach(gentity *ent, const char *modelName, uint16_t tagName, int ignoreCollision) {
  int slot = 0;
  while (slot < MAX_ATTACHED_MODELS && ent->attachModelNames[slot]) ++slot;
  if (slot == MAX_ATTACHED_MODELS) return false;
  const int index = G_ModelIndex(modelName);
  if (!index) return false;
  ent->attachModelNames[slot] = static_cast<uint16_t>(index);
  Scr_SetStringSlot(kInst, tagName, &ent->attachTagNames[slot]);
  if (ignoreCollision) ent->attachIgnoreCollision |= 1u << slot;
  else ent->attachIgnoreCollision &= ~(1u << slot);
  G_UpdateEntityDObj(ent);
  return true;
}

// Removes the first slot matching both model and tag; a duplicate further on stays. Names are
// compared as string numbers, so a name unknown to the string table cannot match.
bool G_EntDetach(gentity *ent, const char *modelName, uint16_t tagName) {
  if (!modelName || !modelName[0]) return false;
  const scr_string_t name = Scr_FindLowercaseString(modelName, kInst);
  if (!name) return false;
  for (int slot = 0; slot < MAX_ATTACHED_MODELS && ent->attachModelNames[slot]; ++slot) {
    if (ent->attachTagNames[slot] != tagName) continue;
    if (SV_GetConfigstringConst(CS_MODELS + ent->attachModelNames[slot]) != name) continue;
    Scr_SetStringSlot(kInst, 0, &ent->attachTagNames[slot]);
    // Only the removed slot's tag reference is released. The later ones move down by plain copy,
    // reference included, which is why the last slot is zeroed directly and not released.
    for (int i = slot; i < MAX_ATTACHED_MODELS - 1; ++i) {
      ent->attachModelNames[i] = ent->attachModelNames[i + 1];
      ent->attachTagNames[i] = ent->attachTagNames[i + 1];
    }
    ent->attachModelNames[MAX_ATTACHED_MODELS - 1] = 0;
    ent->attachTagNames[MAX_ATTACHED_MODELS - 1] = 0;
    // The later slots' bits move down by one.
    const uint32_t below = ent->attachIgnoreCollision & ((1u << slot) - 1);
    // Removing slot 1 from bits 1101 keeps 1 below and gives 110 above, together 111.
    const uint32_t above = (ent->attachIgnoreCollision >> (slot + 1)) << slot;
    ent->attachIgnoreCollision = below | above;
    G_UpdateEntityDObj(ent);
    return true;
  }
  return false;
}

void G_EntDetachAll(gentity *ent) {
  for (int slot = 0; slot < MAX_ATTACHED_MODELS; ++slot) {
    ent->attachModelNames[slot] = 0;
    Scr_SetStringSlot(kInst, 0, &ent->attachTagNames[slot]);
  }
  ent->attachIgnoreCollision = 0;
  G_UpdateEntityDObj(ent);
}

// The box centre is turned by the entity's angles before the origin is added. Bounds (-10,-10,0)
// to (30,10,20) have the centre (10,0,10); with yaw 90 it lies at (0,10,10) from the origin.
void G_EntityCentroid(const gentity *ent, float *out) {
  float axis[3][3];
  AnglesToAxis(ent->currentAngles, axis);
  vec3_t mid;
  for (int i = 0; i < 3; ++i) mid[i] = (ent->mins[i] + ent->maxs[i]) * 0.5f;
  for (int i = 0; i < 3; ++i)
    out[i] = ent->currentOrigin[i] + mid[0] * axis[0][i] + mid[1] * axis[1][i] + mid[2] * axis[2][i];
}
