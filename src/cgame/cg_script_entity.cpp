// The client scripts' entities: the built-ins that find, create and remove client entities, the
// entity methods (lights, tags, vehicles, actors) and the native fields of class "entity".
#include <cmath>
#include <cstring>

#include "cgame/cg_events.h"
#include "cgame/cg_local.h"
#include "cgame/cg_script.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_view.h"
#include "database/database_public.h"

namespace {

constexpr scr_instance_t kInst = CG_SCRIPT_INSTANCE;
// These numbers are compared with nextState.eType throughout, so they have to match the types that
// entity states really carry. A changed value would make type checks such as those in LightSelf
// and HealthBits reject the wrong entities.
constexpr int ET_PLAYER_TYPE = 1;
constexpr int ET_PRIMARY_LIGHT_TYPE = 10;
constexpr int ET_VEHICLE_TYPE = 14;
constexpr int ET_VEHICLE_CORPSE_TYPE = 16;
constexpr int ET_ACTOR_TYPE = 17;
constexpr int ET_ACTOR_CORPSE_TYPE = 19;

// The object pushed is found from the entity number, the class and the local client together, so
// the same number under another local client is asked for separately.
void PushEntity(int localClientNum, int entityNum) {
  Scr_PushObject(kInst, Scr_GetEntityObjectId(entityNum, kInst, CLASS_NUM_ENTITY, localClientNum));
}

// A record can exist without being in use, so the searches test the valid flag as well as the
// pointer before they read a targetname or push an entity.
bool Present(const centity_t *cent) { return cent && (cent->flags & CENT_VALID) != 0; }

// Where a raised error does not unwind (while a notification is delivered), the built-in goes on
// with a blank record in place of the one it could not have.
centity_t *ScratchEntity() {
  static centity_t scratch;
  // The record is shared and static, so it is blanked on each request; otherwise what one failed
  // call wrote would show up in the next one.
  scratch = centity_t{};
  return &scratch;
}

// The client entity of a method's self; any other class is the error "not an entity".
centity_t *SelfEntity(scr_entref_t entref) {
  centity_t *cent = entref.classnum == CLASS_NUM_ENTITY ? CG_GetClientEntity(entref.client, entref.entnum) : nullptr;
  if (cent) return cent;
  Scr_Error("not an entity", kInst, false);
  return ScratchEntity();
}

// Raises the error for another entity type but still returns the record, so where errors do not
// unwind the caller goes on with that entity. fullStop changes nothing but the final full stop of
// the message.
centity_t *LightSelf(scr_entref_t entref, bool fullStop) {
  centity_t *cent = SelfEntity(entref);
  if (cent->nextState.eType != ET_PRIMARY_LIGHT_TYPE)
    Scr_Error(fullStop ? "Function can only be called on a 'light' entity."
                       : "Function can only be called on a 'light' entity",
              kInst, false);
  return cent;
}

// The compiled light a light entity stands for (its entity state's index), null without one.
const com_primary_light_t *CompiledLight(const centity_t *cent) {
  // Index 0 counts as no light and the count is an exclusive bound: with a count of 5, indices 1
  // to 4 give a light and 0 or 5 gives null. Callers have to handle the null.
  const int index = cent->nextState.index;
  if (index < 1 || static_cast<uint32_t>(index) >= comWorld.primaryLightCount || !comWorld.primaryLights) return nullptr;
  return &comWorld.primaryLights[index];
}

// Writes the light into both the next and the current state, so code reading either one sees the
// script's value. The setters first copy the union from nextState and change their own part, which
// carries the other light values over unchanged.
void SetBothLightStates(centity_t *cent, const lerp_entity_state_type_union_t &u) {
  cent->nextState.lerp.u.primaryLight = u.primaryLight;
  cent->currentState.lerp.u.primaryLight = u.primaryLight;
}

// Scans entity numbers upwards and returns the match, or -1 when there is none. With single set, a
// second match is an error and also gives -1: matches at 12 and 40 keep 12 at first, then fail on
// reaching 40.
int MatchingEntity(int localClientNum, scr_string_t value, int fieldRow, bool single) {
  int found = -1;
  for (int n = 0; n < CG_ALL_ENTITIES; ++n) {
    const centity_t *cent = CG_GetClientEntity(localClientNum, n);
    if (!Present(cent)) continue;
    // Only the targetname row is a script string.
    (void)fieldRow;
    // String ids are compared, not text. Zero means the entity has no targetname and is skipped,
    // so it cannot match a zero value.
    const int held = cent->nextState.targetname;
    if (!held || held != value) continue;
    if (single && found >= 0) {
      Scr_Error("getent used with more than one entity", kInst, false);
      return -1;
    }
    found = n;
  }
  return found;
}

// The row of a key among the native fields (-1: not a field, -2: a script-defined field).
int KeyRow(const char *key) {
  const int index = Scr_FindClassFieldIndex(key, kInst, CLASS_NUM_ENTITY);
  if (index < 0) return -1;
  // Indices from CG_SCRIPT_ENTITY_FIELDS upwards lie past the rows registered by
  // CScr_AddEntityFields, so they belong to fields that scripts defined themselves.
  if (index >= CG_SCRIPT_ENTITY_FIELDS) return -2;
  return index;
}

// Must stay the position of "targetname" in kFieldNames, as KeyRow returns that position and the
// searches accept no other row.
constexpr int FIELD_ROW_TARGETNAME = 3;

// Three 6-bit health values are packed into time2, and shift picks one: 0 for the vehicle, 6 for
// the left tread, 12 for the right. Dividing by 63 maps the value to 0 to 1. With time2 at 1407
// (63 + 21 * 64), shift 0 gives 63 / 63 = 1.0 and shift 6 gives 21 / 63 = 0.333.
void HealthBits(scr_entref_t entref, const char *error, int shift) {
  centity_t *cent = SelfEntity(entref);
  if (cent->nextState.eType != ET_VEHICLE_TYPE) Scr_Error(error, kInst, false);
  Scr_PushFloat(kInst, static_cast<float>((cent->nextState.time2 >> shift) & 63) / 63.0f);
}

// One tag computation serves repeated calls for the same entity, tag and client time.
struct tag_cache_t {
  int time = -1;
  // Minus one matches no real entity number, so an entry holding it is not reused.
  int entityNum = -1;
  scr_string_t tag = 0;
  // The tag's text too: a script string freed after a call may come back naming another tag.
  char name[64] = {};
  float axis[3][3];
  float origin[3];
};
tag_cache_t g_tagCache;

// Reads the tag name from parameter 0 and returns a reference to the shared cache, not a copy. The
// next lookup may overwrite it, so callers take the origin or axis out at once, as
// CScrMethod_GetTagOrigin and CScrMethod_GetTagAngles do.
const tag_cache_t &LookupTag(scr_entref_t entref) {
  centity_t *cent = SelfEntity(entref);
  // The name is looked up in lower case, so scripts may write a tag in mixed case. A zero id is
  // neither served from the cache nor passed to the model.
  const scr_string_t tag = Scr_FindLowercaseString(Scr_GetString(kInst, 0), kInst);
  const int time = cgArray[0].time;
  const char *tagText = tag ? Scr_StringIdToText(tag, kInst) : "";
  if (g_tagCache.entityNum == entref.entnum && g_tagCache.time == time && g_tagCache.tag == tag && tag &&
      std::strcmp(g_tagCache.name, tagText) == 0)
    return g_tagCache;
  DObj *obj = Com_GetClientDObj(entref.entnum, entref.client);
  if (!obj) {
    Scr_Error("entity has no model defined", kInst, false);
    // Where the error does not unwind, the call reads a blank tag.
    static tag_cache_t blank;
    // Blanked on each failure because the caller gets a reference to this static record.
    blank = tag_cache_t{};
    return blank;
  }
  // Counted here, after the cache test and the model check, so a repeated lookup answered from the
  // cache leaves the counter alone.
  ++cg_scriptTagComputations;
  if (!tag || !CG_DObjGetWorldTagPos(obj, &cent->pose, tagText, g_tagCache.axis, g_tagCache.origin)) {
    const XModel *model = obj->modelCount && obj->models ? obj->models[0] : nullptr;
    Scr_ErrorF(kInst, false, "tag '%s' does not exist in model '%s' (or any attached submodels)",
               Scr_GetString(kInst, 0), model ? XModelGetName(model) : "");
  }
  // A name too long to keep is computed every time.
  const bool keep = std::strlen(tagText) < sizeof(g_tagCache.name);
  // The key is stored after the computation has filled axis and origin in place. The client time
  // is part of it because the entity may move between frames, which makes an older result stale.
  g_tagCache.time = time;
  // A kept name needs room for its terminator, so up to 63 characters fit. For a longer one the
  // entity number becomes -1, which makes the next lookup miss rather than match on a shortened
  // name.
  g_tagCache.entityNum = keep ? entref.entnum : -1;
  g_tagCache.tag = tag;
  I_strncpyz(g_tagCache.name, keep ? tagText : "", static_cast<int>(sizeof(g_tagCache.name)));
  return g_tagCache;
}

// Returning true means out holds a value, and false means the field has none. Absence is silent
// for targetname and enemy, while vehicletype on another entity type also raises an error. The
// case numbers are the positions in kFieldNames.
bool ReadEntityField(scr_instance_t, int, int entnum, int fieldIndex, int localClient, scr_value_t *out) {
  const centity_t *cent = CG_GetClientEntity(localClient, entnum);
  if (!cent) return false;
  const entity_state_t &es = cent->nextState;
  auto pushString = [out](const char *text) {
    out->type = SCR_TYPE_STRING;
    out->u.stringValue = Scr_InternString(text, kInst, 0);
  };
  switch (fieldIndex) {
    case 0:
    case 1: {
      out->type = SCR_TYPE_VECTOR;
      // Origin and angles come from the pose, not from the trajectory in the entity state, so a
      // script reads where the entity currently is on this client.
      out->u.vectorValue = Scr_AllocVectorFrom(kInst, fieldIndex == 0 ? cent->pose.origin : cent->pose.angles);
      return true;
    }
    case 2:
      out->type = SCR_TYPE_INT;
      out->u.intValue = es.weapon;
      return true;
    case 3:
      if (!es.targetname) return false;
      out->type = SCR_TYPE_STRING;
      out->u.stringValue = static_cast<scr_string_t>(es.targetname);
      // The entity state goes on holding this string id, so the value handed to the script needs a
      // reference of its own. Without it, releasing the script's value could free a name still in
      // use.
      Scr_AddRefToString(static_cast<scr_string_t>(es.targetname), kInst);
      return true;
    case 4:
      pushString(es.eType == ET_PLAYER_TYPE    ? "player"
                 : es.eType == ET_VEHICLE_TYPE ? "vehicle"
                 : es.eType == ET_ACTOR_TYPE   ? "actor"
                                               : "NA");
      return true;
    case 5: {
      if (es.eType != ET_VEHICLE_TYPE) {
        Scr_Error(".vehicletype can only be used on vehicles.", kInst, false);
        return false;
      }
      const uint16_t name = CG_GetVehicleName(localClient, entnum);
      // The vehicle name is an id of the server script instance and means nothing in this one, so
      // it is turned into text there and interned again here.
      pushString(name ? Scr_StringIdToText(name, SCRIPTINSTANCE_SERVER) : "");
      return true;
    }
    case 6: {
      // The state's index is taken as a model number for vehicles, actors and their corpses alone.
      // Other types use it differently, as a light does for its compiled light, so they keep -1
      // and read as "NA".
      int index = -1;
      if (es.eType == ET_VEHICLE_TYPE || es.eType == ET_VEHICLE_CORPSE_TYPE || es.eType == ET_ACTOR_TYPE ||
          es.eType == ET_ACTOR_CORPSE_TYPE)
        index = es.index;
      // Index 0 and numbers outside the model range skip the config string lookup, and an empty
      // config string also ends up as "NA".
      const char *name = index > 0 && index < CG_MAX_MODELS ? CL_GetConfigString(CS_MODELS + index) : nullptr;
      pushString(name && name[0] ? name : "NA");
      return true;
    }
    case 7: {
      const int enemy = es.lerp.u.actor.enemy;
      // Entity 0 is a legitimate enemy, so the test is for below zero, not for zero. Numbers above
      // 1021 read as no enemy.
      if (enemy < 0 || enemy > 1021) return false;
      out->type = SCR_TYPE_OBJECT;
      out->u.pointerValue = Scr_GetEntityObjectId(enemy, kInst, CLASS_NUM_ENTITY, localClient);
      Scr_AddRefToObject(kInst, out->u.pointerValue);
      return true;
    }
    default:
      return false;
  }
}

// The order is a contract: a name's position is its field number in ReadEntityField, the read-only
// range of WriteEntityField starts at position 4, and FIELD_ROW_TARGETNAME is 3. A new name must
// come with a matching case and a larger CG_SCRIPT_ENTITY_FIELDS.
const char *const kFieldNames[CG_SCRIPT_ENTITY_FIELDS] = {"origin", "angles", "weapon", "targetname",
                                                         "type",   "vehicletype", "model", "enemy"};

bool WriteEntityField(scr_instance_t, int, int, int fieldIndex, int, const scr_value_t *) {
  // The four rows without a setter leave the value to the script runtime; the rest refuse it.
  if (fieldIndex >= 4 && fieldIndex < CG_SCRIPT_ENTITY_FIELDS)
    Scr_ErrorF(kInst, false, "centity field %s is read-only", kFieldNames[fieldIndex]);
  return false;
}

}  // namespace

int cg_scriptTagComputations;

void CScr_AddEntityFields() {
  // Each name is registered under its table position, which is the number the read and write
  // handlers later receive as fieldIndex.
  for (int i = 0; i < CG_SCRIPT_ENTITY_FIELDS; ++i)
    Scr_AddClassField(CLASS_NUM_ENTITY, kInst, kFieldNames[i], static_cast<unsigned int>(i));
  Scr_SetNativeFieldHandlers(kInst, CLASS_NUM_ENTITY, ReadEntityField, WriteEntityField);
}

// A number out of range raises a parameter error and, where that does not unwind, becomes 0, so
// callers can index per-client arrays with the result.
int CScr_GetLocalClientParam(unsigned int index) {
  const int localClientNum = Scr_GetInt(kInst, index);
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) {
    Scr_ParamErrorF(index, kInst, "local client %d does not exist", localClientNum);
    return 0;
  }
  return localClientNum;
}

// Expects localClientNum to have been checked already, as CScr_GetLocalClientParam does, since it
// indexes the array directly. The slot is checked here.
client_side_entity_t *CScr_GetSlotParam(int localClientNum, unsigned int slotParam) {
  const int slot = Scr_GetInt(kInst, slotParam);
  if (slot < 0 || slot >= CG_CLIENT_SIDE_ENTITIES) {
    Scr_ParamErrorF(slotParam, kInst, "client-side entity slot %d is not in 0 to 511", slot);
    // Where the error does not unwind, the call works on a blank record of no slot.
    static client_side_entity_t scratch;
    scratch = client_side_entity_t{};
    return &scratch;
  }
  return &cg_clientSideEntities[localClientNum][slot];
}

// ---- functions ----

void CScr_SpawnFakeEnt() {
  const int localClientNum = CScr_GetLocalClientParam(0);
  centity_t *cent = CG_AllocClientSideEntity(localClientNum);
  // Scripts get a slot counted from zero, not an entity number: the entity numbered
  // CG_FIRST_CLIENT_SIDE_ENTITY + 5 comes back as 5. When none can be allocated the result is -1.
  Scr_PushInt(kInst, cent ? cent->nextState.number - CG_FIRST_CLIENT_SIDE_ENTITY : -1);
}

void CScr_DeleteFakeEnt() {
  const int localClientNum = CScr_GetLocalClientParam(0);
  client_side_entity_t *record = CScr_GetSlotParam(localClientNum, 1);
  const int slot = Scr_GetInt(kInst, 1);
  if (slot >= 0 && slot < CG_CLIENT_SIDE_ENTITIES) cg_clientSideEntityInUse[localClientNum][slot] = 0;
  record->cent = centity_t{};
  // Blanking the entity also cleared its local client number, so it is put back for the slot's
  // next use.
  record->cent.pose.localClientNum = static_cast<uint8_t>(localClientNum);
  record->loopAliasName[0] = 0;
  record->pendingLoopAlias = nullptr;
}

void CScr_SetFakeEntOrg() {
  const int localClientNum = CScr_GetLocalClientParam(0);
  client_side_entity_t *record = CScr_GetSlotParam(localClientNum, 1);
  Scr_GetVector(kInst, 2, record->cent.pose.origin);
  // The current trajectory base is moved along with the pose, so a position worked out from that
  // trajectory starts at the new point too.
  Vec3Copy(record->cent.pose.origin, record->cent.currentState.lerp.pos.trBase);
}

void CScr_Spawn() {
  const int localClientNum = CScr_GetLocalClientParam(0);
  float origin[3];
  Scr_GetVector(kInst, 1, origin);
  centity_t *cent = CG_AllocClientSideEntity(localClientNum);
  // With no entity to be had, the call pushes no result.
  if (!cent) return;
  // The pose and the trajectory bases of both states get the same point, so the new entity does
  // not start out between the old and the new position.
  Vec3Copy(origin, cent->pose.origin);
  Vec3Copy(origin, cent->currentState.lerp.pos.trBase);
  Vec3Copy(origin, cent->nextState.lerp.pos.trBase);
  PushEntity(localClientNum, cent->nextState.number);
}

void CScr_GetEnt() {
  if (Scr_GetNumParam(kInst) != 3) {
    Scr_Error("illegal call to getent()\n", kInst, false);
    return;
  }
  const int localClientNum = CScr_GetLocalClientParam(0);
  const scr_string_t value = Scr_FindString(Scr_GetString(kInst, 1), kInst);
  const int row = KeyRow(Scr_GetString(kInst, 2));
  // The key is judged before the value, so an unsuitable key is reported even when the value is
  // unknown. A key that is no field at all ends the call without error or result, unlike in
  // CScr_GetEntArray.
  if (row == -1) return;
  if (row == -2) Scr_ParamError(2, "key does not internally belong to generic entities", kInst);
  if (row != FIELD_ROW_TARGETNAME) Scr_ParamError(2, "key is not internally a string", kInst);
  // A value without a string id cannot be any entity's targetname, so the scan is skipped.
  if (!value) return;
  const int found = MatchingEntity(localClientNum, value, row, true);
  if (found >= 0) PushEntity(localClientNum, found);
}

void CScr_GetEntArray() {
  const int localClientNum = CScr_GetLocalClientParam(0);
  // With the local client alone there is no filter: the array gets the present entities in order
  // of their numbers.
  if (Scr_GetNumParam(kInst) == 1) {
    Scr_PushNewArray(kInst);
    for (int n = 0; n < CG_ALL_ENTITIES; ++n) {
      if (!Present(CG_GetClientEntity(localClientNum, n))) continue;
      PushEntity(localClientNum, n);
      Scr_AppendTopToArray(kInst);
    }
    return;
  }
  const scr_string_t value = Scr_FindString(Scr_GetString(kInst, 1), kInst);
  const char *key = Scr_GetString(kInst, 2);
  const int row = KeyRow(key);
  if (row == -1) Scr_ParamErrorF(2, kInst, "key '%s' does not internally belong to entities", key);
  if (row == -2) Scr_ParamErrorF(2, kInst, "key '%s' does not internally belong to generic entities", key);
  if (row != FIELD_ROW_TARGETNAME) Scr_ParamError(2, "key is not internally a string", kInst);
  // The array is pushed before the value is tested, so a search that finds nothing returns an
  // empty array rather than no result.
  Scr_PushNewArray(kInst);
  if (!value) return;
  for (int n = 0; n < CG_ALL_ENTITIES; ++n) {
    const centity_t *cent = CG_GetClientEntity(localClientNum, n);
    if (!Present(cent) || !cent->nextState.targetname || cent->nextState.targetname != value) continue;
    PushEntity(localClientNum, n);
    Scr_AppendTopToArray(kInst);
  }
}

void CScr_GetEntNum() {
  if (Scr_GetNumParam(kInst) != 2) {
    Scr_Error("CScr_GetEntNum takes 2 params.", kInst, false);
    return;
  }
  const int localClientNum = CScr_GetLocalClientParam(0);
  const int entityNum = Scr_GetInt(kInst, 1);
  if (!Present(CG_GetClientEntity(localClientNum, entityNum))) {
    Scr_Error("GetEntNum used on nonexistant ent.", kInst, false);
    return;
  }
  // Takes a number and pushes the entity that has it; the method CScrMethod_GetEntNum goes the
  // other way.
  PushEntity(localClientNum, entityNum);
}

void CScr_GetLocalPlayers() {
  Scr_PushNewArray(kInst);
  // The array holds one entry, the player that local client 0 is predicting.
  PushEntity(0, cgArray[0].predictedPlayerState.clientNum);
  Scr_AppendTopToArray(kInst);
}

void CScr_IsAlive() {
  // The order matters: the object type is asked for only once the parameter is known to be an
  // object.
  if (Scr_GetType(kInst, 0) != SCR_TYPE_OBJECT || Scr_GetObjectType(kInst, 0) != SCR_TYPE_ENTITY) {
    Scr_Error("IsAlive param isn't an entity.", kInst, false);
    return;
  }
  const scr_entref_t ref = Scr_GetEntityRef(kInst, 0);
  const centity_t *cent = ref.classnum == CLASS_NUM_ENTITY ? CG_GetClientEntity(ref.client, ref.entnum) : nullptr;
  if (!cent) {
    Scr_Error("IsAlive param isn't an entity.", kInst, false);
    return;
  }
  // The answer rests on the entity type alone. Corpses have types of their own, so a dead actor or
  // vehicle gets this error rather than a result of 0.
  if (cent->nextState.eType != ET_ACTOR_TYPE && cent->nextState.eType != ET_VEHICLE_TYPE)
    Scr_Error("IsAlive called on the wrong kind of entity", kInst, false);
  Scr_PushInt(kInst, 1);
}

// ---- methods ----

void CScrMethod_Print(scr_entref_t) { CScr_Print(); }
void CScrMethod_Delete(scr_entref_t) {}
void CScrMethod_NoOp(scr_entref_t) {}

void CScrMethod_GetTagOrigin(scr_entref_t entref) { Scr_PushVector(kInst, LookupTag(entref).origin); }

void CScrMethod_GetTagAngles(scr_entref_t entref) {
  float angles[3];
  AxisToAngles(LookupTag(entref).axis, angles);
  Scr_PushVector(kInst, angles);
}

// Pushes the number from the reference without looking the entity up, whereas
// CScrMethod_GetEntityNumber reads it from the entity state and raises an error if self is no
// client entity.
void CScrMethod_GetEntNum(scr_entref_t entref) { Scr_PushInt(kInst, entref.entnum); }

void CScrMethod_GetEntityNumber(scr_entref_t entref) {
  Scr_PushInt(kInst, SelfEntity(entref)->nextState.number);
}

void CScrMethod_IsAlive(scr_entref_t entref) {
  const centity_t *cent = SelfEntity(entref);
  if (cent->nextState.eType != ET_ACTOR_TYPE && cent->nextState.eType != ET_VEHICLE_TYPE)
    Scr_Error("IsAlive called on the wrong kind of entity", kInst, false);
  Scr_PushInt(kInst, 1);
}

// Turns self into a copy of a compiled light, taking its colour, cone, radius, place and facing.
// Later light methods work on it because its type and index are set here.
void CScrMethod_MakeLight(scr_entref_t entref) {
  centity_t *cent = SelfEntity(entref);
  const int index = Scr_GetInt(kInst, 0);
  if (index < 1 || !comWorld.primaryLights || static_cast<uint32_t>(index) >= comWorld.primaryLightCount) {
    Scr_ParamErrorF(0, kInst, "makelight: %d names no primary light of the map", index);
    return;
  }
  const com_primary_light_t &light = comWorld.primaryLights[index];
  // CompiledLight finds the light again through this index, which gives the radius and fov setters
  // their upper limits.
  cent->nextState.index = index;
  lerp_entity_state_type_union_t u{};
  // The strongest channel becomes the intensity and the colour is divided by it, so that it fits
  // in bytes. Light (2, 1, 0.5) gives intensity 2 and colour (1, 0.5, 0.25), stored as 255, 128
  // and 64.
  const float intensity = std::fmax(light.colour[0], std::fmax(light.colour[1], light.colour[2]));
  // White stands in for a light whose strongest channel is 0, where the division would have no
  // usable result.
  float colour[3] = {1.0f, 1.0f, 1.0f};
  if (intensity != 0.0f)
    for (int i = 0; i < 3; ++i) colour[i] = light.colour[i] / intensity;
  for (int i = 0; i < 3; ++i)
    u.primaryLight.colorAndExp[i] = static_cast<uint8_t>(std::fmin(std::fmax(colour[i], 0.0f), 1.0f) * 255.0f + 0.5f);
  u.primaryLight.colorAndExp[3] = light.setting3;
  u.primaryLight.intensity = intensity;
  u.primaryLight.radius = light.radius;
  u.primaryLight.cosHalfFovOuter = light.outerCos;
  u.primaryLight.cosHalfFovInner = light.innerCos;
  SetBothLightStates(cent, u);
  float back[3], angles[3];
  // The entity's angles face against the compiled direction vector, so it is negated before the
  // conversion.
  Vec3Scale(light.direction, -1.0f, back);
  VectorToAngles(back, angles);
  // Both states get the same place and zero deltas, so the light stands still instead of moving
  // over from where the entity was.
  for (entity_state_t *es : {&cent->nextState, &cent->currentState}) {
    Vec3Copy(light.origin, es->lerp.pos.trBase);
    Vec3Copy(angles, es->lerp.apos.trBase);
    for (int i = 0; i < 3; ++i) es->lerp.pos.trDelta[i] = es->lerp.apos.trDelta[i] = 0.0f;
    es->eType = ET_PRIMARY_LIGHT_TYPE;
  }
  Vec3Copy(light.origin, cent->pose.origin);
  Vec3Copy(angles, cent->pose.angles);
  // Linked last, when the pose and both states already hold the light's place.
  CG_LinkEntity(entref.client, entref.entnum);
}

void CScrMethod_GetLightColor(scr_entref_t entref) {
  const centity_t *cent = LightSelf(entref, true);
  float colour[3];
  // Bytes go back to 0 to 1, so a colour may return slightly changed: 0.5 is stored as 128 and
  // reads as 0.502.
  for (int i = 0; i < 3; ++i) colour[i] = cent->nextState.lerp.u.primaryLight.colorAndExp[i] / 255.0f;
  Scr_PushVector(kInst, colour);
}

void CScrMethod_SetLightColor(scr_entref_t entref) {
  centity_t *cent = LightSelf(entref, false);
  float colour[3];
  Scr_GetVector(kInst, 0, colour);
  // Starting from a copy keeps the intensity, radius, cone and exponent. Channels are clamped to 0
  // to 1 before rounding, so a brighter colour has to be made with CScrMethod_SetLightIntensity.
  lerp_entity_state_type_union_t u = cent->nextState.lerp.u;
  for (int i = 0; i < 3; ++i)
    u.primaryLight.colorAndExp[i] = static_cast<uint8_t>(std::fmin(std::fmax(colour[i], 0.0f), 1.0f) * 255.0f + 0.5f);
  SetBothLightStates(cent, u);
}

void CScrMethod_GetLightIntensity(scr_entref_t entref) {
  Scr_PushFloat(kInst, LightSelf(entref, false)->nextState.lerp.u.primaryLight.intensity);
}

void CScrMethod_SetLightIntensity(scr_entref_t entref) {
  centity_t *cent = LightSelf(entref, false);
  const float intensity = Scr_GetFloat(kInst, 0);
  if (intensity < -0.001f) Scr_ParamError(0, "intensity must be >= 0", kInst);
  lerp_entity_state_type_union_t u = cent->nextState.lerp.u;
  // The check tolerates tiny negative values from rounding, so -0.0005 passes and is stored as 0.
  u.primaryLight.intensity = intensity < 0.0f ? 0.0f : intensity;
  SetBothLightStates(cent, u);
}

void CScrMethod_GetLightRadius(scr_entref_t entref) {
  Scr_PushFloat(kInst, LightSelf(entref, false)->nextState.lerp.u.primaryLight.radius);
}

void CScrMethod_SetLightRadius(scr_entref_t entref) {
  centity_t *cent = LightSelf(entref, false);
  const float radius = Scr_GetFloat(kInst, 0);
  if (radius < -0.001f) Scr_ParamError(0, "radius must be >= 0", kInst);
  const com_primary_light_t *light = CompiledLight(cent);
  // Without a compiled light the limit is 0, so a radius above 0.001 is refused.
  const float compiled = light ? light->radius : 0.0f;
  if (radius > compiled + 0.001f)
    Scr_ParamErrorF(0, kInst, "radius must be less than the bsp radius (%g)", static_cast<double>(compiled));
  lerp_entity_state_type_union_t u = cent->nextState.lerp.u;
  // The check allows 0.001 of slack, and the stored value is then cut to the exact limit: for a
  // compiled radius of 300, 300.0005 passes and is stored as 300.
  u.primaryLight.radius = radius <= 0.0f ? 0.0f : std::fmin(radius, compiled);
  SetBothLightStates(cent, u);
}

void CScrMethod_GetLightFovInner(scr_entref_t entref) {
  // The state keeps the cosine of half the angle, so doubling the arc cosine gives the full angle,
  // in radians: 0.866 reads as about 1.047. CScrMethod_SetLightFovRange takes degrees.
  Scr_PushFloat(kInst, 2.0f * acosf(LightSelf(entref, false)->nextState.lerp.u.primaryLight.cosHalfFovInner));
}

void CScrMethod_GetLightFovOuter(scr_entref_t entref) {
  Scr_PushFloat(kInst, 2.0f * acosf(LightSelf(entref, false)->nextState.lerp.u.primaryLight.cosHalfFovOuter));
}

// Takes the outer fov and optionally the inner one, in degrees. Cosines fall as angles grow, so
// the comparisons look reversed: a wider cone has the smaller cosine.
void CScrMethod_SetLightFovRange(scr_entref_t entref) {
  centity_t *cent = LightSelf(entref, false);
  const float outer = Scr_GetFloat(kInst, 0);
  // Written as a negated less-than so that a NaN, which fails every comparison, is refused as
  // well.
  if (outer < 0.999f || !(outer < 120.001f)) Scr_ParamError(0, "outer fov must be in the range of 1 to 120", kInst);
  // Degrees become radians and are halved: an outer fov of 60 gives cos(30 degrees), about 0.866.
  const float c = cosf(outer * 0.017453292f * 0.5f);
  const com_primary_light_t *light = CompiledLight(cent);
  // Without a compiled light, -1 is the lowest possible cosine, so the outer fov has no limit
  // besides 1 to 120.
  const float compiledOuter = light ? light->outerCos : -1.0f;
  if (compiledOuter - 0.001f > c)
    Scr_ParamError(0, "outer fov cannot be larger than the fov when the map was compiled", kInst);
  lerp_entity_state_type_union_t u = cent->nextState.lerp.u;
  u.primaryLight.cosHalfFovOuter = std::fmax(compiledOuter, std::fmin(c, 1.0f));
  // When the inner fov is left out, the stored inner cosine stays as it was.
  if (Scr_GetNumParam(kInst) > 1) {
    const float inner = Scr_GetFloat(kInst, 1);
    if (inner < -0.001f || !(inner < outer + 0.001f))
      Scr_ParamError(1, "inner fov must be in the range of 0 to outer fov", kInst);
    // The inner cosine is held at least 0.001 above the outer one, so the two cones do not
    // coincide. With inner and outer both 60, the outer is stored as 0.866 and the inner as 0.867.
    u.primaryLight.cosHalfFovInner =
        std::fmax(u.primaryLight.cosHalfFovOuter + 0.001f, std::fmin(cosf(inner * 0.017453292f * 0.5f), 1.0f));
  }
  SetBothLightStates(cent, u);
}

void CScrMethod_GetLightExponent(scr_entref_t entref) {
  Scr_PushInt(kInst, LightSelf(entref, false)->nextState.lerp.u.primaryLight.colorAndExp[3]);
}

void CScrMethod_SetLightExponent(scr_entref_t entref) {
  centity_t *cent = LightSelf(entref, false);
  const int exponent = Scr_GetInt(kInst, 0);
  if (exponent < 0 || exponent > 100) Scr_ParamError(0, "exponent must be in the range from 0 to 100", kInst);
  lerp_entity_state_type_union_t u = cent->nextState.lerp.u;
  // The exponent lives in the fourth byte beside the colour, and the range of 0 to 100 fits there.
  u.primaryLight.colorAndExp[3] = static_cast<uint8_t>(exponent);
  SetBothLightStates(cent, u);
}

void CScrMethod_GetSpeed(scr_entref_t entref) {
  const centity_t *cent = SelfEntity(entref);
  if (cent->nextState.eType != ET_VEHICLE_TYPE && cent->nextState.eType != ET_VEHICLE_CORPSE_TYPE)
    Scr_Error("getspeed not called on a vehicle.", kInst, false);
  // The client vehicle's own speed where it has one; slow creeping counts as standing still.
  if (const cg_client_vehicle_t *vehicle = CG_GetClientVehicle(entref.client, entref.entnum)) {
    // Reversing counts as speed too: -5 reads as 5, while -1.5 falls below the threshold of 2 and
    // reads as 0.
    const float speed = std::fabs(vehicle->speed);
    Scr_PushFloat(kInst, speed < 2.0f ? 0.0f : speed);
    return;
  }
  // Without a client vehicle, the speed is the length of the velocity in the current trajectory.
  Scr_PushFloat(kInst, Vec3Length(cent->currentState.lerp.pos.trDelta));
}

void CScrMethod_GetWheelSurface(scr_entref_t entref) {
  const centity_t *cent = SelfEntity(entref);
  if (cent->nextState.eType != ET_VEHICLE_TYPE && cent->nextState.eType != ET_VEHICLE_CORPSE_TYPE)
    Scr_Error("GetWheelSurface not called on a vehicle.", kInst, false);
  const scr_string_t name = Scr_GetStringId(kInst, 0);
  int wheel = -1;
  // Names are compared by string id, and a slot whose id is still 0 is passed over so that it
  // cannot match.
  for (int i = 0; i < CG_WHEEL_NAMES; ++i)
    if (cg_scriptNames.wheels[i] && name == cg_scriptNames.wheels[i]) wheel = i;
  if (wheel < 0) {
    Scr_Error("Bad wheel name. Valid wheel names are: [front_left, front_right, back_left, back_right, "
              "middle_left, middle_right]\n",
              kInst, false);
    // Where the error does not unwind, wheel 0 keeps the array index below valid.
    wheel = 0;
  }
  const cg_client_vehicle_t *vehicle = CG_GetClientVehicle(entref.client, entref.entnum);
  const int surface = vehicle ? vehicle->wheelSurfType[wheel] : 0;
  // Surface 0, which also stands for a missing client vehicle, reads as "none", and a number
  // outside the name table as "default".
  Scr_PushString(kInst, surface == 0                            ? "none"
                        : surface > 0 && surface < CG_SURFACE_TYPES ? cg_surfaceNames[surface]
                                                                    : "default");
}

void CScrMethod_Earthquake(scr_entref_t entref) {
  const float scale = Scr_GetFloat(kInst, 0);
  // Scripts give seconds and the camera shake takes whole milliseconds, so 1.5 becomes 1500.
  const int duration = static_cast<int>(lroundf(Scr_GetFloat(kInst, 1) * 1000.0f));
  float source[3];
  Scr_GetVector(kInst, 2, source);
  const float radius = Scr_GetFloat(kInst, 3);
  // Self only chooses the local client; the centre of the shake is the point passed as parameter
  // 2.
  CG_StartShakeCamera(entref.client, source, scale, duration, radius);
}

void CScrMethod_PlaySound(scr_entref_t entref) {
  const centity_t *cent = SelfEntity(entref);
  (void)CScr_GetLocalClientParam(0);
  const char *alias = Scr_GetString(kInst, 1);
  float origin[3];
  // The third parameter is optional, and without it the sound starts at the entity's own position.
  if (Scr_GetNumParam(kInst) > 2) Scr_GetVector(kInst, 2, origin);
  else Vec3Copy(cent->pose.origin, origin);
  const int handle = CG_PlaySoundAliasByName(alias, entref.entnum, origin);
  CG_ScriptNoteChannel(handle, -1);
  cg_scriptSoundLog.push_back(CG_ScriptLogText("playsound %s %d -> %d", alias, entref.entnum, handle));
  Scr_PushInt(kInst, handle);
}

void CScrMethod_GetInKillcam(scr_entref_t) {
  (void)CScr_GetLocalClientParam(0);
  Scr_PushInt(kInst, cgArray[0].killcam.active != 0);
}

void CScrMethod_GetAnimState(scr_entref_t entref) {
  const centity_t *cent = SelfEntity(entref);
  if (cent->nextState.eType != ET_ACTOR_TYPE && cent->nextState.eType != ET_ACTOR_CORPSE_TYPE)
    Scr_Error("GetAnimState() can only be called on actors", kInst, false);
  // Bit 0x40 is masked off before the lookup, so states 0x45 and 0x05 give the same name.
  // CScrMethod_GetAnimStateCategory has to mask the same bit for the name and category to agree.
  Scr_PushString(kInst, CG_ActorAnimStateName(cent->nextState.un2.animState.state & ~0x40));
}

void CScrMethod_GetAnimStateCategory(scr_entref_t entref) {
  const centity_t *cent = SelfEntity(entref);
  if (cent->nextState.eType != ET_ACTOR_TYPE && cent->nextState.eType != ET_ACTOR_CORPSE_TYPE)
    Scr_Error("GetAnimStateCategory() can only be called on actors", kInst, false);
  Scr_PushString(kInst, CG_ActorAnimStateCategory(cent->nextState.un2.animState.state & ~0x40));
}

void CScrMethod_GetVehicleHealth(scr_entref_t entref) {
  HealthBits(entref, "GetVehicleHealth() can only be called on vehicles", 0);
}
void CScrMethod_GetLeftTreadHealth(scr_entref_t entref) {
  HealthBits(entref, "GetLeftTreadHealth() can only be called on vehicles", 6);
}
void CScrMethod_GetRightTreadHealth(scr_entref_t entref) {
  HealthBits(entref, "GetRightTreadHealth() can only be called on vehicles", 12);
}
